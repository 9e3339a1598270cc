// Who wrote a lock, as far as this machine can tell: the facts a holder records beside its
// process id, and the look at a recorded holder that decides whether it can still hold the lock.
// The only place the lock reads /proc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace lirn_gui_lib::engine::lock {

// This machine and this process, as a holder records them after "{pid}\n{ms}".
struct HolderFacts {
  std::string host;     // the host name; a lock on a shared folder may come from another machine
  std::string boot_id;  // changes at every boot of this machine
  std::string start;    // this process's start time in clock ticks since boot, as the kernel keeps it
};

// A fact that cannot be read stays empty.
HolderFacts this_process_facts();

// What a lock's text says of its holder, when it says enough to judge it.
struct RecordedHolder {
  pid_t pid = 0;
  long long written_ms = 0;
  HolderFacts facts;
};
std::optional<RecordedHolder> parse_holder(std::string_view content);

enum class HolderState {
  Running,  // the holder may still be at work: the lock stands until it ages
  Gone,     // this machine's holder died, or the lock predates this machine's last boot
  Unknown,  // another machine's lock, or one that cannot be judged: it ages like any other
};

HolderState judge_holder(std::string_view content);

namespace test_hooks {
// For tests only: the start time the kernel reports for a process, or nothing when it has none.
std::optional<std::string> process_start(pid_t pid);
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::lock
