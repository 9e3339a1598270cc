// Runs the built nuvek-invoke as a separate process, with its profile folder in a temporary place.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_project.hpp"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

// Result of one run of the program. exit_code stays -1 when the program cannot be started or does
// not end by exiting normally. out holds only what it wrote to standard output, because standard
// error is not redirected.
struct ProgramRun {
  int exit_code = -1;
  std::string out;
};

// Each test gets its own empty m_home, and the program sees it as both HOME and USERPROFILE.
// Settings written by one test are therefore never seen by another.
class NuvekInvokeTest : public ::testing::Test {
 protected:
  // Starts the program without a shell, feeds stdin, and collects stdout and the exit code.
  ProgramRun run(const std::vector<std::string>& args, const std::string& input = "") const {
    // to_child carries the input text into the child's stdin, and from_child carries the child's
    // stdout back. Index 0 of each pipe is the read end and index 1 is the write end.
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(from_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin becomes the read end of to_child and stdout the write end of from_child.
    // The parent's ends are closed there, so the child never holds the write end of its own input,
    // and end of file reaches it once the parent closes to_child[1].
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);

    // LIRN_BINARY_DIR comes from the build, so the test runs the program that was just built.
    const std::string program = std::string(LIRN_BINARY_DIR) + "/nuvek-invoke";
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The environment is replaced, not extended: the child sees only these three variables. Any
    // profile folder it derives from HOME or USERPROFILE therefore lies inside m_home.
    std::vector<std::string> env_text = {"USERPROFILE=" + m_home.root().string(),
                                         "HOME=" + m_home.root().string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_text) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn reports failure through its return value, not through errno. Any value other
    // than 0 means no child exists to wait for.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // Once posix_spawn returns, the actions are no longer needed. The parent then closes its
    // copies of the child's pipe ends. If it kept from_child[1] open, the read loop below would
    // never see end of file, because a writer would still exist.
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    ProgramRun result;
    // On a failed start, all four pipe ends are closed and an empty result with exit_code -1 is
    // returned. The caller's checks then fail with the added message.
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program;
      ::close(to_child[1]);
      ::close(from_child[0]);
      return result;
    }
    // write may take only part of the text, so the loop advances by whatever it accepted. A result
    // of 0 or an error ends it early, and the child then reads only what was written.
    std::size_t written = 0;
    while (written < input.size()) {
      const ssize_t n = ::write(to_child[1], input.data() + written, input.size() - written);
      if (n <= 0) {
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(to_child[1]);
    // Output is collected in 4096-byte pieces until read returns 0 (end of file, after the child
    // closes stdout) or a negative value (an error).
    char buffer[4096];
    for (ssize_t n; (n = ::read(from_child[0], buffer, sizeof buffer)) > 0;) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(from_child[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so it is reported as -1 rather than as a code
    // the cases could match.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  lirn_test::TempProject m_home;
};

// The settings get_settings prints when the profile folder has no settings file. Key order and the
// null window fields are part of the exact text the tests compare.
const char* const k_defaults =
    R"({"language":"zh-CN","theme_color":"purple","theme_mode":"dark","auto_update":true,)"
    R"("window_width":null,"window_height":null,"window_x":null,"window_y":null})";

// Exit code 0 goes with a JSON value on stdout and 1 with a JSON string holding the error, each
// followed by one newline. The cases show that "{}" and no argument text give the same reply. An
// unknown command gets "not found", and a missing key is named in the message.
TEST_F(NuvekInvokeTest, PrintsOneReplyAndItsOutcome) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } cases[] = {
      {{"get_settings"}, 0, std::string(k_defaults) + "\n"},
      {{"get_settings", "{}"}, 0, std::string(k_defaults) + "\n"},
      {{"lirn_Status", R"({"path":"/x"})"}, 1, "\"Command lirn_Status not found\"\n"},
      {{"lirn_save", R"({"path":"/x"})"}, 1,
       "\"invalid args `message` for command `lirn_save`: command lirn_save missing required key "
       "message\"\n"},
      {{"lirn_operation_log", R"({"path":"/nowhere"})"}, 0, "[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
  }
}

// Two separate processes are run, so the second can only see the first's settings through the file
// it wrote under .lirn-gui in m_home. A successful set prints null.
TEST_F(NuvekInvokeTest, KeepsSettingsInTheProfileFolderItIsGiven) {
  const ProgramRun set = run({"set_settings", R"({"settings":{"language":"en-US","theme_color":"green","theme_mode":"light"}})"});
  EXPECT_EQ(set.exit_code, 0);
  EXPECT_EQ(set.out, "null\n");
  EXPECT_TRUE(m_home.exists(".lirn-gui/settings.json"));
  const ProgramRun get = run({"get_settings"});
  EXPECT_EQ(Json::parse(get.out)["theme_color"], "green");
}

// Running with no arguments or with three arguments is refused with exit code 2, which is distinct
// from the 1 of a failed command.
TEST_F(NuvekInvokeTest, RefusesAWrongCommandLine) {
  EXPECT_EQ(run({}).exit_code, 2);
  EXPECT_EQ(run({"a", "b", "c"}).exit_code, 2);
}

// With --lines, every non-blank input line gets one reply object that echoes its id, whatever JSON
// type the id is. Nine lines are sent and one is blank, hence eight replies. Unparsable text is
// answered with id null. A final line without a newline is still answered.
TEST_F(NuvekInvokeTest, AnswersEveryRequestLineByItsId) {
  const std::string input =
      R"({"id":1,"cmd":"get_settings","args":{}})" "\n"
      R"({"id":"two","cmd":"lirn_operation_log","args":{"path":"/nowhere"}})" "\n"
      "\n"
      R"({"id":3,"cmd":"nope"})" "\n"
      "not json\n"
      R"({"id":[4],"cmd":"lirn_save","args":{"path":"/x","message":7}})" "\n"
      R"({"id":5,"args":{}})" "\n"
      R"({"id":6,"cmd":"set_settings","args":{"settings":{"language":"en-US","theme_color":"x","theme_mode":"y"}}})" "\n"
      R"({"id":7,"cmd":"get_settings"})";
  const ProgramRun result = run({"--lines"}, input);
  EXPECT_EQ(result.exit_code, 0);
  // Replies are keyed by the dump of their id, so the number 1 and the string "1" cannot collide.
  // The key for "two" keeps its quotes.
  std::map<std::string, Json> by_id;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < result.out.size();) {
    const std::size_t end = result.out.find('\n', start);
    // Every reply must end with a newline. A reply cut short makes the test stop here instead of
    // parsing a fragment.
    ASSERT_NE(end, std::string::npos);
    Json line = Json::parse(result.out.substr(start, end - start));
    by_id[line["id"].dump()] = line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 8u);
  EXPECT_EQ(by_id["1"].dump(), std::string(R"({"id":1,"ok":true,"value":)") + k_defaults + "}");
  EXPECT_EQ(by_id["\"two\""].dump(), R"({"id":"two","ok":true,"value":[]})");
  EXPECT_EQ(by_id["3"].dump(), R"({"id":3,"ok":false,"error":"Command nope not found"})");
  EXPECT_EQ(by_id["null"]["ok"], false);
  EXPECT_EQ(by_id["[4]"]["error"],
            "invalid args `message` for command `lirn_save`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(by_id["5"]["ok"], false);
  EXPECT_EQ(by_id["6"].dump(), R"({"id":6,"ok":true,"value":null})");
  EXPECT_EQ(by_id["7"]["value"]["theme_color"], "x");  // synchronous lines are answered in order
}

// Duplicate keys are refused in the same words whether the arguments come as a command-line
// argument or inside a request line. The third case hides braces, brackets and escaped quotes
// inside string values, so finding the repeated key requires reading strings as JSON does, not
// scanning for punctuation.
TEST_F(NuvekInvokeTest, ReadsALinesArgumentsAsStrictlyAsACommandLinesArgument) {
  // Each argument text as the command line takes it, and the request line that carries it.
  const struct {
    const char* cmd;
    std::string args;
    std::string error;
  } cases[] = {
      {"set_settings",
       R"({"settings":{"language":"en-US","language":"zh-CN","theme_color":"x","theme_mode":"y"}})",
       "invalid args `settings` for command `set_settings`: duplicate field `language`"},
      {"lirn_merge",
       R"({"path":"/nowhere","source":"a","target":"b","message":"m",)"
       R"( "resolutions" : [ {"path": "c.txt", "choice": "ours", "choice": "theirs"} ] })",
       "invalid args `resolutions` for command `lirn_merge`: duplicate field `choice`"},
      {"lirn_merge",
       R"({"path":"/nowhere","source":"a","target":"b","message":"m\"}",)"
       R"("resolutions":[{"path":"c\\\"].txt","choice":"ours","path":"d.txt"}]})",
       "invalid args `resolutions` for command `lirn_merge`: duplicate field `path`"},
  };
  // Alongside each single run, one request line per case is built with id equal to the case index.
  // Blanks around the colons check that spacing does not change the verdict.
  std::string input;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ProgramRun once = run({cases[i].cmd, cases[i].args});
    EXPECT_EQ(once.exit_code, 1);
    EXPECT_EQ(once.out, Json(cases[i].error).dump() + "\n");
    input += R"({"id":)" + std::to_string(i) + R"(, "cmd":")" + cases[i].cmd + R"(", "args": )" + cases[i].args +
             "}\n";
  }
  // Here the request line itself repeats a key, so the error names the request line, not a
  // command's arguments.
  input += R"({"id":7,"cmd":"get_settings","args":{},"args":{"x":1}})" "\n";
  const ProgramRun lines = run({"--lines"}, input);
  EXPECT_EQ(lines.exit_code, 0);
  std::map<std::string, Json> by_id;
  for (std::size_t start = 0; start < lines.out.size();) {
    const std::size_t end = lines.out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    Json line = Json::parse(lines.out.substr(start, end - start));
    by_id[line["id"].dump()] = line;
    start = end + 1;
  }
  // One reply for each case plus the request with id 7. The ids are distinct, so none overwrites
  // another in by_id.
  ASSERT_EQ(by_id.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args);
    EXPECT_EQ(by_id[std::to_string(i)].dump(),
              Json({{"id", i}, {"ok", false}, {"error", cases[i].error}}).dump());
  }
  EXPECT_EQ(by_id["7"]["error"], "invalid request line: duplicate field `args`");
  EXPECT_FALSE(m_home.exists(".lirn-gui/settings.json"));  // the refused settings were not written
}

}  // namespace
