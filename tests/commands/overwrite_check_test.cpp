// A tracked file changed in place with its size and modification time put back, as a copy that
// keeps times or an editor that restores them leaves it: the normal status takes it as unchanged,
// so a backtrack or merge that writes over it or deletes it must find the change by its bytes.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/repo/backtrack.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/overwrite_check.hpp"
#include "engine/repo/save.hpp"
#include "engine/repo/status.hpp"
#include "engine/store/store.hpp"
#include "support/command_harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
namespace store = lirn_gui_lib::engine::store;
using nlohmann::ordered_json;

constexpr const char* k_blocked_text = "unsaved changes require explicit confirmation";
constexpr const char* k_blocked_detail = "blocked: unsaved changes require explicit confirmation";

// Far older than the index any save writes, so the index proves the file by its size and time.
constexpr timespec k_old_time{1609459200, 123456789};

class UnseenChange : public ::testing::Test {
 public:
  void SetUp() override { fresh_project(); }

  // A new empty repository: each case of a table starts from nothing.
  void fresh_project() {
    m_project = std::make_unique<lirn_test::TempProject>();
    ASSERT_TRUE(repo::cmd_init(root()).ok());
  }

  const fs::path& root() const { return m_project->root(); }
  std::string path() const { return root().string(); }
  void write(std::string_view rel, std::string_view content) const { m_project->write(rel, content); }
  std::string read(std::string_view rel) const { return m_project->read(rel); }
  bool exists(std::string_view rel) const { return m_project->exists(rel); }
  void remove(std::string_view rel) const { m_project->remove(rel); }

  std::string save(std::string_view message) const {
    auto saved = repo::cmd_save(root(), message);
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message());
    return saved.ok() ? saved->hash : std::string();
  }
  void backtrack(const std::string& id) const { ASSERT_TRUE(repo::cmd_backtrack(root(), id).ok()); }
  std::string current() const {
    std::string text = read(".lirn/CURRENT");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  }

  void set_old_time(std::string_view rel) const {
    const timespec times[2] = {k_old_time, k_old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root() / std::string(rel)).c_str(), times, 0), 0);
  }

  // Gives the file an old time and lets a save record it in the index (the folder is unchanged,
  // so no version is made), as if it had been saved long ago.
  void settle(std::string_view rel) const {
    set_old_time(rel);
    auto saved = repo::cmd_save_changes(root(), "unused");
    ASSERT_TRUE(saved.ok());
    ASSERT_FALSE(saved->has_value());
  }

  // Other bytes of the same length, then the old time again: the status cannot tell.
  std::string change_in_place(std::string_view rel) const {
    std::string bytes = read(rel);
    for (char& c : bytes) {
      c = c == 'X' ? 'Y' : 'X';
    }
    write(rel, bytes);
    set_old_time(rel);
    return bytes;
  }

  // The bytes the version holds at rel, or absent.
  std::optional<std::string> stored(const std::string& version, const std::string& rel) const {
    auto files = repo::commit_files(root(), version);
    EXPECT_TRUE(files.ok());
    if (!files.ok() || files->count(rel) == 0) {
      return std::nullopt;
    }
    auto blob = store::read_object(root(), files->at(rel));
    EXPECT_TRUE(blob.ok());
    return blob.ok() ? std::optional<std::string>(blob->second) : std::nullopt;
  }

  ordered_json merge_args(const std::string& source, const std::string& target,
                          ordered_json resolutions = ordered_json::array()) const {
    return {{"path", path()}, {"source", source}, {"target", target}, {"resolutions", std::move(resolutions)},
            {"message", ""}};
  }

  // base: f.txt and g.txt; "theirs" changes (or deletes) f.txt on one line; "ours" changes
  // g.txt, and f.txt too when given, on the other, and is current.
  struct Fork {
    std::string theirs;
    std::string ours;
  };
  Fork fork(const std::optional<std::string>& theirs_f, const std::optional<std::string>& ours_f) {
    write("f.txt", "first text\n");
    write("g.txt", "g\n");
    const std::string base = save("base");
    if (theirs_f) {
      write("f.txt", *theirs_f);
    } else {
      remove("f.txt");
    }
    const std::string theirs = save("theirs");
    backtrack(base);
    write("g.txt", "g changed\n");
    if (ours_f) {
      write("f.txt", *ours_f);
    }
    return {theirs, save("ours")};
  }

  std::unique_ptr<lirn_test::TempProject> m_project;
  lirn_test::CommandHarness m_harness;
};

