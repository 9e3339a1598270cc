#include "engine/repo/folder_in_way.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "engine/parallel.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

LirnError last_io_error() { return LirnError::io(std::error_code(errno, std::generic_category())); }

bool is_real_folder(const std::string& full) {
  struct stat st {};
  return ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when every folder on the way to `path` is a real folder: below a link or a file nothing
// stands yet, since the restore replaces those with fresh folders (or writes nothing below them).
bool reached_through_real_folders(const fs::path& root, std::string_view path) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (!is_real_folder(root.string() + '/' + std::string(path.substr(0, slash)))) {
      return false;
    }
  }
  return true;
}

// std::filesystem::remove_all is not used: it works on path names, so a folder swapped for a link
// while it runs could redirect it; descriptors opened with O_NOFOLLOW cannot be.
enum class NonFolder : std::uint8_t { Remove, Keep };

Status remove_tree_at(int parent_fd, const char* name, NonFolder non_folder) {
  const int opened = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) {
    if (errno == ENOENT) {
      return {};
    }
    if (errno != ENOTDIR && errno != ELOOP) {
      return last_io_error();
    }
    if (non_folder == NonFolder::Keep) {
      return {};
    }
    // Not a folder (any more): a file, a link or a special file goes by itself.
    if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) {
      return last_io_error();
    }
    return {};
  }
  DIR* listing = ::fdopendir(opened);
  if (listing == nullptr) {
    const LirnError error = last_io_error();
    ::close(opened);
    return error;
  }
  Status outcome;
  for (errno = 0;;) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) {
        outcome = last_io_error();
      }
      break;
    }
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") {
      continue;
    }
    outcome = remove_tree_at(::dirfd(listing), entry->d_name, NonFolder::Remove);
    if (!outcome) {
      break;
    }
    errno = 0;
  }
  ::closedir(listing);
  LIRN_TRY(outcome);
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return last_io_error();
  }
  return {};
}

}  // namespace

ignore::IgnoreRules ignore_rules_after_writes(const fs::path& root, const std::vector<WorkdirEntry>& files,
                                              const ignore::IgnoreRules& ignored_before) {
  for (const std::string_view name : ignore::k_ignore_file_names) {
    struct stat st {};
    if (::lstat((root.string() + '/' + std::string(name)).c_str(), &st) == 0) {
      return ignored_before;  // the first existing name now, and it stays as it is
    }
    for (const WorkdirEntry& file : files) {
      if (file.path == name) {
        return ignore::IgnoreRules(ignore::parse_ignore_patterns(file.content));
      }
    }
  }
  return ignore::IgnoreRules();
}

Result<std::unordered_set<std::string>> folders_to_replace(const fs::path& root,
                                                           const std::vector<WorkdirEntry>& files,
                                                           const ignore::IgnoreRules& ignored_before,
                                                           const ignore::IgnoreRules& ignored_after) {
  // One look per file, on all cores: a restore writes tens of thousands of files and nearly
  // never meets a folder.
  std::vector<char> folder_there(files.size(), 0);
  parallel_for(files.size(), [&](std::size_t i) {
    folder_there[i] = is_real_folder(root.string() + '/' + files[i].path) ? 1 : 0;
    return true;
  });
  std::unordered_set<std::string> replaced;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const WorkdirEntry& file = files[i];
    // An ignored path keeps whatever stands there, folder included; a folder seen through a link
    // is not in the way, the link is.
    if (folder_there[i] == 0 || ignored_before.is_ignored(file.path) ||
        !reached_through_real_folders(root, file.path)) {
      continue;
    }
    const fs::path folder = root / file.path;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string inside = file.path + '/' + it->path().lexically_relative(folder).generic_string();
      // A repository of its own below the folder: removing the folder would take that
      // repository's whole history with it. One whose type cannot be told counts as one.
      std::error_code type_ec;
      const bool nested_repository =
          it->path().filename() == ".lirn" &&
          (it->symlink_status(type_ec).type() == fs::file_type::directory || type_ec);
      if (nested_repository || ignored_before.is_ignored(inside) || ignored_after.is_ignored(inside)) {
        return LirnError::io_text("folder " + file.path + " stands where the version has a file and holds the ignored path " +
                                  inside);
      }
    }
    if (ec) {
      return LirnError::walk(folder, ec);
    }
    replaced.insert(file.path);
  }
  return replaced;
}

Status remove_folder_tree(const std::string& full) {
  return remove_tree_at(AT_FDCWD, full.c_str(), NonFolder::Keep);
}

}  // namespace lirn_gui_lib::engine::repo
