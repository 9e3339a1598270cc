/*
 * Appends entries to the repository's operation log, .lirn/operations.log, and reads them back,
 * with one compact JSON record per line. append_operation_log writes each entry as an object. The
 * reader also accepts a four-element array in the order timestamp, action, detail, ok, and it
 * silently drops any line that does not parse. read_operation_log returns the entries newest
 * first, capped at k_operation_log_limit, and handle_lirn_operation_log turns them into the
 * command's JSON list. An empty root means there is no log: nothing is written and the list is
 * empty.
 */
#include "commands/oplog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <limits>

#include "commands/handlers.hpp"
#include "engine/fd.hpp"
#include "engine/repo/record_writer.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
using lib::Json;

namespace {

fs::path log_path(const fs::path& root) { return root / ".lirn" / "operations.log"; }

// Signed and unsigned JSON integers are accepted while they fit in int64. An unsigned value such
// as 2^63 is refused, and so is any floating-point number.
std::optional<std::int64_t> read_timestamp(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<OperationLogEntry> entry_from(const Json& timestamp, const Json& action,
                                            const Json& detail, const Json& ok) {
  auto stamp = read_timestamp(timestamp);
  // A single field of the wrong type drops the whole entry instead of defaulting it.
  if (!stamp || !action.is_string() || !detail.is_string() || !ok.is_boolean()) {
    return std::nullopt;
  }
  return OperationLogEntry{*stamp, action.get<std::string>(), detail.get<std::string>(),
                           ok.get<bool>()};
}

}  // namespace

Json operation_log_entry_to_json(const OperationLogEntry& entry) {
  return engine::repo::RecordWriter()
      .add("timestamp", entry.timestamp)
      .add("action", entry.action)
      .add("detail", entry.detail)
      .add("ok", entry.ok)
      .done();
}

void append_operation_log(const fs::path& root, std::string_view action, std::string_view detail,
                          bool ok) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // An empty root is checked before any file is touched, so the log is never opened relative to
  // the current folder.
  if (root.empty()) {
    return;
  }
  const OperationLogEntry entry{static_cast<std::int64_t>(now), std::string(action),
                                std::string(detail), ok};
  std::string line = lib::to_compact(operation_log_entry_to_json(entry));
  line += '\n';
  // O_APPEND makes each write land whole at the end; without O_CREAT on the folder, a missing
  // .lirn fails the open, so the log never creates a repository. O_NOFOLLOW keeps a planted link
  // from redirecting the append to another file; O_NONBLOCK keeps a FIFO from holding the
  // command (whose work is done) forever, and anything but a regular file is left alone.
  const engine::Fd fd(::open(log_path(root).c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  struct stat st {};
  // A failed open, a failed fstat or a target that is not a regular file all end the append
  // silently.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return;
  }
  ssize_t written = -1;
  // The write is retried only when a signal interrupts it; any other failure ends the loop.
  do {
    written = ::write(fd.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  // A short or failed write is dropped on purpose: the entry is lost, the command is not.
}

std::optional<OperationLogEntry> parse_operation_log_line(std::string_view line) {
  auto parsed = lib::parse_checked(line);
  if (!parsed) {
    return std::nullopt;
  }
  const Json& value = parsed->value;
  if (value.is_array()) {
    // The array form must have exactly four elements, in the order timestamp, action, detail, ok.
    if (value.size() != 4) {
      return std::nullopt;
    }
    return entry_from(value[0], value[1], value[2], value[3]);
  }
  if (!value.is_object()) {
    return std::nullopt;
  }
  static constexpr const char* k_keys[] = {"timestamp", "action", "detail", "ok"};
  // A repeated key among the four refuses the line; other keys may repeat and are otherwise
  // ignored.
  for (const std::string& repeated : parsed->repeated_keys_in("")) {
    if (std::find(std::begin(k_keys), std::end(k_keys), repeated) != std::end(k_keys)) {
      return std::nullopt;
    }
  }
  const Json* fields[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    auto it = value.find(k_keys[i]);
    if (it == value.end()) {
      return std::nullopt;
    }
    fields[i] = &*it;
  }
  return entry_from(*fields[0], *fields[1], *fields[2], *fields[3]);
}

std::vector<OperationLogEntry> read_operation_log(const fs::path& root) {
  if (root.empty()) {
    return {};
  }
  const auto read = engine::read_regular_file(log_path(root), engine::Links::Refuse);
  // A symbolic link, an unreadable file or any invalid UTF-8 anywhere in the file discards the
  // whole log, not just the bad line.
  if (!read || !engine::is_valid_utf8(*read)) {
    return {};
  }
  const std::string& text = *read;
  std::vector<OperationLogEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_lf = end != std::string::npos;
    // A last line that has no newline is still parsed.
    if (!has_lf) {
      end = text.size();
    }
    std::string_view line(text.data() + start, end - start);
    // A carriage return is removed only before a newline, so "a\r\n" gives the line "a".
    if (has_lf && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (auto entry = parse_operation_log_line(line)) {
      entries.push_back(std::move(*entry));
    }
    // For the last line end equals the text's size, so start moves past it and the loop ends.
    start = end + 1;
  }
  // The file is in append order, so reversing it puts the newest entry first. Truncating
  // afterwards therefore keeps the most recent entries.
  std::reverse(entries.begin(), entries.end());
  if (entries.size() > k_operation_log_limit) {
    entries.resize(k_operation_log_limit);
  }
  return entries;
}

CommandResult handle_lirn_operation_log(ArgReader& args) {
  const fs::path root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  Json list = Json::array();
  for (const OperationLogEntry& entry : read_operation_log(root)) {
    list.push_back(operation_log_entry_to_json(entry));
  }
  return list;
}

}  // namespace lirn_gui_lib::commands
