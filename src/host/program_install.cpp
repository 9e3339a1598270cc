/*
 * Carries a self-update from a temporary file to its place. create_beside opens a private file
 * next to the target, write appends to it, and finish flushes and closes it. Then either
 * install_over renames it onto the program, or keep_as renames it for the package installer.
 * m_installed decides whether the destructor deletes the file; it turns true on a successful
 * install_over, on release, and in a moved-from object.
 */
#include "program_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lirn_gui_lib::host {
namespace {

std::string os_reason(int err) {
  return os_error_text(std::error_code(err, std::generic_category()));
}

void sync_folder_of(const std::filesystem::path& target) {
  // A bare file name has an empty parent, which would name no folder to open.
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The rename is done either way; syncing the folder only makes it survive a power loss.
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

Result<PendingProgramFile, std::string> PendingProgramFile::create_beside(
    const std::filesystem::path& target) {
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string templ = (folder / ".nuvek-update-XXXXXX").string();
  // mkostemp replaces the XXXXXX, creates the file exclusively with owner-only permissions, and
  // O_CLOEXEC keeps the descriptor out of processes started later.
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) {
    return "cannot write the update beside the installed program in " + folder.string() + ": " +
           os_reason(errno);
  }
  return PendingProgramFile(fd, templ);
}

PendingProgramFile::PendingProgramFile(PendingProgramFile&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_size(other.m_size),
      m_installed(other.m_installed) {
  other.m_fd = -1;
  other.m_path.clear();
  other.m_installed = true;  // the moved-from shell owns nothing to remove
}

PendingProgramFile::~PendingProgramFile() {
  // The descriptor is still open only when finish was not reached or failed at fsync.
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  if (!m_installed && !m_path.empty()) {
    std::error_code ignored;  // best effort: nothing more can be done about a failed removal here
    std::filesystem::remove(m_path, ignored);
  }
}

Result<Unit, std::string> PendingProgramFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the loop writes the rest and retries a call
    // interrupted by a signal.
    const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return "cannot write the update to " + m_path.string() + ": " + os_reason(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    m_size += static_cast<std::uint64_t>(n);
  }
  return Unit{};
}

Result<Unit, std::string> PendingProgramFile::finish() {
  if (::fsync(m_fd) != 0) {
    return "cannot flush the update to disk at " + m_path.string() + ": " + os_reason(errno);
  }
  const int rc = ::close(m_fd);
  // Cleared before the result is checked, so the destructor never closes the descriptor a second
  // time.
  m_fd = -1;
  if (rc != 0) {
    return "cannot close the update file " + m_path.string() + ": " + os_reason(errno);
  }
  return Unit{};
}

Result<Unit, std::string> PendingProgramFile::install_over(const std::filesystem::path& target) {
  // Set before the rename, so the program appears at `target` already executable.
  if (::chmod(m_path.c_str(), 0755) != 0) {
    return "cannot make the update executable: " + os_reason(errno);
  }
  if (::rename(m_path.c_str(), target.c_str()) != 0) {
    return "cannot replace the installed program " + target.string() + ": " + os_reason(errno);
  }
  // Set only after the rename succeeded; until then the destructor still removes the temporary
  // file.
  m_installed = true;
  sync_folder_of(target);
  return Unit{};
}

Result<Unit, std::string> PendingProgramFile::keep_as(const std::filesystem::path& target) {
  if (::chmod(m_path.c_str(), 0644) != 0) {
    return "cannot make the update readable for the installer: " + os_reason(errno);
  }
  if (::rename(m_path.c_str(), target.c_str()) != 0) {
    return "cannot keep the update as " + target.string() + ": " + os_reason(errno);
  }
  // Later path() calls and the destructor now refer to the kept name; m_installed is left false.
  m_path = target;
  sync_folder_of(target);
  return Unit{};
}

}  // namespace lirn_gui_lib::host
