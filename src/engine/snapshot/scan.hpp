// The whole working folder read into memory, for the operations that need every file's content
// at once, or only the id of every file's content.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/snapshot/walk.hpp"

namespace lirn_gui_lib::engine {

// One file of the working folder: its repository path and its complete bytes.
struct WorkdirEntry {
  std::string path;
  Bytes content;
  bool operator==(const WorkdirEntry&) const = default;
};

}  // namespace lirn_gui_lib::engine

namespace lirn_gui_lib::engine::snapshot {

// Every file of the working folder that is not ignored, in walk order, links read through.
// Never fails: folders that cannot be listed and files that cannot be read (a link to a folder,
// a dangling link, a vanished file) are left out, and so are files whose names no stored path
// can carry (they would otherwise stand for another path).
std::vector<WorkdirEntry> scan_workdir(const std::filesystem::path& root);

// One file of the working folder as the scan finds it, with the id its bytes would be stored
// under as a blob.
struct ScannedId {
  WorkdirFile file;
  std::string id;
};

// The files scan_workdir would give, in walk order, each with the blob id of its bytes in place of
// the bytes. Files are hashed piece by piece on several threads, so memory does not grow with
// their sizes; a file that cannot be read is left out, as scan_workdir leaves it out.
std::vector<ScannedId> scan_workdir_ids(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::engine::snapshot
