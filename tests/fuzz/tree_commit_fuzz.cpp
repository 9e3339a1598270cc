// Tree and commit texts as a damaged or crafted store may hold them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/store/object.hpp"
#include "fuzz/fuzz_support.hpp"

namespace object = lirn_gui_lib::engine::object;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = lirn_fuzz::as_view(data, size);
  auto entries = object::parse_tree(text);
  if (entries.ok()) {
    // A tree that parses is written back (sorted by name) and must read back the same, unless a
    // field holds a carriage return, which the line reading treats as part of a line end.
    bool plain = true;
    for (const auto& entry : *entries) {
      plain = plain && entry.kind.find('\r') == std::string::npos &&
              entry.hash.find('\r') == std::string::npos && entry.name.find('\r') == std::string::npos;
    }
    if (plain) {
      auto again = object::parse_tree(object::build_tree_content(*entries));
      std::vector<lirn_gui_lib::engine::TreeEntry> sorted = *entries;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& a, const auto& b) { return a.name < b.name; });
      if (!again.ok() || *again != sorted) {
        std::abort();
      }
    }
  }
  auto commit = object::parse_commit(text);
  if (commit.ok()) {
    (void)object::build_commit_content(*commit);
  }
  return 0;
}
