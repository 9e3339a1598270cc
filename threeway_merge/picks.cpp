/*
 * Settles every conflict block of a merged text by compacting the text in place: the bytes between
 * blocks and the picked section of each block are moved towards the start, and the string is then
 * cut to its new length. lies_in_order checks that the layouts keep the order this forward-only
 * copy relies on. Every check runs before any byte moves.
 */
#include "threeway_merge/picks.hpp"

#include <cstring>

namespace lirn_gui_lib::threeway_merge {

namespace {

// This sum can wrap; the checks below compare it with the offset to catch that.
std::uint64_t end_of(const ByteSpan& span) { return span.offset + span.size; }

// Each block after the one before it and inside the text, its sections in order inside it: what
// the in-place rewrite needs, since it only ever moves bytes towards the start.
bool lies_in_order(const std::vector<BlockLayout>& layouts, std::uint64_t text_size) {
  // Blocks must not overlap: each one starts at or after the end of the previous block.
  std::uint64_t previous_end = 0;
  for (const BlockLayout& layout : layouts) {
    std::uint64_t at = layout.whole.offset;
    if (at < previous_end || end_of(layout.whole) > text_size || end_of(layout.whole) < at) {
      return false;
    }
    // Sections are visited in the order ours, base (only when written), theirs.
    const ByteSpan* sections[] = {&layout.ours, layout.base_written ? &layout.base : nullptr, &layout.theirs};
    for (const ByteSpan* section : sections) {
      if (section == nullptr) {
        continue;
      }
      if (section->offset < at || end_of(*section) < section->offset) {
        return false;
      }
      // For example, ours at offset 10 with size 5 and 1 added byte requires the next section to
      // start at 16 or later.
      at = end_of(*section) + (section == &layout.ours ? layout.ours_end_added : 0);
    }
    if (at > end_of(layout.whole)) {
      return false;
    }
    previous_end = end_of(layout.whole);
  }
  return true;
}

}  // namespace

Result<std::string, MergeError> apply_picks(std::string merged, const std::vector<BlockLayout>& layouts,
                                            const std::vector<BlockPick>& picks) {
  // The picks and the layouts are matched by index, so their counts must be equal.
  if (picks.size() != layouts.size()) {
    return MergeError::invalid_input(std::to_string(picks.size()) + " picks for " +
                                     std::to_string(layouts.size()) + " conflict blocks");
  }
  if (!lies_in_order(layouts, merged.size())) {
    return MergeError::invalid_input("conflict block layouts do not match the merged text");
  }
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (picks[i] == BlockPick::Base && !layouts[i].base_written) {
      return MergeError::invalid_input("conflict block " + std::to_string(i + 1) +
                                       " was written without its base section");
    }
  }
  char* data = merged.data();
  // `written` never passes the read position, so memmove only overwrites bytes that were already
  // copied.
  std::uint64_t written = 0;
  // Bytes only move towards the start, and each source lies after everything read before it.
  auto keep = [&](std::uint64_t from, std::uint64_t size) {
    if (size != 0 && from != written) {
      std::memmove(data + written, data + from, size);
    }
    written += size;
  };
  std::uint64_t read = 0;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const BlockLayout& layout = layouts[i];
    // The bytes from the end of the previous block up to this block's first marker.
    keep(read, layout.whole.offset - read);
    switch (picks[i]) {
      case BlockPick::Ours:
        keep(layout.ours.offset, layout.ours.size);
        break;
      case BlockPick::Theirs:
        keep(layout.theirs.offset, layout.theirs.size);
        break;
      case BlockPick::Both:
        // Both keeps the line end written after ours. For example, ours "a" without a line end and
        // theirs "b\n" become "a\nb\n".
        keep(layout.ours.offset, layout.ours.size + layout.ours_end_added);
        keep(layout.theirs.offset, layout.theirs.size);
        break;
      case BlockPick::Base:
        keep(layout.base.offset, layout.base.size);
        break;
    }
    // Reading skips the rest of the block, so its marker lines and unpicked sections are dropped.
    read = end_of(layout.whole);
  }
  // Everything after the last block is kept.
  keep(read, merged.size() - read);
  // The result is never longer than the merged text, so this only shortens it.
  merged.resize(written);
  return merged;
}

}  // namespace lirn_gui_lib::threeway_merge
