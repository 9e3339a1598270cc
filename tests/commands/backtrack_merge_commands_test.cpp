// Backtrack, merge preview and merge as the page calls them: through the real dispatcher, on
// real repositories whose history the engine's save builds.
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/oplog.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/save.hpp"
#include "engine/repo/status.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/store.hpp"
#include "lib/dispatcher.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
namespace store = lirn_gui_lib::engine::store;
using lirn_gui_lib::lib::Dispatcher;
using nlohmann::json;

// Drives the backtrack, merge preview, merge file, merge blocks, merge texts and merge commands
// through a real Dispatcher the way the page does, on a fresh repository that SetUp initialises
// for each test, and checks the reply, the folder's files, the CURRENT pointer and the operation
// log. History is built with the engine's own save and backtrack calls, and tests that build
// history also call clear_log, so each log check sees only what the dispatched commands wrote.
// call turns the dispatcher's asynchronous Reply into a blocking Answer through a promise, and log
// reads the operation log with the command layer's own line parser. A lock-wait hook plus a global
// pointer let one test act as a second lock holder that finishes its work while a command waits.
constexpr const char* k_blocked_text = "unsaved changes require explicit confirmation";
// The log detail for a refused unconfirmed command is the reply text with a "blocked: " prefix, so
// these two constants must change together.
constexpr const char* k_blocked_detail = "blocked: unsaved changes require explicit confirmation";
// Reply expected from every command whose path is not inside a repository.
constexpr const char* k_not_repo = "not a lirn repository (.lirn/ not found)";

// What the Reply callback delivered: on success the payload is parsed as JSON by the tests, on
// failure it is compared as plain error text.
struct Answer {
  bool ok = false;
  std::string payload;
};

// One parsed log entry; the defaulted == compares action, detail and ok together, so a single
// EXPECT_EQ on vectors checks order, count and every field.
struct LogLine {
  std::string action;
  std::string detail;
  bool ok = false;
  bool operator==(const LogLine&) const = default;
};

// Lets gtest print LogLine values readably when a vector comparison fails.
std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "(" << line.action << ", " << line.detail << ", " << line.ok << ")";
}

// Expected short ids in replies and log details are built as the first seven characters of the
// full hash; an id shorter than seven comes back whole.
std::string short_id(const std::string& id) { return id.substr(0, 7); }

class BacktrackMergeCommands : public ::testing::Test {
 protected:
  // Every test starts from a freshly initialised repository; an ASSERT failure here aborts the
  // test before its body runs.
  void SetUp() override { ASSERT_TRUE(repo::cmd_init(root()).ok()); }

  const fs::path& root() const { return m_project.root(); }
  // The string sent as the "path" argument of each command.
  std::string path() const { return root().string(); }
  void write(std::string_view rel, std::string_view content) const { m_project.write(rel, content); }
  std::string read(std::string_view rel) const { return m_project.read(rel); }

  // A version saved by the engine itself, so building history writes no log entries.
  std::string save(std::string_view message) const {
    // On failure the EXPECT records the engine's message and the empty string is returned, so
    // later checks fail on a comparison instead of crashing.
    auto saved = repo::cmd_save(root(), message);
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message());
    return saved.ok() ? saved->hash : std::string();
  }
  // Moves CURRENT and the folder through the engine directly, bypassing the dispatcher; used only
  // to build forks and reset state between cases.
  void engine_backtrack(const std::string& id) const { ASSERT_TRUE(repo::cmd_backtrack(root(), id).ok()); }

  // CURRENT holds the current version's hash; trailing CR and LF are stripped so it compares equal
  // to a bare hash, e.g. "abc\r\n" becomes "abc".
  std::string current() const {
    std::string text = read(".lirn/CURRENT");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  }

  // read_object yields a pair whose second member is the commit body handed to parse_commit; on
  // either failure the test is marked failed and an empty CommitData comes back.
  lirn_gui_lib::engine::CommitData commit(const std::string& id) const {
    auto object = store::read_object(root(), id);
    EXPECT_TRUE(object.ok());
    auto parsed = lirn_gui_lib::engine::object::parse_commit(object.ok() ? object->second : std::string());
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? *parsed : lirn_gui_lib::engine::CommitData{};
  }

  // handle must accept the command, and the Reply may fire on another thread, so the promise
  // carries the result back and future.get blocks until it arrives; the lambda holds the promise
  // by reference, which the blocking get keeps alive.
  Answer call(std::string_view name, const json& args) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    lirn_gui_lib::lib::Reply reply(
        [&promise](bool ok, std::string payload) { promise.set_value({ok, std::move(payload)}); });
    EXPECT_TRUE(m_dispatcher.handle(name, args.dump(), reply));
    return future.get();
  }

  // The operation log in file order, read line by line with the log's own reader.
  std::vector<LogLine> log() const {
    // A missing log file yields an empty vector, so "nothing logged" and "log never created"
    // compare the same.
    std::vector<LogLine> lines;
    if (!m_project.exists(".lirn/operations.log")) {
      return lines;
    }
    std::istringstream in(read(".lirn/operations.log"));
    std::string line;
    while (std::getline(in, line)) {
      // Any line the parser rejects fails the test and is skipped rather than pushed, so the
      // returned vector holds only parsed entries.
      auto entry = lirn_gui_lib::commands::parse_operation_log_line(line);
      EXPECT_TRUE(entry.has_value()) << line;
      if (entry) {
        lines.push_back({entry->action, entry->detail, entry->ok});
      }
    }
    return lines;
  }
  // Removing the file makes the next log() show only what later commands write.
  void clear_log() const { m_project.remove(".lirn/operations.log"); }

  // Two versions on one line: "first" (a.txt = "one\n") and "second" (a.txt = "two two\n").
  struct Line {
    // Saved first; its parent is whatever was current when two_versions ran.
    std::string first;
    std::string second;
  };
  // After this returns, second is current and the folder holds "two two\n", which tests use as the
  // clean state.
  Line two_versions() const {
    write("a.txt", "one\n");
    const std::string first = save("first");
    write("a.txt", "two two\n");
    return {first, save("second")};
  }

  // base: a.txt three lines, b.txt "base\n"; ours (target) changes a's first line and b;
  // theirs (source) changes a's last line and b. Ours is current afterwards.
  struct Fork {
    // a.txt "l1\nl2\nl3\n" and b.txt "base\n"; the common ancestor of ours and theirs.
    std::string base;
    std::string ours;
    std::string theirs;
  };
  Fork fork() {
    write("a.txt", "l1\nl2\nl3\n");
    write("b.txt", "base\n");
    const std::string base = save("base");
    write("a.txt", "l1\nl2\nL3\n");
    write("b.txt", "theirs\n");
    const std::string theirs = save("theirs");
    engine_backtrack(base);
    write("a.txt", "L1\nl2\nl3\n");
    write("b.txt", "ours\n");
    const std::string ours = save("ours");
    return {base, ours, theirs};
  }

  // Temporary project folder that roots the repository and offers the write, read, exists and
  // remove helpers used above.
  lirn_test::TempProject m_project;
  Dispatcher m_dispatcher{2};
};

