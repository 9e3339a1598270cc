// Memory allocator settings for the whole program, made once at start-up before any thread runs.
#pragma once

namespace lirn_gui_lib::lib {

// Keeps buffers of up to some MiB, and memory freed at the top of a heap, in the process instead
// of handing them back to the system at once. Returns whether the settings took; false where the
// C library offers no such settings.
bool tune_allocator();

}  // namespace lirn_gui_lib::lib
