// Options, result and error of the three-way text merge. Pure values: nothing here knows of
// files or repositories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lirn_gui_lib::threeway_merge {

// How a conflict block is written. The numbers are the conventional ones of three-way merge
// tools, so stored settings keep their meaning.
enum class ConflictStyle : std::uint8_t {
  Merge = 0,         // ours and theirs only
  Diff3 = 1,         // ours, the base section, theirs
  ZealousDiff3 = 2,  // as Diff3; only differs from it at the zealous levels, which we do not offer
};

// Resolves every conflict for one side instead of writing a block.
enum class Favour : std::uint8_t { Ours = 1, Theirs = 2, Union = 3 };

enum class DiffAlgorithm : std::uint8_t { Myers = 0, Minimal = 1, Patience = 2, Histogram = 3 };

enum class MergeLevel : std::uint8_t { Minimal = 0, Eager = 1, Zealous = 2, ZealousAlnum = 3 };

struct MergeOptions {
  // Written after the marker characters (with one space) when present.
  std::optional<std::string> base_label;
  std::optional<std::string> ours_label;
  std::optional<std::string> theirs_label;
  // Marker characters per marker line; 0 stands for the usual 7.
  std::uint64_t marker_size = 7;
  ConflictStyle style = ConflictStyle::Diff3;
  std::optional<Favour> favour;
  DiffAlgorithm diff_algorithm = DiffAlgorithm::Histogram;
  // With the Diff3 style any level above Eager is lowered to Eager: the base section is shown,
  // so conflicts are neither narrowed to their differing lines nor joined.
  MergeLevel level = MergeLevel::ZealousAlnum;
};

// Lines of one side: the first (counting from 0) and how many. A count of 0 is the place
// before line `start`.
struct LineRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  bool operator==(const LineRange&) const = default;
};

// Where one conflict block of the merged text comes from in each side.
struct ConflictBlock {
  LineRange base;
  LineRange ours;
  LineRange theirs;
  bool operator==(const ConflictBlock&) const = default;
};

// How one conflict block is settled when a merge is written with picks.
enum class BlockPick : std::uint8_t {
  Ours,    // the block's ours lines exactly
  Theirs,  // its theirs lines exactly
  Both,    // its ours lines, a line end added when the last has none, then its theirs lines
  Base,    // its base lines exactly
};

// Bytes [offset, offset + size) of a merged text.
struct ByteSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool operator==(const ByteSpan&) const = default;
};

// Where one conflict block was written into the merged text: the block from its first marker to
// the end of its last marker line, and each side's lines inside it exactly as the side holds
// them. A section whose last line has no line end is written with one added; for ours those
// bytes follow `ours` directly and `ours_end_added` counts them (0, 1 or 2), because a block
// that takes both sides keeps them. Everything a pick needs is inside the block, so a merge is
// rewritten with picks from its own text alone.
struct BlockLayout {
  ByteSpan whole;
  ByteSpan ours;
  ByteSpan base;  // meaningful only when `base_written`
  ByteSpan theirs;
  std::uint8_t ours_end_added = 0;
  bool base_written = true;  // false with ConflictStyle::Merge, which writes no base section
  bool operator==(const BlockLayout&) const = default;
};

struct MergeResult {
  std::string text;
  // Number of conflict blocks written into `text`.
  std::uint32_t conflicts = 0;
  // One per conflict block, in the order of `text`: lets a caller show the blocks in each side
  // without merging again or searching the text for markers.
  std::vector<ConflictBlock> blocks{};
  // How many changes of ours alone (of theirs alone) were taken without conflict, counted after
  // changes that meet were joined into one. A change both sides made identically counts for
  // neither. 0 and 0 when one side was taken whole without merging.
  std::uint32_t clean_from_ours = 0;
  std::uint32_t clean_from_theirs = 0;
  // Parallel to `blocks`: where each block lies in `text`, for apply_picks.
  std::vector<BlockLayout> layouts{};
};

class MergeError {
 public:
  enum class Kind : std::uint8_t { Internal, InvalidInput, OutOfMemory };

  // "Internal merge error: {}"
  static MergeError internal(const std::string& text);
  // "Invalid input: {}"
  static MergeError invalid_input(const std::string& text);
  // "Memory allocation failed"
  static MergeError out_of_memory();

  Kind kind() const { return m_kind; }
  const std::string& message() const { return m_message; }

 private:
  MergeError(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

  Kind m_kind;
  std::string m_message;
};

}  // namespace lirn_gui_lib::threeway_merge
