/*
 * Tests the Dispatcher, which routes a command name and its JSON body to a handler and answers
 * through a Reply that settles once. A handler runs on the caller's thread, on a single serial
 * worker, or side by side with others, according to its Runs class. A small table of test handlers
 * checks argument reading, rejection texts, escaped exceptions, running out of memory, and thread
 * order apart from the real commands. Other tests check the real command_table and run real
 * commands against temporary projects. The global Gate and SerialRecord are shared between the
 * test handlers and the tests, so each test that uses them resets them first.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <new>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/command_table.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace {

using namespace lirn_gui_lib::lib;

// When handled is false, the dispatcher declined the name and ok and payload keep their defaults.
struct Answer {
  bool handled = false;
  bool ok = false;
  std::string payload;
};

// Calls a command and waits for its answer (at once for synchronous commands).
Answer call(Dispatcher& dispatcher, std::string_view name, std::string_view body) {
  // The callback holds the promise through a shared pointer, so it stays valid on whichever thread
  // the command answers from.
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto future = promise->get_future();
  Reply reply([promise](bool ok, std::string payload) { promise->set_value({ok, std::move(payload)}); });
  Answer answer;
  // For an unknown name, nothing is waited for. The reply then goes out of scope unsettled and
  // rejects itself into a promise no one reads.
  answer.handled = dispatcher.handle(name, body, reply);
  if (!answer.handled) {
    return answer;
  }
  // Blocks until the command settles, which for caller-thread commands has already happened inside
  // handle().
  auto [ok, payload] = future.get();
  answer.ok = ok;
  answer.payload = std::move(payload);
  return answer;
}

// ---- A small table of test commands, so the machinery is checked apart from the real ones.

CommandResult echo_arguments(ArgReader& in) {
  // Every argument is read before ok() is checked once. The rejection names the first key that
  // failed, even when a later key fails too.
  const auto path = in.path();
  const auto text = in.text("text");
  const bool flag = in.flag("flag");
  const auto maybe_flag = in.optional_flag("maybeFlag");
  const auto count = in.optional_unsigned("count");
  const auto fingerprint = in.optional_fingerprint("fingerprint");
  if (!in.ok()) {
    return in.rejection();
  }
  Json out = Json::object();
  out["path"] = path.string();
  out["text"] = text;
  out["flag"] = flag;
  out["maybeFlag"] = maybe_flag ? Json(*maybe_flag) : Json(nullptr);
  out["count"] = count ? Json(*count) : Json(nullptr);
  // The fingerprint goes back as decimal text, so values above 2^53, such as 9007199254740993,
  // come back exactly.
  out["fingerprint"] = fingerprint ? Json(std::to_string(*fingerprint)) : Json(nullptr);
  return out;
}

// These handlers fail in different ways: a std::exception with a message, a thrown int with no
// message, bad_alloc, and a plain Rejection returned as the answer.
CommandResult throw_error(ArgReader&) { throw std::runtime_error("disk on fire"); }
CommandResult throw_int(ArgReader&) { throw 42; }
CommandResult run_out_of_memory(ArgReader&) { throw std::bad_alloc(); }
CommandResult reject_plainly(ArgReader&) { return Rejection{"nothing to save, working directory unchanged"}; }

// A command that blocks until the test lets it go, telling the test when it has started.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // started counts handlers that have entered. Once open is set, every waiting and later entrant
  // passes until reset().
  int started = 0;
  bool open = false;

  void reset() {
    std::lock_guard lock(mutex);
    started = 0;
    open = false;
  }
  void enter_and_wait() {
    std::unique_lock lock(mutex);
    ++started;
    // One condition variable serves both directions: entrants wake wait_started, and release wakes
    // the entrants.
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  bool wait_started(int count) {
    std::unique_lock lock(mutex);
    // Returns false after 20 seconds instead of hanging the test.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};
// Global, because plain handler functions have no other way to reach it.
Gate g_gate;

CommandResult blocked(ArgReader&) {
  g_gate.enter_and_wait();
  return Json("blocked done");
}
CommandResult quick(ArgReader&) { return Json(1); }

// Commands of the serial class note which thread ran them and whether another one was running at
// the same time. Their gate gives up after a while, so a dispatcher that ran them on the caller's
// thread fails the test instead of hanging it.
struct SerialRecord {
  std::mutex mutex;
  std::condition_variable changed;
  // order holds each note_serial's n in the order it entered, threads holds every thread that ran
  // a serial handler, and most_running holds the peak of running.
  std::vector<std::uint64_t> order;
  std::set<std::thread::id> threads;
  int running = 0;
  int most_running = 0;
  bool started = false;
  bool open = false;

  void clear() {
    std::lock_guard lock(mutex);
    order.clear();
    threads.clear();
    running = most_running = 0;
    started = open = false;
  }
  void enter(std::optional<std::uint64_t> n) {
    std::lock_guard lock(mutex);
    // Incrementing before taking the max records the peak overlap; a value of 1 means no two ever
    // ran at once.
    most_running = std::max(most_running, ++running);
    threads.insert(std::this_thread::get_id());
    if (n) {
      order.push_back(*n);
    }
  }
  void leave() {
    std::lock_guard lock(mutex);
    --running;
  }
};
SerialRecord g_serial;

CommandResult gated_serial(ArgReader&) {
  g_serial.enter(std::nullopt);
  {
    std::unique_lock lock(g_serial.mutex);
    // started is set under the lock, so the test that waits on the same mutex sees it.
    g_serial.started = true;
    g_serial.changed.notify_all();
    // Waits at most five seconds, so a dispatcher that ran this on the test's own thread makes the
    // test fail instead of hang.
    g_serial.changed.wait_for(lock, std::chrono::seconds(5), [] { return g_serial.open; });
  }
  g_serial.leave();
  return Json("gated done");
}

CommandResult note_serial(ArgReader& in) {
  // A missing n adds nothing to order; a bad n makes the handler reject before entering.
  const auto n = in.optional_unsigned("n");
  if (!in.ok()) {
    return in.rejection();
  }
  g_serial.enter(n);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // room for an overlap to show
  g_serial.leave();
  return Json(n.value_or(0));
}

// get_settings is borrowed from the real table, so the caller-thread path also runs a real
// handler.
const CommandEntry k_test_table[] = {
    {"echo", Runs::Serial, echo_arguments},
    {"echo_async", Runs::Async, echo_arguments},
    {"throw_caller", Runs::Caller, throw_error},
    {"throw_serial", Runs::Serial, throw_error},
    {"throw_async", Runs::Async, throw_error},
    {"throw_int_async", Runs::Async, throw_int},
    {"oom_caller", Runs::Caller, run_out_of_memory},
    {"oom_serial", Runs::Serial, run_out_of_memory},
    {"oom_async", Runs::Async, run_out_of_memory},
    {"refuse", Runs::Async, reject_plainly},
    {"blocked", Runs::Async, blocked},
    {"quick", Runs::Caller, quick},
    {"gated_serial", Runs::Serial, gated_serial},
    {"note_serial", Runs::Serial, note_serial},
    {"get_settings", Runs::Caller, find_command(command_table(), "get_settings")->handler},
};

// The caller set is a subset of the sync set, so the expected class tests caller first. For
// example, set_settings expects Caller, lirn_diff expects Serial and lirn_save expects Async; the
// 16 synchronous and 18 asynchronous names make 34.
TEST(CommandTable, HoldsTheThirtyFourCommandsWithTheirThreads) {
  // The synchronous class: the settings commands on the caller's thread, the rest serially.
  const std::set<std::string_view> caller = {"get_settings", "set_settings"};
  const std::set<std::string_view> sync = {
      "lirn_init",       "lirn_diff",           "lirn_working_file_diff",   "lirn_commit_file_diff",
      "lirn_read_file",  "lirn_open_folder",    "lirn_open_tutorial",       "lirn_commit_changes",
      "lirn_get_ignore", "lirn_set_ignore",     "lirn_export_version",      "lirn_backup_repo",
      "lirn_set_commit_disabled", "lirn_update_commit_message", "get_settings", "set_settings"};
  const std::set<std::string_view> async = {
      "lirn_create_example_project", "lirn_save",           "lirn_backtrack",
      "lirn_merge_preview",          "lirn_merge",          "lirn_status",
      "lirn_fsck",                   "lirn_repair_current", "lirn_repo_maintenance",
      "lirn_gc_unreachable",         "lirn_operation_log",  "lirn_tree",
      "lirn_workdir_changed",        "lirn_list_files",     "lirn_list_dir",
      "lirn_merge_file",             "lirn_merge_blocks",   "lirn_merge_texts"};
  ASSERT_EQ(command_table().size(), 34u);
  std::set<std::string_view> seen;
  for (const CommandEntry& entry : command_table()) {
    SCOPED_TRACE(std::string(entry.name));
    // insert returns false for a name seen before, so a duplicate entry fails here.
    EXPECT_TRUE(seen.insert(entry.name).second);
    const Runs expected = caller.count(entry.name) ? Runs::Caller
                          : sync.count(entry.name) ? Runs::Serial
                                                   : Runs::Async;
    EXPECT_EQ(entry.runs, expected);
    EXPECT_TRUE(sync.count(entry.name) + async.count(entry.name) == 1);
    EXPECT_NE(entry.handler, nullptr);
  }
}

// A default Dispatcher uses the real table. These names are near misses of real ones, so lookup
// must be exact and case-sensitive, with no trimming.
TEST(Dispatcher, LeavesUnknownNamesToTheCaller) {
  Dispatcher dispatcher;
  for (const char* name : {"lirn_Status", "lirn_statu", "LIRN_STATUS", "", "lirn_status ", "status"}) {
    SCOPED_TRACE(name);
    bool called = false;
    Reply reply([&called](bool, std::string) { called = true; });
    EXPECT_FALSE(dispatcher.handle(name, "{\"path\":\"/nowhere\"}", reply));
    EXPECT_FALSE(reply.settled());
    EXPECT_FALSE(called);
    // Settling the reply here keeps it from rejecting itself when it goes out of scope.
    reply.resolve("null");
  }
  EXPECT_EQ(unknown_command_text("lirn_Status"), "Command lirn_Status not found");
}

// The rows show that any body that is not an object, even an empty one, reads as missing path,
// while text that is not JSON is reported as a bytes payload. Extra keys are ignored, a trailing
// .lirn/ is cut from the path, and a fingerprint may be decimal text or an integer up to 2^64-1.
TEST(Dispatcher, ReadsEachArgumentTypeAndNamesTheFirstFailure) {
  const std::string missing_path =
      "invalid args `path` for command `echo`: command echo missing required key path";
  const struct {
    const char* body;
    bool ok;
    const char* payload;
  } cases[] = {
      {R"({"path":"/p/.lirn/","text":"t","flag":true})", true,
       R"({"path":"/p","text":"t","flag":true,"maybeFlag":null,"count":null,"fingerprint":null})"},
      {R"({"path":"/p","text":"","flag":false,"maybeFlag":null,"count":null,"fingerprint":null,"extra":[1]})",
       true, R"({"path":"/p","text":"","flag":false,"maybeFlag":null,"count":null,"fingerprint":null})"},
      {R"({"path":"/p","text":"t","flag":false,"maybeFlag":false,"count":0,"fingerprint":"18446744073709551615"})",
       true,
       R"({"path":"/p","text":"t","flag":false,"maybeFlag":false,"count":0,"fingerprint":"18446744073709551615"})"},
      {R"({"path":"/p","text":"t","flag":true,"maybeFlag":true,"count":7,"fingerprint":9007199254740993})",
       true,
       R"({"path":"/p","text":"t","flag":true,"maybeFlag":true,"count":7,"fingerprint":"9007199254740993"})"},
      {"{}", false, missing_path.c_str()},
      {"[1,2]", false, missing_path.c_str()},
      {"null", false, missing_path.c_str()},
      {"", false, missing_path.c_str()},
      {"not json at all", false,
       "invalid args `path` for command `echo`: command echo expected a value for key path but the "
       "IPC call used a bytes payload"},
      {R"({"path":null,"text":"t","flag":true})", false,
       "invalid args `path` for command `echo`: invalid type: null, expected a string"},
      {R"({"path":5,"text":"t","flag":true})", false,
       "invalid args `path` for command `echo`: invalid type: integer `5`, expected a string"},
      {R"({"path":"/p","flag":true})", false,
       "invalid args `text` for command `echo`: command echo missing required key text"},
      {R"({"path":"/p","text":null})", false,
       "invalid args `text` for command `echo`: invalid type: null, expected a string"},
      {R"({"path":"/p","text":"t"})", false,
       "invalid args `flag` for command `echo`: command echo missing required key flag"},
      {R"({"path":"/p","text":"t","flag":"yes"})", false,
       "invalid args `flag` for command `echo`: invalid type: string \"yes\", expected a boolean"},
      {R"({"path":"/p","text":"t","flag":true,"maybeFlag":1})", false,
       "invalid args `maybeFlag` for command `echo`: invalid type: integer `1`, expected a boolean"},
      {R"({"path":"/p","text":"t","flag":true,"count":-1})", false,
       "invalid args `count` for command `echo`: invalid value: integer `-1`, expected a "
       "non-negative integer"},
      {R"({"path":"/p","text":"t","flag":true,"count":1.5})", false,
       "invalid args `count` for command `echo`: invalid type: floating point `1.5`, expected a "
       "non-negative integer"},
      {R"({"path":"/p","text":"t","flag":true,"fingerprint":"18446744073709551616"})", false,
       "invalid args `fingerprint` for command `echo`: invalid value: string "
       "\"18446744073709551616\", expected an unsigned 64-bit integer in decimal"},
      {R"({"path":"/p","text":"t","flag":true,"fingerprint":" 12"})", false,
       "invalid args `fingerprint` for command `echo`: invalid value: string \" 12\", expected an "
       "unsigned 64-bit integer in decimal"},
      {R"({"path":"/p","text":"t","flag":true,"fingerprint":-4})", false,
       "invalid args `fingerprint` for command `echo`: invalid value: integer `-4`, expected a "
       "non-negative integer"},
      {R"({"path":"/p","text":"t","flag":true,"fingerprint":true})", false,
       "invalid args `fingerprint` for command `echo`: invalid type: boolean `true`, expected an "
       "unsigned 64-bit integer as decimal text"},
      // The first failing key is named even when a later one fails too.
      {R"({"path":"/p","text":7,"flag":"no"})", false,
       "invalid args `text` for command `echo`: invalid type: integer `7`, expected a string"},
  };
  Dispatcher dispatcher(k_test_table, 2);
  for (const char* name : {"echo", "echo_async"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.body);
      Answer answer = call(dispatcher, name, c.body);
      ASSERT_TRUE(answer.handled);
      EXPECT_EQ(answer.ok, c.ok);
      std::string expected = c.payload;
      // The expected texts name echo. For echo_async, both spellings are rewritten: "command
      // `echo`" is 14 characters and "command echo " is 13. Neither replacement contains its
      // search text again, so the loops end.
      if (std::string_view(name) == "echo_async") {
        for (std::size_t at; (at = expected.find("command `echo`")) != std::string::npos;) {
          expected.replace(at, 14, "command `echo_async`");
        }
        for (std::size_t at; (at = expected.find("command echo ")) != std::string::npos;) {
          expected.replace(at, 13, "command echo_async ");
        }
      }
      EXPECT_EQ(answer.payload, expected);
    }
  }
}

// The bodies point at nothing real, so these texts show that argument checks come before a command
// touches any project.
TEST(Dispatcher, RealCommandsRefuseMissingArgumentsBeforeAnyWork) {
  const struct {
    const char* name;
    const char* body;
    const char* text;
  } cases[] = {
      {"lirn_save", R"({"path":"/p"})",
       "invalid args `message` for command `lirn_save`: command lirn_save missing required key message"},
      {"lirn_save", R"({"path":"/p","message":null})",
       "invalid args `message` for command `lirn_save`: invalid type: null, expected a string"},
      {"lirn_status", "{}",
       "invalid args `path` for command `lirn_status`: command lirn_status missing required key path"},
      {"lirn_list_files", R"({"path":"/p"})",
       "invalid args `includeIgnored` for command `lirn_list_files`: command lirn_list_files missing "
       "required key includeIgnored"},
      {"lirn_list_dir", R"({"path":"/p","dir":""})",
       "invalid args `showAllFiles` for command `lirn_list_dir`: command lirn_list_dir missing "
       "required key showAllFiles"},
      {"lirn_backtrack", R"({"path":"/p","target":"HEAD","allowDirty":"yes"})",
       "invalid args `allowDirty` for command `lirn_backtrack`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"lirn_workdir_changed", R"({"path":"/p","lastFingerprint":"x"})",
       "invalid args `lastFingerprint` for command `lirn_workdir_changed`: invalid value: string "
       "\"x\", expected an unsigned 64-bit integer in decimal"},
      {"lirn_open_tutorial", "{}",
       "invalid args `html` for command `lirn_open_tutorial`: command lirn_open_tutorial missing "
       "required key html"},
      {"lirn_set_commit_disabled", R"({"path":"/p","hash":"abcd"})",
       "invalid args `disabled` for command `lirn_set_commit_disabled`: command "
       "lirn_set_commit_disabled missing required key disabled"},
      {"lirn_export_version", R"({"path":"/p","hash":"abcd","destDir":"/d"})",
       "invalid args `label` for command `lirn_export_version`: command lirn_export_version missing "
       "required key label"},
      {"set_settings", "{}",
       "invalid args `settings` for command `set_settings`: command set_settings missing required key "
       "settings"},
  };
  Dispatcher dispatcher;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.body);
    Answer answer = call(dispatcher, c.name, c.body);
    ASSERT_TRUE(answer.handled);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, c.text);
  }
}

TEST(Dispatcher, ReadsMergeResolutionsWithTheirOwnReasons) {
  // Every other lirn_merge argument is valid, so only resolutions can fail, and each reason
  // follows the common prefix.
  const std::string head = R"({"path":"/p","source":"a","target":"b","message":"m","resolutions":)";
  const std::string prefix = "invalid args `resolutions` for command `lirn_merge`: ";
  const struct {
    const char* resolutions;
    const char* reason;
  } cases[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {"[1]", "invalid type: integer `1`, expected struct MergeResolution"},
      {R"([{"choice":"ours"}])", "missing field `path`"},
      {R"([{"path":"a.txt"}])", "missing field `choice`"},
      {R"([{"path":"a.txt","choice":"mine"}])",
       "unknown variant `mine`, expected one of `ours`, `theirs`, `merged`, `base`, `blocks`"},
      {R"([{"path":"a.txt","choice":3}])", "invalid type: integer `3`, expected enum ResolutionChoice"},
      {R"([{"path":"a","choice":"ours"},{"path":"b","choice":"ours","path":"c"}])",
       "duplicate field `path`"},
      {R"([{"path":"a","choice":"merged","content":5}])",
       "invalid type: integer `5`, expected a string"},
      {R"([{"path":"a.txt","choice":"blocks"}])", "missing field `picks` for a.txt"},
      {R"([{"path":"a.txt","choice":"blocks","picks":["ours","mine"]}])",
       "unknown conflict choice `mine` for a.txt, expected one of `ours`, `theirs`, `both`, `base`"},
      {R"([{"path":"a.txt","choice":"blocks","picks":"ours"}])",
       "invalid conflict choices `ours` for a.txt, expected a list of `ours`, `theirs`, `both`, `base`"},
      {R"([{"path":"a.txt","choice":"blocks","picks":[1]}])",
       "invalid conflict choice `1` for a.txt, expected one of `ours`, `theirs`, `both`, `base`"},
      {R"([{"path":"a.txt","choice":"blocks","picks":[],"picks":["base"]}])", "duplicate field `picks` for a.txt"},
  };
  Dispatcher dispatcher;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolutions);
    // The trailing brace closes the object that head opened.
    Answer answer = call(dispatcher, "lirn_merge", head + c.resolutions + "}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, prefix + c.reason);
  }
  // A well-formed list gets past argument reading (to the command's own answer).
  Answer fine = call(dispatcher, "lirn_merge",
                     head + R"([{"path":"a","choice":"merged","content":null,"x":1},)" +
                         R"({"path":"b","choice":"theirs","contentBase64":"AA=="},)" +
                         R"({"path":"c","choice":"blocks","picks":["ours","theirs","both","base"],"content":null},)" +
                         R"({"path":"d","choice":"ours","picks":["not read"]}]})");
  EXPECT_EQ(fine.payload.find("invalid args"), std::string::npos) << fine.payload;
}

TEST(Dispatcher, PassesACommandsOwnRejectionThroughUnchanged) {
  Dispatcher dispatcher(k_test_table, 1);
  Answer answer = call(dispatcher, "refuse", "{}");
  EXPECT_FALSE(answer.ok);
  // The command's own rejection text comes back as it is, with no prefix added.
  EXPECT_EQ(answer.payload, "nothing to save, working directory unchanged");
}

// Each class of thread is tried. Only the first answer fills the promise, since a second set_value
// would throw; calls then shows whether any answer came twice.
TEST(Dispatcher, TurnsAnEscapedExceptionIntoOneRejection) {
  Dispatcher dispatcher(k_test_table, 1);
  for (const char* name : {"throw_caller", "throw_serial", "throw_async", "throw_int_async"}) {
    SCOPED_TRACE(name);
    std::atomic<int> calls{0};
    std::promise<std::string> text;
    auto future = text.get_future();
    {
      Reply reply([&](bool ok, std::string payload) {
        EXPECT_FALSE(ok);
        if (++calls == 1) {
          text.set_value(payload);
        }
      });
      ASSERT_TRUE(dispatcher.handle(name, "{}", reply));
    }
    const std::string payload = future.get();
    // rfind from position 0 checks for a prefix. The thrown int carries no message to look for.
    EXPECT_EQ(payload.rfind("command " + std::string(name) + " ended abnormally: ", 0), 0u) << payload;
    if (std::string_view(name) != "throw_int_async") {
      EXPECT_NE(payload.find("disk on fire"), std::string::npos);
    }
    // A follow-up call shows that the thread the exception escaped from still serves, and it gives
    // a late second answer time to arrive.
    EXPECT_EQ(call(dispatcher, "quick", "{}").payload, "1");  // the pool still serves
    EXPECT_EQ(calls.load(), 1);
  }
}

// The allocator's own words mean nothing to the user: memory running out is said plainly.
TEST(Dispatcher, AnswersMemoryRunningOutWithAPlainText) {
  Dispatcher dispatcher(k_test_table, 1);
  for (const char* name : {"oom_caller", "oom_serial", "oom_async"}) {
    SCOPED_TRACE(name);
    Answer answer = call(dispatcher, name, "{}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "not enough memory to finish " + std::string(name));
    EXPECT_EQ(call(dispatcher, "quick", "{}").payload, "1");  // the pool still serves
  }
}

// A call dropped unanswered is rejected from the reply's destructor, where nothing may be thrown:
// when even that answer cannot be delivered for lack of memory, the program lives on.
TEST(Dispatcher, AReplyDroppedWithoutMemoryToAnswerDoesNotEndTheProgram) {
  int attempts = 0;
  {
    Reply reply([&](bool, std::string) {
      ++attempts;
      throw std::bad_alloc();
    });
  }
  EXPECT_EQ(attempts, 1);
}

TEST(Dispatcher, AnswersSettingsCommandsAtOnceWhileAnAsynchronousOneRuns) {
  lirn_test::TempProject home;
  lirn_test::ScopedEnv env;
  // USERPROFILE points into a temporary folder, so get_settings finds its home folder there.
  env.set("USERPROFILE", home.root().string());
  g_gate.reset();
  Dispatcher dispatcher(k_test_table, 4);
  std::vector<std::string> order;
  std::mutex order_mutex;
  std::promise<void> blocked_done;
  Reply slow([&](bool ok, std::string payload) {
    EXPECT_TRUE(ok);
    std::lock_guard lock(order_mutex);
    order.push_back("blocked " + payload);
    blocked_done.set_value();
  });
  ASSERT_TRUE(dispatcher.handle("blocked", "{}", slow));
  // Waits until blocked is inside its body, so the quick commands are issued while it is still
  // running.
  ASSERT_TRUE(g_gate.wait_started(1));
  for (const char* name : {"get_settings", "quick"}) {
    Reply fast([&, name](bool ok, std::string) {
      EXPECT_TRUE(ok);
      std::lock_guard lock(order_mutex);
      order.push_back(name);
    });
    ASSERT_TRUE(dispatcher.handle(name, "{}", fast));
    // Caller-class commands settle before handle() returns, even with an asynchronous command
    // running.
    EXPECT_TRUE(fast.settled());  // settled before handle() returned
  }
  g_gate.release();
  blocked_done.get_future().wait();
  // The order shows that both quick answers came before the blocked one.
  const std::vector<std::string> expected = {"get_settings", "quick", "blocked \"blocked done\""};
  EXPECT_EQ(order, expected);
}

// gated_serial holds the serial worker while six notes queue behind it. Meanwhile, an asynchronous
// command and a caller command are answered. When the gate opens, the notes must run one at a
// time, in order, on a single thread other than the test's.
TEST(Dispatcher, RunsSerialCommandsOneAtATimeInOrderOffTheCallersThread) {
  g_serial.clear();
  Dispatcher dispatcher(k_test_table, 4);
  std::mutex replies_mutex;
  std::vector<std::string> replies;
  std::promise<void> all_serial_done;
  constexpr int k_notes = 6;
  // what and last are captured by value, because the returned Reply outlives this call; only the
  // last note fulfils the promise.
  const auto record = [&](std::string what, bool last = false) {
    return Reply([&, what, last](bool ok, std::string payload) {
      std::lock_guard lock(replies_mutex);
      replies.push_back(what + (ok ? " " : " failed ") + payload);
      if (last) {
        all_serial_done.set_value();
      }
    });
  };

  Reply gated = record("gated");
  ASSERT_TRUE(dispatcher.handle("gated_serial", "{}", gated));
  {
    std::unique_lock lock(g_serial.mutex);
    // With started set, gated_serial is inside its body and holds the serial worker.
    ASSERT_TRUE(g_serial.changed.wait_for(lock, std::chrono::seconds(20), [] { return g_serial.started; }));
    // handle() came back while the command is still inside its body.
    EXPECT_FALSE(g_serial.open);
  }
  for (int n = 1; n <= k_notes; ++n) {
    Reply note = record("note", n == k_notes);
    ASSERT_TRUE(dispatcher.handle("note_serial", "{\"n\":" + std::to_string(n) + "}", note));
  }
  // Neither an asynchronous command nor a settings command waits for the serial queue.
  Answer async = call(dispatcher, "echo_async", R"({"path":"/p","text":"t","flag":true})");
  EXPECT_TRUE(async.ok) << async.payload;
  Reply quick_reply = record("quick");
  ASSERT_TRUE(dispatcher.handle("quick", "{}", quick_reply));
  EXPECT_TRUE(quick_reply.settled());
  {
    std::lock_guard lock(g_serial.mutex);
    // gated_serial adds nothing to order, so any entry here would be a note that jumped the queue.
    EXPECT_TRUE(g_serial.order.empty()) << "a serial command started before the one ahead of it ended";
    g_serial.open = true;
    g_serial.changed.notify_all();
  }
  // Since serial commands answer in order, the last note's answer means every serial reply is in.
  ASSERT_EQ(all_serial_done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // The echo_async answer went through call() and its own reply, so it does not appear among
  // these.
  const std::vector<std::string> expected = {"quick 1",  "gated \"gated done\"", "note 1", "note 2",
                                             "note 3",   "note 4",                "note 5", "note 6"};
  EXPECT_EQ(replies, expected);
  std::lock_guard lock(g_serial.mutex);
  EXPECT_EQ(g_serial.order, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(g_serial.most_running, 1);
  ASSERT_EQ(g_serial.threads.size(), 1u);
  // Exactly one thread ran every serial command, and it was not the test's thread.
  EXPECT_NE(*g_serial.threads.begin(), std::this_thread::get_id());
}

TEST(Dispatcher, RunsAsynchronousCommandsSideBySide) {
  g_gate.reset();
  Dispatcher dispatcher(k_test_table, 4);
  std::atomic<int> answered{0};
  for (int i = 0; i < 3; ++i) {
    Reply reply([&](bool ok, std::string) {
      EXPECT_TRUE(ok);
      ++answered;
    });
    ASSERT_TRUE(dispatcher.handle("blocked", "{}", reply));
  }
  // All three are inside their bodies at once; none could finish before the gate opens.
  EXPECT_TRUE(g_gate.wait_started(3));
  EXPECT_EQ(answered.load(), 0);
  // Releasing the gate lets the handlers finish before the dispatcher is destroyed at the end of
  // the test.
  g_gate.release();
}

TEST(Dispatcher, AnswersRunningCommandsBeforeItGoes) {
  g_gate.reset();
  std::atomic<int> answered{0};
  {
    // The two echo_async calls send "{}" and so are rejected for a missing path. Even so, all
    // three replies must be answered by the time the dispatcher is destroyed at the end of this
    // scope.
    Dispatcher dispatcher(k_test_table, 1);
    for (int i = 0; i < 3; ++i) {
      Reply reply([&](bool, std::string) { ++answered; });
      ASSERT_TRUE(dispatcher.handle(i == 0 ? "blocked" : "echo_async", "{}", reply));
    }
    ASSERT_TRUE(g_gate.wait_started(1));
    g_gate.release();
  }
  EXPECT_EQ(answered.load(), 3);
}

// The walks never follow a link, so before the chosen folder was resolved every save of a project
// opened through a link failed with a walk error while its status called it clean.
TEST(Dispatcher, AProjectFolderChosenAsALinkIsTheFolderBehindIt) {
  lirn_test::TempProject real;
  lirn_test::TempProject elsewhere;
  const std::filesystem::path link = elsewhere.root() / "project-link";
  std::filesystem::create_directory_symlink(real.root(), link);
  Dispatcher dispatcher;
  const auto ask = [&](std::string_view name, Json args) {
    // The trailing slash matches what a folder picker may hand over; every command gets the link,
    // not the real folder.
    args["path"] = link.string() + "/";  // as a folder picker may hand it over
    Answer answer = call(dispatcher, name, args.dump());
    EXPECT_TRUE(answer.handled);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.payload;
    // A failed answer yields a null Json; the EXPECT above has already reported it.
    return answer.ok ? Json::parse(answer.payload) : Json();
  };

  ask("lirn_init", Json::object());
  EXPECT_TRUE(real.exists(".lirn/objects"));
  real.write("a.txt", "one\n");
  // Reached through the link, the new file shows up in status, so the walk entered the real
  // folder.
  EXPECT_EQ(ask("lirn_status", Json::object())["new_files"], Json({"a.txt"}));
  const std::string first = ask("lirn_save", {{"message", "one"}})["hash"];
  real.write("a.txt", "two\n");
  const std::string second = ask("lirn_save", {{"message", "two"}})["hash"];
  EXPECT_EQ(ask("lirn_status", Json::object())["is_clean"], true);

  const Json graph = ask("lirn_tree", Json::object());
  EXPECT_EQ(graph["current_hash"], second);
  EXPECT_EQ(graph["nodes"].size(), 2u);
  // Backtracking to the first save restores a.txt to its first content, and status still calls it
  // clean.
  EXPECT_EQ(ask("lirn_backtrack", {{"target", first}})["hash"], first);
  EXPECT_EQ(real.read("a.txt"), "one\n");
  EXPECT_EQ(ask("lirn_status", Json::object())["is_clean"], true);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The one entry is the link itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.root()), std::filesystem::directory_iterator()),
            1);  // nothing written beside the link
}

// The first settle wins, and later resolve or reject calls are ignored. A reply dropped unsettled
// rejects once, with a non-empty text. A moved-from reply counts as settled, so only the moved-to
// reply answers.
TEST(Reply, SettlesExactlyOnce) {
  std::vector<std::pair<bool, std::string>> seen;
  auto sink = [&seen](bool ok, std::string payload) { seen.emplace_back(ok, std::move(payload)); };
  {
    Reply reply(sink);
    reply.resolve("1");
    reply.reject("late");
    reply.resolve("2");
    EXPECT_TRUE(reply.settled());
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(true, std::string("1")));

  seen.clear();
  { Reply forgotten(sink); }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].first);
  EXPECT_FALSE(seen[0].second.empty());

  seen.clear();
  {
    Reply first(sink);
    Reply second(std::move(first));
    EXPECT_TRUE(first.settled());  // NOLINT: a moved-from reply owes nothing
    second.resolve("null");
  }
  ASSERT_EQ(seen.size(), 1u);
}

}  // namespace
