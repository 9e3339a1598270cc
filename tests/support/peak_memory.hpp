// Measuring how much memory a piece of work takes at its peak, in a child process so that the
// test's own allocations do not count.
#pragma once

#include <cstdint>
#include <functional>

namespace lirn_test {

// Runs body in a forked child and returns how far the child's peak resident memory rose above
// what it started with, in KiB; -1 when body returns false or the child cannot report (it died,
// say).
long peak_memory_growth_kib(const std::function<bool()>& body);

// The same with the child's address space allowed to grow by at most `headroom` bytes beyond what
// it held at the fork, so that work which would take far more fails in the child instead of
// crowding the machine. Under AddressSanitizer, which reserves its memory up front, no limit is set.
long peak_memory_growth_kib(const std::function<bool()>& body, std::uint64_t headroom);

// Limits the calling process's address space to what it holds now plus `headroom` bytes; false
// when that cannot be done (and always under AddressSanitizer).
bool limit_address_space_growth(std::uint64_t headroom);

// True when built with AddressSanitizer, where address-space limits cannot be used.
bool built_with_address_sanitizer();

}  // namespace lirn_test
