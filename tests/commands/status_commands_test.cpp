// lirn_status and lirn_workdir_changed: the fingerprint reply, then both through the dispatcher.
#include "commands/status_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <optional>

#include "engine/snapshot/fingerprint.hpp"
#include "engine/workdir/lock.hpp"
#include "support/command_harness.hpp"

namespace {

using lirn_gui_lib::commands::workdir_changed_reply;
using lirn_gui_lib::lib::to_compact;

// The reply pairs a changed flag with the fingerprint as a decimal string; the flag is true when
// no last value was given or it differs from the current one, so 1235 against 1234 gives true and
// 0 against 0 gives false.
TEST(WorkdirChangedReply, SendsTheFingerprintAsDecimalText) {
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  // 2^53 + 1 is 9007199254740993, the first integer a JSON double cannot hold exactly, so sending
  // it as text is what keeps the last digit intact.
  constexpr std::uint64_t k_above_doubles = (std::uint64_t{1} << 53) + 1;
  const struct {
    std::optional<std::uint64_t> last;
    std::uint64_t current;
    const char* reply;
  } cases[] = {
      {std::nullopt, 1234, R"([true,"1234"])"},
      {1234, 1234, R"([false,"1234"])"},
      {1235, 1234, R"([true,"1234"])"},
      {std::nullopt, k_max, R"([true,"18446744073709551615"])"},
      {k_max, k_max, R"([false,"18446744073709551615"])"},
      {k_above_doubles - 1, k_above_doubles, R"([true,"9007199254740993"])"},
      {k_above_doubles, k_above_doubles, R"([false,"9007199254740993"])"},
      {0, 0, R"([false,"0"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(to_compact(workdir_changed_reply(c.last, c.current)), c.reply);
  }
}

}  // namespace

namespace {

// Sends lirn_status through a fresh dispatcher and waits for the answer: the reply callback fills
// the promise whenever it runs, and future.get blocks until then, so the dispatcher and reply
// outlive the command.
std::pair<bool, std::string> call_status(const std::string& path) {
  lirn_gui_lib::lib::Dispatcher dispatcher(1);
  std::promise<std::pair<bool, std::string>> answered;
  auto future = answered.get_future();
  lirn_gui_lib::lib::Reply reply(
      [&answered](bool ok, std::string payload) { answered.set_value({ok, std::move(payload)}); });
  // handle must accept the command name; the answer itself arrives through the reply.
  EXPECT_TRUE(dispatcher.handle("lirn_status", lirn_gui_lib::lib::to_compact({{"path", path}}), reply));
  return future.get();
}

// A folder without .lirn and a folder that does not exist give the same refusal text.
TEST(LirnStatus, RefusesAFolderWithoutRepository) {
  lirn_test::TempProject project;
  const auto refused = std::make_pair(false, std::string("not a lirn repository (.lirn/ not found)"));
  EXPECT_EQ(call_status(project.root().string()), refused);
  EXPECT_EQ(call_status(project.root().string() + "/missing"), refused);
  // "/" and "/.lirn" normalise to the empty path: never the current folder, even inside a project.
  const auto cwd = std::filesystem::current_path();
  // The current folder is made to look like a repository, so if "/" fell back to it the status
  // would succeed instead of being refused; the process-wide current path is restored afterwards
  // for later tests.
  std::filesystem::create_directories(project.root() / ".lirn");
  std::filesystem::current_path(project.root());
  EXPECT_EQ(call_status("/"), refused);
  EXPECT_EQ(call_status("/.lirn"), refused);
  std::filesystem::current_path(cwd);
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using lirn_test::Answer;
using lirn_test::rejected;
using lirn_test::resolved;

TEST(StatusCommand, ReportsTheFolderAgainstTheCurrentVersion) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  const std::string root = project.root().string();
  ASSERT_TRUE(harness.call("lirn_init", {{"path", root}}).ok);
  project.write("keep.txt", "k");
  project.write("change.txt", "1");
  project.write("gone.txt", "g");
  project.write("build/out.o", "ignored");
  project.write(".lirnignore", "build/\n");
  // value falls back to an empty id if the save reply has no hash, which would then fail the
  // comparison below.
  const std::string id = harness.call_json("lirn_save", {{"path", root}, {"message", "m"}}).value("hash", "");
  project.write("change.txt", "22");
  project.remove("gone.txt");
  project.write("new/b.txt", "b");
  project.write("new/a.txt", "a");
  project.write("build/more.o", "ignored");

  // New files come back sorted (a before b although b was written first), build/ is left out by
  // .lirnignore, and short_current is the first seven characters of the id.
  const std::string expected = R"({"current_hash":")" + id + R"(","short_current":")" + id.substr(0, 7) +
                               R"(","new_files":["new/a.txt","new/b.txt"],"modified_files":["change.txt"],)"
                               R"("deleted_files":["gone.txt"],"is_clean":false})";
  // A path ending in /.lirn is answered for the project root.
  EXPECT_EQ(harness.call("lirn_status", {{"path", root + "/.lirn"}}), resolved(expected));
  // Without a path key the command is rejected with the harness's missing-key text.
  EXPECT_EQ(harness.call("lirn_status", nlohmann::ordered_json::object()),
            rejected(lirn_test::missing_key_text("lirn_status", "path")));
}

