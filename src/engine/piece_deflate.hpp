// Deflating one long input on all cores with bounded memory: the input is cut into pieces of a
// fixed size, each deflated on its own; every piece but the last has its final block made an
// ordinary one and ends on a byte boundary with an empty stored block (as a sync flush ends it),
// so the pieces joined in order are one raw deflate stream that any inflater reads. Only a
// window of pieces is in memory at once, whatever the input's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/deflate_pipeline.hpp"
#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::zip {

// The size of the pieces an archive cuts a streamed entry into.
inline constexpr std::size_t k_default_piece_size = std::size_t{1} << 20;

class PieceDeflater {
 public:
  // Deflates at level 6 on `threads` threads of its own (0: one per core), one input after
  // another, keeping its threads and buffers from one to the next. The output depends only on the
  // input and piece_size (at least 1), never on timing or the thread count.
  explicit PieceDeflater(std::size_t piece_size, unsigned threads = 0);
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;
  ~PieceDeflater();

  // Begins the next input (after stopping the one before, if any). read is called on the
  // deflater's threads, one call at a time, piece after piece, until it returns 0; it must stay
  // valid until stop(), the next start() or the destructor.
  void start(const PieceReader& read);
  // Reads no more of the current input; returns once no thread is reading or deflating it.
  void stop();

  // The next stretch of the current input's deflate stream, valid until the next call; empty
  // once the stream is complete (its last block is final), or when no input is started. A
  // failure of read is returned as it is.
  Result<std::string_view> next();
  // What was read: once next() has come to the end, the whole input's size and CRC-32.
  std::uint64_t size() const { return m_size; }
  std::uint32_t crc() const { return m_crc; }

 private:
  struct Piece;
  struct Worker;

  Piece& slot(std::uint64_t k) { return *m_ring[k % m_ring.size()]; }
  bool can_read() const;
  bool step(std::unique_lock<std::mutex>& lk, Worker& worker);
  void work();
  Status read_piece(const PieceReader& read, Piece& piece);
  static void compress(Piece& piece, Worker& worker);

  const std::size_t m_piece_size;
  std::vector<std::unique_ptr<Piece>> m_ring;  // piece k lives in slot k % size
  // Written only by the thread that holds the reading turn.
  std::uint64_t m_size = 0;
  std::uint32_t m_crc = 0;
  std::unique_ptr<Worker> m_own;  // the caller's, when no worker thread could be started

  std::mutex m_mutex;
  std::condition_variable m_changed;
  const PieceReader* m_read = nullptr;  // the current input's, until it is stopped
  unsigned m_deflating = 0;             // threads deflating a piece of it
  std::uint64_t m_queued = 0;           // pieces read
  std::uint64_t m_taken = 0;            // pieces a thread has started to deflate
  std::uint64_t m_handed = 0;           // pieces next() has given out
  std::uint64_t m_released = 0;         // pieces whose slots are free again
  bool m_reading = false;               // a thread has the reading turn
  bool m_input_ended = false;           // the last piece has been read
  bool m_handed_last = false;
  bool m_stopping = false;
  std::optional<LirnError> m_read_failure;
  std::vector<std::thread> m_workers;
};

}  // namespace lirn_gui_lib::engine::zip
