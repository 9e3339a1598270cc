#include "lib/dispatcher.hpp"

#include <new>
#include <utility>

#include "lib/command_table.hpp"
#include "lib/worker_pool.hpp"

namespace lirn_gui_lib::lib {

namespace {

// Blocking commands spend their time waiting on the disk, so the pool may grow well past the
// number of cores before a poll has to wait behind a long backtrack or listing.
constexpr unsigned k_default_workers = 64;

std::string abnormal_end_text(std::string_view command, const std::string& what) {
  return "command " + std::string(command) + " ended abnormally: " + what;
}

void settle(Reply& reply, CommandResult result) {
  if (result) {
    reply.resolve(to_compact(result.value()));
  } else {
    reply.reject(std::move(result).error().text);
  }
}

// Reads the arguments, runs the command and settles the reply. Memory that runs out on the way
// (a reply too large to build, say) is answered with a plain text rather than the allocator's;
// anything else thrown is left to the guard around it.
void run_command(const CommandEntry& entry, std::string_view args_json, Reply& reply) {
  try {
    ArgReader args(entry.name, args_json);
    settle(reply, entry.handler(args));
  } catch (const std::bad_alloc&) {
    reply.reject(LirnError::out_of_memory_in(entry.name).message());
  }
}

}  // namespace

std::string unknown_command_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Reply::Reply(Sink sink) : m_sink(std::move(sink)) {}

Reply::Reply(Reply&& other) noexcept : m_sink(std::exchange(other.m_sink, nullptr)) {}

namespace {

// Settling where nothing may be thrown: when even the text cannot be made for lack of memory, the
// call is dropped unanswered rather than the program ended.
void reject_quietly(Reply& reply, const char* text) noexcept {
  try {
    reply.reject(text);
  } catch (...) {
  }
}

}  // namespace

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (m_sink) {
      reject_quietly(*this, "the call was replaced before it was answered");
    }
    m_sink = std::exchange(other.m_sink, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (m_sink) {
    reject_quietly(*this, "the command ended without an answer");
  }
}

void Reply::resolve(std::string json) {
  if (!m_sink) {
    return;
  }
  Sink sink = std::exchange(m_sink, nullptr);
  sink(true, std::move(json));
}

void Reply::reject(std::string text) {
  if (!m_sink) {
    return;
  }
  Sink sink = std::exchange(m_sink, nullptr);
  sink(false, std::move(text));
}

bool Reply::settled() const { return !m_sink; }

struct Dispatcher::Impl {
  Impl(std::span<const CommandEntry> commands, unsigned workers)
      : table(commands), pool(workers == 0 ? k_default_workers : workers), serial(1) {}

  std::span<const CommandEntry> table;
  WorkerPool pool;
  // One thread and a first-in, first-out queue: commands of the synchronous class never overlap
  // and run in the order they arrived, yet off the caller's (the window's) thread.
  WorkerPool serial;
};

Dispatcher::Dispatcher(unsigned workers) : Dispatcher(command_table(), workers) {}

Dispatcher::Dispatcher(std::span<const CommandEntry> table, unsigned workers)
    : m_impl(std::make_unique<Impl>(table, workers)) {}

Dispatcher::~Dispatcher() {
  m_impl->serial.shut_down();
  m_impl->pool.shut_down();
}

bool Dispatcher::handle(std::string_view name, std::string_view args_json, Reply& reply) {
  const CommandEntry* entry = find_command(m_impl->table, name);
  if (entry == nullptr) {
    return false;
  }
  if (entry->runs == Runs::Caller) {
    run_guarded([&] { run_command(*entry, args_json, reply); },
        [&](const std::string& what) { reply.reject(abnormal_end_text(entry->name, what)); });
    return true;
  }
  // The call now belongs to the worker; the job and its abort path share it, and whichever
  // settles first wins.
  auto owned = std::make_shared<Reply>(std::move(reply));
  WorkerPool& runner = entry->runs == Runs::Serial ? m_impl->serial : m_impl->pool;
  try {
    runner.post([entry, owned, body = std::string(args_json)] { run_command(*entry, body, *owned); },
                [entry, owned](const std::string& what) { owned->reject(abnormal_end_text(entry->name, what)); });
  } catch (const std::bad_alloc&) {
    owned->reject(LirnError::out_of_memory_in(entry->name).message());
  }
  return true;
}

}  // namespace lirn_gui_lib::lib
