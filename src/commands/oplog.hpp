// The repository's operation log, .lirn/operations.log: one compact JSON object per line,
// appended by the commands that change the repository and read back newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

struct OperationLogEntry {
  std::int64_t timestamp = 0;  // seconds since the Unix epoch, UTC
  std::string action;
  std::string detail;
  bool ok = false;
  bool operator==(const OperationLogEntry&) const = default;
};

// The most entries read_operation_log returns.
inline constexpr std::size_t k_operation_log_limit = 50;

// Appends one entry stamped with the current time, as one write on a descriptor opened for
// appending, so entries from other threads or processes never interleave. Never creates .lirn
// (a folder without a repository gets nothing) and never fails: every failure is dropped, because
// the log must not change the outcome of the command that writes it. An empty root is a folder
// that does not exist.
void append_operation_log(const std::filesystem::path& root, std::string_view action,
                          std::string_view detail, bool ok);

// At most k_operation_log_limit entries, the last line of the file first. A missing, unreadable
// or non-UTF-8 file gives no entries; a line that does not read as an entry is skipped.
std::vector<OperationLogEntry> read_operation_log(const std::filesystem::path& root);

// Reads one line: an object with timestamp, action, detail and ok (each once, other keys
// ignored) or an array of exactly those four values in that order.
std::optional<OperationLogEntry> parse_operation_log_line(std::string_view line);

lib::Json operation_log_entry_to_json(const OperationLogEntry& entry);

}  // namespace lirn_gui_lib::commands
