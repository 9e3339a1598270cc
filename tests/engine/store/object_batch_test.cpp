/*
 * Tests ObjectBatch, which stages objects as temporary files inside the object store and moves
 * them to their final paths only on commit. Most tests compare a batch against plain store writes
 * made in a second TempProject, or count files under the objects folder with the two helpers
 * below. The order exercised is write_object or write_raw_object, then has_object (optionally
 * after list_store_ahead), then commit. A batch dropped without commit, or whose commit fails,
 * must leave no temporary behind; one test shares a single batch across four threads, and delta
 * writes also go through a batch.
 */
#include "engine/store/object_batch.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using lirn_test::read_file;
using lirn_test::TempProject;

// Every file below .lirn/objects, as "shard/name".
std::set<std::string> store_files(const fs::path& root) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overloads keep the walk from throwing: a missing objects folder sets ec at once
  // and gives an empty set, and a later error ends the loop.
  for (auto it = fs::recursive_directory_iterator(lirn_path(root) / "objects", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) {
      // Only one folder level is kept, matching the shard layout: an object in shard 8a shows as
      // "8a/" followed by the rest of its id.
      names.insert(it->path().parent_path().filename().string() + "/" + it->path().filename().string());
    }
  }
  return names;
}

std::size_t temporary_files(const fs::path& root) {
  std::size_t count = 0;
  for (const std::string& name : store_files(root)) {
    // A staged file is recognised by the .lirn-tmp- prefix right after the shard slash, so
    // "ab/.lirn-tmp-x" counts 1 and "ab/cdef" counts 0.
    count += name.find("/.lirn-tmp-") != std::string::npos ? 1 : 0;
  }
  return count;
}

TEST(ObjectBatch, ObjectsAppearOnlyOnCommitAndMatchSingleWrites) {
  TempProject single;
  TempProject batched;
  ObjectBatch batch(batched.root());
  const struct {
    ObjectType type;
    std::string content;
  } objects[] = {{ObjectType::Blob, "hello"}, {ObjectType::Tree, "blob abc x\n"}, {ObjectType::Blob, ""}};
  std::vector<std::string> ids;
  for (const auto& object : objects) {
    // The same object written straight into a separate project gives the reference id and file
    // bytes.
    auto expected = write_object(single.root(), object.type, object.content);
    auto id = batch.write_object(object.type, object.content);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, *expected);
    EXPECT_TRUE(batch.has_object(*id));
    // A staged object is not yet at its final path, so a store read must fail until commit.
    EXPECT_FALSE(read_raw_object(batched.root(), *id)) << "readable before the commit";
    ids.push_back(*id);
  }
  // Three distinct objects give exactly three temporaries, one each.
  EXPECT_EQ(temporary_files(batched.root()), 3u);
  ASSERT_TRUE(batch.commit());
  // Equal shard/name sets mean commit moved every temporary and added nothing else.
  EXPECT_EQ(store_files(batched.root()), store_files(single.root()));
  for (const std::string& id : ids) {
    // Byte equality of the compressed files shows the batch compresses exactly as a single write
    // does.
    EXPECT_EQ(read_file(object_path(batched.root(), id)), read_file(object_path(single.root(), id)));
  }
}

TEST(ObjectBatch, WritesNothingForStoredOrRepeatedObjects) {
  TempProject p;
  auto stored = write_object(p.root(), ObjectType::Blob, "kept");
  ASSERT_TRUE(stored);
  ObjectBatch batch(p.root());
  // has_object also sees objects already on disk, not only staged ones.
  EXPECT_TRUE(batch.has_object(*stored));
  EXPECT_EQ(*batch.write_object(ObjectType::Blob, "kept"), *stored);
  // An object already stored is not staged again: same id, zero temporaries.
  EXPECT_EQ(temporary_files(p.root()), 0u);
  auto first = batch.write_object(ObjectType::Blob, "new");
  auto again = batch.write_object(ObjectType::Blob, "new");
  EXPECT_EQ(*first, *again);
  // Repeated content within one batch is staged once.
  EXPECT_EQ(temporary_files(p.root()), 1u);
  ASSERT_TRUE(batch.commit());
  EXPECT_EQ(temporary_files(p.root()), 0u);
  EXPECT_EQ(read_object(p.root(), *first)->second, "new");
  // A commit with nothing staged succeeds, even right after another commit.
  ASSERT_TRUE(batch.commit()) << "a second commit with nothing new";
}

