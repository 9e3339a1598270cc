#include "engine/merge/three_way_file.hpp"

#include "engine/utf8.hpp"
#include "threeway_merge/merge.hpp"

namespace lirn_gui_lib::engine::merge {

FileMergeResult three_way_merge_file(std::string_view base, std::string_view ours, std::string_view theirs) {
  const FileMergeResult keep_ours{Bytes(ours), 1};
  if (!is_valid_utf8(base) || !is_valid_utf8(ours) || !is_valid_utf8(theirs)) {
    return keep_ours;
  }
  threeway_merge::MergeOptions options;
  options.marker_size = 7;
  options.style = threeway_merge::ConflictStyle::Diff3;
  options.diff_algorithm = threeway_merge::DiffAlgorithm::Histogram;
  options.level = threeway_merge::MergeLevel::ZealousAlnum;
  auto merged = threeway_merge::merge_strings(base, ours, theirs, options);
  if (!merged) {
    // The user sees the file as a conflict with our side; the library's text would mean nothing.
    return keep_ours;
  }
  return FileMergeResult{std::move(merged->text), merged->conflicts};
}

}  // namespace lirn_gui_lib::engine::merge
