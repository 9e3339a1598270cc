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
