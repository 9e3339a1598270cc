#include "engine/repo/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/fd.hpp"
#include "engine/page_buffer.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/restore.hpp"
#include "engine/store/store.hpp"
#include "engine/store/zlib_codec.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"
#include "engine/zip_writer.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

constexpr std::string_view k_replaced = "\"*/:<>?\\|";

// Creating the archive retries with the next free name this many times before giving up; only a
// folder where names are claimed as fast as they are tried gets there.
constexpr int k_create_attempts = 1000;

// The code point of the UTF-8 sequence at text[i] (valid UTF-8) and its length.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  const auto cont = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3f); };
  if (b0 < 0x80) {
    return {b0, 1};
  }
  if (b0 < 0xe0) {
    return {((b0 & 0x1fu) << 6) | cont(1), 2};
  }
  if (b0 < 0xf0) {
    return {((b0 & 0x0fu) << 12) | (cont(1) << 6) | cont(2), 3};
  }
  return {((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
}

bool is_control(std::uint32_t cp) { return cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f); }

bool exists_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Removes the archive this export created when it fails part-way, so no half-written file is
// left looking like an export. Only the very file it created goes: if something else has taken
// the name since, that stays.
void remove_created_archive(const fs::path& path, const struct stat& created) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino) {
    ::unlink(path.c_str());
  }
}

