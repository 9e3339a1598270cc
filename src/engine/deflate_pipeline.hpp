// Deflating many entries on worker threads a bounded distance ahead of a writer that consumes
// them in order: the archive writer's half of parallel compression. Memory holds only the entries
// in flight (a few per core).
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

namespace lirn_gui_lib::engine::zip {

// Produces the bytes of entry i. Called from worker threads, each index once, in any order.
using ContentSource = std::function<Result<Bytes>(std::size_t index)>;

// Reads up to len bytes of an entry's content into out; 0 at its end.
using PieceReader = std::function<Result<std::size_t>(char* out, std::size_t len)>;
// An entry too large to deflate in memory: the archive deflates it in pieces as it reads it.
struct StreamedEntry {
  std::uint64_t size = 0;
  PieceReader read;
};
// For entry i: a reader when the entry is to be streamed, absent when content(i) gives its bytes.
using LargeEntrySource = std::function<Result<std::optional<StreamedEntry>>(std::size_t index)>;

// One entry's data as raw deflate (level 6), with what the archive records about it; or, for a
// streamed entry, only its reader.
struct Deflated {
  std::optional<StreamedEntry> streamed;
  Bytes data;
  std::uint64_t size = 0;  // uncompressed
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
};

Result<Deflated> deflate_entry(const Bytes& raw);

class DeflatePipeline {
 public:
  // Starts the workers (`workers` deflating threads in all, the writer's included; 0: one per
  // core); content (and large, when given) must outlive the pipeline.
  DeflatePipeline(std::size_t count, const ContentSource& content, const LargeEntrySource* large = nullptr,
                  unsigned workers = 0);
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
  };

  void work();
  void fill(std::size_t i);

  const ContentSource& m_content;
  const LargeEntrySource* m_large;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Slot> m_slots;
  std::size_t m_window;
  std::size_t m_next = 0;      // the next slot a worker looks at
  std::size_t m_released = 0;  // every slot below this has been written
  std::optional<LirnError> m_failure;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace lirn_gui_lib::engine::zip
