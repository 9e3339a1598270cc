// The one entry through which the page reaches the native logic: a command name, its JSON
// arguments and a reply that is settled exactly once.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lirn_gui_lib::lib {

struct CommandEntry;

// The rejection text for a name that is not a command: "Command {name} not found".
std::string unknown_command_text(std::string_view name);

// The slot a call is answered through. Move-only; settled exactly once: a Reply destroyed
// unsettled rejects its call, so no call is ever left hanging.
class Reply {
 public:
  // ok = true: payload is the compact JSON result. ok = false: payload is the rejection text.
  // May be called on any thread; the host marshals it to its own. Must not throw.
  using Sink = std::function<void(bool ok, std::string payload)>;

  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // The first of resolve/reject settles the call; later calls are ignored.
  void resolve(std::string json);
  void reject(std::string text);
  // True once settled, and for a Reply that has been moved from.
  bool settled() const;

 private:
  Sink m_sink;
};

class Dispatcher {
 public:
  // workers: the most worker threads that may run asynchronous commands at once (started on
  // demand); 0 picks the default. Besides them, one serial thread runs the Runs::Serial commands.
  explicit Dispatcher(unsigned workers = 0);
  // The same over another table (tests use small tables of their own); the entries must outlive
  // the dispatcher.
  Dispatcher(std::span<const CommandEntry> table, unsigned workers);
  ~Dispatcher();  // runs every queued command to its end, then stops the threads
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Called on the event-loop thread. For a name of the command table, takes the call and settles
  // the reply (before returning for the settings commands, later from the serial thread or a
  // worker for the others, see Runs) and returns true. For any other name returns false and
  // leaves the reply untouched.
  bool handle(std::string_view name, std::string_view args_json, Reply& reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lirn_gui_lib::lib