// One operation that writes over f.txt or deletes it, and what f.txt holds once it has run.
struct Case {
  const char* name;
  const char* command;
  const char* action;
  std::function<ordered_json(UnseenChange&)> setup;
  std::optional<std::string> f_after;
};

TEST_F(UnseenChange, ChangeKeepingSizeAndTimeIsRefusedOrSavedNeverOverwritten) {
  const std::vector<Case> cases = {
      {"backtrack replaces it", "lirn_backtrack", "backtrack",
       [](UnseenChange& t) {
         t.write("f.txt", "first text\n");
         const std::string first = t.save("first");
         t.write("f.txt", "later text\n");
         t.save("second");
         return ordered_json{{"path", t.path()}, {"target", first}};
       },
       "first text\n"},
      {"backtrack deletes it", "lirn_backtrack", "backtrack",
       [](UnseenChange& t) {
         t.write("g.txt", "g\n");
         const std::string first = t.save("first");
         t.write("f.txt", "added text\n");
         t.save("second");
         return ordered_json{{"path", t.path()}, {"target", first}};
       },
       std::nullopt},
      {"fast-forward replaces it", "lirn_merge", "merge",
       [](UnseenChange& t) {
         t.write("f.txt", "first text\n");
         const std::string first = t.save("first");
         t.write("f.txt", "later text\n");
         const std::string second = t.save("second");
         t.backtrack(first);
         return t.merge_args(second, first);
       },
       "later text\n"},
      {"fast-forward deletes it", "lirn_merge", "merge",
       [](UnseenChange& t) {
         t.write("f.txt", "first text\n");
         t.write("g.txt", "g\n");
         const std::string first = t.save("first");
         t.remove("f.txt");
         const std::string second = t.save("second");
         t.backtrack(first);
         return t.merge_args(second, first);
       },
       std::nullopt},
      {"merge takes the other line's change", "lirn_merge", "merge",
       [](UnseenChange& t) {
         const Fork fork = t.fork("their text\n", std::nullopt);
         return t.merge_args(fork.theirs, fork.ours);
       },
       "their text\n"},
      {"merge takes the other line's deletion", "lirn_merge", "merge",
       [](UnseenChange& t) {
         const Fork fork = t.fork(std::nullopt, std::nullopt);
         return t.merge_args(fork.theirs, fork.ours);
       },
       std::nullopt},
      {"merge decides a conflict for the other line", "lirn_merge", "merge",
       [](UnseenChange& t) {
         const Fork fork = t.fork("their text\n", "our text\n");
         return t.merge_args(fork.theirs, fork.ours, ordered_json::array({{{"path", "f.txt"}, {"choice", "theirs"}}}));
       },
       "their text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_project();
    ordered_json args = c.setup(*this);
    settle("f.txt");
    const std::string before = current();
    const std::string changed = change_in_place("f.txt");
    auto status = repo::build_status(root(), repo::StatusMode::Normal);
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(status->is_clean) << "the change must be one the normal status cannot see";

    const lirn_test::Answer refused = m_harness.call(c.command, args);
    EXPECT_EQ(refused, lirn_test::rejected(k_blocked_text));
    EXPECT_EQ(read("f.txt"), changed);
    EXPECT_EQ(current(), before);
    EXPECT_EQ(lirn_test::operation_log_lines(root()),
              (std::vector<lirn_test::LogLine>{{c.action, k_blocked_detail, false}}));

    args["allowDirty"] = true;
    const lirn_test::Answer done = m_harness.call(c.command, args);
    ASSERT_TRUE(done.ok) << done.payload;
    if (c.f_after) {
      EXPECT_EQ(read("f.txt"), *c.f_after);
    } else {
      EXPECT_FALSE(exists("f.txt"));
    }
    const auto log = lirn_test::operation_log_lines(root());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].action, "safety_save");
    EXPECT_TRUE(log[1].ok);
    EXPECT_EQ(log[2].action, c.action);
    EXPECT_TRUE(log[2].ok);
    auto safety = repo::resolve_target(root(), log[1].detail.substr(0, 7));
    ASSERT_TRUE(safety.ok());
    EXPECT_EQ(stored(*safety, "f.txt"), changed) << "the safety version holds the bytes the user had";
  }
}

