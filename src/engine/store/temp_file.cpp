/*
 * Creates a uniquely named file in the target's folder, fills it, then replaces the target with it
 * in one rename. commit_as syncs the data, closes, renames and syncs the folder, in that order.
 * m_path is the shared state: while it is set, the destructor unlinks the file, so only a
 * successful rename or hand-over keeps it.
 */
#include "engine/store/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

namespace lirn_gui_lib::engine {

namespace fs = std::filesystem;

namespace {

// After this many taken names in a row, create_beside gives up with file_exists.
constexpr int k_max_name_attempts = 1000;

std::error_code last_error() { return {errno, std::system_category()}; }

std::string random_suffix() {
  static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once per thread, so threads never share or lock one engine.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // 0 to 61 covers the 62 letters and digits, leaving out the array's closing null.
  std::uniform_int_distribution<int> pick(0, 61);
  std::string out(6, '\0');
  for (char& c : out) {
    c = k_alphabet[pick(rng)];
  }
  return out;
}

fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The rename is durable only once the folder's entry list is on disk. Some file systems refuse
// to sync a folder (EINVAL); the rename is then as durable as they allow.
Status sync_folder(const fs::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    return LirnError::io(last_error());
  }
  if (::fsync(dir.get()) != 0 && errno != EINVAL) {
    return LirnError::io(last_error());
  }
  return {};
}

}  // namespace

Result<TempFile> TempFile::create_beside(const fs::path& target) {
  const fs::path folder = folder_of(target);
  for (int attempt = 0; attempt < k_max_name_attempts; ++attempt) {
    fs::path candidate = folder / (".lirn-tmp-" + random_suffix());
    // O_EXCL fails with EEXIST on a taken name, which sends the loop to a fresh suffix.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return TempFile(Fd(fd), std::move(candidate));
    }
    if (errno != EEXIST) {
      return LirnError::io(last_error());
    }
  }
  return LirnError::io(std::make_error_code(std::errc::file_exists));
}

TempFile::TempFile(TempFile&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_path(std::exchange(other.m_path, fs::path())) {}

TempFile::~TempFile() {
  // The descriptor is closed before the unlink.
  m_fd.reset();
  if (!m_path.empty()) {
    ::unlink(m_path.c_str());
  }
}

Status TempFile::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(m_fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(last_error());
    }
    // A write of zero bytes would otherwise loop forever with left unchanged.
    if (n == 0) {
      return LirnError::io_text("failed to write whole buffer");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status TempFile::commit_as(const fs::path& target) {
  if (::fsync(m_fd.get()) != 0) {
    return LirnError::io(last_error());
  }
  if (m_fd.close_checked() != 0) {
    return LirnError::io(last_error());
  }
  if (::rename(m_path.c_str(), target.c_str()) != 0) {
    return LirnError::other("atomic rename failed: " + os_error_text(last_error()));
  }
  // The temporary name no longer exists after the rename, so the destructor must not unlink it.
  m_path.clear();
  return sync_folder(folder_of(target));
}

Result<fs::path> TempFile::close_and_hand_over() {
  if (m_fd.close_checked() != 0) {
    return LirnError::io(last_error());
  }
  // Emptying m_path leaves the file to the caller, since the destructor then skips the unlink.
  return std::exchange(m_path, fs::path());
}

}  // namespace lirn_gui_lib::engine
