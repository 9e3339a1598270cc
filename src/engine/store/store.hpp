// The object store under .lirn/objects, atomic file replacement, and the small id and size texts.
// Every function reads the disk afresh; nothing is cached. No function here tests for the
// repository itself: callers check repo_exists first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "engine/engine.hpp"
#include "engine/fd.hpp"
#include "engine/store/zlib_codec.hpp"

namespace lirn_gui_lib::engine::store {

namespace fs = std::filesystem;

fs::path lirn_path(const fs::path& root);
// Only ids made of 0-9 and a-f ever become paths inside the store; any other text, and a text too
// short to name a shard (object_dir: under 2 characters) or a file in it (object_path: under 3),
// yields the empty path, which names nothing, so a crafted id can never reach outside the store.
fs::path object_dir(const fs::path& root, std::string_view id);
fs::path object_path(const fs::path& root, std::string_view id);
// True when anything named .lirn exists in root, whatever its kind.
bool repo_exists(const fs::path& root);
// True when text is non-empty and made only of the characters 0-9 and a-f.
bool is_hex_id_text(std::string_view text);
// The value of one of those characters, 0 to 15.
inline int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Stores an object unless an entry already exists at its path; returns its id.
Result<std::string> write_object(const fs::path& root, ObjectType type, std::string_view content);
// Stores content under an id the caller chose (delta objects); nothing is written if it exists.
// An id that names no object path fails with InvalidObject "invalid object id: {}".
Result<std::string> write_raw_object(const fs::path& root, ObjectType type, std::string_view id,
                                     std::string_view content);
// The object as stored: a delta comes back as Delta with its raw payload. Text that is not
// lowercase hex matches nothing: "object not found: {}" (or "hash prefix too short" under 4).
Result<std::pair<ObjectType, Bytes>> read_raw_object(const fs::path& root, std::string_view id_or_prefix);
// read_raw_object without holding the object whole: its content goes to on_content in pieces
// (one piece for small objects), and memory stays bounded whatever the object's size. The same
// failures as read_raw_object, including an object that inflates past or short of its stated
// size; on_content may stop the read early by returning false. Returns the stored type.
Result<ObjectType> stream_raw_object(const fs::path& root, std::string_view id_or_prefix,
                                     const std::function<bool(std::string_view)>& on_content);
// The content size an object's framing states, read from its first bytes only (for a delta, the
// size of its payload). The failures of read_raw_object that its first bytes can show.
Result<std::uint64_t> stored_content_size(const fs::path& root, std::string_view id_or_prefix);
// The size of the content read_object would rebuild, learnt from the object's first bytes only:
// a delta's own bytes plus what it takes of its base (as it states, not checked against the
// base). stored_content_size's failures; a delta whose payload does not start as a delta's does
// counts by its payload's size (reading it reports what is wrong).
Result<std::uint64_t> rebuilt_content_size(const fs::path& root, std::string_view id_or_prefix);
// A stored object read piece by piece at the reader's pace (an archive writer pulls its entries):
// the same checks as stream_raw_object, memory bounded whatever the object's size.
class ObjectReader {
 public:
  static Result<ObjectReader> open(const fs::path& root, std::string_view id_or_prefix);
  ObjectReader(ObjectReader&&) noexcept;
  ObjectReader& operator=(ObjectReader&&) = delete;
  ~ObjectReader();

  ObjectType type() const;
  std::uint64_t content_size() const;  // as the framing states
  // Fills out with up to len bytes of content; 0 at the end. Damage (more or fewer bytes than
  // stated, a broken stream) is "decompress failed: corrupt deflate stream".
  Result<std::size_t> read(char* out, std::size_t len);

