// Deflating one long input on all cores with bounded memory: the input is cut into pieces of a
// fixed size, each deflated on its own with the 32 KiB before it as its dictionary and ended on a
// byte boundary (a sync flush), so the pieces joined in order are one raw deflate stream that any
// inflater reads, as good as one made in a single pass. Only a window of pieces is in memory at
// once, whatever the input's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // Reads from read (on the thread that calls next()) and deflates at level 6 on up to
  // parallel_width() threads. The output depends only on the input and piece_size (at least 1),
  // never on timing. read must outlive the deflater.
  PieceDeflater(const PieceReader& read, std::size_t piece_size);
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;
  ~PieceDeflater();

  // The next stretch of the deflate stream, valid until the next call; empty once the stream is
  // complete (its last block is final). A failure of read is returned as it is.
  Result<std::string_view> next();
  // What has been read so far: after the end, the whole input's size and CRC-32.
  std::uint64_t size() const { return m_size; }
  std::uint32_t crc() const { return m_crc; }

 private:
  struct Piece;
  struct Compressor;

  Status read_piece();
  void work();
  void compress(Piece& piece, Compressor& compressor);

  const PieceReader& m_read;
  const std::size_t m_piece_size;
  std::vector<std::unique_ptr<Piece>> m_ring;  // piece k lives in m_ring[k % size]
  Bytes m_history;                             // the last 32 KiB read
  std::uint64_t m_size = 0;
  std::uint32_t m_crc = 0;
  bool m_input_ended = false;
  bool m_handed_last = false;
  std::unique_ptr<Compressor> m_own;  // this thread's, for pieces no worker took

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint64_t m_queued = 0;  // pieces read so far
  std::uint64_t m_taken = 0;   // pieces a thread has started on
  std::uint64_t m_handed = 0;  // pieces given out by next()
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace lirn_gui_lib::engine::zip