// A path ending in "/.lirn/" still finds the repository. HEAD~1 from second resolves to first; the
// backtrack reply uses snake_case "short_hash" in the order hash, short_hash, message, and the log
// detail has the form "CURRENT -> <short id> <message>".
TEST_F(BacktrackMergeCommands, CleanBacktrackRestoresAndLogsOneEntry) {
  const Line line = two_versions();
  const Answer answer = call("lirn_backtrack", {{"path", path() + "/.lirn/"}, {"target", "HEAD~1"}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload,
            R"({"hash":")" + line.first + R"(","short_hash":")" + short_id(line.first) + R"(","message":"first"})");
  EXPECT_EQ(read("a.txt"), "one\n");
  EXPECT_EQ(current(), line.first);
  EXPECT_EQ(log(), (std::vector<LogLine>{{"backtrack", "CURRENT -> " + short_id(line.first) + " first", true}}));
}

// A missing, false or null allowDirty all count as unconfirmed; each row must refuse, leave the
// unsaved file and CURRENT as they were, and log exactly one failed entry under its own action.
TEST_F(BacktrackMergeCommands, UnconfirmedChangesRefuseBacktrackAndMerge) {
  const Line line = two_versions();
  write("a.txt", "unsaved work\n");
  const struct {
    const char* name;
    json args;
    const char* action;
  } rows[] = {
      {"lirn_backtrack", {{"path", path()}, {"target", line.first}}, "backtrack"},
      {"lirn_backtrack", {{"path", path()}, {"target", line.first}, {"allowDirty", false}}, "backtrack"},
      {"lirn_backtrack", {{"path", path()}, {"target", line.first}, {"allowDirty", nullptr}}, "backtrack"},
      {"lirn_merge",
       {{"path", path()}, {"source", line.first}, {"target", "HEAD"}, {"resolutions", json::array()}, {"message", ""}},
       "merge"},
      {"lirn_merge",
       {{"path", path()},
        {"source", line.first},
        {"target", "HEAD"},
        {"resolutions", json::array()},
        {"message", ""},
        {"allowDirty", false}},
       "merge"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    // Cleared per row so each row's single blocked entry is checked alone.
    clear_log();
    const Answer answer = call(row.name, row.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, k_blocked_text);
    EXPECT_EQ(read("a.txt"), "unsaved work\n");
    EXPECT_EQ(current(), line.second);
    EXPECT_EQ(log(), (std::vector<LogLine>{{row.action, k_blocked_detail, false}}));
  }
}

// With allowDirty true the unsaved work is first saved as a safety version on top of second, and
// only then is HEAD~1 resolved, so it names second rather than first.
TEST_F(BacktrackMergeCommands, ConfirmedBacktrackCountsStepsFromTheSafetyVersion) {
  const Line line = two_versions();
  write("a.txt", "unsaved work\n");
  const Answer answer =
      call("lirn_backtrack", {{"path", path()}, {"target", "HEAD~1"}, {"allowDirty", true}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  // One step back from the safety version is the version that was current before the command.
  EXPECT_EQ(json::parse(answer.payload).at("hash"), line.second);
  // The folder shows second's saved content, not the unsaved text, which now lives only in the
  // safety version.
  EXPECT_EQ(read("a.txt"), "two two\n");
  EXPECT_EQ(current(), line.second);

  const auto entries = log();
  ASSERT_EQ(entries.size(), 2u);
  // The safety save's detail starts with the safety version's seven-character id, which is the
  // only way the test learns that version.
  const std::string safety_short = entries[0].detail.substr(0, 7);
  EXPECT_EQ(entries[0], (LogLine{"safety_save", safety_short + " before backtrack", true}));
  EXPECT_EQ(entries[1], (LogLine{"backtrack", "CURRENT -> " + short_id(line.second) + " second", true}));
  // The unsaved work left the folder but stays in the safety version, saved on the old current one.
  auto safety_id = store::resolve_hash_prefix(root(), safety_short);
  ASSERT_TRUE(safety_id.ok());
  const auto safety = commit(*safety_id);
  EXPECT_EQ(safety.message, "Safety before backtrack");
  EXPECT_EQ(safety.parents, std::vector<std::string>{line.second});
}

namespace lock = lirn_gui_lib::engine::lock;

// What the other holder of the lock does while a confirmed command waits for it, and the lock it
// then gives up. The hook runs on the command's thread, the first time the command finds the lock
// held: after the command's status found the folder changed, before its safety save.
struct WhileWaiting {
  // SaveIt has the other holder store c.txt in a new version; UndoIt has it delete c.txt, the only
  // unsaved change.
  enum class Change { SaveIt, UndoIt } change;
  // Lock taken by the test thread before the command runs; emptied when the hook releases it,
  // which proves the command really waited.
  std::optional<lock::LockOwnership> held;
  // Hash of the version the other holder saved under SaveIt, empty otherwise.
  std::string saved;
};
// The hook is installed as a plain function, so the state it acts on reaches it through this
// pointer, set just before the dispatched call and cleared right after.
WhileWaiting* g_while_waiting = nullptr;

void finish_the_other_holder(const fs::path& root) {
  WhileWaiting* other = g_while_waiting;
  // Once the lock has been handed back, later waits by the same command do nothing, so the change
  // happens only on the first wait.
  if (other == nullptr || !other->held) {
    return;
  }
  if (other->change == WhileWaiting::Change::SaveIt) {
    // save_locked is called while the test still holds the lock, standing in for the other
    // holder's own save.
    auto saved = repo::save_locked(root, "saved meanwhile");
    EXPECT_TRUE(saved.ok());
    other->saved = saved.ok() ? saved->hash : std::string();
  } else {
    fs::remove(root / "c.txt");
  }
  // The ownership is moved into release_lock and then reset, so the guard above skips every later
  // call.
  EXPECT_TRUE(lock::release_lock(root, std::move(*other->held)).ok());
  other->held.reset();
}

// A confirmed backtrack or merge whose unsaved changes were stored (or undone) by someone else
// while it waited for the lock has nothing left to save: it goes on without a safety version.
TEST_F(BacktrackMergeCommands, ChangesGoneWhileWaitingForTheLockNeedNoSafetyVersion) {
  struct Case {
    const char* command;
    WhileWaiting::Change change;
    const char* logged;
  };
  const Case cases[] = {
      {"lirn_backtrack", WhileWaiting::Change::SaveIt, "backtrack"},
      {"lirn_backtrack", WhileWaiting::Change::UndoIt, "backtrack"},
      {"lirn_merge", WhileWaiting::Change::SaveIt, "merge"},
      {"lirn_merge", WhileWaiting::Change::UndoIt, "merge"},
  };
  const Line line = two_versions();
  for (const Case& one : cases) {
    SCOPED_TRACE(std::string(one.command) + (one.change == WhileWaiting::Change::SaveIt ? " saved" : " undone"));
    // Resets to first each round because the previous case moved CURRENT to second.
    engine_backtrack(line.first);
    clear_log();
    write("c.txt", "unsaved\n");
    auto held = lock::acquire_lock(root());
    ASSERT_TRUE(held.ok());
    // The lock ownership moves into the struct so the hook can release it from the command's
    // thread.
    WhileWaiting other{one.change, std::move(*held), {}};
    g_while_waiting = &other;
    lock::test_hooks::set_lock_wait_hook(&finish_the_other_holder);
    const json args = std::string(one.command) == "lirn_backtrack"
                          ? json{{"path", path()}, {"target", line.second}, {"allowDirty", true}}
                          : json{{"path", path()}, {"source", line.second}, {"target", "HEAD"},
                                 {"resolutions", json::array()}, {"message", ""}, {"allowDirty", true}};
    const Answer answer = call(one.command, args);
    // Uninstalled before any assertion can return early, so a failing case does not leave the hook
    // active for later cases or tests.
    lock::test_hooks::set_lock_wait_hook(nullptr);
    g_while_waiting = nullptr;
    ASSERT_FALSE(other.held.has_value()) << "the command never waited for the lock";
    ASSERT_TRUE(answer.ok) << answer.payload;
    const auto entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].action, one.logged);
    EXPECT_TRUE(entries[0].ok);
    EXPECT_EQ(read("a.txt"), "two two\n");
    if (one.change == WhileWaiting::Change::SaveIt) {
      // Saved on the version that was current, by the other holder alone.
      EXPECT_EQ(commit(other.saved).parents, std::vector<std::string>{line.first});
    }
    // Whether c.txt survived depends on the case, so it is removed only if present before the next
    // round writes it again.
    if (m_project.exists("c.txt")) {
      m_project.remove("c.txt");
    }
  }
}

TEST_F(BacktrackMergeCommands, RefusedTargetsAreLoggedAfterTheSafetySave) {
  const Line line = two_versions();
  // first is marked disabled so that backtracking to its id is refused.
  ASSERT_TRUE(repo::cmd_set_commit_disabled(root(), line.first, repo::DisabledState::Disabled).ok());
  // The exact message for a target five steps back comes from the engine's own resolve_target, so
  // the test does not hard-code it.
  const std::string too_far = repo::resolve_target(root(), "HEAD~5").error().message();
  const struct {
    const char* target;  // empty: the disabled version's id
    bool dirty;
    std::string error;
  } rows[] = {
      {"", false, "this version is disabled"},
      {"HEAD~5", false, too_far},
      {"", true, "this version is disabled"},
      {"HEAD~5", true, too_far},
  };
  for (const auto& row : rows) {
    // An empty target in the table stands for first's full id; the other rows pass "HEAD~5" as
    // written.
    const std::string target = row.target[0] == '\0' ? line.first : row.target;
    SCOPED_TRACE(target + (row.dirty ? " dirty" : " clean"));
    clear_log();
    if (row.dirty) {
      // The unsaved text includes the target, so each dirty row writes something different from
      // the current content.
      write("a.txt", "unsaved " + target + "\n");
    }
    const std::string before = current();
    const Answer answer = call("lirn_backtrack", {{"path", path()}, {"target", target}, {"allowDirty", true}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, row.error);
    std::vector<LogLine> expected;
    // With allowDirty true the safety save runs before the target is checked, so on dirty rows
    // CURRENT has moved to the safety version even though the backtrack is refused, and that
    // safety save is logged first.
    if (row.dirty) {
      // The safety version stays and is current; the refused backtrack moved nothing.
      EXPECT_NE(current(), before);
      expected.push_back({"safety_save", short_id(current()) + " before backtrack", true});
    } else {
      EXPECT_EQ(current(), before);
    }
    // The refused backtrack's log detail is exactly the error text sent in the reply.
    expected.push_back({"backtrack", answer.payload, false});
    EXPECT_EQ(log(), expected);
  }
}

// Deleting the tree object of the current version makes the status fail, so whether anything is
// unsaved cannot be known. Every command, with or without allowDirty, must then refuse with the
// status error, change nothing and log that error once.
TEST_F(BacktrackMergeCommands, StatusThatCannotBeComputedRefusesTheOperation) {
  const Line line = two_versions();
  write("a.txt", "unsaved work\n");
  // The current version's tree is gone, so nobody can tell what is unsaved.
  const std::string tree = commit(line.second).tree;
  fs::remove(store::object_path(root(), tree));
  const auto status = repo::build_status(root(), repo::StatusMode::Normal);
  // The expected error is taken from build_status itself, so the rows compare against the engine's
  // exact message.
  ASSERT_FALSE(status.ok());
  const std::string error = status.error().message();

  const struct {
    const char* name;
    json args;
    const char* action;
  } rows[] = {
      {"lirn_backtrack", {{"path", path()}, {"target", line.first}, {"allowDirty", true}}, "backtrack"},
      {"lirn_backtrack", {{"path", path()}, {"target", line.first}}, "backtrack"},
      {"lirn_merge",
       {{"path", path()},
        {"source", line.first},
        {"target", line.second},
        {"resolutions", json::array()},
        {"message", ""},
        {"allowDirty", true}},
       "merge"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    clear_log();
    const Answer answer = call(row.name, row.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, error);
    EXPECT_EQ(read("a.txt"), "unsaved work\n");
    EXPECT_EQ(current(), line.second);
    EXPECT_EQ(log(), (std::vector<LogLine>{{row.action, error, false}}));
  }
}

// The status sees a saved link to a file as the save stored it, so nothing is left unsaved.
TEST_F(BacktrackMergeCommands, ASavedLinkToAFileLeavesTheFolderClean) {
  write("target.txt", "x\n");
  const std::string before_link = save("before link");
  fs::create_symlink("target.txt", root() / "f.txt");
  const std::string saved = save("with link");
  const auto status = [&] { return json::parse(call("lirn_status", {{"path", path()}}).payload); };
  EXPECT_EQ(status()["is_clean"], true);

  write("target.txt", "y\n");  // the link itself untouched
  EXPECT_EQ(status()["modified_files"], json({"f.txt", "target.txt"}));
  write("target.txt", "x\n");
  EXPECT_EQ(status()["is_clean"], true);

  // before_link is an ancestor of HEAD, and the merge completes without moving CURRENT away from
  // saved, as the final check confirms.
  const Answer merged = call("lirn_merge", {{"path", path()},
                                            {"source", before_link},
                                            {"target", "HEAD"},
                                            {"resolutions", json::array()},
                                            {"message", ""}});
  EXPECT_TRUE(merged.ok) << merged.payload;
  const Answer restored = call("lirn_backtrack", {{"path", path()}, {"target", "HEAD"}});
  EXPECT_TRUE(restored.ok) << restored.payload;
  EXPECT_EQ(current(), saved);
  EXPECT_EQ(log(), (std::vector<LogLine>{{"merge", "merge completed", true},
                                         {"backtrack", "CURRENT -> " + short_id(saved) + " with link", true}}));
}

// A plain folder, the filesystem root and a ".lirn" directly under root must all be refused with
// the same message by backtrack, merge preview and merge, even with allowDirty set.
TEST_F(BacktrackMergeCommands, FoldersWithoutRepositoryAreRefusedWithoutLog) {
  lirn_test::TempProject plain;
  const json merge_rest = {{"source", "HEAD"}, {"target", "HEAD"}, {"resolutions", json::array()}, {"message", ""}};
  for (const std::string& folder : {plain.root().string(), std::string("/"), std::string("/.lirn")}) {
    SCOPED_TRACE(folder);
    json merge_args = merge_rest;
    merge_args["path"] = folder;
    merge_args["allowDirty"] = true;
    const Answer answers[] = {
        call("lirn_backtrack", {{"path", folder}, {"target", "HEAD"}, {"allowDirty", true}}),
        call("lirn_merge_preview", {{"path", folder}, {"source", "HEAD"}, {"target", "HEAD~1"}}),
        call("lirn_merge", merge_args),
    };
    for (const Answer& answer : answers) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, k_not_repo);
    }
  }
  // Refusal must not create a repository in the plain folder.
  EXPECT_FALSE(fs::exists(plain.root() / ".lirn"));
}

// The preview must answer in camelCase keys in a fixed order, report the fork's base, auto-merge
// a.txt, show one conflict for b.txt with its three texts and block positions, and write nothing
// to the log.
TEST_F(BacktrackMergeCommands, MergePreviewRepliesInCamelCaseAndLogsNothing) {
  const Fork f = fork();
  const Answer answer = call("lirn_merge_preview", {{"path", path()}, {"source", f.theirs}, {"target", "HEAD"}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  const json preview = json::parse(answer.payload);
  std::vector<std::string> keys;
  // json sorts object keys, so ordered_json is used to read the keys in the order the reply sent
  // them.
  const auto ordered = nlohmann::ordered_json::parse(answer.payload);
  for (const auto& item : ordered.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"sourceHash", "targetHash", "mergeBase", "mergeBases",
                                            "mergeBasesOverLimit", "fastForward", "alreadyMerged", "files",
                                            "autoMergedCount", "conflictCount", "filesLeftOut"}));
  EXPECT_EQ(preview.at("mergeBasesOverLimit"), false);
  EXPECT_EQ(preview.at("sourceHash"), f.theirs);
  EXPECT_EQ(preview.at("targetHash"), f.ours);
  EXPECT_EQ(preview.at("mergeBase"), f.base);
  EXPECT_EQ(preview.at("mergeBases"), json::array({f.base}));
  // a.txt merges on its own and b.txt conflicts, giving one of each.
  EXPECT_EQ(preview.at("autoMergedCount"), 1);
  EXPECT_EQ(preview.at("conflictCount"), 1);
  const json& a = preview.at("files").at(0);
  // The preview loads conflicts only; the clean file's contents come with its own record.
  EXPECT_EQ(a, json::parse(R"({"path":"a.txt","status":"AutoMerged","conflicts":0,"loaded":false})"));
  const Answer fetched = call("lirn_merge_file", {{"path", path()}, {"source", f.theirs}, {"target", "HEAD"},
                                                  {"file", "a.txt"}});
  ASSERT_TRUE(fetched.ok) << fetched.payload;
  EXPECT_EQ(json::parse(fetched.payload).at("mergedContent"), "L1\nl2\nL3\n");
  // The merged text comes back as text, so its base64 form is null.
  EXPECT_TRUE(json::parse(fetched.payload).at("mergedContentBase64").is_null());
  const json& b = preview.at("files").at(1);
  EXPECT_EQ(b.at("status"), "Conflict");
  EXPECT_EQ(b.at("conflicts"), 1);
  EXPECT_EQ(b.at("baseContent"), "base\n");
  EXPECT_EQ(b.at("oursContent"), "ours\n");
  EXPECT_EQ(b.at("theirsContent"), "theirs\n");
  EXPECT_EQ(b.at("blocks"), json::parse(R"([{"base":{"line":1,"count":1},"ours":{"line":1,"count":1},)"
                                        R"("theirs":{"line":1,"count":1}}])"));
  EXPECT_EQ(b.at("cleanFromOurs"), 0);
  EXPECT_EQ(b.at("cleanFromTheirs"), 0);
  EXPECT_FALSE(a.contains("blocks"));
  EXPECT_EQ(b.at("baseConflicted"), false);
  EXPECT_FALSE(a.contains("baseConflicted"));  // only a conflict carries it
  EXPECT_TRUE(log().empty());

  // Source ours resolves to the same version as target HEAD, which the preview refuses.
  const Answer itself = call("lirn_merge_preview", {{"path", path()}, {"source", f.ours}, {"target", "HEAD"}});
  EXPECT_EQ(itself.payload, "cannot merge a version with itself");
}

// One file of the preview, and some of its blocks, as the page fetches them: the preview's own
// record of the file (its keys in order, loaded), the blocks' regions, and the failures in order.
TEST_F(BacktrackMergeCommands, MergeFileAndBlocksAnswerThroughTheDispatcher) {
  // Starts from the fork, then adds a second round on top: base with c.txt, ours changing b.txt
  // and c.txt, theirs changing b.txt and deleting c.txt. Current ends at ours, so the merge of
  // theirs into HEAD has a b.txt conflict and a delete-versus-change on c.txt.
  fork();
  write("c.txt", "kept\n");
  const std::string base = save("base with c");
  write("b.txt", "ours2\n");
  write("c.txt", "changed\n");
  const std::string ours = save("ours changed b and c");
  engine_backtrack(base);
  write("b.txt", "theirs2\n");
  m_project.remove("c.txt");
  const std::string theirs = save("theirs changed b, deleted c");
  engine_backtrack(ours);
  clear_log();

  const json base_args = {{"path", path()}, {"source", theirs}, {"target", "HEAD"}};
  const Answer preview = call("lirn_merge_preview", base_args);
  ASSERT_TRUE(preview.ok) << preview.payload;
  const auto files = nlohmann::ordered_json::parse(preview.payload).at("files");
  for (const auto& record : files) {
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(record.at("loaded"), true);
    json args = base_args;
    args["file"] = record.at("path");
    const Answer fetched = call("lirn_merge_file", args);
    ASSERT_TRUE(fetched.ok) << fetched.payload;
    // lirn_merge_file must return byte for byte the preview's own record, which holds because both
    // dumps keep the reply's key order.
    EXPECT_EQ(fetched.payload, record.dump());
  }
  // The file deleted by the source and changed by the target counts the target's one change.
  // a.txt is the same on both lines: not listed.
  ASSERT_EQ(files.size(), 2U);
  const auto& c = files.at(1);
  ASSERT_EQ(c.at("path"), "c.txt");
  std::vector<std::string> keys;
  for (const auto& item : c.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "status", "conflicts", "baseContent", "oursContent",
                                            "theirsContent", "mergedContent", "baseContentBase64",
                                            "oursContentBase64", "theirsContentBase64", "mergedContentBase64",
                                            "blocks", "cleanFromOurs", "cleanFromTheirs", "baseConflicted", "clash",
                                            "loaded"}));
  // c.txt's one clean change comes from ours, the target, and none from theirs, which deleted the
  // file.
  EXPECT_EQ(c.at("cleanFromOurs"), 1);
  EXPECT_EQ(c.at("cleanFromTheirs"), 0);

  json blocks_args = base_args;
  blocks_args["file"] = "b.txt";
  blocks_args["first"] = 0;
  // Asks for up to 20 blocks starting at block 0; b.txt has only one, so "through" is 1, one past
  // that block's index 0.
  blocks_args["count"] = 20;
  const Answer blocks = call("lirn_merge_blocks", blocks_args);
  ASSERT_TRUE(blocks.ok) << blocks.payload;
  EXPECT_EQ(blocks.payload,
            R"({"path":"b.txt","first":0,"regions":[{"base":{"line":1,"text":"ours\n"},)"
            R"("ours":{"line":1,"text":"ours2\n"},"theirs":{"line":1,"text":"theirs2\n"}}],"through":1})");

  const struct {
    json change;
    std::string error;
  } failures[] = {
      {{{"file", "c.txt"}}, "no conflict blocks to choose from in c.txt"},
      {{{"first", 1}}, "block 1 is past the last conflict block of b.txt (1 blocks)"},
      {{{"count", 0}}, "count must be at least 1"},
      {{{"source", "HEAD"}}, "cannot merge a version with itself"},
      {{{"first", "0"}}, "invalid args `first` for command `lirn_merge_blocks`: invalid type: string \"0\", expected a non-negative integer"},
      {{{"count", -1}},
       "invalid args `count` for command `lirn_merge_blocks`: invalid value: integer `-1`, expected a non-negative integer"},
      {{{"count", nullptr}}, "invalid args `count` for command `lirn_merge_blocks`: invalid type: null, expected a non-negative integer"},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.error);
    json args = blocks_args;
    // update overwrites just the one key in each row, so every failure differs from the working
    // request by a single argument.
    args.update(row.change);
    const Answer answer = call("lirn_merge_blocks", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, row.error);
  }
  json args = base_args;
  args["file"] = "d.txt";
  EXPECT_EQ(call("lirn_merge_file", args).payload, "no file d.txt in this merge");
  args.erase("file");
  EXPECT_EQ(call("lirn_merge_file", args).payload,
            "invalid args `file` for command `lirn_merge_file`: command lirn_merge_file missing required key file");
  // None of the read-only merge commands wrote to the log.
  EXPECT_TRUE(log().empty());
}

