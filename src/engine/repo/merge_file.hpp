// One file of a merge preview asked for on its own: its whole record, or some of its conflict
// blocks with their lines, for a dialog that shows files and blocks only as they come into view.
// Reads only; takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

// The most region text one reply of merge_blocks carries, as a cut record's regions do, and the
// first part of each side of a block whose own region passes that.
inline constexpr std::size_t k_merge_blocks_max_bytes = k_merge_regions_max_bytes;
inline constexpr std::size_t k_merge_blocks_first_part_bytes = 64u << 10;

// The record of `file` in the merge of the source into the target, exactly as the preview gives
// it when it carries that file's contents (UnchangedContents::Omitted, no budget). Failures in
// this order: cmd_merge_preview's (NotARepository, the lookups, "cannot merge a version with
// itself", "cannot merge disabled versions", the plan's and the store's), then Other
// "no file {file} in this merge".
Result<MergeFilePreview> cmd_merge_file(const std::filesystem::path& root, std::string_view source_spec,
                                        std::string_view target_spec, std::string_view file);

// The regions of blocks first .. first + count - 1 of `file`'s text conflict (block_regions,
// within k_merge_blocks_max_bytes), and the index of the first block not carried. Failures in
// this order: cmd_merge_preview's; Other "no conflict blocks to choose from in {file}" when the
// file is not a "Conflict" with blocks (or not in the merge); Other "block {first} is past the
// last conflict block of {file} ({n} blocks)"; Other "count must be at least 1".
// The file's three texts and blocks are kept for the next call (see merge_file.cpp for the
// bound), so paging through a large file's blocks merges it once.
Result<MergeBlocksReply> cmd_merge_blocks(const std::filesystem::path& root, std::string_view source_spec,
                                          std::string_view target_spec, std::string_view file, std::uint64_t first,
                                          std::uint64_t count);

// Drops the kept merge, if any (tests; and whoever knows it will not be asked for again).
void forget_kept_merge();

}  // namespace lirn_gui_lib::engine::repo
