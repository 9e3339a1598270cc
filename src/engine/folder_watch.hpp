// Change notification on folders, so that a long-running program can tell which folders are
// unchanged since it last read them without asking for the metadata of every file in them. Its
// users: the version graph's listing of the store's shard folders, and the working-folder
// fingerprint that the page polls. Linux only (the one place that uses inotify); elsewhere, and
// on file systems whose changes may come from another machine, it is unusable and every folder
// is read again.
//
// What it cannot report: a write to a file through a second hard link in a folder not watched,
// or through a shared memory mapping; and a change to what a symbolic link points at, when that
// lies in a folder not watched. The store makes none of these (objects are written under a new
// name and renamed into place, never linked), so only a hand that does them would leave the
// graph of a long-running program stale until the folder next changes. The fingerprint's users
// look behind links themselves and walk everything again now and then for the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace lirn_gui_lib::engine {

class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // False when notification cannot be had; everything else then does nothing.
  bool usable() const { return m_fd >= 0; }

  // Whether notification covers every change to the file system holding the open folder
  // folder_fd: a local one, where every writer goes through this kernel.
  static bool covers(int folder_fd);

  // Starts reporting changes to the open folder folder_fd: files created, removed, renamed,
  // written, truncated or given other metadata in it, and the folder itself changed, moved or
  // removed. Call it before reading the folder, so nothing done after the reading started is
  // missed. Watching a folder that is watched already gives its number again. Returns the
  // watch's number, or -1 when it cannot be had. Safe to call from several threads at once.
  int watch(int folder_fd);
  void unwatch(int watch);

  // One change: the watch it came on, and the name of the entry in that folder it concerns
  // (empty when it concerns the watched folder itself, or when the system gave up the watch).
  struct Report {
    int watch = -1;
    std::string_view name;
    bool entry_is_folder = false;
    bool watch_ended = false;  // the folder is gone or the watch was removed
  };
  // Hands over the reports gathered since the last call, oldest first. False when some were
  // lost (the system's queue overflowed, or it could not be read): then anything may have changed.
  bool take(const std::function<void(const Report&)>& each);

  // Takes the reports gathered since the last call: the watches where something changed (a watch
  // given up by the system is reported too). Sets everything when reports were lost.
  void collect(std::vector<int>& changed, bool& everything);

 private:
  int m_fd = -1;
};

}  // namespace lirn_gui_lib::engine
