#include "commands/status_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using lirn_gui_lib::commands::workdir_changed_reply;
using lirn_gui_lib::lib::to_compact;

TEST(WorkdirChangedReply, SendsTheFingerprintAsDecimalText) {
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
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

#include <filesystem>
#include <future>

#include "lib/dispatcher.hpp"
#include "support/temp_project.hpp"

namespace {

std::pair<bool, std::string> call_status(const std::string& path) {
  lirn_gui_lib::lib::Dispatcher dispatcher(1);
  std::promise<std::pair<bool, std::string>> answered;
  auto future = answered.get_future();
  lirn_gui_lib::lib::Reply reply(
      [&answered](bool ok, std::string payload) { answered.set_value({ok, std::move(payload)}); });
  EXPECT_TRUE(dispatcher.handle("lirn_status", lirn_gui_lib::lib::to_compact({{"path", path}}), reply));
  return future.get();
}

TEST(LirnStatus, RefusesAFolderWithoutRepository) {
  lirn_test::TempProject project;
  const auto refused = std::make_pair(false, std::string("not a lirn repository (.lirn/ not found)"));
  EXPECT_EQ(call_status(project.root().string()), refused);
  EXPECT_EQ(call_status(project.root().string() + "/missing"), refused);
  // "/" and "/.lirn" normalise to the empty path: never the current folder, even inside a project.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directories(project.root() / ".lirn");
  std::filesystem::current_path(project.root());
  EXPECT_EQ(call_status("/"), refused);
  EXPECT_EQ(call_status("/.lirn"), refused);
  std::filesystem::current_path(cwd);
}

}  // namespace
