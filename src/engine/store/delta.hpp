// Delta objects: a base blob id plus one common prefix, one common suffix and the middle bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/engine.hpp"
#include "engine/store/object_batch.hpp"

namespace lirn_gui_lib::engine::delta {

// Files up to this size may be stored as deltas against the same path's previous blob.
inline constexpr std::uint64_t k_max_delta_file_size = 2 * 1024 * 1024;

void write_varint(Bytes& out, std::uint64_t value);
// Reads one LEB128 value from the front of cursor and advances it past the value.
Result<std::uint64_t> read_varint(std::string_view& cursor);
std::pair<std::uint64_t, std::uint64_t> common_affix(std::string_view a, std::string_view b);
Bytes encode_delta(std::string_view base, std::string_view content);
Result<Bytes> apply_delta(std::string_view base, std::string_view delta);
// apply_delta writing into out (replacing its content) so a chain can reuse two buffers.
// base must not be a view into out.
Status apply_delta_into(std::string_view base, std::string_view delta, Bytes& out);

// A base already at the end of this many delta links is not extended: the content is stored
// whole instead, so the cost of reading a file back stays bounded however often it is saved.
inline constexpr std::uint64_t k_max_delta_chain = 50;
// Stores content as a blob, or as a delta against base_id when that saves enough; returns its id.
Result<std::string> write_blob_with_delta(const std::filesystem::path& root, std::string_view content,
                                          std::string_view base_id);
// The same with the object written to batch (durable once the batch is committed).
Result<std::string> write_blob_with_delta(store::ObjectBatch& batch, std::string_view content,
                                          std::string_view base_id);
// The same with the base id asked of base_of only when the content is not stored yet.
Result<std::string> write_blob_with_delta(store::ObjectBatch& batch, std::string_view content,
                                          const std::function<std::string()>& base_of);

}  // namespace lirn_gui_lib::engine::delta
