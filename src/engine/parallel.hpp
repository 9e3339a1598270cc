// Running one job per index on all cores, for work whose items do not depend on each other
// (inflating the blobs of a version, writing its files, compressing archive entries). The threads
// are started once, when first needed, and kept for the life of the process.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace lirn_gui_lib::engine {

// How many threads a loop over independent items uses at most: the cores this process may run on
// (at least 1), or the width a living ParallelWidth set. Not fewer when other programs keep
// cores busy: the scheduler shares a busy core evenly among the threads that want it, so a
// process that stepped back would only get less than its share (measured: one thread per free
// core made a save 1.4 times as slow at a load of 10, and strict statuses slower and less steady
// with four cores kept busy).
unsigned parallel_width();

// The cores this process may run on (its affinity), whether busy or not; at least 1.
unsigned usable_cores();

// While it lives, parallel_for uses at most `width` threads (1: every call on the calling
// thread), so that what work spread over the cores makes can be compared with what it makes
// one item after another. Not for use from several threads at once.
class ParallelWidth {
 public:
  explicit ParallelWidth(unsigned width);
  ParallelWidth(const ParallelWidth&) = delete;
  ParallelWidth& operator=(const ParallelWidth&) = delete;
  ~ParallelWidth();

 private:
  unsigned m_before;
};

// Calls body(i) once for every i in [0, count), on up to parallel_width() threads including the
// calling one; returns when every call has returned. Indices are handed out in increasing order,
// so early indices finish first. When body returns false, indices not yet handed out are skipped
// (the calls already running finish). A thread that is not yet free when the calling thread has
// run out of indices takes no part; if no thread can be started, every call runs on the calling
// thread. An exception thrown by body (memory running out, say) skips the indices not yet handed
// out like false does, and the first one thrown is rethrown on the calling thread once every
// call has returned: an exception never leaves a thread, which would end the process.
void parallel_for(std::size_t count, const std::function<bool(std::size_t)>& body);

// Runs loop on the calling thread and on up to `helpers` more threads at once; returns when every
// run has returned. Threads that cannot be started are done without. An exception thrown by a
// run is kept and the first one is rethrown on the calling thread after every run has returned.
void run_on_threads(std::size_t helpers, const std::function<void()>& loop);

// Hands the memory freed inside the allocator back to the system, whichever thread freed it:
// each thread that ran work here allocated from its own pool, which keeps what it freed for that
// pool alone. For the end of a phase of many small allocations across cores, before a large
// structure is built. Does nothing where the C library offers no such call.
void give_back_free_memory();

// Lets the calling thread's pool in the allocator grow by `bytes` at once, while no memory is
// touched yet (the system counts none of it until it is written). A pool otherwise grows a page
// at a time, each step a call that makes every other thread's page fault wait: thousands of them
// where many small objects are read across cores. For threads that live long and allocate much;
// does nothing where the C library has no per-thread pools.
void reserve_thread_heap(std::size_t bytes);

}  // namespace lirn_gui_lib::engine
