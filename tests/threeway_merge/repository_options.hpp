// The merge settings the repository's file merge uses, for the merge library's own tests.
#pragma once

#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::threeway_merge {

inline MergeOptions repository_options() {
  MergeOptions options;
  options.marker_size = 7;
  options.style = ConflictStyle::Diff3;
  options.diff_algorithm = DiffAlgorithm::Histogram;
  options.level = MergeLevel::ZealousAlnum;
  return options;
}

}  // namespace lirn_gui_lib::threeway_merge
