// Objects stored together for one operation (a snapshot), made durable by one barrier instead of
// a flush of every file as it is written.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/fd.hpp"
#include "engine/store/disk_sync.hpp"
#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::store {

// Each object goes to a temporary ".lirn-tmp-" file beside its place, unflushed. commit() then
// flushes them all to disk, moves them to their places and flushes the moves. An object file
// therefore only ever appears under its id once its bytes are on disk: a crash before commit()
// leaves temporary files, never an object that reads back damaged (which a later write would
// find in place and trust). Until commit() the batch's objects are not in the store: nothing may
// read them, and nothing may name them in CURRENT or the snapshot index.
// A batch destroyed without a successful commit() removes its temporary files.
// The write functions may be called from several threads at once.
class ObjectBatch {
 public:
  explicit ObjectBatch(std::filesystem::path root);
  ObjectBatch(const ObjectBatch&) = delete;
  ObjectBatch& operator=(const ObjectBatch&) = delete;
  ~ObjectBatch();

  // As store::write_object and store::write_raw_object (same ids, bytes and errors): nothing is
  // written when the object is in the store already or was written to this batch before.
  Result<std::string> write_object(ObjectType type, std::string_view content);
  Result<std::string> write_raw_object(ObjectType type, std::string_view id, std::string_view content);
  // Stores the size bytes read from fd (a regular file, read from its current offset) as a blob,
  // hashing and compressing them piece by piece, so memory stays bounded whatever the size. The
  // id and the stored bytes come from the same single read. A file that ends before size bytes
  // or holds more than size bytes changed while it was read: Io "the file changed while it was
  // read", and nothing is stored.
  Result<std::string> write_blob_stream(int fd, std::uint64_t size);
  // True when the object is in the store or waiting in this batch.
  bool has_object(std::string_view id) const;
  // Starts listing the store's object files on other threads; has_object then answers from the
  // listing instead of looking each id up on disk. For a caller holding the repository lock that
  // asks about many objects: nothing else adds or removes objects meanwhile.
  void list_store_ahead();

  // Makes every object written so far durable in its place. Io when a flush fails; Other
  // "atomic rename failed: {}" when a move fails. On failure the objects not yet moved are removed.
  Status commit();

  const std::filesystem::path& root() const { return m_root; }

 private:
  struct Pending {
    std::filesystem::path temp;
    std::filesystem::path target;
  };

  // Up to this many objects are flushed file by file rather than with the whole file system,
  // which would also wait for whatever other programs have written.
  static constexpr std::size_t k_flush_one_by_one = 32;
  Status commit_few();
  Status make_shard(std::string_view id);
  void remove_pending();
  // The listing's answer for id: true or false, or absent when its shard could not be listed.
  std::optional<bool> listed(std::string_view id) const;
  void list_shard(const Fd& objects_fd, int shard);

  // The names of the object files of one shard folder (the id without its first two digits),
  // sorted; `known` is false when the folder could not be listed.
  using ListedName = std::array<char, 62>;
  struct ShardListing {
    bool known = false;
    std::vector<ListedName> names;
  };

  std::filesystem::path m_root;
  // Opened before anything is written: a flush through it reports every write-back failure
  // since it was opened, so none of the batch's can slip by.
  SyncHandle m_file_system;
  mutable std::mutex m_mutex;
  std::unordered_set<std::string> m_ids;  // written to this batch
  std::vector<Pending> m_pending;
  bool m_shard_known[256] = {};  // shard folders known to exist
  std::shared_future<void> m_listing;  // fills m_listed
  std::array<ShardListing, 256> m_listed;
};

}  // namespace lirn_gui_lib::engine::store
