// A thread's own table of open files, on systems that have one.
#pragma once

namespace lirn_gui_lib::engine::platform {

// Gives the calling thread a table of open files of its own, a copy of the process's, so that its
// opens and closes no longer take the lock every other thread's opens and closes take. Call it
// only on a thread started for the purpose, which closes every descriptor it opens before it
// ends and hands none to another thread: a descriptor opened there exists only there. Copies of
// the descriptors open at the call stay open until the thread ends. False when the system has no
// such table or refuses it; the thread then shares the process's table as before.
bool use_private_file_table();

}  // namespace lirn_gui_lib::engine::platform
