// A stored blob read in pieces, for the readers that compare or test a side without holding it
// whole: the comparison of a binary file and the merge preview's test of whether a side is text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::store {

// A blob stored whole is inflated piece by piece through the store's object reader, so memory
// stays bounded whatever its size. A delta is rebuilt whole when opened: only small files are
// stored as deltas, so holding one costs little, and a delta cannot be applied in pieces.
class BlobStream {
 public:
  // The store's failures for an object that cannot be opened, or, for a delta, rebuilt.
  static Result<BlobStream> open(const fs::path& root, std::string_view id);
  BlobStream(BlobStream&&) noexcept = default;
  BlobStream& operator=(BlobStream&&) = delete;

  // The content size the object states (a rebuilt delta's real size).
  std::uint64_t size() const { return m_size; }
  // Fills out with len bytes, fewer only at the blob's end (0 once it has ended). A stream that
  // holds more or fewer bytes than the object states fails as ObjectReader::read does.
  Result<std::size_t> fill(char* out, std::size_t len);

 private:
  BlobStream() = default;
  std::optional<ObjectReader> m_reader;
  Bytes m_memory;  // a rebuilt delta
  std::size_t m_offset = 0;
  std::uint64_t m_size = 0;
};

}  // namespace lirn_gui_lib::engine::store
