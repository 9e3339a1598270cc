// The whole working folder read into memory, for the operations that need every file's content
// at once (restore, diff against the working folder).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.hpp"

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

}  // namespace lirn_gui_lib::engine::snapshot
