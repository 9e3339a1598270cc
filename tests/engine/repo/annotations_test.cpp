/*
 * Tests the two annotations a repository keeps for its versions under .lirn. The first is the
 * disabled list, a sorted file with one version id per line. The second is the description
 * overrides, a JSON object mapping an id to its text. A fixture builds a repository with three
 * versions and wraps each command so that every outcome compares as one string: "ok" or the error
 * message. The tests cover how specs are resolved, which requests are refused and whether that
 * happens before the lock is taken, how hand-edited or damaged files are read and moved aside, and
 * the exact serialised forms.
 */
#include "engine/repo/annotations.hpp"

#include <gtest/gtest.h>

#include "repo_test_util.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;
using Ids = std::set<std::string>;
using Overrides = std::map<std::string, std::string>;

class Annotations : public ::testing::Test {
 protected:
  TempProject project;
  // Filled by make_line in SetUp, so line[2] is the version HEAD names and line[1] is the one "~1"
  // names.
  std::vector<std::string> line;  // three versions, the last current
  const fs::path& root() const { return project.root(); }
  void SetUp() override {
    repo_test::init_repo(root());
    line = repo_test::make_line(root(), 3);
  }
  // Folding success and failure into a single string lets each test assert both with one
  // EXPECT_EQ.
  std::string outcome(const lirn_gui_lib::Status& status) { return status.ok() ? "ok" : status.error().message(); }
  std::string disable(const std::string& spec) {
    return outcome(repo::cmd_set_commit_disabled(root(), spec, repo::DisabledState::Disabled));
  }
  std::string enable(const std::string& spec) {
    return outcome(repo::cmd_set_commit_disabled(root(), spec, repo::DisabledState::Enabled));
  }
  std::string edit(const std::string& spec, const std::string& text) {
    auto result = repo::cmd_update_commit_message(root(), spec, text);
    // On success this returns the hash the spec resolved to and the text as stored, so a test sees
    // both which version was edited and how the text was trimmed.
    return result.ok() ? "ok: " + result->hash + " " + result->message : result.error().message();
  }
};

TEST_F(Annotations, DisablingAndEnablingRewriteTheSortedList) {
  // Ids are hashes, so the order of the file is found by sorting rather than assumed from the
  // order in which the versions were saved.
  std::vector<std::string> sorted_ids = {line[0], line[1]};
  std::sort(sorted_ids.begin(), sorted_ids.end());
  EXPECT_EQ(disable(line[1]), "ok");
  EXPECT_EQ(disable(line[0]), "ok");
  EXPECT_EQ(project.read(".lirn/disabled"), sorted_ids[0] + "\n" + sorted_ids[1] + "\n");
  EXPECT_EQ(repo::read_disabled_commits(root()), (Ids{line[0], line[1]}));
  EXPECT_TRUE(repo::is_commit_disabled(root(), line[0]));
  // A ten-character prefix names this version as a spec, but is_commit_disabled matches only the
  // full id.
  EXPECT_FALSE(repo::is_commit_disabled(root(), line[0].substr(0, 10))) << "ids compare exactly";
  EXPECT_EQ(disable(line[0]), "ok") << "disabling twice changes nothing";
  EXPECT_EQ(repo::read_disabled_commits(root()), (Ids{line[0], line[1]}));
  EXPECT_EQ(enable(line[0]), "ok");
  EXPECT_EQ(project.read(".lirn/disabled"), line[1] + "\n");
  // Here "~1" resolves to line[1], the last entry left. The file is then rewritten as empty rather
  // than removed.
  EXPECT_EQ(enable("~1"), "ok");
  EXPECT_EQ(project.read(".lirn/disabled"), "");
  // This is unlike disabling, which refuses the current version.
  EXPECT_EQ(enable("HEAD"), "ok") << "enabling the current version is allowed";
}

TEST_F(Annotations, DisableRefusals) {
  const struct {
    const char* name;
    std::function<std::string()> call;
    std::string expected;
  } cases[] = {
      {"current by id", [&] { return disable(line[2]); }, "cannot disable the current version"},
      {"current by HEAD", [&] { return disable("HEAD"); }, "cannot disable the current version"},
      {"lookup failure", [&] { return disable("~7"); }, "no ancestor 7 (reached root)"},
      {"malformed spec", [&] { return enable("~x"); }, "invalid ancestor spec: ~x"},
  };
  // None of the refusals writes the list, so the file never comes into being.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_FALSE(project.exists(".lirn/disabled"));
  }
  TempProject bare;
  // With no .lirn folder the command fails with this message even for an empty spec.
  EXPECT_EQ(outcome(repo::cmd_set_commit_disabled(bare.root(), "", repo::DisabledState::Disabled)),
            "not a lirn repository (.lirn/ not found)");
}

