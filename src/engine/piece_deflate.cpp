#include "engine/piece_deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/parallel.hpp"

namespace lirn_gui_lib::engine::zip {

namespace {

constexpr int k_deflate_level = 6;
// The farthest back a deflate match reaches: what a piece needs of the input before it.
constexpr std::size_t k_history = 32 * 1024;
// Pieces in memory at once are bounded by count and by bytes (input and output each).
constexpr std::size_t k_window_bytes = 64 * 1024 * 1024;

LirnError out_of_memory() { return LirnError::other("zip write file: out of memory"); }

}  // namespace

struct PieceDeflater::Piece {
  std::unique_ptr<char[]> raw;  // the input before the piece (its dictionary), then the piece
  std::size_t dictionary = 0;
  std::size_t length = 0;
  bool last = false;
  std::unique_ptr<char[]> out;  // not zero-filled: the deflater writes what it keeps
  std::size_t out_capacity = 0;
  std::size_t out_length = 0;
  bool done = false;  // guarded by the mutex
  bool failed = false;
};

// One raw-deflate stream state, reset for every piece it compresses.
struct PieceDeflater::Compressor {
  z_stream z{};
  bool ready = false;
  Compressor() {
    ready = deflateInit2(&z, k_deflate_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Compressor() {
    if (ready) {
      deflateEnd(&z);
    }
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

PieceDeflater::PieceDeflater(const PieceReader& read, std::size_t piece_size)
    : m_read(read), m_piece_size(std::clamp<std::size_t>(piece_size, 1, std::size_t{1} << 30)) {
  const unsigned threads = parallel_width();
  const std::size_t by_bytes = std::max<std::size_t>(2, k_window_bytes / m_piece_size);
  const std::size_t window = std::clamp<std::size_t>(std::size_t{2} * threads, 2, by_bytes);
  for (std::size_t i = 0; i < window; ++i) {
    m_ring.push_back(std::make_unique<Piece>());
  }
  m_history.reserve(k_history);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // next() compresses what no worker takes
    }
  }
}

PieceDeflater::~PieceDeflater() {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (std::thread& worker : m_workers) {
    worker.join();
  }
}

Result<std::string_view> PieceDeflater::next() {
  if (m_handed_last) {
    return std::string_view();
  }
  // The piece handed out by the previous call is free again, so the window reaches one further.
  while (!m_input_ended && m_queued < m_handed + m_ring.size()) {
    LIRN_TRY(read_piece());
  }
  Piece& piece = *m_ring[m_handed % m_ring.size()];
  std::unique_lock<std::mutex> lk(m_mutex);
  if (m_taken == m_handed) {
    ++m_taken;
    lk.unlock();
    if (!m_own) {
      m_own.reset(new (std::nothrow) Compressor());
    }
    if (m_own) {
      compress(piece, *m_own);
    } else {
      piece.failed = true;
    }
    lk.lock();
    piece.done = true;
  }
  m_changed.wait(lk, [&] { return piece.done; });
  if (piece.failed) {
    return out_of_memory();
  }
  ++m_handed;
  m_handed_last = piece.last;
  return std::string_view(piece.out.get(), piece.out_length);
}

// Reads the next piece into its free slot, behind the history it is to be primed with. A full
// piece is not known to be the last; when the input turns out to end right after it, the next
// piece is empty and carries the final block.
Status PieceDeflater::read_piece() {
  Piece& piece = *m_ring[m_queued % m_ring.size()];
  if (!piece.raw) {
    piece.raw.reset(new (std::nothrow) char[k_history + m_piece_size]);
    if (!piece.raw) {
      return out_of_memory();
    }
  }
  char* const raw = piece.raw.get();
  piece.dictionary = m_history.size();
  std::memcpy(raw, m_history.data(), m_history.size());
  char* const data = raw + piece.dictionary;
  std::size_t got = 0;
  while (got < m_piece_size) {
    LIRN_ASSIGN_OR_RETURN(const std::size_t n, m_read(data + got, m_piece_size - got));
    if (n == 0) {
      m_input_ended = true;
      break;
    }
    got += n;
  }
  piece.length = got;
  piece.last = m_input_ended;
  piece.failed = false;
  piece.out_length = 0;
  m_size += got;
  m_crc = static_cast<std::uint32_t>(libdeflate_crc32(m_crc, data, got));
  const std::size_t keep = std::min(k_history, piece.dictionary + got);
  m_history.assign(data + got - keep, keep);  // within the reserved capacity
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    piece.done = false;
    ++m_queued;
  }
  m_changed.notify_all();
  return {};
}

void PieceDeflater::work() {
  Compressor compressor;
  std::unique_lock<std::mutex> lk(m_mutex);
  for (;;) {
    m_changed.wait(lk, [this] { return m_stopping || m_taken < m_queued; });
    if (m_stopping) {
      return;
    }
    Piece& piece = *m_ring[m_taken++ % m_ring.size()];
    lk.unlock();
    compress(piece, compressor);
    lk.lock();
    piece.done = true;
    m_changed.notify_all();
  }
}

// Runs without the mutex: the slot is this thread's until it is marked done.
void PieceDeflater::compress(Piece& piece, Compressor& compressor) {
  z_stream& z = compressor.z;
  if (!compressor.ready || deflateReset(&z) != Z_OK ||
      (piece.dictionary > 0 && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(piece.raw.get()),
                                                    static_cast<uInt>(piece.dictionary)) != Z_OK)) {
    piece.failed = true;
    return;
  }
  // The bound covers a finished stream; a sync flush adds its empty stored block.
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(piece.length)) + 16;
  if (piece.out_capacity < bound) {
    piece.out.reset(new (std::nothrow) char[bound]);
    piece.out_capacity = piece.out ? bound : 0;
  }
  z.next_in = reinterpret_cast<Bytef*>(piece.raw.get() + piece.dictionary);
  z.avail_in = static_cast<uInt>(piece.length);
  z.next_out = reinterpret_cast<Bytef*>(piece.out.get());
  z.avail_out = static_cast<uInt>(piece.out_capacity);
  const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const int rc = piece.out ? deflate(&z, flush) : Z_MEM_ERROR;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      piece.failed = true;
      return;
    }
    if (piece.last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) {
      break;
    }
    // Out of room after all: a larger buffer with what is written so far.
    const std::size_t written = piece.out_capacity - z.avail_out;
    const std::size_t larger = piece.out_capacity * 2 + 64;
    std::unique_ptr<char[]> grown(new (std::nothrow) char[larger]);
    if (!grown) {
      piece.failed = true;
      return;
    }
    std::memcpy(grown.get(), piece.out.get(), written);
    piece.out = std::move(grown);
    piece.out_capacity = larger;
    z.next_out = reinterpret_cast<Bytef*>(piece.out.get() + written);
    z.avail_out = static_cast<uInt>(larger - written);
  }
  piece.out_length = piece.out_capacity - z.avail_out;
}

}  // namespace lirn_gui_lib::engine::zip
