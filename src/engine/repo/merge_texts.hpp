// One text conflict of a merge with every side whole, for editing its merged text by hand: the
// preview and lirn_merge_file cut a large file to its conflicting regions, which is enough to
// choose between sides but not to write the result. Reads only; takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/repo/merge_records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

// The largest side a whole record is made of. The reply carries the three sides and the merged
// text, so it stays under about four times this, however large the file.
inline constexpr std::uint64_t k_merge_texts_max_side_bytes = 16u << 20;

// The record of `file` as cmd_merge_file gives it, but never cut or unloaded: each present side,
// the merged text (with its conflict markers) and the blocks whole. Failures in this order:
// cmd_merge_file's (cmd_merge_preview's, then Other "no file {file} in this merge"); Other
// "{file} is not a text conflict" when its status is not "Conflict"; Other "{file} is too large
// to edit here: a side is {size}, the limit is 16 MiB" when a side passes
// k_merge_texts_max_side_bytes (nothing of it read); Other "{file} is not a text conflict" when
// a side or the merged content is not valid UTF-8.
Result<MergeFilePreview> cmd_merge_texts(const std::filesystem::path& root, std::string_view source_spec,
                                         std::string_view target_spec, std::string_view file);

}  // namespace lirn_gui_lib::engine::repo
