#include "commands/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "commands/path_text.hpp"
#include "commands/repository_check.hpp"
#include "engine/fd.hpp"
#include "engine/workdir/ignore.hpp"
#include "engine/repo/repo_path.hpp"
#include "lib/command_table.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;

namespace {

struct ListedName {
  std::string name;  // raw bytes as listed
  bool is_dir = false;
};

std::error_code last_error() { return {errno, std::generic_category()}; }

// The owned directory stream of an opened folder.
class FolderStream {
 public:
  explicit FolderStream(const std::string& path) {
    engine::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
      m_error = last_error();
      return;
    }
    m_dir = ::fdopendir(fd.get());
    if (m_dir == nullptr) {
      m_error = last_error();
      return;
    }
    fd.release();  // owned by the stream from here on
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;
  ~FolderStream() {
    if (m_dir != nullptr) {
      ::closedir(m_dir);
    }
  }

  std::optional<std::error_code> open_error() const { return m_error; }

  // The next entry other than "." and ".."; nullptr at the end (error_code 0) or on failure.
  const dirent* next(std::error_code& ec) {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(m_dir);
      if (entry == nullptr) {
        ec = errno != 0 ? last_error() : std::error_code();
        return nullptr;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") {
        return entry;
      }
    }
  }

  int fd() const { return ::dirfd(m_dir); }

 private:
  DIR* m_dir = nullptr;
  std::optional<std::error_code> m_error;
};

// The entries of a folder in listing order, each with whether it is a real folder (a link never
// is). The first failure to open the folder or to read or identify an entry is returned.
Result<std::vector<ListedName>, std::error_code> read_folder(const std::string& path) {
  FolderStream stream(path);
  if (auto failed = stream.open_error()) {
    return *failed;
  }
  std::vector<ListedName> out;
  for (;;) {
    std::error_code ec;
    const dirent* entry = stream.next(ec);
    if (entry == nullptr) {
      if (ec) {
        return ec;
      }
      return out;
    }
    ListedName listed{entry->d_name, entry->d_type == DT_DIR};
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(stream.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return last_error();
      }
      listed.is_dir = S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(listed));
  }
}

// True when the folder yields anything on its first read: an entry, or an error for one.
bool folder_has_children(const std::string& path) {
  FolderStream stream(path);
  if (stream.open_error()) {
    return false;
  }
  std::error_code ec;
  return stream.next(ec) != nullptr || ec;
}

std::string with_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string repo_name(std::string_view raw) { return with_slashes(lossy_utf8(raw)); }

bool is_repository_dir_path(std::string_view path) {
  return path == ".lirn" || path.rfind(".lirn/", 0) == 0;
}

// True when every component of rel below root is a real folder (never a link).
bool is_real_folder_below(const fs::path& root, std::string_view rel) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(root, ec))) {
    return false;
  }
  fs::path at = root;
  std::size_t start = 0;
  while (start < rel.size()) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    at /= std::string(rel.substr(start, end - start));
    if (fs::symlink_status(at, ec).type() != fs::file_type::directory) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

Result<DirectoryListResult, lib::Rejection> list_dir_impl(const fs::path& root, std::string_view dir,
                                                          bool show_all) {
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  DirectoryListResult result{with_slashes(std::string(dir)), {}};
  // The repository folder is never listed, whatever lies below it.
  if (is_repository_dir_path(result.dir)) {
    return result;
  }
  // `dir` is joined to the project folder, so it must name a place inside it ("../x", "/etc").
  if (!result.dir.empty()) {
    if (auto checked = engine::repo::parse_repo_path(result.dir); !checked) {
      return lib::rejection_of(checked.error());
    }
  }
  if (!is_real_folder_below(root, result.dir)) {
    return result;
  }
  const engine::ignore::IgnoreRules rules = engine::ignore::IgnoreRules::load(root);
  const std::string folder = result.dir.empty() ? root.string() : (root / result.dir).string();
  auto listed = read_folder(folder);
  if (!listed) {
    return lib::Rejection{os_error_text(listed.error())};
  }
  for (const ListedName& entry : *listed) {
    DirectoryEntry out;
    out.name = lossy_utf8(entry.name);
    out.is_dir = entry.is_dir;
    out.path = result.dir.empty() ? out.name : result.dir + "/" + out.name;
    if (is_repository_dir_path(out.path)) {
      continue;
    }
    out.is_ignored = rules.is_ignored(out.path);
    out.is_hidden_display = !out.name.empty() && out.name.front() == '.';
    if (!show_all && (out.is_ignored || out.is_hidden_display)) {
      continue;
    }
    out.has_children = out.is_dir && folder_has_children(folder + "/" + entry.name);
    result.entries.push_back(std::move(out));
  }
  std::stable_sort(result.entries.begin(), result.entries.end(),
                   [](const DirectoryEntry& a, const DirectoryEntry& b) {
                     if (a.is_dir != b.is_dir) {
                       return a.is_dir;
                     }
                     return a.name < b.name;  // char_traits<char> compares as unsigned bytes
                   });
  return result;
}

