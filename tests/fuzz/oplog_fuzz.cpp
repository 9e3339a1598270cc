// `.lirn/operations.log` as a damaged or crafted file may hold it: single lines, and the whole
// file read newest first.
#include <cstdint>
#include <cstdlib>

#include "commands/oplog.hpp"
#include "fuzz/fuzz_support.hpp"
#include "lib/json_text.hpp"

namespace commands = lirn_gui_lib::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = lirn_fuzz::as_view(data, size);
  auto entry = commands::parse_operation_log_line(bytes);
  if (entry) {
    // An entry that reads is sent to the page; its JSON must read back as the same entry.
    const std::string line = lirn_gui_lib::lib::to_compact(commands::operation_log_entry_to_json(*entry));
    auto again = commands::parse_operation_log_line(line);
    if (!again || *again != *entry) {
      std::abort();
    }
  }
  const auto& root = lirn_fuzz::scratch_repo();
  lirn_fuzz::put_file(root / ".lirn" / "operations.log", bytes);
  if (commands::read_operation_log(root).size() > commands::k_operation_log_limit) {
    std::abort();
  }
  return 0;
}
