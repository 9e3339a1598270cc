// The Linux install step of a self-update: the package is the new program file, written beside
// the installed one and moved over it in one rename, so the program is never half-replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::host {

// A downloaded package on its way to replacing the program. Move-only. Removed by the destructor
// unless install_over() succeeded: an unverified or abandoned download never lingers.
class PendingProgramFile {
 public:
  // Creates an empty, private file in the folder of `target` (same file system, so the final
  // rename is atomic). Fails with a text naming the folder and the system's reason.
  static Result<PendingProgramFile, std::string> create_beside(const std::filesystem::path& target);

  PendingProgramFile(PendingProgramFile&& other) noexcept;
  PendingProgramFile& operator=(PendingProgramFile&&) = delete;
  PendingProgramFile(const PendingProgramFile&) = delete;
  PendingProgramFile& operator=(const PendingProgramFile&) = delete;
  ~PendingProgramFile();

  Result<Unit, std::string> write(std::string_view bytes);
  // Flushes the bytes to disk and closes the file; after this only install_over or destruction.
  Result<Unit, std::string> finish();
  std::uint64_t size() const { return m_size; }
  const std::filesystem::path& path() const { return m_path; }

  // Makes the file executable and renames it over `target`, then syncs the folder. On failure
  // the installed program is untouched and the file is still removed by the destructor.
  Result<Unit, std::string> install_over(const std::filesystem::path& target);

  // Renames the file, readable by all and executable by none, to `target` in the same folder:
  // a verified package kept for the system's installer. Removed by the destructor after all,
  // unless release() is called.
  Result<Unit, std::string> keep_as(const std::filesystem::path& target);
  // Leaves the file where it is when this object goes.
  void release() { m_installed = true; }

 private:

  PendingProgramFile(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}

  int m_fd = -1;
  std::filesystem::path m_path;
  std::uint64_t m_size = 0;
  bool m_installed = false;
};

}  // namespace lirn_gui_lib::host
