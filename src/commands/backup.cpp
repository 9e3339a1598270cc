#include "commands/backup.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

#include "commands/oplog.hpp"
#include "commands/path_text.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;

namespace {

// Entries are written without the ZIP64 extension, which caps each file below 4 GiB.
constexpr std::uintmax_t k_max_entry_size = std::uintmax_t{1} << 32;
// 1980-01-01 00:00:00 in MS-DOS date form (years since 1980 << 9 | month << 5 | day), so every
// backup of the same files has the same entries whatever the files' own times.
constexpr zip_uint16_t k_dos_date_1980 = (0u << 9) | (1u << 5) | 1u;
constexpr zip_uint16_t k_dos_time_midnight = 0;
constexpr zip_uint32_t k_regular_file_mode = 0100644;

// A failure whose text is already the one to show (system or archive writer wording).
struct FailureText {
  std::string text;
};

FailureText system_text(int error_number) {
  return {os_error_text(std::error_code(error_number, std::generic_category()))};
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

FailureText archive_error_text(zip_t* archive) { return {zip_error_strerror(zip_get_error(archive))}; }

bool is_inside(const fs::path& candidate, const fs::path& folder) {
  auto c = candidate.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++c) {
    if (f->empty()) {
      continue;  // the empty last element of a folder path that ends in a separator
    }
    if (c == candidate.end() || *c != *f) {
      return false;
    }
  }
  return true;
}

// Creates (or truncates) the archive file first, so a failure reports the system's own text.
Result<void, FailureText> create_destination(const fs::path& dest) {
  std::error_code ec;
  if (dest.has_parent_path() && !dest.parent_path().empty()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) {
      return FailureText{os_error_text(ec)};
    }
  }
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return system_text(errno);
  }
  ::close(fd);
  return {};
}

Result<std::string, FailureText> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return system_text(errno);
  }
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error_number = errno;
      ::close(fd);
      return system_text(error_number);
    }
    if (got == 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Regular files under folder, each folder's entries in listing order and each sub-folder's
// files right after its own entry. Links are not followed; what cannot be listed is skipped.
std::vector<fs::path> repository_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::vector<fs::directory_iterator> open;
  std::error_code ec;
  open.emplace_back(folder, ec);
  if (ec) {
    return files;
  }
  while (!open.empty()) {
    auto& it = open.back();
    if (it == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    const fs::directory_entry entry = *it;
    it.increment(ec);
    if (ec) {
      open.pop_back();  // the rest of a listing that broke off is skipped
      ec.clear();
    }
    std::error_code type_ec;
    const fs::file_type type = entry.symlink_status(type_ec).type();
    if (type_ec) {
      continue;
    }
    if (type == fs::file_type::regular) {
      files.push_back(entry.path());
    } else if (type == fs::file_type::directory) {
      fs::directory_iterator inner(entry.path(), type_ec);
      if (!type_ec) {
        open.push_back(std::move(inner));
      }
    }
  }
  return files;
}

std::string summary_text(std::uint64_t files, std::uint64_t archive_size) {
  char megabytes[64];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(archive_size) / 1024.0 / 1024.0);
  return std::to_string(files) + " files, " + megabytes + " MB";
}

Result<std::uint64_t, FailureText> write_archive(const fs::path& root, const fs::path& dest) {
  int open_error = 0;
  ZipHandle archive(zip_open(dest.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    FailureText text{zip_error_strerror(&error)};
    zip_error_fini(&error);
    return text;
  }
  // libzip reads sources only when the archive is closed, so every buffer lives until then.
  std::deque<std::string> contents;
  std::uint64_t count = 0;
  for (const auto& file : repository_files(root / ".lirn")) {
    const std::string name = relative_path_text(file.lexically_relative(root));
    if (name == ".lirn/lock") {
      continue;
    }
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!ec && size >= k_max_entry_size) {
      return FailureText{"Large file option has not been set"};
    }
    auto bytes = read_whole_file(file);
    if (!bytes) {
      return bytes.error();
    }
    if (bytes->size() >= k_max_entry_size) {
      return FailureText{"Large file option has not been set"};
    }
    contents.push_back(std::move(*bytes));
    zip_source_t* source = zip_source_buffer(archive.get(), contents.back().data(), contents.back().size(), 0);
    if (source == nullptr) {
      return archive_error_text(archive.get());
    }
    const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return archive_error_text(archive.get());
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive.get(), entry, k_dos_time_midnight, k_dos_date_1980, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX, k_regular_file_mode << 16) != 0) {
      return archive_error_text(archive.get());
    }
    ++count;
  }
  if (zip_close(archive.get()) != 0) {
    return archive_error_text(archive.get());
  }
  archive.release();  // zip_close freed it
  return count;
}

}  // namespace

Result<std::string> backup_repo_impl(const fs::path& root, const std::string& dest_zip) {
  const fs::path lirn = root / ".lirn";
  std::error_code ec;
  if (root.empty() || !fs::is_directory(fs::status(lirn, ec))) {
    return LirnError::other("not a NUVEK repository (.lirn directory missing)");
  }
  const fs::path dest(dest_zip);
  // A relative path would land wherever the process happens to run, never where the user chose.
  if (!dest.is_absolute()) {
    return LirnError::other("backup archive must be an absolute path: " + dest_zip);
  }
  const fs::path dest_full = fs::weakly_canonical(fs::absolute(dest, ec), ec);
  const fs::path lirn_full = fs::weakly_canonical(fs::absolute(lirn, ec), ec);
  if (!dest_full.empty() && !lirn_full.empty() && is_inside(dest_full, lirn_full)) {
    return LirnError::other("cannot write the backup inside the repository directory (.lirn)");
  }
  if (auto created = create_destination(dest); !created) {
    return LirnError::other(created.error().text);
  }
  auto written = write_archive(root, dest);
  if (!written) {
    return LirnError::other(written.error().text);
  }
  const auto size = fs::file_size(dest, ec);
  const std::uint64_t archive_size = ec ? 0 : static_cast<std::uint64_t>(size);
  append_operation_log(root, "backup_repo", dest_zip + " (" + std::to_string(*written) + " files)", true);
  return summary_text(*written, archive_size);
}

}  // namespace lirn_gui_lib::commands
