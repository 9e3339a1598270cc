// Reading the page's merge resolutions from JSON; the engine only ever sees the typed form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "lib/args.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::commands {

enum class ResolutionChoiceArg : std::uint8_t { Ours, Theirs, Merged, Base, Blocks };

struct MergeResolutionArg {
  std::string path;
  ResolutionChoiceArg choice = ResolutionChoiceArg::Ours;
  std::optional<std::string> content;
  std::optional<std::string> content_base64;
  std::vector<threeway_merge::BlockPick> picks{};  // choice Blocks only
  bool operator==(const MergeResolutionArg&) const = default;
};

// An array of objects with path, choice ("ours", "theirs", "merged", "base" or "blocks"), and
// optional content and contentBase64 (null counts as absent); with "blocks" also picks, an array
// of "ours", "theirs", "both" and "base" (read only for "blocks"); other keys are ignored. The
// failure is the reason: "missing field `path`", "duplicate field `choice`", "unknown variant
// `x`, expected one of `ours`, `theirs`, `merged`, `base`, `blocks`", or a type mismatch naming
// what was expected; a refusal of the picks always names the path: "missing field `picks` for
// {path}", "duplicate field `picks` for {path}", "invalid conflict choices {value} for {path},
// expected a list of `ours`, `theirs`, `both`, `base`", "invalid conflict choice {value} for
// {path}, expected one of …" (a pick that is not a text) and "unknown conflict choice `x` for
// {path}, expected one of …", where a value shows as null, `true`, `3`, `ours`, `[...]` or
// `{...}`.
Result<std::vector<MergeResolutionArg>, std::string> read_merge_resolutions(
    const lib::RecordInput& input);

}  // namespace lirn_gui_lib::commands
