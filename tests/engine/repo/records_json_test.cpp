/*
 * Tests that to_json writes each result record's keys in field order and nests records, such as
 * the status inside a save result. Empty lists appear as [], and non-ASCII UTF-8 bytes are dumped
 * as they are, without escapes.
 */
#include "engine/repo/records_json.hpp"

#include <gtest/gtest.h>

namespace {

namespace repo = lirn_gui_lib::engine::repo;

TEST(RecordsJson, KeysInFieldOrder) {
  // The new file's name holds raw UTF-8 bytes, which the expected dump repeats byte for byte.
  const repo::StatusResult status{"abcdef0123", "abcdef0", {"n\xe4\xb8\xad.txt"}, {"m.txt"}, {}, false};
  const struct {
    const char* name;
    std::string dumped;
    std::string expected;
  } cases[] = {
      {"status", repo::to_json(status).dump(),
       "{\"current_hash\":\"abcdef0123\",\"short_current\":\"abcdef0\",\"new_files\":[\"n\xe4\xb8\xad.txt\"],"
       "\"modified_files\":[\"m.txt\"],\"deleted_files\":[],\"is_clean\":false}"},
      {"empty status", repo::to_json(repo::StatusResult{}).dump(),
       "{\"current_hash\":\"\",\"short_current\":\"\",\"new_files\":[],\"modified_files\":[],"
       "\"deleted_files\":[],\"is_clean\":true}"},
      {"init", repo::to_json(repo::InitResult{"Initialized empty LIRN repository in /p"}).dump(),
       "{\"message\":\"Initialized empty LIRN repository in /p\"}"},
      {"save", repo::to_json(repo::SaveResult{"abcdef0123", "abcdef0", "lirn save", repo::StatusResult{}}).dump(),
       "{\"hash\":\"abcdef0123\",\"short_hash\":\"abcdef0\",\"message\":\"lirn save\",\"status\":{"
       "\"current_hash\":\"\",\"short_current\":\"\",\"new_files\":[],\"modified_files\":[],"
       "\"deleted_files\":[],\"is_clean\":true}}"},
      {"description", repo::to_json(repo::CommitMessageResult{"abc", "text"}).dump(),
       "{\"hash\":\"abc\",\"message\":\"text\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.dumped, c.expected);
  }
}

}  // namespace
