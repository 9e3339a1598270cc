#include "engine/merge/three_way_file.hpp"

#include "engine/utf8.hpp"
#include "threeway_merge/merge.hpp"

namespace lirn_gui_lib::engine::merge {

FileMergeResult three_way_merge_file(std::string_view base, std::string_view ours, std::string_view theirs) {
  if (!is_valid_utf8(base) || !is_valid_utf8(ours) || !is_valid_utf8(theirs)) {
    return FileMergeResult{Bytes(ours), 1, {}};
  }
  return merge_utf8_texts(base, ours, theirs);
}

FileMergeResult merge_utf8_texts(std::string_view base, std::string_view ours, std::string_view theirs) {
  threeway_merge::MergeOptions options;
  options.marker_size = 7;
  options.style = threeway_merge::ConflictStyle::Diff3;
  options.diff_algorithm = threeway_merge::DiffAlgorithm::Histogram;
  options.level = threeway_merge::MergeLevel::ZealousAlnum;
  auto merged = threeway_merge::merge_strings(base, ours, theirs, options);
  if (!merged) {
    // The user sees the file as a conflict with our side; the library's text would mean nothing.
    // (Ours is copied only here: a copy made up front would double a large file's memory.)
    return FileMergeResult{Bytes(ours), 1, {}};
  }
  return FileMergeResult{std::move(merged->text), merged->conflicts, std::move(merged->blocks),
                         std::move(merged->layouts), merged->clean_from_ours, merged->clean_from_theirs};
}

}  // namespace lirn_gui_lib::engine::merge
