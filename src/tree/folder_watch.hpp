// Change notification on the store's shard folders, so that a long-running program can tell
// which folders are unchanged since it last listed them without asking for the metadata of every
// file in them (one metadata call per object file is most of a repeat call on a long history).
// Linux only; elsewhere, and on file systems whose changes may come from another machine, it is
// unusable and every folder is listed again.
//
// What it cannot report: a write to an object file through a second hard link in a folder not
// watched, or through a shared memory mapping. The store makes neither (objects are written
// under a new name and renamed into place, never linked), so only a hand that does both would
// leave the graph of a long-running program stale until the folder next changes.
#pragma once

#include <cstdint>
#include <vector>

namespace lirn_gui_lib::tree::graph {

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
  // missed. Returns the watch's number, or -1 when it cannot be had.
  int watch(int folder_fd);
  void unwatch(int watch);

  // Takes the reports gathered since the last call: the watches where something changed (a watch
  // given up by the system is reported too). Sets everything when reports were lost.
  void collect(std::vector<int>& changed, bool& everything);

 private:
  int m_fd = -1;
};

}  // namespace lirn_gui_lib::tree::graph
