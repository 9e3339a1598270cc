#include "engine/page_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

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
  } else {
    const std::size_t mapped = round_to_pages(capacity);
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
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
  if (kept < m_mapped && ::munmap(m_data + kept, m_mapped - kept) == 0) {
    m_mapped = kept;
    m_capacity = std::min(m_capacity, kept);
  }
}

void PageBuffer::free() {
  if (m_data == nullptr) {
    return;
  }
  if (m_mapped != 0) {
    ::munmap(m_data, m_mapped);
  } else {
    std::free(m_data);
  }
  m_data = nullptr;
  m_size = m_capacity = m_mapped = 0;
}

}  // namespace lirn_gui_lib::engine
