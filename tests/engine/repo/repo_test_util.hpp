// Small helpers shared by the repository tests: hand-made versions and file times.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/init.hpp"
#include "engine/store/store.hpp"

namespace repo_test {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;

// A fixed time well in the past, so files stamped with it are older than any index written now.
inline constexpr std::int64_t k_past = 1'600'000'000;

inline void set_mtime(const fs::path& path, std::int64_t sec, long nsec = 0) {
  const timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline std::string store_commit(const fs::path& root, const std::string& tree, std::vector<std::string> parents,
                                const std::string& message, std::int64_t timestamp) {
  const engine::CommitData commit{tree, std::move(parents), message, timestamp};
  auto id = engine::store::write_object(root, engine::ObjectType::Commit,
                                        engine::object::build_commit_content(commit));
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : std::string();
}

inline std::string empty_tree(const fs::path& root) {
  auto id = engine::store::write_object(root, engine::ObjectType::Tree, "");
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : std::string();
}

// A line of `count` versions on the empty tree, oldest first; the last is made current.
inline std::vector<std::string> make_line(const fs::path& root, int count) {
  std::vector<std::string> ids;
  const std::string tree = empty_tree(root);
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> parents;
    if (!ids.empty()) {
      parents.push_back(ids.back());
    }
    ids.push_back(store_commit(root, tree, parents, "v" + std::to_string(i), 1000 + i));
  }
  if (!ids.empty()) {
    EXPECT_TRUE(engine::cursor::write_current(root, ids.back()).ok());
  }
  return ids;
}

inline void init_repo(const fs::path& root) { ASSERT_TRUE(lirn_gui_lib::engine::repo::cmd_init(root).ok()); }

}  // namespace repo_test
