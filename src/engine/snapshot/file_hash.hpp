// The blob id of a working-folder file, computed while reading it piece by piece.
#pragma once

#include <string>

#include "engine/engine.hpp"
#include "engine/snapshot/walk.hpp"

namespace lirn_gui_lib::engine::snapshot {

// The id the file's bytes would get as a blob (object::hash_object of Blob and its content),
// without holding the file: memory stays bounded whatever its size. The framing needs the size
// before the bytes, so a file whose size changes while it is read is read again (a few times);
// one that keeps changing fails with Io "the file changed while it was read". Other failures
// are read_workdir_file's.
Result<std::string> hash_workdir_blob(const WorkdirFile& file);

}  // namespace lirn_gui_lib::engine::snapshot
