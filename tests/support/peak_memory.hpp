// Measuring how much memory a piece of work takes at its peak, in a child process so that the
// test's own allocations do not count.
#pragma once

#include <functional>

namespace lirn_test {

// Runs body in a forked child and returns how far the child's peak resident memory rose above
// what it started with, in KiB; -1 when body returns false or the child cannot report.
long peak_memory_growth_kib(const std::function<bool()>& body);

}  // namespace lirn_test
