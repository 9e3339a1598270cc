#include "lib/allocator.hpp"

// The settings' names come from this header where the C library has them; testing for the C
// library itself before any of its headers is read always fails.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
#define LIRN_TUNABLE_ALLOCATOR 1
#endif

namespace lirn_gui_lib::lib {

namespace {

// Reading an object takes a few buffers of a quarter MiB on every worker thread. Mapped and
// unmapped one by one, each unmapping flushes the page tables of every core the process runs on,
// which on a busy machine costs more than the merge itself; kept in the heap they are reused.
// Larger than this (a whole big file), the buffer is mapped for itself and given back at once.
constexpr int k_mapped_from = 32 << 20;
// Freed memory at the top of a heap stays there until this much has gathered: work on all cores
// frees and takes back the same memory loop after loop, and giving it back to the system only to
// fault it in again costs a page fault per page. The merge hands memory back itself where a phase
// ends (engine/parallel's give_back_free_memory).
constexpr int k_kept_free = 512 << 20;

}  // namespace

bool tune_allocator() {
#ifdef LIRN_TUNABLE_ALLOCATOR
  // Set here rather than left to the environment's settings: these are the ones measured.
  const bool mapped = ::mallopt(M_MMAP_THRESHOLD, k_mapped_from) != 0;
  const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, k_kept_free) != 0;
  return mapped && trimmed;
#else
  return false;
#endif
}

}  // namespace lirn_gui_lib::lib
