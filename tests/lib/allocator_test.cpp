#include "lib/allocator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace {

using lirn_gui_lib::lib::tune_allocator;

#if defined(M_MMAP_THRESHOLD) && defined(__GLIBC__)

// A buffer of a few MiB, as readers and merges take on every thread, comes from the heap once
// tuned: the count of separately mapped blocks does not move. Untuned, each is mapped and
// unmapped on its own.
TEST(Allocator, BuffersOfAFewMibStayInTheHeapOnceTuned) {
  ASSERT_TRUE(tune_allocator());
  for (const std::size_t size : {std::size_t{256} << 10, std::size_t{4} << 20, std::size_t{24} << 20}) {
    const std::size_t mapped_before = mallinfo2().hblks;
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 64);
    EXPECT_EQ(mallinfo2().hblks, mapped_before) << size << " bytes";
    std::free(block);
  }
  // A whole big file still gets a mapping of its own, given back when freed.
  const std::size_t mapped_before = mallinfo2().hblks;
  void* big = std::malloc(std::size_t{64} << 20);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
  std::free(big);
  EXPECT_EQ(mallinfo2().hblks, mapped_before);
}

#else

TEST(Allocator, TuningReportsThatItCannotApply) { EXPECT_FALSE(tune_allocator()); }

#endif

}  // namespace
