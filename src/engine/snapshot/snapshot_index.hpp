// The snapshot index `.lirn/index.json`: each stored file's size and modification time next to
// its blob id, so the status can skip reading files whose metadata has not changed.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.hpp"

namespace lirn_gui_lib::engine::snapshot {

struct SnapshotIndexEntry {
  std::uint64_t len = 0;
  std::uint64_t modified_nanos = 0;
  std::string blob_hash;
  bool operator==(const SnapshotIndexEntry&) const = default;
};

struct SnapshotIndex {
  std::unordered_map<std::string, SnapshotIndexEntry> files;
};

// (size, modified_nanos) of a file, links followed; absent when its metadata cannot be read.
using MetadataSignature = std::pair<std::uint64_t, std::uint64_t>;
std::optional<MetadataSignature> file_metadata_signature_for_path(const std::filesystem::path& path);

// The index as stored: compact JSON {"files":{path:{"len":..,"modified_nanos":..,"blob_hash":..}}},
// members of "files" in the order given. Fails with Other "serialize snapshot index: {}".
Result<std::string> serialize_snapshot_index(
    const std::vector<std::pair<std::string, SnapshotIndexEntry>>& entries);
// The same for entries held elsewhere, by pointer.
using SnapshotIndexRow = std::pair<const std::string*, const SnapshotIndexEntry*>;
Result<std::string> serialize_snapshot_index_rows(const std::vector<SnapshotIndexRow>& rows);
// The same text handed to `write` in order, a piece of about a megabyte at a time, so that a large
// index is never held whole. Every row is checked before the first piece goes out; the first
// failure of `write` ends it with that failure.
Status write_snapshot_index_rows(const std::vector<SnapshotIndexRow>& rows,
                                 const std::function<Status(std::string_view)>& write);

// Strict reading of index.json text: anything but the expected shape (bad syntax, text after the
// value, a missing, repeated or mistyped known key, a number outside 0..2^64-1) gives absent.
// Unknown keys are ignored at both levels.
std::optional<SnapshotIndex> parse_snapshot_index(std::string_view text);
// The same through the general JSON reader alone, for comparing the two.
std::optional<SnapshotIndex> parse_snapshot_index_generic(std::string_view text);

// One entry of index.json text, its strings viewing the text.
struct IndexEntryView {
  std::string_view path;
  std::uint64_t len = 0;
  std::uint64_t modified_nanos = 0;
  std::string_view blob_hash;
};
// Calls each for every entry of index.json text in exactly the compact form
// serialize_snapshot_index writes, in text order (a repeated path stays repeated), nothing
// copied. False when the text is not in that form (each may have been called for some entries
// by then), which leaves it to parse_snapshot_index, or when each returns false.
bool for_each_compact_index_entry(std::string_view text, const std::function<bool(const IndexEntryView&)>& each);
// write_snapshot_index_rows for entries given as views (of an index's text, or of strings kept
// elsewhere).
Status write_snapshot_index_views(const std::vector<IndexEntryView>& rows,
                                  const std::function<Status(std::string_view)>& write);

// The index of root's `.lirn/index.json`; empty when it is missing, unreadable or malformed.
SnapshotIndex load_snapshot_index(const std::filesystem::path& root);

std::filesystem::path snapshot_index_path(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::engine::snapshot
