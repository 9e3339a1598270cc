#include "engine/deflate_pipeline.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "support/random_bytes.hpp"

namespace {

namespace zip = lirn_gui_lib::engine::zip;
using lirn_gui_lib::LirnError;
using lirn_gui_lib::Result;
using lirn_gui_lib::engine::PageBuffer;

std::string deflate_in_one_pass(const std::string& input) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_deflate_compress_bound(c, input.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

PageBuffer buffer_of(const std::string& bytes) {
  PageBuffer buffer = std::move(*PageBuffer::allocate(bytes.size()));
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  buffer.set_size(bytes.size());
  return buffer;
}

// Text and random bytes, each planned at its size and at a deflated size far below what it
// deflates to (or unknown), so that entries are deflated twice, wait for memory, or go alone.
TEST(DeflatePipeline, EntriesComeOutInOrderAndAsOnePassMakesThemWhateverTheBudget) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 24; ++i) {
    const auto n = static_cast<std::size_t>(i);
    inputs.push_back(i % 3 == 0 ? lirn_test::random_bytes(300'000 + n, n)
                                : std::string(200'000 + n * 1000, static_cast<char>('a' + i)));
  }
  const struct {
    const char* name;
    std::uint64_t deflated;  // what every plan expects
    zip::PipelineLimits limits;
  } cases[] = {
      {"unknown, so counted at its worst; ample memory", 0, {4, 64 << 20}},
      {"expected far too little", 10, {16, 1 << 20}},
      {"each entry larger than the budget", 10, {16, 1}},
      {"one thread", 10, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const zip::ContentSource content = [&](std::size_t i) -> Result<PageBuffer> { return buffer_of(inputs[i]); };
    const zip::EntryPlanner plan = [&](std::size_t i) -> Result<zip::EntryPlan> {
      return zip::EntryPlan{std::nullopt, inputs[i].size(), c.deflated};
    };
    zip::DeflatePipeline pipeline(inputs.size(), content, &plan, c.limits);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const zip::Deflated* entry = pipeline.wait(i);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->size, inputs[i].size());
      EXPECT_EQ(entry->crc, libdeflate_crc32(0, inputs[i].data(), inputs[i].size()));
      EXPECT_TRUE(std::string(entry->data.data(), entry->data.size()) == deflate_in_one_pass(inputs[i])) << i;
      pipeline.release(i);
    }
    EXPECT_FALSE(pipeline.failure().has_value());
  }
}

// A failure ends the pipeline: no entry from it on comes out (some before it may not either),
// the failure is reported as it was, and the pipeline ends with its threads whatever they were
// waiting for.
TEST(DeflatePipeline, AFailureStopsEveryThread) {
  const std::string input(100'000, 'x');
  std::atomic<int> read{0};
  const zip::ContentSource content = [&](std::size_t i) -> Result<PageBuffer> {
    ++read;
    if (i == 5) {
      return LirnError::other("cannot read 5");
    }
    return buffer_of(input);
  };
  const zip::EntryPlanner plan = [&](std::size_t) -> Result<zip::EntryPlan> {
    return zip::EntryPlan{std::nullopt, input.size(), 0};
  };
  for (const std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{64} << 20}) {
    SCOPED_TRACE(budget);
    read = 0;
    {
      zip::DeflatePipeline pipeline(1000, content, &plan, zip::PipelineLimits{24, budget});
      std::size_t i = 0;
      for (; i < 1000; ++i) {
        if (pipeline.wait(i) == nullptr) {
          break;
        }
        pipeline.release(i);
      }
      EXPECT_LE(i, 5u);
      ASSERT_TRUE(pipeline.failure().has_value());
      EXPECT_EQ(pipeline.failure()->message(), "cannot read 5");
    }
    EXPECT_LT(read.load(), 1000);
  }
}

}  // namespace