// The size of an object's file: the store deflates contents at the archive's level, so an object
// stored whole takes about what its entry will (a delta far less). 0 when it cannot be learnt.
std::uint64_t stored_bytes(const fs::path& root, std::string_view id) {
  struct stat st {};
  return ::stat(store::object_path(root, id).c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// An object file's bytes in a buffer of their own; absent when the file cannot be read whole
// (the caller then reads the object as the store does, which reports why).
std::optional<PageBuffer> read_object_file(const fs::path& root, std::string_view id) {
  const Fd fd(::open(store::object_path(root, id).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size <= 0) {
    return std::nullopt;
  }
  std::optional<PageBuffer> buffer = PageBuffer::allocate(static_cast<std::size_t>(st.st_size));
  if (!buffer) {
    return std::nullopt;
  }
  std::size_t got = 0;
  while (got < buffer->capacity()) {
    const ssize_t n = ::read(fd.get(), buffer->data() + got, buffer->capacity() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return std::nullopt;
    }
    got += static_cast<std::size_t>(n);
  }
  buffer->set_size(got);
  return buffer;
}

// A file's content in a buffer of its own, inflated straight into it: the whole files in flight
// are what an export's memory is made of. Deltas, and anything unusual, go through the store's
// own read (and are copied).
Result<PageBuffer> read_whole(const fs::path& root, const std::string& id) {
  const auto no_memory = [] { return LirnError::other("zip write file: out of memory"); };
  if (std::optional<PageBuffer> file = read_object_file(root, id)) {
    const std::string_view compressed(file->data(), file->size());
    auto head = store::read_stated_head(compressed);
    if (head && head->type != ObjectType::Delta) {
      const std::uint64_t framed = head->header_size + head->content_size;
      if (framed > std::numeric_limits<std::size_t>::max()) {
        return no_memory();
      }
      std::optional<PageBuffer> content = PageBuffer::allocate(static_cast<std::size_t>(framed));
      if (!content) {
        return no_memory();
      }
      LIRN_TRY(store::inflate_object_into(compressed, *head, content->data()));
      const auto size = static_cast<std::size_t>(head->content_size);
      std::memmove(content->data(), content->data() + head->header_size, size);
      content->set_size(size);
      return std::move(*content);
    }
  }
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  std::optional<PageBuffer> buffer = PageBuffer::allocate(object.second.size());
  if (!buffer) {
    return no_memory();
  }
  std::memcpy(buffer->data(), object.second.data(), object.second.size());
  buffer->set_size(object.second.size());
  return std::move(*buffer);
}

std::string zip_name(std::string_view clean, std::uint64_t n) {
  std::string name = "NUVEK-";
  name += clean;
  if (n > 0) {
    name += '-';
    name += std::to_string(n);
  }
  name += ".zip";
  return name;
}

}  // namespace

std::string sanitize_export_label(std::string_view label) {
  const std::string text = is_valid_utf8(label) ? std::string(label) : text::to_utf8_lossy(label);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length] = decode_at(text, i);
    if (is_control(cp) || (cp < 0x80 && k_replaced.find(static_cast<char>(cp)) != std::string_view::npos)) {
      out += '-';
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string clean_export_label(std::string_view label) {
  const std::string sanitized = sanitize_export_label(label);
  std::string_view clean = text::trim(sanitized);
  while (!clean.empty() && clean.front() == '.') {
    clean.remove_prefix(1);
  }
  while (!clean.empty() && clean.back() == '.') {
    clean.remove_suffix(1);
  }
  return clean.empty() ? std::string("version") : std::string(clean);
}

fs::path next_export_zip_path(const fs::path& dest_dir, std::string_view label) {
  const std::string clean = clean_export_label(label);
  fs::path candidate = dest_dir / zip_name(clean, 0);
  for (std::uint64_t n = 1; exists_at(candidate); ++n) {
    candidate = dest_dir / zip_name(clean, n);
  }
  return candidate;
}

Result<std::string> cmd_export_version(const fs::path& root, std::string_view spec, const fs::path& dest_dir,
                                       std::string_view label, const ExportLimits& limits) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string id, resolve_target(root, spec));
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree files, restorable_commit_files(root, id));

  std::error_code ec;
  fs::create_directories(dest_dir, ec);
  if (ec) {
    return LirnError::io(ec);
  }
  fs::path archive_path;
  Fd fd;
  for (int attempt = 0; !fd.valid(); ++attempt) {
    archive_path = next_export_zip_path(dest_dir, label);
    fd = Fd(::open(archive_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid() && (errno != EEXIST || attempt + 1 == k_create_attempts)) {
      return LirnError::io(std::error_code(errno, std::generic_category()));
    }
  }

  struct stat created {};
  if (::fstat(fd.get(), &created) != 0) {
    const std::error_code ec(errno, std::generic_category());
    ::unlink(archive_path.c_str());  // just created exclusively: nobody else's yet
    return LirnError::io(ec);
  }

  // Sorted by path, so the same version always gives the same archive.
  std::vector<std::pair<std::string, std::string>> items(files.begin(), files.end());
  std::sort(items.begin(), items.end());
  std::vector<zip::ZipEntry> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    entries.push_back(zip::ZipEntry{item.first});
  }
  const zip::EntryPlanner plan = [&](std::size_t i) -> Result<zip::EntryPlan> {
    LIRN_ASSIGN_OR_RETURN(const std::uint64_t size, store::rebuilt_content_size(root, items[i].second));
    if (size <= limits.whole_up_to) {
      return zip::EntryPlan{std::nullopt, size, stored_bytes(root, items[i].second)};
    }
    LIRN_ASSIGN_OR_RETURN(store::ObjectReader reader, store::ObjectReader::open(root, items[i].second));
    if (reader.type() != ObjectType::Blob) {
      return zip::EntryPlan{std::nullopt, size, 0};  // only small files are stored as deltas
    }
    auto shared = std::make_shared<store::ObjectReader>(std::move(reader));
    const std::uint64_t stated = shared->content_size();
    return zip::EntryPlan{
        zip::StreamedEntry{stated, [shared](char* out, std::size_t len) { return shared->read(out, len); }}, 0, 0};
  };
  zip::ArchiveOptions options;
  options.piece_size = limits.piece_size;
  options.workers = limits.workers;
  options.bytes_in_flight = limits.bytes_in_flight;
  Status written = zip::write_zip_archive(
      fd.get(), entries, [&](std::size_t i) { return read_whole(root, items[i].second); }, plan, options);
  PageBuffer::release_cached_pages();
  if (written && fd.close_checked() != 0) {
    written = LirnError::other("zip finish: " + os_error_text(std::error_code(errno, std::generic_category())));
  }
  if (!written) {
    fd.reset();
    remove_created_archive(archive_path, created);
    return std::move(written).error();
  }
  return archive_path.string();
}

}  // namespace lirn_gui_lib::engine::repo
