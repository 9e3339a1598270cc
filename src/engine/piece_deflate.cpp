#include "engine/piece_deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "engine/parallel.hpp"

namespace lirn_gui_lib::engine::zip {

namespace {

constexpr int k_deflate_level = 6;
// Pieces in memory at once are bounded by count and by bytes (input and output each), so that
// with many threads the pieces and the whole entries in flight beside them stay well within what
// an export may take.
constexpr std::size_t k_window_bytes = 32 * 1024 * 1024;
// An empty stored block after a piece: at most one byte for its header and padding, then its
// two length fields.
constexpr std::size_t k_sync_marker_bytes = 5;
constexpr std::size_t k_scan_bytes = 64 * 1024;

constexpr const char* k_out_of_memory = "out of memory";

LirnError write_failure(const char* what) { return LirnError::other(std::string("zip write file: ") + what); }

// Where the final block of a complete raw deflate stream starts and where the stream ends, in
// bits from its start. No library joins deflate streams; inflating with Z_BLOCK finds the block
// boundaries.
struct StreamShape {
  std::uint64_t final_header_bit = 0;
  std::uint64_t end_bit = 0;
};

std::optional<StreamShape> shape_of(const unsigned char* data, std::size_t size, std::uint64_t inflated_size,
                                    z_stream& z, unsigned char* scratch) {
  if (inflateReset(&z) != Z_OK) {
    return std::nullopt;
  }
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  StreamShape shape;
  const auto bit_now = [&] {
    return static_cast<std::uint64_t>(size - z.avail_in) * 8 - static_cast<std::uint64_t>(z.data_type & 63);
  };
  bool ended = false;
  for (;;) {
    z.next_out = scratch;
    z.avail_out = k_scan_bytes;
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END) {
      break;
    }
    if (rc != Z_OK) {
      return std::nullopt;
    }
    // Stopped between blocks, or right after the final one (before the inflater skips to the
    // next byte): fewer than eight bits of the last byte taken are then unused.
    if ((z.data_type & 128) != 0) {
      if ((z.data_type & 63) >= 8) {
        return std::nullopt;
      }
      if ((z.data_type & 64) != 0) {
        shape.end_bit = bit_now();
        ended = true;
      } else {
        shape.final_header_bit = bit_now();  // the next header may be the final one
      }
    }
  }
  const bool final_bit_set = (data[shape.final_header_bit / 8] >> (shape.final_header_bit % 8) & 1) != 0;
  if (!ended || z.avail_in != 0 || z.total_out != inflated_size || !final_bit_set) {
    return std::nullopt;
  }
  return shape;
}

}  // namespace

struct PieceDeflater::Piece {
  std::unique_ptr<char[]> raw;  // not zero-filled: reads overwrite it
  std::size_t length = 0;
  bool last = false;
  std::unique_ptr<unsigned char[]> out;
  std::size_t out_capacity = 0;
  std::size_t out_length = 0;
  const char* failure = nullptr;  // why it could not be deflated
  bool done = false;              // guarded by the mutex
};

// What one thread deflates with: a compressor, and an inflater that finds the block boundaries
// of what the compressor made.
struct PieceDeflater::Worker {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(k_deflate_level);
  z_stream inflater{};
  bool inflater_ready = inflateInit2(&inflater, -15) == Z_OK;
  std::unique_ptr<unsigned char[]> scratch{new (std::nothrow) unsigned char[k_scan_bytes]};

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    libdeflate_free_compressor(compressor);
    if (inflater_ready) {
      inflateEnd(&inflater);
    }
  }
  bool ready() const { return compressor != nullptr && inflater_ready && scratch; }
};

