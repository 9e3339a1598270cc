// Reading the page's merge resolutions into their typed form.
#include "commands/merge_args.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace commands = lirn_gui_lib::commands;
using commands::MergeResolutionArg;
using commands::ResolutionChoiceArg;
using lirn_gui_lib::threeway_merge::BlockPick;

using Reader = std::function<lirn_gui_lib::Result<std::vector<MergeResolutionArg>, std::string>(
    const lirn_gui_lib::lib::RecordInput&)>;

// Builds the argument text {"resolutions": …} for the `lirn_merge` command and reads that field
// through `read_merge_resolutions`. It expects the reader to accept it and returns what the reader
// produced, which is empty when the reading fails. Inside the body the local `read` hides this
// function's own name.
std::optional<std::vector<MergeResolutionArg>> read(const std::string& resolutions) {
  lirn_gui_lib::lib::ArgReader args("lirn_merge", R"({"resolutions":)" + resolutions + "}");
  auto read = args.record<std::vector<MergeResolutionArg>>("resolutions", Reader(commands::read_merge_resolutions));
  EXPECT_TRUE(args.ok()) << args.rejection().text;
  return read;
}

// The text refusing the resolutions, as the command answers it.
std::string refusal(const std::string& resolutions) {
  // Reads the same argument text as `read` but expects a refusal. It returns the whole refusal
  // text, which starts with the prefix naming the argument and the command.
  lirn_gui_lib::lib::ArgReader args("lirn_merge", R"({"resolutions":)" + resolutions + "}");
  args.record<std::vector<MergeResolutionArg>>("resolutions", Reader(commands::read_merge_resolutions));
  EXPECT_FALSE(args.ok());
  return args.rejection().text;
}

// The picks arrive in order, one per block; other choices never carry any.
TEST(MergeArgs, ReadsThePicksOfTheBlocksChoiceInOrder) {
  // The "theirs" entry for m.txt carries picks, but the expected value holds an empty list, so
  // picks are kept only for the "blocks" choice. The explicit "content":null reads the same as
  // leaving the field out.
  const auto read_back = read(
      R"([{"path":"n.txt","choice":"blocks","picks":["base","both","theirs","ours"],"content":null},)"
      R"({"path":"m.txt","choice":"theirs","picks":["both"]}])");
  ASSERT_TRUE(read_back.has_value());
  const std::vector<MergeResolutionArg> expected = {
      {"n.txt", ResolutionChoiceArg::Blocks, std::nullopt, std::nullopt,
       {BlockPick::Base, BlockPick::Both, BlockPick::Theirs, BlockPick::Ours}},
      {"m.txt", ResolutionChoiceArg::Theirs, std::nullopt, std::nullopt, {}},
  };
  // The comparison uses `MergeResolutionArg` equality, so the path, the choice, both optional
  // fields and the order of the picks must all match.
  EXPECT_EQ(*read_back, expected);
}

// Picks of the wrong kind are refused with the path they were for, in the page's words.
TEST(MergeArgs, RefusesPicksOfTheWrongKindNamingThePath) {
  // Every refusal in this test starts with this prefix, and each row below gives only the reason
  // after it.
  const std::string k_prefix = "invalid args `resolutions` for command `lirn_merge`: ";
  const std::string words = "`ours`, `theirs`, `both`, `base`";
  // A picks value that is not a list gets the plural "conflict choices … a list of" text, and a
  // bad element inside a list gets the singular "conflict choice … one of". Strings are echoed
  // without quotes, null stays bare, and objects and arrays shrink to `{...}` and `[...]`. A
  // string that is not one of the four words is "unknown".
  const struct {
    const char* picks;
    std::string reason;
  } rows[] = {
      {"null", "invalid conflict choices null for n.txt, expected a list of " + words},
      {"3", "invalid conflict choices `3` for n.txt, expected a list of " + words},
      {"true", "invalid conflict choices `true` for n.txt, expected a list of " + words},
      {R"("ours")", "invalid conflict choices `ours` for n.txt, expected a list of " + words},
      {R"({"0":"ours"})", "invalid conflict choices `{...}` for n.txt, expected a list of " + words},
      {R"(["ours",null])", "invalid conflict choice null for n.txt, expected one of " + words},
      {R"(["ours",1.5])", "invalid conflict choice `1.5` for n.txt, expected one of " + words},
      {R"([["ours"]])", "invalid conflict choice `[...]` for n.txt, expected one of " + words},
      {R"([{"pick":"ours"}])", "invalid conflict choice `{...}` for n.txt, expected one of " + words},
      {R"(["mine"])", "unknown conflict choice `mine` for n.txt, expected one of " + words},
  };
  // Each row's raw JSON is spliced in as the value of "picks", and `SCOPED_TRACE` names the row
  // when a check fails.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.picks);
    EXPECT_EQ(refusal(std::string(R"([{"path":"n.txt","choice":"blocks","picks":)") + row.picks + "}]"),
              k_prefix + row.reason);
  }
  EXPECT_EQ(refusal(R"([{"path":"n.txt","choice":"blocks"}])"), k_prefix + "missing field `picks` for n.txt");
  // A repeated "picks" key is refused as a duplicate even though both values are lists, the first
  // of them empty.
  EXPECT_EQ(refusal(R"([{"path":"n.txt","choice":"blocks","picks":[],"picks":["base"]}])"),
            k_prefix + "duplicate field `picks` for n.txt");
}

}  // namespace
