// A real repository in a temporary folder whose versions are laid out file by file, so merge
// tests can build any history (branches, criss-cross merges, crafted trees) directly.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/store/object_batch.hpp"
#include "engine/repo/init.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace merge_test {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;

// Repository path -> content.
using Files = std::map<std::string, std::string>;

class MergeRepo {
 public:
  MergeRepo() { EXPECT_TRUE(engine::repo::cmd_init(root()).ok()); }

  const fs::path& root() const { return m_project.root(); }
  const lirn_test::TempProject& project() const { return m_project; }

  std::string put(engine::ObjectType type, std::string_view content) const {
    auto id = m_batch ? m_batch->write_object(type, content) : engine::store::write_object(root(), type, content);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }

  // Until finish_batch, objects are written as one batch made durable once: a history of
  // thousands of versions in a second instead of minutes. Nothing may read them before.
  void start_batch() { m_batch = std::make_unique<engine::store::ObjectBatch>(root()); }
  void finish_batch() {
    EXPECT_TRUE(m_batch->commit().ok());
    m_batch.reset();
  }

  // The tree of the files, folders nested by the '/' in their paths.
  std::string tree(const Files& files) const {
    std::vector<engine::TreeEntry> entries;
    std::map<std::string, Files> folders;
    for (const auto& [path, content] : files) {
      const auto slash = path.find('/');
      if (slash == std::string::npos) {
        entries.push_back({"blob", put(engine::ObjectType::Blob, content), path});
      } else {
        folders[path.substr(0, slash)][path.substr(slash + 1)] = content;
      }
    }
    for (const auto& [name, inner] : folders) {
      entries.push_back({"tree", tree(inner), name});
    }
    return put(engine::ObjectType::Tree, engine::object::build_tree_content(entries));
  }

  std::string commit_tree(const std::string& tree_id, std::vector<std::string> parents, std::string message = "v") {
    const engine::CommitData data{tree_id, std::move(parents), std::move(message), 1'700'000'000 + m_clock++};
    return put(engine::ObjectType::Commit, engine::object::build_commit_content(data));
  }

  std::string commit(const Files& files, std::vector<std::string> parents, std::string message = "v") {
    return commit_tree(tree(files), std::move(parents), std::move(message));
  }

  // A version saved at the given second, as versions saved in quick succession share one.
  std::string commit_at(std::int64_t seconds, const Files& files, std::vector<std::string> parents,
                        std::string message = "v") const {
    const engine::CommitData data{tree(files), std::move(parents), std::move(message), seconds};
    return put(engine::ObjectType::Commit, engine::object::build_commit_content(data));
  }

  void set_current(const std::string& id) const { EXPECT_TRUE(engine::cursor::write_current(root(), id).ok()); }

  // Lays the files out in the working folder (nothing else is removed).
  void write_files(const Files& files) const {
    for (const auto& [path, content] : files) {
      m_project.write(path, content);
    }
  }

 private:
  lirn_test::TempProject m_project;
  std::unique_ptr<engine::store::ObjectBatch> m_batch;
  std::int64_t m_clock = 0;
};

}  // namespace merge_test
