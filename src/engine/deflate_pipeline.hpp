// Deflating many entries on worker threads a bounded distance ahead of a writer that consumes
// them in order: the archive writer's half of parallel compression. What is in flight is bounded
// in bytes, not in entries, so memory stays the same whatever the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/page_buffer.hpp"

namespace lirn_gui_lib::engine::zip {

// Produces the bytes of entry i. Called from worker threads, each index once, in any order.
using ContentSource = std::function<Result<PageBuffer>(std::size_t index)>;

// Reads up to len bytes of an entry's content into out; 0 at its end.
using PieceReader = std::function<Result<std::size_t>(char* out, std::size_t len)>;
// An entry too large to deflate in memory: the archive deflates it in pieces as it reads it.
struct StreamedEntry {
  std::uint64_t size = 0;
  PieceReader read;
};
// How entry i is to be written: streamed by its reader, or else deflated whole from what
// content(i) gives, which is about `size` bytes and deflates to about `deflated` bytes (0 when
// not known); its memory is reserved before it is read.
struct EntryPlan {
  std::optional<StreamedEntry> streamed;
  std::uint64_t size = 0;
  std::uint64_t deflated = 0;
};
// Called for each entry before its content, from worker threads, each index once.
using EntryPlanner = std::function<Result<EntryPlan>(std::size_t index)>;

// One entry's data as raw deflate (level 6), with what the archive records about it; or, for a
// streamed entry, only its reader.
struct Deflated {
  std::optional<StreamedEntry> streamed;
  PageBuffer data;
  std::uint64_t size = 0;  // uncompressed
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
};

// How many bytes of entries deflated whole may be in memory at once: the content being read and
// deflated plus what it deflates to, until the writer has written it. One entry larger than this
// still goes through, with nothing else in flight. Room for eight entries of 16 MiB of text at
// once, one per core of a common machine: what the process holds then stays near 230 MB however
// many threads there are.
inline constexpr std::uint64_t k_default_bytes_in_flight = std::uint64_t{192} << 20;

struct PipelineLimits {
  unsigned workers = 0;  // threads deflating at once, the writer's included; 0: one per core
  std::uint64_t bytes_in_flight = k_default_bytes_in_flight;
};

class DeflatePipeline {
 public:
  // Starts the workers; content (and plan, when given) must outlive the pipeline. Without a plan
  // every entry is deflated whole and its size is known only once it is read.
  DeflatePipeline(std::size_t count, const ContentSource& content, const EntryPlanner* plan = nullptr,
                  const PipelineLimits& limits = {});
  DeflatePipeline(const DeflatePipeline&) = delete;
  DeflatePipeline& operator=(const DeflatePipeline&) = delete;
  ~DeflatePipeline();

  // The deflated entry i, made on this thread if no worker has started it; null after a
  // failure of this or any other entry, which failure() then holds. Valid until release(i).
  const Deflated* wait(std::size_t i);
  // The writer is done with entry i: its memory goes and the window moves on.
  void release(std::size_t i);
  // The first failure of content() or of deflating, if any.
  std::optional<LirnError> failure();

 private:
  enum class State : std::uint8_t { Pending, Running, Done };
  struct Slot {
    State state = State::Pending;
    std::optional<Deflated> result;
    std::uint64_t held = 0;  // bytes of the budget it holds
  };

  void work();
  void fill(std::size_t i);
  Result<std::optional<Deflated>> deflate_whole(std::size_t i, const EntryPlan& plan);
  bool reserve(std::size_t i, std::uint64_t bytes, bool first);
  void give_back(std::size_t i, std::uint64_t bytes);
  void fail(LirnError error);

  const ContentSource& m_content;
  const EntryPlanner* m_plan;
  const std::uint64_t m_budget;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Slot> m_slots;
  std::size_t m_window = 0;
  std::size_t m_next = 0;      // the next slot a worker looks at
  std::size_t m_released = 0;  // every slot below this has been written
  std::size_t m_turn = 0;      // entries take their first reservation in order: this one's next
  std::size_t m_wanted = 0;    // the entry the writer waits for
  std::uint64_t m_in_flight = 0;  // bytes reserved by all slots
  std::optional<LirnError> m_failure;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace lirn_gui_lib::engine::zip
