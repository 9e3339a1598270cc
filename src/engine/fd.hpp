// An owned file descriptor: closed by its destructor, handed over with release(); and the
// platform's ways of opening files and folders without following links or blocking on a FIFO.
// The open flags that only Linux has live here and in fd.cpp, nowhere else.
#pragma once

#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace lirn_gui_lib::engine {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  bool valid() const { return m_fd >= 0; }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  // Closes now; a close failure is dropped because the descriptor is gone either way.
  void reset() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  // Closes and reports the result: after a write, close can be the first to see a failure.
  int close_checked() {
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
  }

 private:
  int m_fd = -1;
};

// Whether a link at the name being opened is followed. Nothing inside a repository folder is:
// a link planted there could make a read show, a write change or a removal delete a file
// outside the repository.
enum class Links { Follow, Refuse };

// Opens path read-only without waiting on a FIFO or device (the open returns at once; reading
// such a descriptor is the caller's choice). Links::Refuse fails (ELOOP) on a link at the last
// component. Invalid descriptor with errno set on failure.
Fd open_for_reading(const std::filesystem::path& path, Links links);

// Opens a folder for listing, relative to the folder descriptor at (AT_FDCWD for a plain path),
// failing (ENOTDIR or ELOOP) when name is anything but a folder, a link to one included when
// links is Refuse.
Fd open_folder_at(int at, const char* name, Links links);

// Opens `inside` (a relative path of plain names) below the folder `base` with the given open
// flags, following no link in any component of `inside`; base itself may be reached through
// links. Invalid descriptor with errno set on failure (ELOOP for a link on the way).
Fd open_below(const std::filesystem::path& base, const std::filesystem::path& inside, int flags);
// open_below from a folder already open (open_folder_path), which stays open: many files opened
// below one folder cost one lookup of the folder.
Fd open_below(int base_fd, const std::filesystem::path& inside, int flags);
// The same for a relative path given as plain text, sparing a path object where one folder opens
// thousands of files.
Fd open_below(int base_fd, const char* inside, int flags);
// Opens a folder only to open files below it (O_PATH): nothing can be read through it. Invalid
// descriptor with errno set on failure.
Fd open_folder_path(const std::filesystem::path& folder);

// Reads fd from where it stands to its end into out, after out's first `kept` bytes (read from
// the same file before) and replacing the rest. expected (the size the caller saw, say from
// fstat) sizes the buffer once, with one byte to spare so that a file that did not change needs
// no second allocation. False, with errno set, when a read fails.
bool read_to_end(int fd, std::string& out, std::size_t expected, std::size_t kept = 0);

// The whole content of path when it is a regular file; absent when it is missing, is a folder,
// a FIFO, a device or (with Links::Refuse) a link, or cannot be read. Never blocks on a FIFO.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, Links links);

// Memory for a large read buffer with its pages in place from the start: touching fresh pages
// one by one costs a fault each, which on a virtual machine costs more than reading the page.
// Null when the memory cannot be had; give it back with release_populated (same size, or any
// whole pages of it; false when the system kept them).
void* map_populated(std::size_t size);
bool release_populated(void* memory, std::size_t size);
// Zero-filled memory for a large structure built at once, on 2 MiB pages where the system gives
// them: a page fault costs tens of microseconds on a virtual machine, and one large page takes
// one fault where small pages take 512. Null when the memory cannot be had; give it back with
// release_huge (same size).
void* map_huge(std::size_t size);
void release_huge(void* memory, std::size_t size);
// Asks for the whole 2 MiB pieces of [data, data + size) to be made of large pages when they are
// first touched: one fault then makes what would take 512, and a fault costs tens of
// microseconds on a virtual machine. Only a hint: nothing changes where the system declines.
void advise_large_pages(void* data, std::size_t size);

// One entry of a folder's listing: its name, and its kind (a DT_ value) as the listing tells it
// or, where the listing does not, as a look at the entry itself tells it, following no link;
// `st` then holds that look. DT_UNKNOWN when neither can tell (the entry went away meanwhile).
struct ListedEntry {
  const char* name;
  unsigned char kind;
  const struct stat* st;  // null unless the entry itself was looked at
};
// Calls visit for each entry of the open listing `dir`, "." and ".." left out. Returns the
// listing's own failure, if it fails part-way.
std::optional<std::error_code> for_each_listed(DIR* dir, const std::function<void(const ListedEntry&)>& visit);

}  // namespace lirn_gui_lib::engine
