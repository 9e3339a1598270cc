#include "engine/repo/sweep.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fd.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_none = static_cast<std::size_t>(-1);

// The two passes this replaces looked at paths in two forms: the removal of untracked files in
// the walk's repository form (lossy UTF-8, backslashes as '/'), the folder cleanup in the names
// exactly as listed. Both are kept, so each decision is taken on the same text as before.
bool name_is_storable(std::string_view name) {
  for (const char c : name) {
    if (c == '\n' || c == '\r' || c == '\\') {
      return false;
    }
  }
  return is_valid_utf8(name);
}

void repo_child_into(std::string& out, const std::string& parent, std::string_view name) {
  out.assign(parent);
  if (!out.empty()) {
    out += '/';
  }
  const std::size_t start = out.size();
  if (is_valid_utf8(name)) {
    out += name;
  } else {
    out += text::to_utf8_lossy(name);
  }
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\\') {
      out[i] = '/';
    }
  }
}

std::string repo_child(const std::string& parent, std::string_view name) {
  std::string out;
  repo_child_into(out, parent, name);
  return out;
}

std::string raw_child(const std::string& parent, std::string_view name) {
  std::string out = parent;
  if (!out.empty()) {
    out += '/';
  }
  out += name;
  return out;
}

struct Folder {
  std::string full;  // on disk
  std::string repo;  // the walk's form
  std::string raw;   // relative to the project folder, names as listed
  std::size_t parent = k_none;
  bool walk_ok = false;     // the removal of untracked files enters it
  bool storable = true;     // every name on the way can be stored
  bool cleanup_ok = false;  // the cleanup enters it and may remove it
  bool holds_more = false;  // something in it stays
};