TEST(WorkdirChangedCommand, ComparesWithTheFingerprintThePageKept) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject plain;  // no repository needed
  plain.write("a.txt", "a");
  const std::string root = plain.root().string();
  const auto first = harness.call_json("lirn_workdir_changed", {{"path", root}});
  ASSERT_TRUE(first.is_array() && first.size() == 2);
  EXPECT_EQ(first[0], true);
  const std::string fp = first[1].get<std::string>();
  const std::uint64_t fp_value = std::stoull(fp);

  // lastFingerprint may be decimal text or a JSON integer and both compare equal; null counts as
  // changed; the other value is 7 or 8, whichever differs from fp; negative numbers and non-digit
  // strings are rejected with the argument's name in the text.
  const struct {
    const char* what;
    nlohmann::ordered_json last;
    Answer answer;
  } rows[] = {
      {"as text", fp, resolved(R"([false,")" + fp + R"("])")},
      {"as a JSON integer", fp_value, resolved(R"([false,")" + fp + R"("])")},
      {"null", nullptr, resolved(R"([true,")" + fp + R"("])")},
      {"another value", fp_value == 7 ? "8" : "7", resolved(R"([true,")" + fp + R"("])")},
      {"negative", -1,
       rejected("invalid args `lastFingerprint` for command `lirn_workdir_changed`: invalid value: integer `-1`, "
                "expected a non-negative integer")},
      {"not digits", "12a",
       rejected("invalid args `lastFingerprint` for command `lirn_workdir_changed`: invalid value: string \"12a\", "
                "expected an unsigned 64-bit integer in decimal")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(harness.call("lirn_workdir_changed", {{"path", root}, {"lastFingerprint", row.last}}), row.answer);
  }

  // A new file must change the fingerprint, so the same lastFingerprint now reports a change.
  plain.write("b.txt", "b");
  const auto after = harness.call_json("lirn_workdir_changed", {{"path", root}, {"lastFingerprint", fp}});
  EXPECT_EQ(after[0], true);
  EXPECT_NE(after[1].get<std::string>(), fp);
}

