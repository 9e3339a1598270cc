// Memory that runs out never ends the program: under an address-space limit smaller than a file,
// the commands that only pass the file through (backtrack, merge) still succeed, and one that must
// hold it (the merge preview sends it whole to the page) answers with a text naming the file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/repo/backtrack.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "support/command_harness.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::Answer;
using lirn_test::CommandHarness;
using lirn_test::TempProject;

constexpr off_t k_file_size = 128 << 20;
// Room for the command's threads and buffers, not for the file.
constexpr std::uint64_t k_headroom = 64 << 20;

// The command's answer from a child process whose address space may grow by k_headroom only;
// absent when the child did not answer (it died).
std::optional<Answer> call_limited(CommandHarness& harness, std::string_view name, const nlohmann::ordered_json& args) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (!lirn_test::limit_address_space_growth(k_headroom)) {
      ::_exit(1);
    }
    const Answer answer = harness.call(name, args);
    const std::string out = (answer.ok ? "1" : "0") + answer.payload;
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    return std::nullopt;
  }
  return Answer{out[0] == '1', out.substr(1)};
}

TEST(OutOfMemory, CommandsAnswerAndTheProgramLivesOn) {
  if (lirn_test::built_with_address_sanitizer()) {
    GTEST_SKIP() << "address-space limits cannot be used under AddressSanitizer";
  }
  TempProject p;
  const fs::path root = p.root();
  ASSERT_TRUE(repo::cmd_init(root));
  p.write("other.txt", "one\n");
  const auto a = repo::cmd_save(root, "A");
  ASSERT_TRUE(a);
  // Zeros only: valid text, which a preview sends as it is.
  const int fd = ::open((root / "big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, k_file_size), 0);
  ::close(fd);
  const auto b = repo::cmd_save(root, "B: big");
  ASSERT_TRUE(b);
  ASSERT_TRUE(repo::cmd_backtrack(root, a->hash));

  CommandHarness harness;
  const std::string path = root.string();
  const struct {
    const char* command;
    nlohmann::ordered_json args;
    bool ok;
    std::string reply_start;
  } cases[] = {
      {"lirn_backtrack", {{"path", path}, {"target", b->hash}}, true, "{\"hash\":\"" + b->hash + "\""},
      {"lirn_backtrack", {{"path", path}, {"target", a->hash}}, true, "{\"hash\":\"" + a->hash + "\""},
      // Too large to travel whole: its record carries its size, and nothing of it is read.
      {"lirn_merge_preview", {{"path", path}, {"source", b->hash}, {"target", a->hash}}, true,
       "{\"sourceHash\":\"" + b->hash + "\""},
      {"lirn_merge",
       {{"path", path}, {"source", b->hash}, {"target", a->hash}, {"resolutions", nlohmann::ordered_json::array()},
        {"message", ""}},
       true, "{\"hash\":\"" + b->hash + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::optional<Answer> answer = call_limited(harness, c.command, c.args);
    ASSERT_TRUE(answer) << "the program ended";
    EXPECT_EQ(answer->ok, c.ok) << answer->payload;
    EXPECT_EQ(answer->payload.substr(0, c.reply_start.size()), c.reply_start) << answer->payload;
  }
  EXPECT_EQ(fs::file_size(root / "big.txt"), static_cast<std::uintmax_t>(k_file_size));
}

}  // namespace