class Sweep {
 public:
  // Without `keep`, no file is deleted: only the empty folders go.
  Sweep(const fs::path& root, const KeptPath* keep, const ignore::IgnoreRules& ignored_before)
      : m_keep(keep), m_before(ignored_before), m_now(ignore::IgnoreRules::load(root)) {
    std::string root_text = root.string();
    while (root_text.size() > 1 && root_text.back() == '/') {
      root_text.pop_back();
    }
    Folder top;
    top.full = std::move(root_text);
    // The walk opens no folder through a link, the project folder included; the cleanup lists
    // the project folder wherever it leads.
    struct stat st {};
    const bool is_link = ::lstat(top.full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    top.walk_ok = keep != nullptr && !is_link && snapshot::should_descend_workdir_entry("", true, m_now);
    top.cleanup_ok = true;
    m_folders.push_back(std::move(top));
    m_pending.push_back(0);
  }

  std::size_t kept_found() const { return m_kept_found.load(); }

  void run() {
    const unsigned helpers = parallel::worker_count() > 1 ? parallel::worker_count() - 1 : 0;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back([this]() { work(); });
      } catch (const std::system_error&) {
        break;  // the caller's own loop below lists whatever no helper takes
      }
    }
    work();
    for (std::thread& thread : threads) {
      thread.join();
    }
    if (m_cleanup_failed.load()) {
      return;  // a folder that could not be listed: no folder is removed at all
    }
    // Parents were found before their sub-folders, so from the back every folder comes after
    // everything inside it.
    for (std::size_t i = m_folders.size(); i-- > 1;) {
      Folder& folder = m_folders[i];
      if (!folder.cleanup_ok) {
        continue;  // listed only for its files; its parent already counts it as staying
      }
      // A folder that still holds anything stays (also one filled since it was listed).
      const bool stays = folder.holds_more || ::rmdir(folder.full.c_str()) != 0;
      if (stays) {
        m_folders[folder.parent].holds_more = true;
      }
    }
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [&]() { return !m_pending.empty() || m_busy == 0; });
      if (m_pending.empty()) {
        return;  // nothing queued and nobody listing who could queue more
      }
      const std::size_t index = m_pending.back();
      m_pending.pop_back();
      ++m_busy;
      Folder* folder = &m_folders[index];
      lock.unlock();
      try {
        list(index, *folder);
      } catch (const std::exception&) {
        m_cleanup_failed.store(true);  // out of memory: remove no folder
      }
      lock.lock();
      --m_busy;
      if (m_busy == 0 && m_pending.empty()) {
        m_ready.notify_all();
      }
    }
  }

  void add_folder(Folder child) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pending.push_back(m_folders.size());
    m_folders.push_back(std::move(child));  // a deque: the folders being listed do not move
    m_ready.notify_one();
  }

  // Handles one file or link the walk reports, `name` in the open folder `dir_fd`; true when it
  // was deleted. Nearly every file belongs to the version kept, so that is asked first: the
  // other tests only matter for a file that may go.
  bool remove_if_untracked(const Folder& folder, int dir_fd, std::string_view name, bool is_link) {
    if (!folder.walk_ok || !folder.storable || !name_is_storable(name)) {
      return false;
    }
    // One path buffer per thread: a fresh string per file was tens of thousands of allocations.
    thread_local std::string path;
    repo_child_into(path, folder.repo, name);
    if ((*m_keep)(path)) {
      // The walk enters no link, the project folder included: this is a real folder's file.
      if (!is_link) {
        m_kept_found.fetch_add(1, std::memory_order_relaxed);
      }
      return false;
    }
    if (m_now.is_ignored(path) || m_before.is_ignored(path)) {
      return false;
    }
    if (is_link) {
      // Only a link the scan would list: one that leads to a regular file.
      struct stat target {};
      if (::fstatat(dir_fd, name.data(), &target, 0) != 0 || !S_ISREG(target.st_mode)) {
        return false;
      }
    }
    return ::unlinkat(dir_fd, name.data(), 0) == 0;  // a file that cannot be removed simply stays
  }

  void list(std::size_t index, Folder& folder) {
    const int no_follow = index == 0 ? 0 : O_NOFOLLOW;
    Fd fd(::open(folder.full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow));
    DIR* dir = fd.valid() ? ::fdopendir(fd.get()) : nullptr;
    if (dir == nullptr) {
      if (folder.cleanup_ok) {
        m_cleanup_failed.store(true);
      }
      return;
    }
    const int dir_fd = fd.release();  // owned by dir from here on
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0 && folder.cleanup_ok) {
          m_cleanup_failed.store(true);
        }
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          // Neither pass can tell what it is: the walk passes over it, the cleanup gives up.
          folder.holds_more = true;
          if (folder.cleanup_ok) {
            m_cleanup_failed.store(true);
          }
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
      }
      if (type == DT_DIR) {
        Folder child;
        child.repo = repo_child(folder.repo, name);
        child.raw = raw_child(folder.raw, name);
        child.parent = index;
        child.walk_ok = folder.walk_ok && snapshot::should_descend_workdir_entry(child.repo, true, m_now);
        child.storable = folder.storable && name_is_storable(name);
        // `.lirn` is never touched, and an ignored folder stays as it is, even when empty.
        child.cleanup_ok = folder.cleanup_ok && child.raw != ".lirn" && !m_now.is_ignored(child.raw) &&
                           !m_before.is_ignored(child.raw);
        if (!child.cleanup_ok) {
          folder.holds_more = true;
        }
        if (child.walk_ok || child.cleanup_ok) {
          child.full = folder.full + "/" + std::string(name);
          add_folder(std::move(child));
        }
        continue;
      }
      if ((type == DT_REG || type == DT_LNK) && remove_if_untracked(folder, dir_fd, name, type == DT_LNK)) {
        continue;
      }
      folder.holds_more = true;
    }
    ::closedir(dir);
  }

  const KeptPath* m_keep;
  const ignore::IgnoreRules& m_before;
  const ignore::IgnoreRules m_now;
  std::deque<Folder> m_folders;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::size_t> m_pending;
  unsigned m_busy = 0;
  std::atomic<bool> m_cleanup_failed{false};
  std::atomic<std::size_t> m_kept_found{0};
};

}  // namespace

std::size_t sweep_untracked_and_empty(const fs::path& root, const snapshot::FlatTree& keep,
                                      const ignore::IgnoreRules& ignored_before) {
  const KeptPath kept = [&keep](const std::string& path) { return keep.count(path) != 0; };
  return sweep_untracked_and_empty(root, kept, ignored_before);
}

std::size_t sweep_untracked_and_empty(const fs::path& root, const KeptPath& keep,
                                      const ignore::IgnoreRules& ignored_before) {
  try {
    Sweep sweep(root, &keep, ignored_before);
    sweep.run();
    return sweep.kept_found();
  } catch (const std::exception&) {
    // Only a speed-up's bookkeeping failed for lack of memory; nothing was removed wrongly.
    return 0;
  }
}

void remove_empty_folders(const fs::path& root, const ignore::IgnoreRules& ignored_before) {
  try {
    Sweep sweep(root, nullptr, ignored_before);
    sweep.run();
  } catch (const std::exception&) {
    // Memory ran out before any folder was removed: they stay, as when one cannot be listed.
  }
}

}  // namespace lirn_gui_lib::engine::repo