PieceDeflater::PieceDeflater(std::size_t piece_size, unsigned threads)
    : m_piece_size(std::clamp<std::size_t>(piece_size, 1, std::size_t{1} << 30)) {
  if (threads == 0) {
    threads = parallel_width();
  }
  const std::size_t by_bytes = std::max<std::size_t>(2, k_window_bytes / m_piece_size);
  const std::size_t window = std::clamp<std::size_t>(std::size_t{2} * threads, 2, by_bytes);
  for (std::size_t i = 0; i < window; ++i) {
    m_ring.push_back(std::make_unique<Piece>());
  }
  for (unsigned i = 0; i < threads; ++i) {
    try {
      m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // next() does the work itself when no thread could be started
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

void PieceDeflater::start(const PieceReader& read) {
  stop();
  std::lock_guard<std::mutex> lk(m_mutex);
  m_read = &read;
  m_queued = m_taken = m_handed = m_released = 0;
  m_input_ended = m_handed_last = false;
  m_read_failure.reset();
  m_size = 0;
  m_crc = 0;
  m_changed.notify_all();
}

void PieceDeflater::stop() {
  std::unique_lock<std::mutex> lk(m_mutex);
  m_read = nullptr;
  m_taken = m_queued;  // pieces read but not yet taken stay undeflated
  m_changed.wait(lk, [this] { return !m_reading && m_deflating == 0; });
}

Result<std::string_view> PieceDeflater::next() {
  std::unique_lock<std::mutex> lk(m_mutex);
  if (m_handed_last || m_read == nullptr) {
    return std::string_view();
  }
  // The piece handed out by the previous call is done with: the window moves on.
  m_released = m_handed;
  m_changed.notify_all();
  Piece& piece = slot(m_handed);
  for (;;) {
    if (m_handed < m_queued && piece.done) {
      break;
    }
    if (m_read_failure && m_handed == m_queued) {
      return *m_read_failure;
    }
    if (m_workers.empty()) {
      if (!m_own) {
        m_own.reset(new (std::nothrow) Worker());
        if (!m_own) {
          return write_failure(k_out_of_memory);
        }
      }
      (void)step(lk, *m_own);  // the head piece is not done, so there is reading or deflating to do
    } else {
      m_changed.wait(lk);
    }
  }
  if (piece.failure != nullptr) {
    return write_failure(piece.failure);
  }
  ++m_handed;
  m_handed_last = piece.last;
  return std::string_view(reinterpret_cast<const char*>(piece.out.get()), piece.out_length);
}

bool PieceDeflater::can_read() const {
  return m_read != nullptr && !m_reading && !m_input_ended && !m_read_failure && m_queued < m_released + m_ring.size();
}

// One job, taken under the lock and done without it: reading the next piece (the one job that
// cannot run twice at once, so it goes first) or deflating one that was read. False when there
// is nothing to do.
bool PieceDeflater::step(std::unique_lock<std::mutex>& lk, Worker& worker) {
  if (can_read()) {
    m_reading = true;
    const PieceReader& reader = *m_read;
    Piece& piece = slot(m_queued);
    lk.unlock();
    Status read = write_failure(k_out_of_memory);
    try {
      read = read_piece(reader, piece);
    } catch (const std::bad_alloc&) {
      // read stays the failure: no exception leaves a worker
    }
    lk.lock();
    m_reading = false;
    if (m_read == nullptr) {
      // stopped meanwhile: the piece is dropped
    } else if (read) {
      piece.done = false;
      m_input_ended = piece.last;
      ++m_queued;
    } else {
      m_read_failure = std::move(read).error();
    }
    m_changed.notify_all();
    return true;
  }
  if (m_taken < m_queued) {
    Piece& piece = slot(m_taken++);
    ++m_deflating;
    lk.unlock();
    compress(piece, worker);
    lk.lock();
    --m_deflating;
    piece.done = true;
    m_changed.notify_all();
    return true;
  }
  return false;
}

void PieceDeflater::work() {
  Worker worker;
  std::unique_lock<std::mutex> lk(m_mutex);
  while (!m_stopping) {
    if (!step(lk, worker)) {
      m_changed.wait(lk);
    }
  }
}

// Fills a free slot with the next piece. A full piece is not known to be the last; when the
// input turns out to end right after it, the next piece is empty and carries the final block.
Status PieceDeflater::read_piece(const PieceReader& read, Piece& piece) {
  if (!piece.raw) {
    piece.raw.reset(new (std::nothrow) char[m_piece_size]);
    if (!piece.raw) {
      return write_failure(k_out_of_memory);
    }
  }
  std::size_t got = 0;
  bool ended = false;
  while (got < m_piece_size) {
    LIRN_ASSIGN_OR_RETURN(const std::size_t n, read(piece.raw.get() + got, m_piece_size - got));
    if (n == 0) {
      ended = true;
      break;
    }
    got += n;
  }
  piece.length = got;
  piece.last = ended;
  piece.failure = nullptr;
  piece.out_length = 0;
  m_size += got;
  m_crc = static_cast<std::uint32_t>(libdeflate_crc32(m_crc, piece.raw.get(), got));
  return {};
}

// Deflates the piece as a complete stream, then, unless it is the last, makes its final block an
// ordinary one and ends it with an empty stored block, which brings it to a byte boundary.
void PieceDeflater::compress(Piece& piece, Worker& worker) {
  piece.failure = k_out_of_memory;
  if (!worker.ready()) {
    return;
  }
  const std::size_t bound = libdeflate_deflate_compress_bound(worker.compressor, piece.length) + k_sync_marker_bytes;
  if (piece.out_capacity < bound) {
    piece.out.reset(new (std::nothrow) unsigned char[bound]);
    piece.out_capacity = piece.out ? bound : 0;
    if (!piece.out) {
      return;
    }
  }
  piece.failure = "cannot deflate";
  unsigned char* const out = piece.out.get();
  const std::size_t n = libdeflate_deflate_compress(worker.compressor, piece.raw.get(), piece.length, out,
                                                    piece.out_capacity - k_sync_marker_bytes);
  if (n == 0) {
    return;
  }
  if (piece.last) {
    piece.out_length = n;
    piece.failure = nullptr;
    return;
  }
  const auto shape = shape_of(out, n, piece.length, worker.inflater, worker.scratch.get());
  if (!shape) {
    return;
  }
  out[shape->final_header_bit / 8] &= static_cast<unsigned char>(~(1u << (shape->final_header_bit % 8)));
  // The stored block's three header bits (not final, type 0) and its padding are zero bits.
  const std::size_t end_byte = shape->end_bit / 8;
  const unsigned end_bits = static_cast<unsigned>(shape->end_bit % 8);
  if (end_bits != 0) {
    out[end_byte] &= static_cast<unsigned char>((1u << end_bits) - 1);
  }
  const std::size_t lengths_at = static_cast<std::size_t>((shape->end_bit + 3 + 7) / 8);
  std::fill(out + end_byte + (end_bits != 0 ? 1 : 0), out + lengths_at, static_cast<unsigned char>(0));
  static constexpr unsigned char k_empty_lengths[4] = {0x00, 0x00, 0xff, 0xff};
  std::memcpy(out + lengths_at, k_empty_lengths, sizeof k_empty_lengths);
  piece.out_length = lengths_at + sizeof k_empty_lengths;
  piece.failure = nullptr;
}

}  // namespace lirn_gui_lib::engine::zip