TEST_F(Annotations, HandEditedListReadsTrimmedAndIsRewrittenClean) {
  // Blank lines, surrounding spaces and tabs, CRLF endings, a repeated id, an entry that is not an
  // id and a missing final newline. Reading trims each line, drops the blank ones and collapses
  // the repeat in the set.
  project.write(".lirn/disabled", "\n  " + line[1] + " \r\n\r\n\t" + line[0] + "\n" + line[1] + "\nnot-an-id");
  EXPECT_EQ(repo::read_disabled_commits(root()), (Ids{line[0], line[1], "not-an-id"}));
  // The spec is resolved against the object store, so an entry present in the file still cannot be
  // named this way.
  EXPECT_EQ(enable("not-an-id"), "object not found: not-an-id") << "specs are resolved, not taken from the file";
  EXPECT_EQ(enable(line[0]), "ok");
  // The rewrite keeps the unknown entry and writes one sorted entry per line, each ending in a
  // newline. The file was readable, so nothing is set aside.
  EXPECT_EQ(project.read(".lirn/disabled"), line[1] + "\nnot-an-id\n");
  EXPECT_FALSE(project.exists(".lirn/disabled.bad"));
}

TEST_F(Annotations, DamagedListIsKeptBesideBeforeTheNextWrite) {
  // The bytes are not valid UTF-8, so the whole list reads as empty, and line[0] is no longer
  // disabled.
  project.write(".lirn/disabled", line[0] + "\n\xff\xfe");
  EXPECT_TRUE(repo::read_disabled_commits(root()).empty());
  EXPECT_EQ(disable(line[1]), "ok");
  EXPECT_EQ(project.read(".lirn/disabled"), line[1] + "\n");
  // The next write first moves the damaged file to disabled.bad, then writes a list holding only
  // the new id.
  EXPECT_EQ(project.read(".lirn/disabled.bad"), line[0] + "\n\xff\xfe");
  // A second damaged file never replaces the first one kept.
  project.write(".lirn/disabled", "\xff");
  EXPECT_EQ(disable(line[0]), "ok");
  EXPECT_EQ(project.read(".lirn/disabled.bad"), line[0] + "\n\xff\xfe");
  // disabled.bad is taken, so the second damaged file gets the first free numbered name.
  EXPECT_EQ(project.read(".lirn/disabled.bad.1"), "\xff");
  // A folder standing where the file belongs is moved aside the same way.
  project.remove(".lirn/disabled");
  fs::create_directories(root() / ".lirn" / "disabled" / "inner");
  EXPECT_EQ(enable(line[0]), "ok");
  // The folder is moved with its contents to the next free name, and the list is then written in
  // its place.
  EXPECT_TRUE(fs::is_directory(root() / ".lirn" / "disabled.bad.2" / "inner"));
}

TEST_F(Annotations, DescriptionEditsAreStoredTrimmedInByteOrder) {
  // Surrounding spaces and the trailing newline are trimmed before storing and in the reply.
  EXPECT_EQ(edit(line[1], "  first text \n"), "ok: " + line[1] + " first text");
  EXPECT_EQ(edit("HEAD", "head"), "ok: " + line[2] + " head");
  // "~1" resolves to line[1] again, so this text replaces the first one instead of adding a key.
  EXPECT_EQ(edit("~1", "second text"), "ok: " + line[1] + " second text");
  std::vector<std::pair<std::string, std::string>> expected = {{line[1], "second text"}, {line[2], "head"}};
  std::sort(expected.begin(), expected.end());
  // Two-space indent, one key per line in byte order, and no newline after the closing brace.
  EXPECT_EQ(project.read(".lirn/messages.json"), "{\n  \"" + expected[0].first + "\": \"" + expected[0].second +
                                                      "\",\n  \"" + expected[1].first + "\": \"" +
                                                      expected[1].second + "\"\n}");
  EXPECT_EQ(repo::read_commit_message_overrides(root()), (Overrides{expected.begin(), expected.end()}));
  // The edit takes the repository lock and releases it before returning.
  EXPECT_FALSE(project.exists(".lirn/lock"));
}

