// Versions laid out object by object, for tests that need exact files in a version (including
// names no save would store) without going through the working folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace repo_test {

namespace engine = lirn_gui_lib::engine;

inline std::string put_object(const std::filesystem::path& root, engine::ObjectType type, std::string_view content) {
  auto id = engine::store::write_object(root, type, content);
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : std::string();
}

// Stores the trees of `files` (repository path -> content) and returns the root tree's id.
inline std::string store_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> here;                           // name -> content
  std::map<std::string, std::map<std::string, std::string>> below;  // folder -> its files
  for (const auto& [path, content] : files) {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
      here[path] = content;
    } else {
      below[path.substr(0, slash)][path.substr(slash + 1)] = content;
    }
  }
  std::vector<engine::TreeEntry> entries;
  for (const auto& [name, content] : here) {
    entries.push_back({"blob", put_object(root, engine::ObjectType::Blob, content), name});
  }
  for (const auto& [name, sub] : below) {
    entries.push_back({"tree", store_tree(root, sub), name});
  }
  return put_object(root, engine::ObjectType::Tree, engine::object::build_tree_content(entries));
}

inline std::string store_version_of_tree(const std::filesystem::path& root, const std::string& tree,
                                         std::vector<std::string> parents = {}, std::string message = "made",
                                         std::int64_t timestamp = 1'700'000'000) {
  const engine::CommitData commit{tree, std::move(parents), std::move(message), timestamp};
  return put_object(root, engine::ObjectType::Commit, engine::object::build_commit_content(commit));
}

inline std::string store_version(const std::filesystem::path& root, const std::map<std::string, std::string>& files,
                                 std::vector<std::string> parents = {}, std::string message = "made") {
  return store_version_of_tree(root, store_tree(root, files), std::move(parents), std::move(message));
}

}  // namespace repo_test
