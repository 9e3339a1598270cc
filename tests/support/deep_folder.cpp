/*
 * Builds a chain of nested folders whose full path is too long to open in one call, and later
 * tears it down. Every step goes one level at a time through a descriptor of the folder above,
 * with mkdirat, openat and unlinkat, so no call ever needs the whole path. open_deepest reopens
 * the chain from the top on each use, so no descriptor is held between calls.
 */
#include "support/deep_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace lirn_test {

namespace {
// Each level's name: 200 characters, so the chain soon passes the system's path limit.
const std::string k_level_name(200, 'd');

// Opens top and walks down `levels` names; -1 once any step fails.
int open_deepest(const std::filesystem::path& top, int levels) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  // Stops as soon as an open fails, so no later step runs on a descriptor of -1.
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const int next = ::openat(fd, k_level_name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    // Each parent descriptor is closed before moving on, so only one is open at a time.
    fd = next;
  }
  return fd;
}
}  // namespace

DeepFolder::DeepFolder(const std::filesystem::path& parent, const std::string& name, int levels)
    : m_top(parent / name), m_levels(levels) {
  std::filesystem::create_directories(m_top);
  int fd = ::open(m_top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels; ++i) {
    if (fd < 0 || ::mkdirat(fd, k_level_name.c_str(), 0755) != 0) {
      // Any level that cannot be made or opened ends construction with an exception.
      throw std::runtime_error("cannot build the deep folder");
    }
    const int next = ::openat(fd, k_level_name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) {
    ::close(fd);
  }
}

void DeepFolder::add_file(const std::string& name) const {
  const int fd = open_deepest(m_top, m_levels);
  const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
  ::close(file);
  ::close(fd);
}

// Goes from the bottom up, because a folder must be empty before unlinkat with AT_REMOVEDIR
// removes it.
DeepFolder::~DeepFolder() {
  // Remove from the bottom up, each level through its parent's descriptor.
  for (int depth = m_levels; depth > 0; --depth) {
    // Each pass reopens the parent from the top, since no descriptor was kept from the pass below.
    const int parent = open_deepest(m_top, depth - 1);
    if (parent < 0) {
      break;
    }
    const int fd = ::openat(parent, k_level_name.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0 && depth == m_levels) {
      // The deepest level may hold the files the tests add.
      for (const char* n : {"f", "g", "file.txt"}) {
        ::unlinkat(fd, n, 0);
      }
    }
    if (fd >= 0) {
      ::close(fd);
    }
    ::unlinkat(parent, k_level_name.c_str(), AT_REMOVEDIR);
    ::close(parent);
  }
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(m_top, ec);
}

}  // namespace lirn_test
