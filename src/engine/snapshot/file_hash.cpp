#include "engine/snapshot/file_hash.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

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

}  // namespace lirn_gui_lib::engine::snapshot
