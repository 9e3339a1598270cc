/*
 * Merges three texts by splitting each into lines, giving every distinct line one class number
 * through a single LineClassifier, diffing base against ours and base against theirs, pairing the
 * two change lists into regions and writing ours with those regions applied. Options and sizes are
 * checked before any work, and equal inputs short-cut the merge. Conflicts are either settled by
 * the favour option or recorded as blocks whose layouts follow the merged text. diff_texts runs
 * the same splitting, classifying and diffing on two texts. Failures come back as MergeError
 * values, and bad_alloc becomes OutOfMemory.
 */
#include "threeway_merge/merge.hpp"

#include <cstring>
#include <new>

#include "threeway_merge/line_changes.hpp"
#include "threeway_merge/lines.hpp"
#include "threeway_merge/three_way.hpp"

namespace lirn_gui_lib::threeway_merge {

namespace {

// 2^31 - 1: the largest accepted size of each input in bytes, and the largest marker_size.
constexpr std::uint64_t k_max_input = 2147483647ULL;
constexpr std::size_t k_default_marker_size = 7;

// An absent label passes; only a present one holding a zero byte is refused.
bool holds_zero_byte(const std::optional<std::string>& label) {
  return label && std::memchr(label->data(), '\0', label->size()) != nullptr;
}

MergeError patience_unsupported() {
  return MergeError::invalid_input("the patience diff algorithm is not supported");
}

std::optional<MergeError> check_options(const MergeOptions& options) {
  if (holds_zero_byte(options.base_label)) {
    return MergeError::invalid_input("Invalid base label");
  }
  if (holds_zero_byte(options.ours_label)) {
    return MergeError::invalid_input("Invalid ours label");
  }
  if (holds_zero_byte(options.theirs_label)) {
    return MergeError::invalid_input("Invalid theirs label");
  }
  if (options.marker_size > k_max_input) {
    return MergeError::invalid_input("marker_size (" + std::to_string(options.marker_size) +
                                     ") exceeds supported range");
  }
  if (options.diff_algorithm == DiffAlgorithm::Patience) {
    return patience_unsupported();
  }
  // Styles other than Diff3 are refused with Zealous or ZealousAlnum, so the defaults (Diff3,
  // ZealousAlnum) pass and are lowered in merge_lines.
  if (options.style != ConflictStyle::Diff3 && options.level > MergeLevel::Eager) {
    return MergeError::invalid_input(
        "zealous merge levels are supported only with the diff3 conflict style");
  }
  return std::nullopt;
}

std::optional<MergeError> check_size(std::string_view text, const char* side) {
  if (text.size() > k_max_input) {
    return MergeError::invalid_input(std::string(side) + " is too large for xdiff input size (" +
                                     std::to_string(text.size()) + ")");
  }
  return std::nullopt;
}

// Both values are line numbers or counts of an input under 2^31 bytes, and every line holds at
// least one byte, so they fit in 32 bits.
LineRange line_range(long start, long count) {
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
}

ConflictBlock conflict_block(const MergeRegion& region) {
  return {line_range(region.base_start, region.base_count),
          line_range(region.ours_start, region.ours_count),
          line_range(region.theirs_start, region.theirs_count)};
}

SideLines side_lines(std::string_view text, LineClassifier& classifier) {
  SideLines side;
  side.lines = split_lines(text);
  side.classes = classifier.classify(side.lines);
  return side;
}

MergeResult merge_lines(std::string_view base_text, std::string_view ours_text,
                        std::string_view theirs_text, const MergeOptions& options) {
  // One classification for all three texts: equal lines get equal numbers in both diffs.
  const std::vector<std::string_view> base_lines = split_lines(base_text);
  // Room for the base lines plus a quarter: 400 base lines give a hint of 500.
  LineClassifier classifier(base_lines.size() + base_lines.size() / 4);
  const SideLines base{base_lines, classifier.classify(base_lines)};
  const SideLines ours = side_lines(ours_text, classifier);
  const SideLines theirs = side_lines(theirs_text, classifier);
  // Built from the number of distinct lines in all three texts and shared by both diffs.
  ClassCounts counts(classifier.class_count());

  const std::vector<Change> ours_changes =
      diff_lines(base.classes, ours.classes, options.diff_algorithm, counts);
  const std::vector<Change> theirs_changes =
      diff_lines(base.classes, theirs.classes, options.diff_algorithm, counts);
  // With no line change on one side, the other side's text is the result, with no conflicts and
  // both clean counters at 0.
  if (ours_changes.empty()) {
    return {std::string(theirs_text), 0, {}};
  }
  if (theirs_changes.empty()) {
    return {std::string(ours_text), 0, {}};
  }

  MergeLevel level = options.level;
  // Other styles with a level above Eager were already refused by check_options, so after this
  // line the level is Minimal or Eager.
  if (options.style == ConflictStyle::Diff3 && level > MergeLevel::Eager) {
    level = MergeLevel::Eager;
  }
  std::vector<MergeRegion> regions = pair_changes(ours_changes, theirs_changes, ours, theirs,
                                                  static_cast<long>(base.lines.size()), level);

  MergeResult result;
  // Regions taken from ours alone or theirs alone are counted as clean; conflicts go on to the
  // favour check below.
  for (MergeRegion& region : regions) {
    if (region.taken == MergeRegion::Taken::Ours) {
      result.clean_from_ours++;
    } else if (region.taken == MergeRegion::Taken::Theirs) {
      result.clean_from_theirs++;
    }
    if (region.taken != MergeRegion::Taken::Conflict) {
      continue;
    }
    if (options.favour) {
      // This cast relies on Favour sharing Taken's numbers: Ours 1, Theirs 2, and Union 3 as Both.
      // A favoured conflict counts neither as a conflict nor as clean.
      region.taken = static_cast<MergeRegion::Taken>(*options.favour);
    } else {
      result.conflicts++;
      result.blocks.push_back(conflict_block(region));
    }
  }
  // A marker size of 0 becomes 7, and every style but Merge writes the base section. The labels
  // point into `options`, which outlives write_merged.
  const BlockFormat format{
      options.marker_size == 0 ? k_default_marker_size
                               : static_cast<std::size_t>(options.marker_size),
      options.style != ConflictStyle::Merge,
      options.ours_label ? &*options.ours_label : nullptr,
      options.base_label ? &*options.base_label : nullptr,
      options.theirs_label ? &*options.theirs_label : nullptr,
  };
  // write_merged adds one layout per conflict region left, in text order, so `layouts` runs
  // parallel to `blocks`.
  result.text = write_merged(base, ours, theirs, regions, format, result.layouts);
  return result;
}

}  // namespace

MergeError MergeError::internal(const std::string& text) {
  return MergeError(Kind::Internal, "Internal merge error: " + text);
}

MergeError MergeError::invalid_input(const std::string& text) {
  return MergeError(Kind::InvalidInput, "Invalid input: " + text);
}

MergeError MergeError::out_of_memory() {
  return MergeError(Kind::OutOfMemory, "Memory allocation failed");
}

Result<MergeResult, MergeError> merge_strings(std::string_view base, std::string_view ours,
                                              std::string_view theirs,
                                              const MergeOptions& options) {
  // Options are checked first, but the equality shortcuts below return before any size check.
  if (auto error = check_options(options)) {
    return *error;
  }
  // When both sides are equal, that text is the result even if base differs.
  if (ours == theirs) {
    return MergeResult{std::string(ours), 0, {}};
  }
  if (base == ours) {
    return MergeResult{std::string(theirs), 0, {}};
  }
  if (base == theirs) {
    return MergeResult{std::string(ours), 0, {}};
  }
  // Sizes are checked in the order base, ours, theirs, and the first that is too large is
  // reported.
  for (const auto& [text, side] :
       {std::pair{base, "base"}, std::pair{ours, "ours"}, std::pair{theirs, "theirs"}}) {
    if (auto error = check_size(text, side)) {
      return *error;
    }
  }
  // Only bad_alloc is caught here.
  try {
    return merge_lines(base, ours, theirs, options);
  } catch (const std::bad_alloc&) {
    // Inputs near the size limit can exhaust memory; that is a failure to report, not a crash.
    return MergeError::out_of_memory();
  }
}

Result<std::vector<LineChange>, MergeError> diff_texts(std::string_view old_text, std::string_view new_text,
                                                       DiffAlgorithm algorithm) {
  if (algorithm == DiffAlgorithm::Patience) {
    return patience_unsupported();
  }
  for (const auto& [text, side] : {std::pair{old_text, "old"}, std::pair{new_text, "new"}}) {
    if (auto error = check_size(text, side)) {
      return *error;
    }
  }
  try {
    const std::vector<std::string_view> old_lines = split_lines(old_text);
    // One classifier for both texts, so equal lines in old and new get equal classes.
    LineClassifier classifier(old_lines.size() + old_lines.size() / 4);
    const std::vector<std::uint32_t> old_classes = classifier.classify(old_lines);
    const std::vector<std::uint32_t> new_classes = classifier.classify(split_lines(new_text));
    ClassCounts counts(classifier.class_count());
    std::vector<LineChange> out;
    for (const Change& change : diff_lines(old_classes, new_classes, algorithm, counts)) {
      // Each change becomes a range in the old text and a range in the new text.
      out.push_back({line_range(change.a_start, change.a_count), line_range(change.b_start, change.b_count)});
    }
    return out;
  } catch (const std::bad_alloc&) {
    return MergeError::out_of_memory();
  }
}

}  // namespace lirn_gui_lib::threeway_merge
