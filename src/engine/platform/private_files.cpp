/*
 * On Linux, gives the calling thread its own file-descriptor table through unshare(CLONE_FILES);
 * elsewhere returns false.
 */
#include "engine/platform/private_files.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace lirn_gui_lib::engine::platform {

bool use_private_file_table() {
#if defined(__linux__)
  return ::unshare(CLONE_FILES) == 0;
#else
  return false;
#endif
}

}  // namespace lirn_gui_lib::engine::platform