// A merge that leaves a folder as it is writes nothing there: a change in it that the normal
// status cannot see stays as the user made it, and the status after the merge shows it.
TEST_F(UnseenChange, AChangeInAFolderTheMergeLeavesStaysAndShows) {
  write("kept/k.txt", "kept text\n");
  write("kept/inner/i.txt", "inner text\n");
  const Fork fork = this->fork("their text\n", std::nullopt);
  settle("kept/k.txt");
  const std::string changed = change_in_place("kept/k.txt");
  auto status = repo::build_status(root(), repo::StatusMode::Normal);
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(status->is_clean) << "the change must be one the normal status cannot see";

  const lirn_test::Answer done = m_harness.call("lirn_merge", merge_args(fork.theirs, fork.ours));
  ASSERT_TRUE(done.ok) << done.payload;
  EXPECT_EQ(read("kept/k.txt"), changed);
  EXPECT_EQ(read("f.txt"), "their text\n");
  EXPECT_EQ(stored(current(), "kept/k.txt"), "kept text\n");
  const auto reply = nlohmann::json::parse(done.payload);
  EXPECT_EQ(reply.at("status").at("modified_files"), nlohmann::json::array({"kept/k.txt"})) << done.payload;
}

// A merge moves CURRENT without writing the index, so the status before the backtrack finds the
// folder clean while the index still names the version merged into: its entries prove nothing
// about the files the merge wrote, and the backtrack must write them back.
TEST_F(UnseenChange, ABacktrackAfterAMergeWritesBackWhatTheMergeWrote) {
  const Fork fork = this->fork("their text\n", std::nullopt);
  settle("f.txt");
  ASSERT_TRUE(m_harness.call("lirn_merge", merge_args(fork.theirs, fork.ours)).ok);
  ASSERT_EQ(read("f.txt"), "their text\n");

  const lirn_test::Answer back = m_harness.call("lirn_backtrack", {{"path", path()}, {"target", fork.ours}});
  ASSERT_TRUE(back.ok) << back.payload;
  EXPECT_EQ(read("f.txt"), "first text\n");
  EXPECT_EQ(read("g.txt"), "g changed\n");
  auto status = repo::build_status(root(), repo::StatusMode::Strict);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->is_clean) << nlohmann::json(status->modified_files).dump();
}

// The check reads only the tracked files the operation replaces or deletes, however many others
// the version holds.
TEST_F(UnseenChange, ReadsOnlyTheFilesTheOperationReplacesOrDeletes) {
  for (int i = 0; i < 60; ++i) {
    write("folder" + std::to_string(i % 6) + "/file" + std::to_string(i) + ".txt", "same " + std::to_string(i) + "\n");
  }
  write("f.txt", "first text\n");
  write("d.txt", "dropped later\n");
  const std::string first = save("first");
  write("f.txt", "later text\n");
  remove("d.txt");
  write("e.txt", "added later\n");
  const std::string second = save("second");

  const struct {
    const char* name;
    std::function<lirn_test::Answer()> run;
    std::uint64_t read;
  } rows[] = {
      // f.txt replaced and e.txt deleted; d.txt is written where the current version has nothing.
      {"backtrack", [&] { return m_harness.call("lirn_backtrack", {{"path", path()}, {"target", first}}); }, 2},
      // Forward again: f.txt replaced, d.txt deleted.
      {"fast-forward", [&] { return m_harness.call("lirn_merge", merge_args(second, first)); }, 2},
      // A line beside the second changing another file, merged with it: f.txt replaced, d.txt
      // removed, e.txt new.
      {"merge",
       [&] {
         backtrack(first);
         write("folder0/file0.txt", "changed beside\n");
         const std::string beside = save("beside");
         return m_harness.call("lirn_merge", merge_args(second, beside));
       },
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint64_t before = repo::test_hooks::tracked_files_compared();
    const lirn_test::Answer answer = row.run();
    ASSERT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(repo::test_hooks::tracked_files_compared() - before, row.read);
  }
}

}  // namespace
