// A temporary file beside its target, for replacing files atomically.
// Lifecycle: create_beside, write_all, then commit_as (sync, rename, sync the folder).
// A TempFile that is never committed removes its file when it is destroyed, so a failed or
// abandoned write leaves nothing behind; it never commits on its own, to avoid half-written data.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/fd.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine {

class TempFile {
 public:
  // Creates ".lirn-tmp-" plus 6 random letters or digits in the target's folder ("." when the
  // target has none), exclusively, retrying with new names while a name is taken. Io on failure.
  static Result<TempFile> create_beside(const std::filesystem::path& target);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return m_path; }
  // Writes every byte, retrying interrupted writes. Io on failure.
  Status write_all(std::string_view bytes);
  // Flushes the data to disk and moves the file over target in one step, replacing it.
  // A failed flush is Io; a failed rename is Other "atomic rename failed: {}". Either way the
  // temporary file is removed.
  Status commit_as(const std::filesystem::path& target);
  // Closes the file without flushing it and hands it over: from here the caller renames or
  // removes it. Io when the close reports a failure (the file is removed then).
  Result<std::filesystem::path> close_and_hand_over();

 private:
  TempFile(Fd fd, std::filesystem::path path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

  Fd m_fd;
  std::filesystem::path m_path;  // empty once committed or handed over
};

}  // namespace lirn_gui_lib::engine
