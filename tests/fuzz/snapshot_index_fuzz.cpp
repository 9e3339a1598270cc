// `.lirn/index.json` as a damaged or crafted file may hold it.
#include <cstdint>
#include <cstdlib>

#include "engine/snapshot/snapshot_index.hpp"
#include "fuzz/fuzz_support.hpp"

namespace snapshot = lirn_gui_lib::engine::snapshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = snapshot::parse_snapshot_index(lirn_fuzz::as_view(data, size));
  // The compact form has a reader of its own, which must agree with the general one.
  auto general = snapshot::parse_snapshot_index_generic(lirn_fuzz::as_view(data, size));
  if (index.has_value() != general.has_value() || (index && index->files != general->files)) {
    std::abort();
  }
  if (index) {
    // What reads as an index is written back as one that reads the same.
    std::vector<std::pair<std::string, snapshot::SnapshotIndexEntry>> entries(index->files.begin(),
                                                                              index->files.end());
    auto text = snapshot::serialize_snapshot_index(entries);
    if (!text.ok()) {
      return 0;  // a path that is not UTF-8 cannot be written as JSON text
    }
    auto again = snapshot::parse_snapshot_index(*text);
    if (!again || again->files != index->files) {
      std::abort();
    }
  }
  return 0;
}
