#include "engine/snapshot/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "engine/text.hpp"
#include "engine/unique_fd.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

enum class Kind : std::uint8_t { Folder, Regular, Link, Special, Unknown };

Kind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) {
    return Kind::Folder;
  }
  if (S_ISREG(mode)) {
    return Kind::Regular;
  }
  if (S_ISLNK(mode)) {
    return Kind::Link;
  }
  return Kind::Special;
}

Kind kind_of_dtype(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR: return Kind::Folder;
    case DT_REG: return Kind::Regular;
    case DT_LNK: return Kind::Link;
    case DT_UNKNOWN: return Kind::Unknown;
    default: return Kind::Special;
  }
}

FileMeta meta_of(const struct stat& st) {
  return FileMeta{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

bool name_is_storable(std::string_view name) {
  for (const char c : name) {
    if (c == '\n' || c == '\r' || c == '\\') {
      return false;
    }
  }
  return text::is_valid_utf8(name);
}

std::string repo_name(std::string_view name) {
  std::string out = text::is_valid_utf8(name) ? std::string(name) : text::to_utf8_lossy(name);
  for (char& c : out) {
    if (c == '\\') {
      c = '/';
    }
  }
  return out;
}

struct Listed {
  std::string name;
  Kind kind;
  std::optional<FileMeta> meta;
  int stat_errno = 0;
};

// One folder being walked: its listing, read whole so that only one descriptor is open at a time
// however deep the tree is, and the position in it.
struct Frame {
  std::string full_path;
  std::string repo_path;
  bool storable;
  std::vector<Listed> entries;
  std::size_t next = 0;
};

// Lists a folder. Metadata is read while the folder is open (fstatat relative to it), when asked
// for or when the listing does not tell the kind.
std::optional<std::error_code> list_folder(const std::string& full_path, NeedMetadata need,
                                           std::vector<Listed>& out) {
  UniqueFd fd(::open(full_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    return last_error();
  }
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) {
    return last_error();
  }
  const int dir_fd = fd.release();  // owned by dir from here on
  std::optional<std::error_code> failure;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        failure = last_error();
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    Listed listed{std::string(name), kind_of_dtype(entry->d_type), std::nullopt};
    if (need == NeedMetadata::Yes || listed.kind == Kind::Unknown) {
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        listed.kind = kind_of_mode(st.st_mode);
        listed.meta = meta_of(st);
      } else {
        listed.stat_errno = errno;
      }
    }
    out.push_back(std::move(listed));
  }
  ::closedir(dir);
  return failure;
}

}  // namespace

std::uint64_t modified_nanos(const FileMeta& meta) {
  const unsigned __int128 wide = modified_nanos_wide(meta);
  if (wide > std::numeric_limits<std::uint64_t>::max()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(wide);
}

unsigned __int128 modified_nanos_wide(const FileMeta& meta) {
  if (meta.mtime_sec < 0) {
    return 0;
  }
  return static_cast<unsigned __int128>(meta.mtime_sec) * 1'000'000'000u + meta.mtime_nsec;
}

bool should_descend_workdir_entry(std::string_view repo_path, bool is_real_folder,
                                  const ignore::IgnoreRules& rules) {
  if (!is_real_folder) {
    return true;
  }
  if (repo_path == ".lirn" || repo_path.substr(0, 6) == ".lirn/") {
    return false;
  }
  return !rules.is_ignored(repo_path);
}

Status walk_workdir(const fs::path& root, const ignore::IgnoreRules& rules, const WalkChoices& choices,
                    const FileVisitor& visit) {
  // The project folder is the walk's first entry and passes the same filter as any folder.
  if (!should_descend_workdir_entry("", true, rules)) {
    return {};
  }
  std::vector<Frame> stack;
  {
    std::string root_text = root.string();
    while (root_text.size() > 1 && root_text.back() == '/') {
      root_text.pop_back();
    }
    Frame top{std::move(root_text), "", true, {}};
    if (auto failure = list_folder(top.full_path, choices.metadata, top.entries)) {
      if (choices.errors == OnWalkError::Fail) {
        return LirnError::walk(root, *failure);
      }
    }
    stack.push_back(std::move(top));
  }
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    Listed& entry = frame.entries[frame.next++];
    std::string full_path = frame.full_path + "/" + entry.name;
    std::string repo_path =
        frame.repo_path.empty() ? repo_name(entry.name) : frame.repo_path + "/" + repo_name(entry.name);
    const bool storable = frame.storable && name_is_storable(entry.name);

    if (entry.kind == Kind::Unknown) {
      // The listing did not say what this is and it could not be asked: an error item.
      if (choices.errors == OnWalkError::Fail) {
        return LirnError::walk(full_path, std::error_code(entry.stat_errno, std::generic_category()));
      }
      continue;
    }
    if (entry.kind == Kind::Folder) {
      if (!should_descend_workdir_entry(repo_path, true, rules)) {
        continue;
      }
      Frame child{std::move(full_path), std::move(repo_path), storable, {}};
      if (auto failure = list_folder(child.full_path, choices.metadata, child.entries)) {
        if (choices.errors == OnWalkError::Fail) {
          return LirnError::walk(child.full_path, *failure);
        }
      }
      stack.push_back(std::move(child));  // invalidates `frame` and `entry`; not used below
      continue;
    }
    if (entry.kind == Kind::Special) {
      continue;
    }
    if (entry.kind == Kind::Link && choices.links == LinkPolicy::Skip) {
      continue;
    }
    if (rules.is_ignored(repo_path)) {
      const bool report_anyway =
          choices.ignore_file == RootIgnoreFile::Report && ignore::is_ignore_file_name(repo_path);
      if (!report_anyway) {
        continue;
      }
    }
    WorkdirFile file{std::move(repo_path), std::move(full_path),
                     entry.kind == Kind::Link ? EntryKind::Link : EntryKind::Regular, entry.meta, storable};
    LIRN_TRY(visit(file));
  }
  return {};
}

Result<Bytes> read_workdir_file(const WorkdirFile& file) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (file.kind == EntryKind::Link) {
    // Look at the target before opening it: opening a device can have effects of its own.
    struct stat target {};
    if (::stat(file.full_path.c_str(), &target) != 0) {
      return LirnError::io(last_error());
    }
    if (S_ISDIR(target.st_mode)) {
      return LirnError::io(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(target.st_mode)) {
      return LirnError::io_text("not a regular file: " + file.full_path);
    }
  } else {
    flags |= O_NOFOLLOW;
  }
  UniqueFd fd(::open(file.full_path.c_str(), flags));
  if (!fd.valid()) {
    return LirnError::io(last_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return LirnError::io(last_error());
  }
  if (!S_ISREG(st.st_mode)) {
    return LirnError::io_text("not a regular file: " + file.full_path);
  }
  Bytes bytes;
  // One extra byte shows at once whether the file grew since its size was read.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(last_error());
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace lirn_gui_lib::engine::snapshot
