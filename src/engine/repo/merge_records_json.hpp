// The JSON form of the merge records: compact objects with camelCase keys in field order; an
// absent value is null, never left out. A cut file record ends in baseSize, oursSize and
// theirsSize; only a cut record has them. After those, a "Conflict" record (only) has blocks
// (null when it has none), then, with blocks or for a file deleted on one line and changed on
// the other, cleanFromOurs and cleanFromTheirs, then baseConflicted. Every file record ends in
// loaded. An unloaded record has the four text keys (null), the three sizes, the "Conflict"
// keys, and nothing else. The status inside a merge result keeps its own keys.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/repo/merge_records.hpp"

namespace lirn_gui_lib::engine::repo {

nlohmann::ordered_json to_json(const MergeFilePreview& file);
nlohmann::ordered_json to_json(const MergeConflictRegion& region);
nlohmann::ordered_json to_json(const MergeBlocksReply& reply);
nlohmann::ordered_json to_json(const MergePreview& preview);
// The compact text of to_json(preview) (bytes that are not UTF-8 inside strings as U+FFFD),
// written record by record on all cores: a reply of a hundred thousand records never stands as
// one JSON value. Each record is let go once written.
std::string to_json_text(MergePreview preview);
nlohmann::ordered_json to_json(const MergeResolution& resolution);
nlohmann::ordered_json to_json(const MergeResult& result);

// "ours", "theirs", "merged", "base", "blocks".
std::string_view choice_word(ResolutionChoice choice);

// "ours", "theirs", "both", "base".
std::string_view pick_word(threeway_merge::BlockPick pick);

}  // namespace lirn_gui_lib::engine::repo
