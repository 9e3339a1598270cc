// The fingerprint of folders that the page polls every two seconds, without walking a folder
// again while nothing in it has changed: on a large folder, a walk per poll keeps a core busy
// for nothing. Each folder's walk watches every folder it reads (FolderWatch) before reading it;
// the next poll walks again only when a watched folder reported a change that the fingerprint
// can see, when a file behind a symbolic link changed, when the project folder itself was
// replaced, or when the last walk was not fully watched (a folder on a network file system, no
// watch to be had, reports lost). It walks anyway at least every 30 seconds, for the changes no
// watch reports (see folder_watch.hpp). The values are those of workdir_fingerprint.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lirn_gui_lib::engine::snapshot {

class WatchedFingerprints {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timing {
    // A walk at least this often, whatever the watches say.
    Clock::duration walk_at_least_every = std::chrono::seconds(30);
    // A folder not polled for this long is forgotten, and its watches given back.
    Clock::duration forget_after = std::chrono::seconds(60);
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };
  // Folders kept at once (each holds one notification instance, of which a user has few).
  static constexpr std::size_t k_max_folders = 8;

  WatchedFingerprints();
  explicit WatchedFingerprints(Timing timing);
  ~WatchedFingerprints();
  WatchedFingerprints(const WatchedFingerprints&) = delete;
  WatchedFingerprints& operator=(const WatchedFingerprints&) = delete;

  // workdir_fingerprint(root) as it is now. Safe from several threads at once, for one root too.
  std::uint64_t fingerprint(const std::filesystem::path& root);

  // How many times a folder was walked so far.
  std::uint64_t walks() const { return m_walks.load(); }

 private:
  struct Folder;
  std::shared_ptr<Folder> folder_for(const std::string& root, Clock::time_point now);

  Timing m_timing;
  std::mutex m_mutex;  // guards m_folders and each folder's last poll
  std::map<std::string, std::shared_ptr<Folder>> m_folders;
  std::atomic<std::uint64_t> m_walks{0};
};

}  // namespace lirn_gui_lib::engine::snapshot
