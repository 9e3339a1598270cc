// Memory allocator settings for the whole program, made once at start-up before any thread runs.
#pragma once

namespace lirn_gui_lib::lib {

// Keeps freed memory in the process instead of handing it back to the system at once. Does
// nothing where the C library offers no such settings.
void tune_allocator();

}  // namespace lirn_gui_lib::lib
