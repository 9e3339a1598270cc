// The read side of the version graph: one listing of `.lirn/objects` (which files are there, and
// what count_objects would report), and the examination of object files (their type; a version's
// commit text; a tree's entries).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/folder_watch.hpp"
#include "error.hpp"
#include "tree/tree_changes.hpp"

namespace lirn_gui_lib::tree::graph {

// An object id in its 32 bytes.
using Digest = std::array<std::uint8_t, 32>;
// The digest of 64 lowercase hex characters; absent for any other text.
std::optional<Digest> digest_of(std::string_view id);
std::string hex_of(const Digest& digest);

// What a file's metadata says about its content. Objects are written under a new name and
// renamed into place, so an equal stamp means the same file; a file rewritten in place moves its
// change time (and usually its size). A first call takes a file's size from reading it whole and
// leaves its times unknown: such a stamp equals only itself, never one read from metadata (see
// still_as_read).
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Whether `seen`, a file's stamp from its metadata, shows it unchanged since it gave `read`, the
// stamp of reading it whole: the same size, and changed last well before it was read.
bool still_as_read(const FileStamp& read, const FileStamp& seen);

struct ListedObject {
  Digest id{};
  // Only for a regular file (links followed) whose metadata could be read.
  std::optional<FileStamp> stamp;
  // A regular file whose stamp (and size) is taken from the descriptor that opens it: see
  // StoreListing::stamp_on_open. settle_stamps puts it in place.
  bool stamp_pending = false;
  std::uint32_t shard = 0;  // in StoreListing::shards
};

// What the last listing of one shard folder found, reused while the folder is known unchanged.
struct ShardMemo {
  int watch = -1;         // FolderWatch's number for the folder, or -1
  bool reusable = false;  // watched before it was read, read whole, nothing in it left unknown
  FileStamp folder;       // the folder's own metadata when it was read
  std::vector<ListedObject> objects;
  std::uint64_t count = 0;  // what count_objects counts in it
  std::uint64_t bytes = 0;
};

struct StoreListing {
  StoreListing();
  ~StoreListing();
  StoreListing(const StoreListing&) = delete;
  StoreListing& operator=(const StoreListing&) = delete;

  bool store_exists = false;
  std::vector<std::string> shards;  // shard folder names
  // Every file named like an object (engine::repo::is_object_shard_name and is_object_file_name:
  // a leftover ".lirn-tmp-" file is not a version) that is not a folder, in no particular order.
  std::vector<ListedObject> objects;
  // As count_objects counts the same folders: every regular file at any depth below objects,
  // links neither counted nor followed; (0, 0) when some folder could not be listed.
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  // Kept from one listing to the next: a shard folder that reported no change since it was read
  // is not read again (on a long history that spares tens of thousands of metadata calls).
  std::map<std::string, ShardMemo> memos;
  std::unique_ptr<engine::FolderWatch> watch;
  FileStamp top;  // `.lirn/objects` itself when the watch was made
  // Set by a caller that is about to open every listed object file: the regular files are then
  // not looked up by name a second time for their metadata (on a long history the lookups cost
  // as much as the opens), and their stamps and sizes wait for settle_stamps.
  bool stamp_on_open = false;
  // The wall clock, in nanoseconds, when list_store began: every file is read after it.
  std::int64_t listed_at_ns = 0;
  bool counts_known = true;  // file_count and total_bytes were not given up as unknowable

  std::size_t bytes() const;
};

// Lists the store on a few threads into listing (whatever it held before is replaced, apart from
// the memos, which spare reading folders that reported no change). A store whose metadata cannot
// be read gives an empty listing. Fails only with Io when `.lirn/objects` or
// a shard folder cannot be listed (the first such folder in the order of `.lirn/objects`).
Status list_store(const std::filesystem::path& root, StoreListing& listing);

enum class ObjectKind : std::uint8_t {
  Unread,     // could not be opened or read: passed over, and examined again next time
  Other,      // a blob, a delta, or no object at all: passed over
  Commit,     // a version
  BadCommit,  // says "commit" but cannot be read or parsed whole: passed over
  Tree,       // says "tree"
};

struct Examined {
  ObjectKind kind = ObjectKind::Unread;
  // For a listed object whose stamp was pending: what its open descriptor says, absent when it
  // could not be opened or is no regular file.
  std::optional<FileStamp> stamp;
  // The finding depends only on the file's content (no read error, no odd file kind), so it
  // holds for as long as the file's stamp does.
  bool lasting = false;
  // Apart, so that the findings of a whole store are a small array.
  std::unique_ptr<engine::CommitData> commit;  // for Commit
  std::unique_ptr<PreparedTree> tree;          // for Tree: absent when it cannot be read or parsed
};

// Runs work(i) for every i below count on up to `threads` threads (the calling thread among
// them; at most a handful). The first exception is passed on once all have ended.
void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

// Examines listing.objects[i] for every i in which, on two threads a core; out[k] is the finding for
// which[k]. A commit is read and parsed as read_object and parse_commit would; a tree as read_object
// and parse_tree would, then prepared with names and known.
void examine_objects(const std::filesystem::path& root, const StoreListing& listing,
                     const std::vector<std::uint32_t>& which, NameTable& names, const KnownIds& known,
                     std::vector<Examined>& out);
// Puts the stamps that examine_objects found for pending objects where listing them would have
// put them (the listing, its memos and its byte counts); objects left pending lose their stamp,
// and their folder's memo is read again next time.
void settle_stamps(StoreListing& listing, const std::vector<std::uint32_t>& which,
                   const std::vector<Examined>& found);

}  // namespace lirn_gui_lib::tree::graph