// With the store listed ahead, has_object answers from the listing; it must answer as a look on
// disk would, and a link in place of an object is no object (it gets replaced by a real one).
TEST(ObjectBatch, TheListedStoreAnswersAsTheDisk) {
  TempProject p;
  const std::string stored = *write_object(p.root(), ObjectType::Blob, "stored");
  const std::string linked = object::hash_object(ObjectType::Blob, "linked");
  const std::string other_shard = object::hash_object(ObjectType::Blob, "missing");
  fs::create_directories(object_path(p.root(), linked).parent_path());
  p.write("outside", "whatever");
  // The symlink sits at the object path of "linked" and points to a file outside the store.
  fs::create_symlink(p.root() / "outside", object_path(p.root(), linked));
  // A stray file with an object-like name in a folder the store never uses, and a temporary.
  p.write(".lirn/objects/" + stored.substr(0, 2) + "/.lirn-tmp-x", "t");

  ObjectBatch batch(p.root());
  // From here has_object answers from the listing taken now plus the staged set.
  batch.list_store_ahead();
  EXPECT_TRUE(batch.has_object(stored));
  EXPECT_FALSE(batch.has_object(other_shard));
  // A symlink at an object path does not count as a stored object.
  EXPECT_FALSE(batch.has_object(linked));
  // Sixty-four uppercase letters are not lowercase hex, so no listed entry can match.
  EXPECT_FALSE(batch.has_object(std::string(64, 'A'))) << "not an id the store writes";
  const std::string written = *batch.write_object(ObjectType::Blob, "written");
  EXPECT_TRUE(batch.has_object(written)) << "waiting in the batch";
  // Because the link is no object, the same content is staged, and commit puts a regular file
  // where the link was.
  EXPECT_EQ(*batch.write_object(ObjectType::Blob, "linked"), linked);
  ASSERT_TRUE(batch.commit());
  EXPECT_FALSE(fs::is_symlink(object_path(p.root(), linked)));
  EXPECT_EQ(read_object(p.root(), linked)->second, "linked");
  // The rename replaces the link itself; the file it pointed to keeps its bytes.
  EXPECT_EQ(read_file(p.root() / "outside"), "whatever");
}

TEST(ObjectBatch, RefusesIdsThatNameNoObject) {
  TempProject p;
  ObjectBatch batch(p.root());
  for (const char* id : {"", "ab", "../../etc", "ABCDEF"}) {
    SCOPED_TRACE(id);
    auto written = batch.write_raw_object(ObjectType::Blob, id, "x");
    ASSERT_FALSE(written);
    // The id is appended to the message verbatim, so the empty id leaves nothing after the last
    // colon.
    EXPECT_EQ(written.error().message(), "invalid object format: invalid object id: " + std::string(id));
  }
}

TEST(ObjectBatch, AnUncommittedBatchLeavesNothingBehind) {
  TempProject p;
  {
    ObjectBatch batch(p.root());
    ASSERT_TRUE(batch.write_object(ObjectType::Blob, "abandoned"));
    EXPECT_EQ(temporary_files(p.root()), 1u);
  }
  // The destructor removes the temporaries; shard folders may remain but hold no regular file.
  EXPECT_TRUE(store_files(p.root()).empty());
}

TEST(ObjectBatch, SeveralThreadsWritingTheSameObjectsStoreEachOnce) {
  TempProject p;
  ObjectBatch batch(p.root());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads write the same 50 contents, so each id is asked for four times through one
    // shared batch.
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(batch.write_object(ObjectType::Blob, "object " + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  ASSERT_TRUE(batch.commit());
  // Fifty files, not 200: writes of the same object from different threads collapse into one.
  EXPECT_EQ(store_files(p.root()).size(), 50u);
  EXPECT_EQ(temporary_files(p.root()), 0u);
}

TEST(ObjectBatch, DeltaWritesMatchTheDirectOnes) {
  TempProject direct;
  TempProject batched;
  std::string v1;
  for (int i = 0; i < 200; ++i) {
    v1 += "line " + std::to_string(i) + "\n";
  }
  const std::string v2 = v1 + "one more\n";
  // An empty base id writes v1 the same way in both projects, so the v2 delta can refer to that
  // base in either.
  auto base = delta::write_blob_with_delta(direct.root(), v1, "");
  ASSERT_TRUE(delta::write_blob_with_delta(batched.root(), v1, ""));
  auto expected = delta::write_blob_with_delta(direct.root(), v2, *base);
  ObjectBatch batch(batched.root());
  // This overload takes the batch in place of a root, so the delta is staged rather than written.
  auto id = delta::write_blob_with_delta(batch, v2, *base);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, *expected);
  ASSERT_TRUE(batch.commit());
  // The stored object is a delta, not a full blob, and its file bytes match the direct write.
  EXPECT_EQ(read_raw_object(batched.root(), *id)->first, ObjectType::Delta);
  EXPECT_EQ(read_file(object_path(batched.root(), *id)), read_file(object_path(direct.root(), *id)));
}

// A few objects are flushed one by one, many with the whole file system: both ways report a
// failed move and leave nothing behind.
TEST(ObjectBatch, AFailedMoveIsReportedAndLeavesNoTemporaryFile) {
  // Count 1 stages one object; count 40 adds 39 others, so both flush paths run.
  for (const int count : {1, 40}) {
    SCOPED_TRACE(count);
    TempProject p;
    {
      ObjectBatch batch(p.root());
      auto id = batch.write_object(ObjectType::Blob, "blocked");
      ASSERT_TRUE(id);
      for (int i = 1; i < count; ++i) {
        ASSERT_TRUE(batch.write_object(ObjectType::Blob, "other " + std::to_string(i)));
      }
      // A folder in the object's place: the move over it fails.
      fs::create_directories(object_path(p.root(), *id) / "inside");
      // A non-empty folder at the blocked object's path makes the move fail.
      auto committed = batch.commit();
      ASSERT_FALSE(committed);
      EXPECT_EQ(committed.error().message(), "atomic rename failed: Is a directory (os error 21)");
    }
    // Checked after the batch is gone: neither the failed commit nor the destructor leaves a
    // temporary.
    EXPECT_EQ(temporary_files(p.root()), 0u);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store
