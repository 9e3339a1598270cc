// Reading the page's merge resolutions into their typed form.
#include "commands/merge_args.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace commands = lirn_gui_lib::commands;
using commands::MergeResolutionArg;
using commands::ResolutionChoiceArg;
using lirn_gui_lib::threeway_merge::BlockPick;

std::optional<std::vector<MergeResolutionArg>> read(const std::string& resolutions) {
  lirn_gui_lib::lib::ArgReader args("lirn_merge", R"({"resolutions":)" + resolutions + "}");
  auto read = args.record<std::vector<MergeResolutionArg>>(
      "resolutions", std::function<lirn_gui_lib::Result<std::vector<MergeResolutionArg>, std::string>(
                         const lirn_gui_lib::lib::RecordInput&)>(commands::read_merge_resolutions));
  EXPECT_TRUE(args.ok()) << args.rejection().text;
  return read;
}

// The picks arrive in order, one per block; other choices never carry any.
TEST(MergeArgs, ReadsThePicksOfTheBlocksChoiceInOrder) {
  const auto read_back = read(
      R"([{"path":"n.txt","choice":"blocks","picks":["base","both","theirs","ours"],"content":null},)"
      R"({"path":"m.txt","choice":"theirs","picks":["both"]}])");
  ASSERT_TRUE(read_back.has_value());
  const std::vector<MergeResolutionArg> expected = {
      {"n.txt", ResolutionChoiceArg::Blocks, std::nullopt, std::nullopt,
       {BlockPick::Base, BlockPick::Both, BlockPick::Theirs, BlockPick::Ours}},
      {"m.txt", ResolutionChoiceArg::Theirs, std::nullopt, std::nullopt, {}},
  };
  EXPECT_EQ(*read_back, expected);
}

}  // namespace