// Polls after the first are answered from watches while nothing changes; each change must
// still show at the very next poll.
TEST(WorkdirChangedCommand, ReportsEachChangeAtTheNextPoll) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  const std::string root = project.root().string();
  ASSERT_TRUE(harness.call("lirn_init", {{"path", root}}).ok);
  project.write("a.txt", "a");
  // The first poll, without lastFingerprint, gives the starting value.
  std::string last = harness.call_json("lirn_workdir_changed", {{"path", root}})[1].get<std::string>();
  const struct {
    const char* what;
    std::function<void()> change;
    bool shows;  // an empty folder is no change the fingerprint can see
  } rows[] = {
      {"a folder made", [&] { fs::create_directories(project.root() / "new"); }, false},
      {"a file made in it", [&] { project.write("new/b.txt", "b"); }, true},
      {"a file written", [&] { project.write("a.txt", "aa"); }, true},
      {"a file removed", [&] { project.remove("new/b.txt"); }, true},
      {"the ignore file edited", [&] { project.write(".lirnignore", "*.log\n"); }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Before each change an idle poll must report no change and return the same fingerprint.
    const auto idle = harness.call_json("lirn_workdir_changed", {{"path", root}, {"lastFingerprint", last}});
    EXPECT_EQ(idle, nlohmann::ordered_json::array({false, last}));
    row.change();
    const auto changed = harness.call_json("lirn_workdir_changed", {{"path", root}, {"lastFingerprint", last}});
    EXPECT_EQ(changed[0], row.shows);
    last = changed[1].get<std::string>();
    // The reply must equal the engine's own fingerprint of the folder, so cached answers never
    // drift from a fresh walk.
    EXPECT_EQ(last, std::to_string(lirn_gui_lib::engine::snapshot::workdir_fingerprint(project.root())));
  }
}

// cwd holds a file so that walking the current folder for "/" would give a different fingerprint
// from the empty folder's.
TEST(WorkdirChangedCommand, GivesTheEmptyPathTheFingerprintOfAnEmptyFolder) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject empty;
  lirn_test::TempProject cwd;
  cwd.write("file.txt", "would count if the current folder were walked");
  const auto expected = harness.call_json("lirn_workdir_changed", {{"path", empty.root().string()}});
  const fs::path before = fs::current_path();
  fs::current_path(cwd.root());
  const auto for_root = harness.call_json("lirn_workdir_changed", {{"path", "/"}});
  // The current path is restored before the check, so a failing expectation does not leave later
  // tests in cwd.
  fs::current_path(before);
  EXPECT_EQ(for_root, expected);
}

// Ordering, not time: the save cannot finish while this test holds the repository lock, so if
// get_settings has answered by then it did not wait behind the asynchronous command.
TEST(AsyncCommands, LeaveSynchronousOnesFreeToAnswer) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  ASSERT_TRUE(harness.call("lirn_init", {{"path", project.root().string()}}).ok);
  project.write("a.txt", "a");
  // Holding the repository lock keeps lirn_save from finishing until it is released below.
  auto held = lirn_gui_lib::engine::lock::RepoLock::acquire(project.root());
  ASSERT_TRUE(held.ok());

  std::promise<Answer> saved;
  auto save_done = saved.get_future();
  lirn_gui_lib::lib::Reply save_reply(
      [&saved](bool ok, std::string payload) { saved.set_value({ok, std::move(payload)}); });
  ASSERT_TRUE(harness.dispatcher().handle(
      "lirn_save", lirn_gui_lib::lib::to_compact({{"path", project.root().string()}, {"message", "m"}}),
      save_reply));

  std::optional<Answer> settings;
  lirn_gui_lib::lib::Reply settings_reply(
      [&settings](bool ok, std::string payload) { settings = Answer{ok, std::move(payload)}; });
  ASSERT_TRUE(harness.dispatcher().handle("get_settings", "{}", settings_reply));
  // get_settings must have answered before handle returned, while the save is still blocked.
  ASSERT_TRUE(settings.has_value());  // answered inside handle()
  EXPECT_TRUE(settings->ok);
  // A zero wait only checks that the save is still pending, without blocking.
  EXPECT_EQ(save_done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Releasing the lock lets the save finish; get then blocks until it has answered.
  ASSERT_TRUE(held->release().ok());
  const Answer save = save_done.get();
  EXPECT_TRUE(save.ok) << save.payload;
}

}  // namespace
