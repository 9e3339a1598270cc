#include "engine/snapshot/file_hash.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/parallel.hpp"
#include "engine/sha256.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

constexpr std::size_t k_piece = 256 * 1024;
constexpr int k_attempts = 3;

// One pass over the file; absent when its size moved while it was read.
Result<std::optional<std::string>> hash_once(const WorkdirFile& file, char* buffer) {
  LIRN_ASSIGN_OR_RETURN(const OpenedWorkdirFile opened, open_workdir_file(file));
  Sha256 hash;
  hash.update(std::string(type_word(ObjectType::Blob)) + " " + std::to_string(opened.size) + '\0');
  std::uint64_t left = opened.size;
  for (;;) {
    // One byte more than is left shows at once whether the file grew.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, k_piece));
    const ssize_t n = ::read(opened.fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(std::error_code(errno, std::system_category()));
    }
    if (n == 0) {
      break;
    }
    if (static_cast<std::uint64_t>(n) > left) {
      return std::optional<std::string>();
    }
    left -= static_cast<std::uint64_t>(n);
    hash.update(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  if (left != 0) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(hash.hex_digest());
}

}  // namespace

Result<std::string> hash_workdir_blob(const WorkdirFile& file) {
  // One buffer per thread, never zero-filled: status hashes many files on several threads.
  thread_local const std::unique_ptr<char[]> buffer(new char[k_piece]);
  for (int attempt = 0; attempt < k_attempts; ++attempt) {
    LIRN_ASSIGN_OR_RETURN(const auto id, hash_once(file, buffer.get()));
    if (id) {
      return *id;
    }
  }
  return LirnError::io_text("the file changed while it was read");
}

namespace {

// Large enough that most files take one read; small enough to stay in the caches of a core, and
// that a worker per core does not add megabytes to a save's peak.
constexpr std::size_t k_hasher_piece = 256 * 1024;

}  // namespace

WorkdirHasher::WorkdirHasher() : m_buffer(new char[k_hasher_piece]) {}

Result<std::optional<std::string>> WorkdirHasher::hash_opened(const OpenedWorkdirFile& opened) {
  // The blob framing, "blob {size}\0", without a string per file.
  char header[32];
  const std::string_view word = type_word(ObjectType::Blob);
  const int header_size = std::snprintf(header, sizeof header, "%.*s %llu", static_cast<int>(word.size()),
                                        word.data(), static_cast<unsigned long long>(opened.size));
  m_sha.update(std::string_view(header, static_cast<std::size_t>(header_size) + 1));
  std::uint64_t left = opened.size;
  bool moved = false;
  for (;;) {
    // One byte more than is left shows at once whether the file grew.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, k_hasher_piece));
    const ssize_t n = ::read(opened.fd.get(), m_buffer.get(), want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      (void)m_sha.finish_and_reset();
      return LirnError::io(std::error_code(error, std::system_category()));
    }
    if (n == 0) {
      break;
    }
    if (static_cast<std::uint64_t>(n) > left) {
      moved = true;
      break;
    }
    left -= static_cast<std::uint64_t>(n);
    m_sha.update(std::string_view(m_buffer.get(), static_cast<std::size_t>(n)));
    // A regular file gives less than asked only at its end.
    if (left == 0 && static_cast<std::size_t>(n) < want) {
      break;
    }
  }
  const Sha256::Digest digest = m_sha.finish_and_reset();
  if (moved || left != 0) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(to_hex(digest.data(), digest.size()));
}

Result<WorkdirHasher::Hashed> WorkdirHasher::hash(const WorkdirFile& file, bool* gone) {
  for (int attempt = 0; attempt < k_attempts; ++attempt) {
    LIRN_ASSIGN_OR_RETURN(const OpenedWorkdirFile opened, open_workdir_file(file, &m_folder, gone));
    LIRN_ASSIGN_OR_RETURN(std::optional<std::string> id, hash_opened(opened));
    if (id) {
      return Hashed{std::move(*id), opened.meta};
    }
  }
  return LirnError::io_text("the file changed while it was read");
}

}  // namespace lirn_gui_lib::engine::snapshot