TEST_F(BacktrackMergeCommands, MergeTextsAnswersAWholeTextConflictThroughTheDispatcher) {
  // b.txt conflicts in a few bytes; big.txt (CR LF) conflicts in a text the preview cuts.
  std::string big;
  for (int i = 1; i <= 40'000; ++i) {
    big += "line " + std::to_string(i) + "\r\n";
  }
  const auto changed = [&big](const std::string& line) {
    std::string text = big;
    const std::string at = "line 20000\r\n";
    return text.replace(text.find(at), at.size(), line + "\r\n");
  };
  // Written before fork so big.txt is saved unchanged in base, ours and theirs of the fork.
  write("big.txt", big);
  const Fork lines = fork();
  const std::string theirs_big = changed("theirs");
  const std::string ours_big = changed("ours");
  write("big.txt", ours_big);
  const std::string ours = save("ours changed big");
  // Theirs continues from the fork's theirs, so its a.txt and b.txt still differ from ours as in
  // the fork.
  engine_backtrack(lines.theirs);
  write("big.txt", theirs_big);
  const std::string theirs = save("theirs changed big");
  engine_backtrack(ours);
  clear_log();

  json args = {{"path", path()}, {"source", theirs}, {"target", "HEAD"}, {"file", "b.txt"}};
  const Answer small_file = call("lirn_merge_file", args);
  const Answer small_texts = call("lirn_merge_texts", args);
  ASSERT_TRUE(small_texts.ok) << small_texts.payload;
  EXPECT_EQ(small_texts.payload, small_file.payload);

  args["file"] = "big.txt";
  const auto cut = nlohmann::ordered_json::parse(call("lirn_merge_file", args).payload);
  ASSERT_TRUE(cut.contains("oursSize") && cut.contains("regions"));  // the cut form
  const Answer whole = call("lirn_merge_texts", args);
  ASSERT_TRUE(whole.ok) << whole.payload.substr(0, 200);
  const auto record = nlohmann::ordered_json::parse(whole.payload);
  EXPECT_FALSE(record.contains("oursSize") || record.contains("regions"));
  EXPECT_EQ(record.at("loaded"), true);
  EXPECT_EQ(record.at("oursContent"), ours_big);
  EXPECT_EQ(record.at("theirsContent"), theirs_big);
  EXPECT_EQ(record.at("baseContent"), big);
  EXPECT_EQ(record.at("blocks"), cut.at("blocks"));
  const std::string merged = record.at("mergedContent");
  EXPECT_NE(merged.find("<<<<<<<"), std::string::npos);
  EXPECT_GT(merged.size(), big.size());

  const struct {
    json change;
    std::string error;
  } failures[] = {
      {{{"file", "a.txt"}}, "a.txt is not a text conflict"},
      {{{"file", "d.txt"}}, "no file d.txt in this merge"},
      {{{"source", "HEAD"}}, "cannot merge a version with itself"},
      {{{"file", 3}}, "invalid args `file` for command `lirn_merge_texts`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.error);
    json changed_args = args;
    changed_args.update(row.change);
    const Answer answer = call("lirn_merge_texts", changed_args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, row.error);
  }
  args.erase("file");
  EXPECT_EQ(call("lirn_merge_texts", args).payload,
            "invalid args `file` for command `lirn_merge_texts`: command lirn_merge_texts missing required key file");
  EXPECT_TRUE(log().empty());
}

// Two resolutions name b.txt; the later "merged" one must win. The message is trimmed, the merge
// has ours then theirs as parents, the reply embeds a snake_case status showing the new version
// clean and current, and one success entry is logged.
TEST_F(BacktrackMergeCommands, MergeWithResolutionsStoresTheResult) {
  const Fork f = fork();
  const json args = {
      {"path", path()},
      {"source", f.theirs},
      {"target", "HEAD"},
      {"resolutions",
       json::array({{{"path", "b.txt"}, {"choice", "theirs"}},
                    {{"path", "b.txt"}, {"choice", "merged"}, {"content", "resolved\n"}, {"contentBase64", nullptr}}})},
      {"message", "  join  "},
  };
  const Answer answer = call("lirn_merge", args);
  ASSERT_TRUE(answer.ok) << answer.payload;
  const json result = json::parse(answer.payload);
  const std::string merged = result.at("hash");
  EXPECT_EQ(result.at("shortHash"), short_id(merged));
  EXPECT_EQ(result.at("message"), "join");
  EXPECT_EQ(result.at("fastForward"), false);
  EXPECT_EQ(result.at("alreadyMerged"), false);
  EXPECT_EQ(result.at("status").at("current_hash"), merged);
  EXPECT_EQ(result.at("status").at("is_clean"), true);
  EXPECT_EQ(read("a.txt"), "L1\nl2\nL3\n");
  EXPECT_EQ(read("b.txt"), "resolved\n");  // the later resolution for a path wins
  EXPECT_EQ(commit(merged).parents, (std::vector<std::string>{f.ours, f.theirs}));
  EXPECT_EQ(current(), merged);
  EXPECT_EQ(log(), (std::vector<LogLine>{{"merge", "merge completed", true}}));
}

TEST_F(BacktrackMergeCommands, MergeWithPicksKeepsTheCleanChangesOfBothLines) {
  const Fork f = fork();
  const json args = {
      {"path", path()},
      {"source", f.theirs},
      {"target", "HEAD"},
      {"resolutions",
       json::array({{{"path", "b.txt"}, {"choice", "blocks"}, {"picks", {"both"}}, {"content", nullptr}}})},
      {"message", ""},
  };
  const Answer answer = call("lirn_merge", args);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(read("a.txt"), "L1\nl2\nL3\n");
  EXPECT_EQ(read("b.txt"), "ours\ntheirs\n");
  EXPECT_EQ(current(), json::parse(answer.payload).at("hash"));
}

// Each bad resolution must leave b.txt and CURRENT unchanged. Failures found while merging are
// logged under merge with the reply as detail; failures in decoding the arguments are not logged.
TEST_F(BacktrackMergeCommands, MergeFailuresAreLoggedUnderMerge) {
  const Fork f = fork();
  // Target is given as ours' hash; the folder is clean so no allowDirty is needed.
  const json base_args = {{"path", path()}, {"source", f.theirs}, {"target", f.ours}, {"message", ""}};
  const struct {
    json resolutions;
    std::string error;
    bool logged;
  } rows[] = {
      {json::array(), "missing resolution for conflict: b.txt", true},
      {json::array({{{"path", "b.txt"}, {"choice", "merged"}, {"contentBase64", "@@"}}}),
       "invalid merged content base64: ", true},
      {json::array({{{"path", "b.txt"}, {"choice", "blocks"}, {"picks", {"ours", "theirs"}}}}),
       "conflict choices for b.txt do not match its conflicts (2 given, 1 expected)", true},
      {json::array({{{"path", "b.txt"}, {"choice", "blocks"}, {"picks", {"mine"}}}}),
       "invalid args `resolutions` for command `lirn_merge`: unknown conflict choice `mine` for b.txt, expected one "
       "of `ours`, `theirs`, `both`, `base`",
       false},
      {json::array({{{"path", "b.txt"}, {"choice", "both"}}}),
       "invalid args `resolutions` for command `lirn_merge`: unknown variant `both`, expected one of `ours`, "
       "`theirs`, `merged`, `base`, `blocks`",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.resolutions.dump());
    clear_log();
    json args = base_args;
    args["resolutions"] = row.resolutions;
    const Answer answer = call("lirn_merge", args);
    EXPECT_FALSE(answer.ok);
    // Only the start of the payload is compared, so the base64 row needs to fix just its prefix.
    EXPECT_EQ(answer.payload.substr(0, row.error.size()), row.error);
    EXPECT_EQ(read("b.txt"), "ours\n");
    EXPECT_EQ(current(), f.ours);
    const std::vector<LogLine> expected =
        row.logged ? std::vector<LogLine>{{"merge", answer.payload, false}} : std::vector<LogLine>{};
    EXPECT_EQ(log(), expected);
  }
}

// When the source is already contained in the target, or the target is an ancestor of the source,
// the merge completes without using the resolutions or the message, which are deliberately bogus
// here. Both rows end at second, and the reply's message names which case applied.
TEST_F(BacktrackMergeCommands, FastForwardAndAlreadyMergedBothComplete) {
  const Line line = two_versions();
  const struct {
    const char* source;
    const char* target;
    std::string hash;
    const char* message;
  } rows[] = {
      {"HEAD~1", "HEAD", line.second, "already merged"},
      {"HEAD", "HEAD~1", line.second, "fast-forward merge"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    clear_log();
    const Answer answer = call("lirn_merge", {{"path", path()},
                                              {"source", row.source},
                                              {"target", row.target},
                                              {"resolutions", json::array({{{"path", "x"}, {"choice", "merged"}}})},
                                              {"message", "unused"}});
    ASSERT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(json::parse(answer.payload).at("hash"), row.hash);
    EXPECT_EQ(json::parse(answer.payload).at("message"), row.message);
    EXPECT_EQ(log(), (std::vector<LogLine>{{"merge", "merge completed", true}}));
  }
}

// With allowDirty true the new c.txt is saved as a safety version on ours, and HEAD is resolved
// after that, so the merge's first parent is the safety version and theirs the second. With an
// empty message the commit message names both short ids, and the unsaved file survives into the
// result.
TEST_F(BacktrackMergeCommands, ConfirmedMergeResolvesHeadAsTheSafetyVersion) {
  const Fork f = fork();
  write("c.txt", "new file\n");
  const Answer answer = call("lirn_merge", {{"path", path()},
                                            {"source", f.theirs},
                                            {"target", "HEAD"},
                                            {"resolutions", json::array({{{"path", "b.txt"}, {"choice", "ours"}}})},
                                            {"message", ""},
                                            {"allowDirty", true}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  const std::string merged = json::parse(answer.payload).at("hash");
  const auto parents = commit(merged).parents;
  ASSERT_EQ(parents.size(), 2u);
  const std::string safety = parents[0];
  EXPECT_EQ(commit(safety).message, "Safety before merge");
  EXPECT_EQ(commit(safety).parents, std::vector<std::string>{f.ours});
  EXPECT_EQ(parents[1], f.theirs);
  EXPECT_EQ(commit(merged).message, "Merge " + short_id(f.theirs) + " into " + short_id(safety));
  EXPECT_EQ(read("c.txt"), "new file\n");
  EXPECT_EQ(read("b.txt"), "ours\n");
  EXPECT_EQ(log(), (std::vector<LogLine>{{"safety_save", short_id(safety) + " before merge", true},
                                         {"merge", "merge completed", true}}));
}

// Missing required keys are rejected before anything runs: even with allowDirty set and the folder
// dirty, no safety version is made, CURRENT stays put and nothing is logged.
TEST_F(BacktrackMergeCommands, ArgumentFailuresRunNothing) {
  two_versions();
  write("a.txt", "unsaved work\n");
  const struct {
    const char* name;
    json args;
    const char* text;
  } rows[] = {
      {"lirn_backtrack", {{"path", path()}, {"allowDirty", true}},
       "invalid args `target` for command `lirn_backtrack`: command lirn_backtrack missing required key target"},
      {"lirn_merge",
       {{"path", path()}, {"source", "HEAD"}, {"target", "HEAD~1"}, {"resolutions", json::array()}, {"allowDirty", true}},
       "invalid args `message` for command `lirn_merge`: command lirn_merge missing required key message"},
      {"lirn_merge_preview", {{"path", path()}, {"source", "HEAD"}},
       "invalid args `target` for command `lirn_merge_preview`: command lirn_merge_preview missing required key "
       "target"},
  };
  const std::string before = current();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Answer answer = call(row.name, row.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, row.text);
  }
  EXPECT_EQ(current(), before);
  EXPECT_TRUE(log().empty());
}

}  // namespace
