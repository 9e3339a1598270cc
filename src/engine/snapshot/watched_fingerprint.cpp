#include "engine/snapshot/watched_fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fd.hpp"
#include "engine/folder_watch.hpp"
#include "engine/snapshot/fingerprint.hpp"
#include "engine/workdir/ignore.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

// What the fingerprint hashes of the file behind a symbolic link, as it was when hashed.
struct LinkTarget {
  std::string full_path;
  bool regular = false;
  FileMeta meta;

  bool operator==(const LinkTarget& other) const {
    return regular == other.regular &&
           (!regular || (meta.size == other.meta.size && meta.mtime_sec == other.meta.mtime_sec &&
                         meta.mtime_nsec == other.meta.mtime_nsec));
  }
};

LinkTarget target_of(const std::string& full_path) {
  LinkTarget target{full_path, false, {}};
  struct stat st {};
  if (::stat(full_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    target.regular = true;
    target.meta = FileMeta{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                           static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  }
  return target;
}

// A folder that the walk could not open for one of these reasons stays that way until its entry
// in its parent folder changes (it is created, removed, replaced or given other permissions),
// and the parent, read after it was watched, reports that.
bool stays_unopenable(int open_error) {
  switch (open_error) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

struct WatchedFolder {
  std::string repo_path;
  std::uint64_t walk = 0;  // the number of the last walk that read it
  bool ambiguous = false;  // read under two paths in one walk: its reports are not sorted out
};

}  // namespace

struct WatchedFingerprints::Folder {
  std::mutex polling;          // one poll of this folder at a time; guards everything below
  Clock::time_point last_poll;  // guarded by the owner's mutex instead

  std::unique_ptr<FolderWatch> watch;
  std::unordered_map<int, WatchedFolder> watched;  // by watch number
  std::uint64_t walk_number = 0;
  // The last walk's fingerprint, kept only when every folder it read had been watched first.
  std::optional<std::uint64_t> fingerprint;
  Clock::time_point walked_at;
  ignore::IgnoreRules rules;  // the last walk's
  dev_t device = 0;           // the project folder the last walk read
  ino_t inode = 0;
  std::vector<LinkTarget> links;

  bool unchanged(const std::string& root, Clock::time_point now, Clock::duration walk_at_least_every);
  std::uint64_t walk(const std::string& root, Clock::time_point now);

 private:
  bool matters(const FolderWatch::Report& report) const;
  void record(int number, const std::string& repo_path);
};

// Whether a report can change the fingerprint. What the walk never reads cannot: a change to an
// ignored file, or a folder that is not entered (`.lirn`, where the program itself writes, and
// ignored folders), reported by the folder holding it.
bool WatchedFingerprints::Folder::matters(const FolderWatch::Report& report) const {
  const auto found = watched.find(report.watch);
  if (found == watched.end()) {
    return false;  // a watch given back after an earlier walk
  }
  if (report.watch_ended || report.name.empty() || found->second.ambiguous) {
    return true;
  }
  const std::string path = child_repo_path(found->second.repo_path, report.name);
  if (report.entry_is_folder) {
    return should_descend_workdir_entry(path, true, rules);
  }
  return !rules.is_ignored(path) || ignore::is_ignore_file_name(path);
}

bool WatchedFingerprints::Folder::unchanged(const std::string& root, Clock::time_point now,
                                             Clock::duration walk_at_least_every) {
  if (!watch) {
    return false;
  }
  // Reports are taken on every poll, so that none from before a walk is taken for one after it.
  bool changed = false;
  const bool all_reported = watch->take([&](const FolderWatch::Report& report) {
    changed = changed || matters(report);
  });
  if (!all_reported || changed || !fingerprint || now - walked_at >= walk_at_least_every) {
    return false;
  }
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode) {
    return false;
  }
  // One look per link: what a link leads to may lie in a folder nobody watches.
  for (const LinkTarget& link : links) {
    if (!(target_of(link.full_path) == link)) {
      return false;
    }
  }
  return true;
}

void WatchedFingerprints::Folder::record(int number, const std::string& repo_path) {
  auto [at, fresh] = watched.try_emplace(number, WatchedFolder{repo_path, walk_number, false});
  if (!fresh) {
    if (at->second.walk != walk_number) {
      at->second = WatchedFolder{repo_path, walk_number, false};
    } else if (at->second.repo_path != repo_path) {
      at->second.ambiguous = true;  // the same folder reached twice, say through a bind mount
    }
  }
}

std::uint64_t WatchedFingerprints::Folder::walk(const std::string& root, Clock::time_point now) {
  fingerprint.reset();
  links.clear();
  ++walk_number;
  if (!watch) {
    watch = std::make_unique<FolderWatch>();
  }
  // The project folder is watched before the ignore rules are read from it, so that an edit of
  // them from here on is reported.
  const Fd top = open_folder_at(AT_FDCWD, root.c_str(), Links::Refuse);
  struct stat st {};
  const int top_watch = watch->usable() && top.valid() && FolderWatch::covers(top.get()) && ::fstat(top.get(), &st) == 0
                            ? watch->watch(top.get())
                            : -1;
  bool complete = top_watch >= 0;
  if (complete) {
    record(top_watch, "");
  }
  device = st.st_dev;
  inode = st.st_ino;
  rules = ignore::IgnoreRules::load(root);

  std::mutex recording;  // the walk lists folders on several threads
  FolderOpened before_reading;
  if (complete) {
    before_reading = [&](int folder_fd, const std::string& repo_path, int open_error) {
      const int number = folder_fd >= 0 && FolderWatch::covers(folder_fd) ? watch->watch(folder_fd) : -1;
      std::lock_guard<std::mutex> lock(recording);
      if (number >= 0) {
        record(number, repo_path);
      } else if (folder_fd >= 0 || repo_path.empty() || !stays_unopenable(open_error)) {
        complete = false;
      }
    };
  }
  const std::uint64_t value = workdir_fingerprint(root, rules, before_reading, [&](const WorkdirFile& file) {
    if (file.kind == EntryKind::Link) {
      links.push_back(target_of(file.full_path));  // looked at before the fingerprint looks
    }
  });

  if (!complete) {
    // Watches that cannot tell everything are of no use: give them all back.
    watch.reset();
    watched.clear();
    links.clear();
    return value;
  }
  // Folders this walk did not read (gone, moved away, ignored now) are watched no more.
  for (auto at = watched.begin(); at != watched.end();) {
    if (at->second.walk != walk_number) {
      watch->unwatch(at->first);
      at = watched.erase(at);
    } else {
      ++at;
    }
  }
  fingerprint = value;
  walked_at = now;
  return value;
}

WatchedFingerprints::WatchedFingerprints() : WatchedFingerprints(Timing{}) {}
WatchedFingerprints::WatchedFingerprints(Timing timing) : m_timing(std::move(timing)) {}
WatchedFingerprints::~WatchedFingerprints() = default;

std::shared_ptr<WatchedFingerprints::Folder> WatchedFingerprints::folder_for(const std::string& root,
                                                                            Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A folder is dropped here while a poll of it may still run: that poll keeps it until it ends.
  for (auto at = m_folders.begin(); at != m_folders.end();) {
    if (at->first != root && now - at->second->last_poll >= m_timing.forget_after) {
      at = m_folders.erase(at);
    } else {
      ++at;
    }
  }
  std::shared_ptr<Folder>& folder = m_folders[root];
  if (!folder) {
    folder = std::make_shared<Folder>();
  }
  folder->last_poll = now;
  std::shared_ptr<Folder> kept = folder;
  while (m_folders.size() > k_max_folders) {
    auto oldest = m_folders.end();
    for (auto at = m_folders.begin(); at != m_folders.end(); ++at) {
      if (at->first != root && (oldest == m_folders.end() || at->second->last_poll < oldest->second->last_poll)) {
        oldest = at;
      }
    }
    m_folders.erase(oldest);
  }
  return kept;
}

std::uint64_t WatchedFingerprints::fingerprint(const std::filesystem::path& root) {
  // As the walk names it: without the slashes at the end.
  std::string root_text = root.string();
  while (root_text.size() > 1 && root_text.back() == '/') {
    root_text.pop_back();
  }
  const Clock::time_point now = m_timing.now();
  const std::shared_ptr<Folder> folder = folder_for(root_text, now);
  std::lock_guard<std::mutex> lock(folder->polling);
  if (folder->unchanged(root_text, now, m_timing.walk_at_least_every)) {
    return *folder->fingerprint;
  }
  ++m_walks;
  return folder->walk(root_text, now);
}

}  // namespace lirn_gui_lib::engine::snapshot
