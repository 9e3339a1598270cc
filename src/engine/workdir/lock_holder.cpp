#include "engine/workdir/lock_holder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include "engine/fd.hpp"
#include "engine/text.hpp"

namespace lirn_gui_lib::engine::lock {

namespace {

// Small files of /proc, whose size stat does not tell: read until the end.
std::optional<std::string> read_proc_file(const char* path) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  std::string out;
  if (!fd.valid() || !read_to_end(fd.get(), out, 512)) {
    return std::nullopt;
  }
  return out;
}

// A recorded fact stands on one line of the lock, so a line end inside it would shift the rest.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return out;
}

struct ProcessStat {
  char state = '?';
  std::string start;
};

// /proc/PID/stat: the command name sits in parentheses and may itself hold spaces and parentheses,
// so the fields are counted from the last closing one.
std::optional<ProcessStat> read_stat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const auto text = read_proc_file(path.c_str());
  if (!text) {
    return std::nullopt;
  }
  const auto close = text->rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  while (!rest.empty()) {
    const auto from = rest.find_first_not_of(' ');
    if (from == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(from);
    const auto to = rest.find(' ');
    fields.push_back(text::trim(rest.substr(0, to)));
    rest.remove_prefix(to == std::string_view::npos ? rest.size() : to);
  }
  // fields[0] is the state (the third field); the start time is the twenty-second field.
  constexpr std::size_t k_start = 22 - 3;
  if (fields.size() <= k_start || fields[0].empty()) {
    return std::nullopt;
  }
  return ProcessStat{fields[0][0], std::string(fields[k_start])};
}

// The machine's boot time in seconds since the epoch.
std::optional<long long> boot_time() {
  const auto text = read_proc_file("/proc/stat");
  if (!text) {
    return std::nullopt;
  }
  const auto at = text->find("\nbtime ");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  long long value = 0;
  const char* from = text->data() + at + 7;
  const auto [end, ec] = std::from_chars(from, text->data() + text->size(), value);
  if (ec != std::errc{} || end == from) {
    return std::nullopt;
  }
  return value;
}

HolderFacts read_machine_facts() {
  HolderFacts facts;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) {
    facts.host = one_line(host);
  }
  if (auto id = read_proc_file("/proc/sys/kernel/random/boot_id")) {
    facts.boot_id = one_line(text::trim(*id));
  }
  return facts;
}

bool parse_number(std::string_view text, long long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

HolderFacts this_process_facts() {
  static const HolderFacts machine = read_machine_facts();
  HolderFacts facts = machine;
  // Read each time rather than kept: a forked child is another process with its own start.
  if (auto stat = read_stat(::getpid())) {
    facts.start = stat->start;
  }
  return facts;
}

std::optional<RecordedHolder> parse_holder(std::string_view content) {
  std::vector<std::string_view> lines;
  while (lines.size() < 6) {
    const auto lf = content.find('\n');
    lines.push_back(content.substr(0, lf));
    if (lf == std::string_view::npos) {
      break;
    }
    content.remove_prefix(lf + 1);
  }
  if (lines.size() != 5) {
    return std::nullopt;  // a lock of an older program, or not a lock's text at all
  }
  RecordedHolder holder;
  long long pid = 0;
  if (!parse_number(lines[0], pid) || pid <= 0 || pid != static_cast<pid_t>(pid) ||
      !parse_number(lines[1], holder.written_ms)) {
    return std::nullopt;
  }
  holder.pid = static_cast<pid_t>(pid);
  holder.facts = {std::string(lines[2]), std::string(lines[3]), std::string(lines[4])};
  if (holder.facts.host.empty() || holder.facts.boot_id.empty() || holder.facts.start.empty()) {
    return std::nullopt;
  }
  return holder;
}

HolderState judge_holder(std::string_view content) {
  const auto holder = parse_holder(content);
  const HolderFacts here = this_process_facts();
  if (!holder || here.host.empty() || here.boot_id.empty() || holder->facts.host != here.host) {
    return HolderState::Unknown;
  }
  if (holder->facts.boot_id != here.boot_id) {
    // Another machine of the same name could share the folder: only a lock written before this
    // machine came up is surely from an earlier boot of it.
    const auto booted = boot_time();
    return booted && holder->written_ms < *booted * 1000 ? HolderState::Gone : HolderState::Unknown;
  }
  if (::kill(holder->pid, 0) != 0 && errno == ESRCH) {
    return HolderState::Gone;
  }
  const auto stat = read_stat(holder->pid);
  if (!stat) {
    return HolderState::Unknown;
  }
  if (stat->state == 'Z' || stat->state == 'X') {
    return HolderState::Gone;  // dead, waiting only for its parent to collect it
  }
  // Process ids are reused: a process started at another time is somebody else.
  return stat->start == holder->facts.start ? HolderState::Running : HolderState::Gone;
}

namespace test_hooks {

std::optional<std::string> process_start(pid_t pid) {
  auto stat = read_stat(pid);
  if (!stat) {
    return std::nullopt;
  }
  return stat->start;
}

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::lock
