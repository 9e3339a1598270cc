// Running one job per index on all cores, for work whose items do not depend on each other
// (inflating the blobs of a version, writing its files, compressing archive entries).
#pragma once

#include <cstddef>
#include <functional>

namespace lirn_gui_lib::engine {

// How many threads parallel_for uses at most: the number of cores (at least 1).
unsigned parallel_width();

// Calls body(i) once for every i in [0, count), on up to parallel_width() threads including the
// calling one; returns when every call has returned. Indices are handed out in increasing order,
// so early indices finish first. body must not throw; when it returns false, indices not yet
// handed out are skipped (the calls already running finish). If no thread can be started, every
// call runs on the calling thread.
void parallel_for(std::size_t count, const std::function<bool(std::size_t)>& body);

}  // namespace lirn_gui_lib::engine
