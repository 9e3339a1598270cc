#include "lib/allocator.hpp"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lirn_gui_lib::lib {

void tune_allocator() {
#if defined(__linux__) && defined(__GLIBC__)
  // A page fault costs tens of microseconds here: reading and writing files in large buffers
  // must not give them back to the system and fault them in again for each file.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  (void)::mallopt(M_TOP_PAD, 64 << 20);
#endif
}

}  // namespace lirn_gui_lib::lib
