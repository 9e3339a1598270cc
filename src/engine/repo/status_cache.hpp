// What one status can hand to the next in the same process: the parsed snapshot index and the
// flattened trees of the last few versions looked at. The page asks for the status every few
// seconds, and on a large folder parsing the index and reading every tree would cost more than
// looking at the files.
// Both are exact: the index is reused only for file text of the same SHA-256 digest, and a
// flattened tree only for the same repository and tree id (objects never change under their id).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"

namespace lirn_gui_lib::engine::repo {

// The index parsed from text (empty when malformed), reusing the last parse of identical text
// (told by its digest).
std::shared_ptr<const snapshot::SnapshotIndex> parse_index_cached(std::string_view text);

// The snapshot index together with the time its file was written. Entries stamped at or after
// that time are "racily clean": a change made within the file system's timestamp granularity
// right after the index was written keeps the recorded size and time, so only content tells.
struct TimedIndex {
  std::shared_ptr<const snapshot::SnapshotIndex> index = std::make_shared<snapshot::SnapshotIndex>();
  std::uint64_t written_nanos = 0;
  // True when the entry proves the file's content: same size and time, and stamped before the
  // index was written.
  bool proves(const snapshot::SnapshotIndexEntry& entry, std::uint64_t size, std::uint64_t nanos) const {
    return entry.len == size && entry.modified_nanos == nanos && nanos < written_nanos;
  }
};

// Reads index.json and its time from one open descriptor, so both belong to the same file even
// while a save replaces it. Missing, unreadable or malformed: no entries.
TimedIndex load_timed_index(const std::filesystem::path& root);

// The snapshot index as the normal status reads it: entries viewing the index text, which it
// keeps, and a table from path to entry, all in a few blocks of large pages. Nothing is
// allocated per file: on a large folder the map of parse_snapshot_index costs more in fresh
// memory than the whole walk. Text that is not in the compact form, or that repeats a path, is
// read by parse_snapshot_index instead (the last entry of a repeated path counts), and the
// entries view that map.
class FlatIndex {
 public:
  FlatIndex() = default;
  FlatIndex(const FlatIndex&) = delete;
  FlatIndex& operator=(const FlatIndex&) = delete;
  ~FlatIndex();

  // The index of the rest of an open file of about `size` bytes; empty when malformed or
  // unreadable, with *read false when it could not be read.
  static std::shared_ptr<const FlatIndex> from_file(int fd, std::size_t size, bool* read);

  const snapshot::IndexEntryView* find(std::string_view path) const;
  // One entry per path, in no particular order.
  std::span<const snapshot::IndexEntryView> entries() const { return {m_entries, m_count}; }
  bool empty() const { return m_count == 0; }
  // The text read, for telling identical text apart.
  std::string_view text() const { return m_text; }

 private:
  bool index_compact();
  void index_parsed();
  bool build_table();

  // One block: the text, then room for the entries.
  char* m_block = nullptr;
  std::size_t m_block_size = 0;
  std::string_view m_text;
  snapshot::IndexEntryView* m_entries = nullptr;
  std::size_t m_count = 0;
  std::uint32_t* m_table = nullptr;  // entry number + 1 per slot, 0 when free
  std::size_t m_table_size = 0;
  std::optional<snapshot::SnapshotIndex> m_parsed;  // only for text not in the compact form
  std::vector<snapshot::IndexEntryView> m_parsed_entries;
};

// FlatIndex with its file's time, as TimedIndex.
struct TimedFlatIndex {
  std::shared_ptr<const FlatIndex> index = std::make_shared<FlatIndex>();
  std::uint64_t written_nanos = 0;
  bool proves(const snapshot::IndexEntryView& entry, std::uint64_t size, std::uint64_t nanos) const {
    return entry.len == size && entry.modified_nanos == nanos && nanos < written_nanos;
  }
};

// Replaces index.json in one step without waiting for the disk: it only saves reading files, and
// after a power loss its text is either whole or fails to parse (then every file is read again).
// A failure leaves the old index. Callers hold the repository lock.
void write_index_unsynced(const std::filesystem::path& root, const std::vector<snapshot::SnapshotIndexRow>& rows);
// The same for rows given as views.
void write_index_views_unsynced(const std::filesystem::path& root, const std::vector<snapshot::IndexEntryView>& rows);
// The entries of `old` but those `dropped` names, then `added`: the kept entries' text copied as
// `old` holds it (runs of neighbours at once) instead of being written entry by entry.
void write_index_kept_unsynced(const std::filesystem::path& root, const FlatIndex& old,
                               const std::function<bool(std::string_view path)>& dropped,
                               const std::vector<snapshot::IndexEntryView>& added);

// load_timed_index for the normal status, reusing the last index read from identical text.
TimedFlatIndex load_flat_index(const std::filesystem::path& root);

// A flattened tree of one repository, and whether every entry name in it passed
// snapshot::is_plain_entry_name (then it is also what a walk with EntryNames::Checked gives).
struct CachedFlatTree {
  std::shared_ptr<const snapshot::FlatTree> files;
  bool names_checked = false;
};

// The flattened tree remembered for tree_id in the repository at root, or absent. The last few
// trees are kept: a backtrack or merge reads the current version's tree for the guard's status,
// the target's for the restore, and the status after it needs the target's again.
std::optional<CachedFlatTree> cached_flat_tree(const std::filesystem::path& root, std::string_view tree_id);
void remember_flat_tree(const std::filesystem::path& root, std::string tree_id, CachedFlatTree tree);

}  // namespace lirn_gui_lib::engine::repo