 private:
  struct State;
  explicit ObjectReader(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// The object with delta chains rebuilt (iteratively) and reported as Blob.
Result<std::pair<ObjectType, Bytes>> read_object(const fs::path& root, std::string_view id_or_prefix);

// An object as read_object returns it, plus how many delta links were applied to rebuild it
// (0 for an object stored whole).
struct RebuiltObject {
  ObjectType type = ObjectType::Blob;
  Bytes content;
  std::uint64_t delta_links = 0;
};
// read_object, also reporting the length of the delta chain behind the object. A chain that
// comes back to an id already on it fails with InvalidObject "delta chain loops back to {id}".
Result<RebuiltObject> read_object_with_chain(const fs::path& root, std::string_view id_or_prefix);
Result<std::string> resolve_hash_prefix(const fs::path& root, std::string_view prefix);
// Reads at most 1024 bytes and inflates at most 64; absent when the header word is unknown.
Result<std::optional<ObjectType>> peek_object_type_at(const fs::path& object_file);
// The type peek_object_type_at finds in what one read of an object file's start returned (only
// the first 1024 bytes are looked at), for a caller that reads the file itself.
std::optional<ObjectType> peek_object_type_of(std::string_view file_start);
// The same peek, with the framing read_stated_head would find in the whole file when the bytes
// the peek inflated tell it (file_bytes is the whole file when whole_file is true, else its
// start): a reader that goes on to inflate the object then spares inflating its start twice.
struct ObjectStart {
  std::optional<ObjectType> type;
  std::optional<Result<StatedHead>> framing;  // absent: read it from the whole file
};
ObjectStart peek_object_start(std::string_view file_bytes, bool whole_file);
// What peek_object_type_at reads of a file at most.
inline constexpr std::size_t k_peek_read_bytes = 1024;
// A whole object file inflated in one step into `inflated` (at most `limit` bytes), with the type
// and framing its inflated start tells: for a file no longer than the peek reads, exactly what
// peek_object_start finds. A longer file's peek could stop short of a header found here (a stream
// made to open with empty blocks; the store never writes one). A reader that needs the content
// then inflates once instead of twice. Absent when the file does not inflate whole within the
// limit (damaged, or larger): peek_object_start then tells what it is.
std::optional<ObjectStart> inflate_object_file(std::string_view file_bytes, std::size_t limit, Bytes& inflated);
// An object file's bytes made into its type and content, as read_raw_object does after reading.
Result<std::pair<ObjectType, Bytes>> decode_object_file(std::string_view file_bytes);
// (number of regular files, total bytes) under .lirn/objects; (0, 0) when the walk fails.
std::pair<std::uint64_t, std::uint64_t> count_objects(const fs::path& root);
// The file count and total size count_objects would find below one folder of the store, at any
// depth (links neither counted nor followed, the folder itself included); nothing when some
// folder in it cannot be listed.
std::optional<std::pair<std::uint64_t, std::uint64_t>> count_files_below(const std::string& folder);

// The store's folders and files are never reached through a link: a link planted at objects, at
// a shard folder or at an object file could make a read show, a write fill or a removal empty
// a folder outside the repository.
// Opens an object file (a path object_path gave) for reading, without blocking on a FIFO and
// without following a link at objects, the shard folder or the file. Invalid with errno set
// (ELOOP for a link) on failure.
Fd open_object_file(const fs::path& object_file);
// open_object_file of object_path(root, id), the same in every outcome: quicker for a full id
// under a StoreHold of root.
Fd open_object_id(const fs::path& root, std::string_view id);
// While it lives, open_object_file opens the object files of root's store below one descriptor
// of its repository folder, taken when the hold was made, instead of looking the folder up for
// each one: for an operation that reads thousands of objects (a merge's folders). What it reads
// is the store in the folder found then. Holds may live on several threads at once.
class StoreHold {
 public:
  explicit StoreHold(const fs::path& root);
  StoreHold(const StoreHold&) = delete;
  StoreHold& operator=(const StoreHold&) = delete;
  ~StoreHold();

 private:
  const void* m_held = nullptr;
};
// How many times this process has tried to open an object file for reading (open_object_file),
// whatever came of it: what a walk costs in objects read, for the tests that bound it. One
// relaxed atomic add per open.
std::uint64_t object_file_opens();
// Creates .lirn/objects and the shard folder of id when missing, following no link. A link at
// either fails with Other "repository damaged: {} is a link, not a folder", so nothing is ever
// written through it; anything else in the way is Io.
Status make_object_folder(const fs::path& root, std::string_view id);
// The objects folder alone, under the same rule.
Status make_objects_folder(const fs::path& root);
// True when the shard folder of id and .lirn/objects above it are folders, not links.
bool object_folder_is_plain(const fs::path& root, std::string_view id);

// Writes a temporary ".lirn-tmp-XXXXXX" beside path, flushes it to disk and renames it over path.
Status write_file_atomic(const fs::path& path, std::string_view bytes);

Result<Bytes> zlib_compress(std::string_view bytes);
Result<Bytes> zlib_decompress(std::string_view bytes);

std::string short_hash(std::string_view id);
std::string format_size(std::uint64_t bytes);

}  // namespace lirn_gui_lib::engine::store
