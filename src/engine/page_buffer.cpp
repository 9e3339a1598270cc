#include "engine/page_buffer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/fd.hpp"

namespace lirn_gui_lib::engine {

namespace {

// Below this a buffer comes from the allocator: what it keeps of such blocks is little, and a
// mapping per small file would cost more than the file.
constexpr std::size_t k_mapped_from = 256 * 1024;

std::size_t page_size() {
  static const std::size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return size;
}

std::size_t round_to_pages(std::size_t bytes) {
  const std::size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

// Blocks freed lately, kept mapped for the next buffers of about their size: a fresh block costs
// the system a fault and a zeroed page for each page written, which for a stream of large
// buffers costs more than the work done in them. Bounded, and emptied by release_cached_pages.
constexpr std::size_t k_cached_bytes = std::size_t{32} << 20;

struct Block {
  char* at = nullptr;
  std::size_t mapped = 0;
};

struct Cache {
  std::mutex mutex;
  std::vector<Block> blocks;
  std::size_t bytes = 0;
};

Cache& cache() {
  static Cache* const c = new Cache();  // never destroyed: buffers may be freed during exit
  return *c;
}

// The smallest cached block that holds `mapped` bytes with at most a quarter more: a block much
// larger is left for a buffer of its own size.
std::optional<Block> take_cached(std::size_t mapped) {
  Cache& c = cache();
  const std::lock_guard<std::mutex> lock(c.mutex);
  auto best = c.blocks.end();
  for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it) {
    const bool fits = it->mapped >= mapped && it->mapped - mapped <= mapped / 4;
    if (fits && (best == c.blocks.end() || it->mapped < best->mapped)) {
      best = it;
    }
  }
  if (best == c.blocks.end()) {
    return std::nullopt;
  }
  const Block block = *best;
  c.blocks.erase(best);
  c.bytes -= block.mapped;
  return block;
}

bool keep_cached(Block block) {
  Cache& c = cache();
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (c.bytes + block.mapped > k_cached_bytes) {
    return false;
  }
  try {
    c.blocks.push_back(block);
  } catch (...) {
    return false;
  }
  c.bytes += block.mapped;
  return true;
}

}  // namespace

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    free();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_mapped = std::exchange(other.m_mapped, 0);
  }
  return *this;
}

PageBuffer::~PageBuffer() { free(); }

std::optional<PageBuffer> PageBuffer::allocate(std::size_t capacity) {
  PageBuffer buffer;
  if (capacity < k_mapped_from) {
    buffer.m_data = static_cast<char*>(std::malloc(std::max<std::size_t>(capacity, 1)));
    if (buffer.m_data == nullptr) {
      return std::nullopt;
    }
  } else if (std::optional<Block> cached = take_cached(round_to_pages(capacity))) {
    // Pages past what is asked for would be held unseen: they go at once.
    const std::size_t mapped = round_to_pages(capacity);
    if (cached->mapped > mapped && release_populated(cached->at + mapped, cached->mapped - mapped)) {
      cached->mapped = mapped;
    }
    buffer.m_data = cached->at;
    buffer.m_mapped = cached->mapped;
  } else {
    // Its pages are made at once, not one fault at a time: the buffer is about to be written.
    const std::size_t mapped = round_to_pages(capacity);
    void* at = map_populated(mapped);
    if (at == nullptr) {
      return std::nullopt;
    }
    buffer.m_data = static_cast<char*>(at);
    buffer.m_mapped = mapped;
  }
  buffer.m_capacity = capacity;
  return buffer;
}

void PageBuffer::set_size(std::size_t size) {
  m_size = std::min(size, m_capacity);
  if (m_mapped == 0) {
    return;
  }
  const std::size_t kept = std::max(round_to_pages(m_size), page_size());
  if (kept < m_mapped && release_populated(m_data + kept, m_mapped - kept)) {
    m_mapped = kept;
    m_capacity = std::min(m_capacity, kept);
  }
}

void PageBuffer::free() {
  if (m_data == nullptr) {
    return;
  }
  if (m_mapped != 0) {
    if (!keep_cached(Block{m_data, m_mapped})) {
      release_populated(m_data, m_mapped);
    }
  } else {
    std::free(m_data);
  }
  m_data = nullptr;
  m_size = m_capacity = m_mapped = 0;
}

void PageBuffer::release_cached_pages() {
  std::vector<Block> blocks;
  {
    Cache& c = cache();
    const std::lock_guard<std::mutex> lock(c.mutex);
    blocks.swap(c.blocks);
    c.bytes = 0;
  }
  for (const Block& block : blocks) {
    release_populated(block.at, block.mapped);
  }
}

}  // namespace lirn_gui_lib::engine