TEST_F(Annotations, DescriptionRefusalsComeBeforeTheLock) {
  // Disabling line[0] first sets up the case refused because the version is disabled.
  ASSERT_EQ(disable(line[0]), "ok");
  // Refusals answer at once even while another holder keeps the lock: they never wait for it.
  auto held = engine::lock::RepoLock::acquire(root());
  ASSERT_TRUE(held.ok());
  const struct {
    const char* name;
    std::string spec;
    std::string text;
    std::string expected;
  } cases[] = {
      {"disabled", line[0], "x", "cannot edit a disabled version"},
      {"blank", line[1], " \t\n ", "version description cannot be empty"},
      {"empty", line[1], "", "version description cannot be empty"},
      {"lookup", "~9", "x", "no ancestor 9 (reached root)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of these would fail at once if the check came after the lock, since the lock is held
    // for the whole loop.
    EXPECT_EQ(edit(c.spec, c.text), c.expected);
  }
  // No refusal created the overrides file.
  EXPECT_FALSE(project.exists(".lirn/messages.json"));
  TempProject bare;
  auto result = repo::cmd_update_commit_message(bare.root(), "", "x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "not a lirn repository (.lirn/ not found)");
}

TEST_F(Annotations, DescriptionEditWaitsForTheLockThenFails) {
  auto held = engine::lock::RepoLock::acquire(root());
  ASSERT_TRUE(held.ok());
  engine::lock::LockTiming quick;
  // With a 50 ms limit and a retry every 10 ms, the edit gives up after a few tries instead of
  // waiting at length.
  quick.wait_limit = std::chrono::milliseconds(50);
  quick.retry_pause = std::chrono::milliseconds(10);
  auto result = repo::cmd_update_commit_message(root(), "", "x", quick);
  ASSERT_FALSE(result.ok());
  // The lock's own message is wrapped behind a "repository is locked: " prefix.
  EXPECT_EQ(result.error().message(),
            "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure.");
  EXPECT_FALSE(project.exists(".lirn/messages.json"));
}

TEST_F(Annotations, OverrideFileReading) {
  const struct {
    const char* name;
    std::string text;
    Overrides expected;
  } cases[] = {
      {"object of texts", " {\"b\": \"2\", \"a\": \"1\"}\n", {{"a", "1"}, {"b", "2"}}},
      {"repeated key keeps the later", "{\"a\": \"1\", \"a\": \"2\"}", {{"a", "2"}}},
      {"escapes", "{\"a\": \"q\\\"\\n\\u4e2d\"}", {{"a", "q\"\n\xe4\xb8\xad"}}},
      {"empty object", "{}", {}},
      {"array", "[\"a\"]", {}},
      {"non-text value", "{\"a\": 1}", {}},
      {"null value", "{\"a\": null}", {}},
      {"text after the object", "{\"a\": \"1\"} x", {}},
      {"two objects", "{} {}", {}},
      {"broken", "{\"a\": ", {}},
      {"not UTF-8", "{\"a\": \"\xff\"}", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project.write(".lirn/messages.json", c.text);
    EXPECT_EQ(repo::read_commit_message_overrides(root()), c.expected);
  }
  project.remove(".lirn/messages.json");
  // A missing file reads the same as an empty object.
  EXPECT_TRUE(repo::read_commit_message_overrides(root()).empty());
}

TEST_F(Annotations, DamagedOverrideFileIsKeptBesideAndReplaced) {
  // An array is valid JSON but not an object, so the edit treats the file as damaged and moves it
  // to messages.json.bad. The new file holds only the edited entry.
  project.write(".lirn/messages.json", "[\"not an object\"]");
  EXPECT_EQ(edit(line[1], "new"), "ok: " + line[1] + " new");
  EXPECT_EQ(project.read(".lirn/messages.json"), "{\n  \"" + line[1] + "\": \"new\"\n}");
  EXPECT_EQ(project.read(".lirn/messages.json.bad"), "[\"not an object\"]");
}

TEST(AnnotationFiles, SerialisedForms) {
  EXPECT_EQ(repo::serialize_disabled_commits({}), "");
  // Plain byte order puts the uppercase "B" before the lowercase ids. An empty set gives an empty
  // string with no newline.
  EXPECT_EQ(repo::serialize_disabled_commits({"b", "a", "B"}), "B\na\nb\n");
  EXPECT_EQ(*repo::serialize_commit_message_overrides({}), "{}");
  EXPECT_EQ(*repo::serialize_commit_message_overrides({{"b", "\xe4\xb8\xad/\t\x01"}, {"a", "q\"\\"}}),
            "{\n  \"a\": \"q\\\"\\\\\",\n  \"b\": \"\xe4\xb8\xad/\\t\\u0001\"\n}");
  // A value that is not valid UTF-8 cannot be serialised and comes back as an error.
  auto broken = repo::serialize_commit_message_overrides({{"a", "\xff"}});
  ASSERT_FALSE(broken.ok());
  // rfind with a start of 0 returns 0 only when the message begins with the prefix.
  EXPECT_EQ(broken.error().message().rfind("serialize commit messages: ", 0), 0u) << broken.error().message();
}

}  // namespace
