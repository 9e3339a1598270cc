// A byte buffer whose large blocks are taken from the system and handed back when they are
// shrunk, or after a burst of them. The allocator keeps what each thread frees for that thread,
// so many threads passing large buffers through would hold far more memory than is ever in use
// at once; with these, what the process holds follows what is in use, plus a bounded cache.
#pragma once

#include <cstddef>
#include <optional>

namespace lirn_gui_lib::engine {

class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  // Room for capacity bytes, none of them set yet (size 0); absent when there is no memory. The
  // pages of a large buffer take memory only once written.
  static std::optional<PageBuffer> allocate(std::size_t capacity);

  char* data() { return m_data; }
  const char* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  std::size_t capacity() const { return m_capacity; }
  // The first `size` bytes (at most the capacity) are the content; the pages past them are
  // handed back.
  void set_size(std::size_t size);

  // Freed large buffers are kept (a bounded amount) for the next ones, whose pages then cost
  // nothing to make; this hands them back to the system, at the end of a burst of buffers.
  static void release_cached_pages();

 private:
  void free();

  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
  std::size_t m_mapped = 0;  // bytes mapped from the system; 0 for a small block of the allocator
};

}  // namespace lirn_gui_lib::engine
