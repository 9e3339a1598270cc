/*
 * Tests writing a new snapshot index from a loaded one: entries a predicate drops are left out and
 * given entries are added. Each case builds an index of five paths and stores it either exactly as
 * the serializer writes it or with blanks that only the general reader accepts. The index is
 * loaded with load_flat_index and written again with write_index_kept_unsynced, and the written
 * text is parsed back and compared with the expected entries. In the compact form the text must
 * also equal the serializer's own output.
 */
#include "engine/repo/status_cache.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/snapshot/snapshot_index.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
namespace snapshot = lirn_gui_lib::engine::snapshot;
using lirn_test::TempProject;
using Entries = std::map<std::string, snapshot::SnapshotIndexEntry>;

snapshot::SnapshotIndexEntry entry_of(std::uint64_t n) {
  // Length n, time 1000 + n, and a hash of one letter repeated 64 times, picked by n % 6: n = 7
  // gives 'b'.
  return snapshot::SnapshotIndexEntry{n, 1000 + n, std::string(64, static_cast<char>('a' + n % 6))};
}

// The index written from an old one keeps exactly the entries not dropped and adds the new ones,
// whether the old text can be copied (the compact form) or is read the general way.
TEST(StatusCache, AnIndexWrittenFromTheKeptEntriesOfAnotherHoldsExactlyThoseAndTheAddedOnes) {
  struct Case {
    const char* name;
    bool compact;
    std::set<std::string> dropped;
    std::vector<std::string> added;
  };
  const std::vector<Case> cases = {
      {"all kept, one added", true, {}, {"z/new.txt"}},
      {"first, middle and last dropped", true, {"a.txt", "d/c.txt", "e/f.txt"}, {"d/c.txt"}},
      {"every other one dropped", true, {"b.txt", "d/d.txt"}, {}},
      {"all dropped", true, {"a.txt", "b.txt", "d/c.txt", "d/d.txt", "e/f.txt"}, {"x.txt"}},
      {"nothing dropped or added", true, {}, {}},
      {"general form", false, {"b.txt"}, {"y.txt"}},
  };
  const std::vector<std::string> paths = {"a.txt", "b.txt", "d/c.txt", "d/d.txt", "e/f.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project;
    repo_test::init_repo(project.root());
    std::vector<std::pair<std::string, snapshot::SnapshotIndexEntry>> old;
    Entries expected;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      old.emplace_back(paths[i], entry_of(i));
      if (c.dropped.count(paths[i]) == 0) {
        expected[paths[i]] = entry_of(i);
      }
    }
    auto text = snapshot::serialize_snapshot_index(old);
    ASSERT_TRUE(text.ok());
    // Blanks between the members are valid JSON that only the general reader takes.
    const std::string stored = c.compact ? *text : "{ \"files\": " + text->substr(9, text->size() - 10) + " }";
    lirn_test::write_file(snapshot::snapshot_index_path(project.root()), stored);
    const repo::TimedFlatIndex loaded = repo::load_flat_index(project.root());
    // Both forms load all five entries before any are dropped.
    ASSERT_EQ(loaded.index->entries().size(), paths.size());

    std::vector<snapshot::SnapshotIndexEntry> added_entries;
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      // Added entries are numbered from 10, so their lengths and times differ from every old
      // entry.
      added_entries.push_back(entry_of(10 + i));
    }
    std::vector<snapshot::IndexEntryView> added;
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      added.push_back(snapshot::IndexEntryView{c.added[i], added_entries[i].len, added_entries[i].modified_nanos,
                                               added_entries[i].blob_hash});
      expected[c.added[i]] = added_entries[i];
    }
    repo::write_index_kept_unsynced(
        project.root(), *loaded.index, [&](std::string_view path) { return c.dropped.count(std::string(path)) != 0; },
        added);

    const std::string written = lirn_test::read_file(snapshot::snapshot_index_path(project.root()));
    const auto parsed = snapshot::parse_snapshot_index_generic(written);
    ASSERT_TRUE(parsed.has_value()) << written;
    // Compared as maps, so the check does not depend on the order of the written entries.
    EXPECT_EQ(Entries(parsed->files.begin(), parsed->files.end()), expected) << written;
    if (!c.compact) {
      continue;  // read the general way, the entries come in no particular order
    }
    // What the normal writer gives for the same entries, in the same order.
    std::vector<std::pair<std::string, snapshot::SnapshotIndexEntry>> rows;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (c.dropped.count(paths[i]) == 0) {
        rows.emplace_back(paths[i], entry_of(i));
      }
    }
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      rows.emplace_back(c.added[i], added_entries[i]);
    }
    // The written text lists the kept entries in their old order, then the added ones as given:
    // "first, middle and last dropped" gives b.txt, d/d.txt, then d/c.txt with its new entry at
    // the end.
    EXPECT_EQ(written, *snapshot::serialize_snapshot_index(rows));
  }
}

}  // namespace
