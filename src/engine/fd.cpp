/*
 * Wraps Linux calls for opening files and folders without following links, reading a descriptor to
 * its end, mapping large anonymous buffers and listing folders. open_below tries openat2 with
 * RESOLVE_NO_SYMLINKS and RESOLVE_BENEATH first; where the kernel lacks or blocks that call, it
 * opens the path one component at a time with O_NOFOLLOW. map_huge and release_huge must get the
 * same size, since both round it up to whole 2 MiB pages.
 */
#include "engine/fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "engine/bytes_overwrite.hpp"

namespace lirn_gui_lib::engine {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW covers only the last component; links in earlier components are still followed.
int nofollow(Links links) { return links == Links::Refuse ? O_NOFOLLOW : 0; }

// The step-by-step form of openat2's RESOLVE_NO_SYMLINKS, for kernels older than 5.6.
Fd open_below_stepwise(int base_fd, const fs::path& inside, int flags) {
  // folder keeps the current intermediate folder open while `at` refers to it; moving the next one
  // in closes the one before.
  Fd folder;
  int at = base_fd;
  auto it = inside.begin();
  while (it != inside.end()) {
    const std::string name = it->string();
    ++it;
    // Only the last component gets the caller's flags. For "a/b/c", a and b are opened as folders
    // without following a link, then c is opened with flags | O_NOFOLLOW.
    if (it == inside.end()) {
      return Fd(::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    }
    Fd next = open_folder_at(at, name.c_str(), Links::Refuse);
    if (!next.valid()) {
      return next;
    }
    folder = std::move(next);
    at = folder.get();
  }
  // Reached only for an empty path, which names nothing below the base.
  errno = ENOENT;
  return Fd();
}

}  // namespace

Fd open_for_reading(const fs::path& path, Links links) {
  return Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | nofollow(links)));
}

Fd open_folder_at(int at, const char* name, Links links) {
  return Fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow(links)));
}

Fd open_below(const fs::path& base, const fs::path& inside, int flags) {
  Fd base_fd(open_folder_path(base));
  if (!base_fd.valid()) {
    return base_fd;
  }
  return open_below(base_fd.get(), inside, flags);
}

Fd open_folder_path(const fs::path& folder) { return Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); }

Fd open_below(int base_fd, const fs::path& inside, int flags) { return open_below(base_fd, inside.c_str(), flags); }

Fd open_below(int base_fd, const char* inside, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 refuses a nonzero mode unless a file may be created, so mode is set only with O_CREAT;
  // the umask then narrows 0666.
  how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, base_fd, inside, &how, sizeof how);
  if (fd >= 0) {
    return Fd(static_cast<int>(fd));
  }
  // ENOSYS means the kernel has no openat2, and EPERM is what some system-call filters return for
  // it; any other failure keeps its errno.
  if (errno == ENOSYS || errno == EPERM) {
    return open_below_stepwise(base_fd, fs::path(inside), flags);
  }
  return Fd();
}

bool read_to_end(int fd, std::string& out, std::size_t expected, std::size_t kept) {
  // One extra byte shows at once whether the file grew since its size was read.
  resize_for_overwrite(out, std::max(expected, kept) + 1);
  // The max with kept keeps the kept bytes inside the buffer. With expected 100 and kept 0, the
  // buffer is 101 bytes; a read of 100 and then one of 0 ends with no regrowth.
  std::size_t filled = kept;
  for (;;) {
    // Doubling keeps regrowth logarithmic for a file that keeps growing: 101, 202, 404.
    if (filled == out.size()) {
      out.resize(out.size() * 2);  // the file grew since its size was read
    }
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      // A signal that interrupts the read before any byte arrives is not a failure, so the read is
      // made again.
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  // Drops the spare byte and any unfilled tail.
  out.resize(filled);
  return true;
}

std::optional<std::string> read_regular_file(const fs::path& path, Links links) {
  Fd fd = open_for_reading(path, links);
  if (!fd.valid()) {
    return std::nullopt;
  }
  struct stat st {};
  // fstat checks the open descriptor, the very file that will be read; a FIFO opened with
  // O_NONBLOCK is turned away here, before any read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  std::string out;
  if (!read_to_end(fd.get(), out, static_cast<std::size_t>(st.st_size))) {
    return std::nullopt;
  }
  return out;
}

void* map_populated(std::size_t size) {
  // MAP_POPULATE asks for every page at once; anonymous memory starts zero-filled.
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

bool release_populated(void* memory, std::size_t size) {
  // Null counts as success, so a failed map_populated can be released without a check.
  return memory == nullptr || ::munmap(memory, size) == 0;
}

void advise_large_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t k_large_page = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down, so only whole large pages are advised. With start 1
  // MiB and size 6 MiB, first is 2 MiB and end is 6 MiB, so 4 MiB are advised.
  const std::uintptr_t first = (start + k_large_page - 1) & ~(k_large_page - 1);
  const std::uintptr_t end = (start + size) & ~(k_large_page - 1);
  if (first < end) {
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

namespace {
constexpr std::size_t k_huge_page = 2u << 20;
// Rounds up to whole 2 MiB: 3 MiB becomes 4 MiB, and 0 stays 0.
std::size_t huge_rounded(std::size_t size) { return (size + k_huge_page - 1) / k_huge_page * k_huge_page; }
}  // namespace

void* map_huge(std::size_t size) {
  if (size == 0) {
    return nullptr;
  }
  const std::size_t rounded = huge_rounded(size);
  // Mapped with room to spare, then cut to a block that starts on a large page's boundary.
  void* mapped = ::mmap(nullptr, rounded + k_huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  const auto at = reinterpret_cast<std::uintptr_t>(mapped);
  // With the mapping at 1 MiB and size 3 MiB, 6 MiB are mapped from 1 to 7 MiB; start is 2 MiB,
  // and the head from 1 to 2 MiB and the tail from 6 to 7 MiB are unmapped.
  const std::uintptr_t start = (at + k_huge_page - 1) / k_huge_page * k_huge_page;
  if (start > at) {
    (void)::munmap(mapped, start - at);
  }
  if (const std::uintptr_t tail = at + rounded + k_huge_page - (start + rounded); tail > 0) {
    (void)::munmap(reinterpret_cast<void*>(start + rounded), tail);
  }
  advise_large_pages(reinterpret_cast<void*>(start), rounded);  // without it: small pages
  return reinterpret_cast<void*>(start);
}

void release_huge(void* memory, std::size_t size) {
  if (memory != nullptr) {
    (void)::munmap(memory, huge_rounded(size));
  }
}

std::optional<std::error_code> for_each_listed(DIR* dir, const std::function<void(const ListedEntry&)>& visit) {
  const int dir_fd = ::dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first tells the two
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        return std::error_code(errno, std::system_category());
      }
      return std::nullopt;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat st {};
    ListedEntry listed{entry->d_name, entry->d_type, nullptr};
    // fstatat runs only when the listing gives no type; it reports a link as a link, and if it
    // fails, kind stays DT_UNKNOWN and st stays null.
    if (listed.kind == DT_UNKNOWN && ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      listed.kind = static_cast<unsigned char>(IFTODT(st.st_mode));
      // st points at this iteration's local, so visit must not keep it after it returns.
      listed.st = &st;
    }
    visit(listed);
  }
}

}  // namespace lirn_gui_lib::engine