Result<FileListResult, lib::Rejection> list_files_impl(const fs::path& root, IncludeIgnored include_ignored,
                                                       std::optional<std::uint64_t> limit) {
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  FileListResult result;
  result.limit = limit ? std::max<std::uint64_t>(*limit, 1) : k_default_list_limit;
  const engine::ignore::IgnoreRules rules = engine::ignore::IgnoreRules::load(root);
  const bool with_ignored = include_ignored == IncludeIgnored::Yes;

  // Hand-written rather than the working-folder walk: this listing reports folders (ignored ones
  // included), stops at a limit and fails on the first unreadable folder.
  struct Frame {
    std::string full;  // on-disk path, names as listed
    std::string rel;   // repository path, "" for the project folder
    std::vector<ListedName> entries;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  const auto enter = [&](std::string full, std::string rel) -> std::optional<lib::Rejection> {
    auto listed = read_folder(full);
    if (!listed) {
      return lib::Rejection{LirnError::walk(full, listed.error()).message()};
    }
    stack.push_back(Frame{std::move(full), std::move(rel), std::move(listed).value(), 0});
    return std::nullopt;
  };
  const auto add = [&](std::string path, bool is_dir, bool is_ignored) {
    result.files.push_back(FileListEntry{std::move(path), is_dir, is_ignored});
    result.truncated = result.files.size() >= result.limit;
    return result.truncated;
  };

  if (auto failed = enter(root.string(), "")) {
    return *failed;
  }
  while (!stack.empty() && !result.truncated) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const ListedName& entry = frame.entries[frame.next++];
    const bool at_top = frame.rel.empty();
    std::string rel = at_top ? repo_name(entry.name) : frame.rel + "/" + repo_name(entry.name);
    if (is_repository_dir_path(rel) || (at_top && engine::ignore::is_ignore_file_name(rel))) {
      continue;
    }
    const bool is_ignored = rules.is_ignored(rel);
    if (is_ignored && !with_ignored) {
      continue;
    }
    const std::string full = frame.full + "/" + entry.name;  // frame may move once we push
    if (add(rel, entry.is_dir, is_ignored) || !entry.is_dir || is_ignored) {
      continue;  // nothing below an ignored folder is ever listed
    }
    if (auto failed = enter(full, std::move(rel))) {
      return *failed;
    }
  }
  std::stable_sort(result.files.begin(), result.files.end(),
                   [](const FileListEntry& a, const FileListEntry& b) { return a.path < b.path; });
  return result;
}

lib::Json to_json(const DirectoryListResult& listing) {
  lib::Json entries = lib::Json::array();
  for (const DirectoryEntry& e : listing.entries) {
    lib::Json out = lib::Json::object();
    out["name"] = e.name;
    out["path"] = e.path;
    out["is_dir"] = e.is_dir;
    out["is_ignored"] = e.is_ignored;
    out["is_hidden_display"] = e.is_hidden_display;
    out["has_children"] = e.has_children;
    entries.push_back(std::move(out));
  }
  lib::Json out = lib::Json::object();
  out["dir"] = listing.dir;
  out["entries"] = std::move(entries);
  return out;
}

lib::Json to_json(const FileListResult& listing) {
  lib::Json files = lib::Json::array();
  for (const FileListEntry& e : listing.files) {
    lib::Json out = lib::Json::object();
    out["path"] = e.path;
    out["is_dir"] = e.is_dir;
    out["is_ignored"] = e.is_ignored;
    files.push_back(std::move(out));
  }
  lib::Json out = lib::Json::object();
  out["files"] = std::move(files);
  out["truncated"] = listing.truncated;
  out["limit"] = listing.limit;
  return out;
}

}  // namespace lirn_gui_lib::commands
