// The JSON form of the merge records: compact objects with camelCase keys in field order; an
// absent value is null, never left out. A cut file record ends in baseSize, oursSize and
// theirsSize; only a cut record has them. After those, a "Conflict" record (only) has blocks
// (null when it has none), then, with blocks, cleanFromOurs and cleanFromTheirs. The status
// inside a merge result keeps its own keys.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/repo/merge_records.hpp"

namespace lirn_gui_lib::engine::repo {

nlohmann::ordered_json to_json(const MergeFilePreview& file);
nlohmann::ordered_json to_json(const MergePreview& preview);
nlohmann::ordered_json to_json(const MergeResolution& resolution);
nlohmann::ordered_json to_json(const MergeResult& result);

// "ours", "theirs", "merged", "base", "blocks".
std::string_view choice_word(ResolutionChoice choice);

// "ours", "theirs", "both", "base".
std::string_view pick_word(threeway_merge::BlockPick pick);

}  // namespace lirn_gui_lib::engine::repo
