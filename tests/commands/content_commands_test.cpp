// Reading stored objects through the real dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "engine/object.hpp"
#include "support/command_harness.hpp"
#include "support/temp_project.hpp"

namespace {

using lirn_gui_lib::engine::ObjectType;
using lirn_gui_lib::engine::object::hash_object;
using lirn_test::Answer;
using lirn_test::rejected;
using lirn_test::resolved;

TEST(ReadFileCommand, RepliesWithTextOrSaysWhereItIsNotUtf8) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  const std::string root = project.root().string();
  ASSERT_TRUE(harness.call("lirn_init", {{"path", root}}).ok);
  project.write("text.txt", "line one\n\xe4\xb8\xad\n");
  project.write("ff.bin", "\xff" "abc");
  project.write("cut.txt", "a\xe4\xb8");
  const std::string commit = harness.call_json("lirn_save", {{"path", root}, {"message", "m"}}).value("hash", "");
  const std::string text_id = hash_object(ObjectType::Blob, "line one\n\xe4\xb8\xad\n");

  const struct {
    const char* what;
    std::string hash;
    Answer answer;
  } rows[] = {
      {"text blob by prefix", text_id.substr(0, 6), resolved("\"line one\\n\xe4\xb8\xad\\n\"")},
      {"bad first byte", hash_object(ObjectType::Blob, "\xff" "abc"),
       rejected("invalid utf-8 sequence of 1 bytes from index 0")},
      {"cut sequence", hash_object(ObjectType::Blob, "a\xe4\xb8"),
       rejected("incomplete utf-8 byte sequence from index 1")},
      {"too short", "abc", rejected("hash prefix too short (need >= 4 chars): abc")},
      {"unknown", std::string(64, 'e'), rejected("object not found: " + std::string(64, 'e'))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(harness.call("lirn_read_file", {{"path", root}, {"hash", row.hash}}), row.answer);
  }
  const auto commit_text = harness.call_json("lirn_read_file", {{"path", root}, {"hash", commit}});
  EXPECT_EQ(commit_text.get<std::string>().rfind("tree ", 0), 0u);
  EXPECT_EQ(harness.call("lirn_read_file", {{"path", root}}),
            rejected(lirn_test::missing_key_text("lirn_read_file", "hash")));
  EXPECT_EQ(harness.call("lirn_read_file", {{"path", "/"}, {"hash", text_id}}),
            rejected(lirn_test::k_not_a_repository));
}

}  // namespace
