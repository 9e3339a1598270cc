// A repository laid out object by object through the store, for tests that need exact control
// over what the store holds (damaged, missing and unreachable objects, delta chains).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace lirn_test {

class RepoFixture {
 public:
  RepoFixture() { std::filesystem::create_directories(root() / ".lirn" / "objects"); }

  const std::filesystem::path& root() const { return m_project.root(); }
  const TempProject& project() const { return m_project; }

  std::string put(lirn_gui_lib::engine::ObjectType type, std::string_view content) const {
    auto id = lirn_gui_lib::engine::store::write_object(root(), type, content);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }
  std::string blob(std::string_view content) const {
    return put(lirn_gui_lib::engine::ObjectType::Blob, content);
  }
  std::string tree(const std::vector<lirn_gui_lib::engine::TreeEntry>& entries) const {
    return put(lirn_gui_lib::engine::ObjectType::Tree, lirn_gui_lib::engine::object::build_tree_content(entries));
  }
  std::string commit(const std::string& tree_id, std::vector<std::string> parents, std::int64_t timestamp,
                     std::string message = "v") const {
    lirn_gui_lib::engine::CommitData data{tree_id, std::move(parents), std::move(message), timestamp};
    return put(lirn_gui_lib::engine::ObjectType::Commit, lirn_gui_lib::engine::object::build_commit_content(data));
  }
  // A version holding one file "f.txt" with the given content.
  std::string version(std::string_view content, std::vector<std::string> parents, std::int64_t timestamp) const {
    const std::string tree_id = tree({{"blob", blob(content), "f.txt"}});
    return commit(tree_id, std::move(parents), timestamp);
  }
  // content stored as a delta against base_id (or any payload given whole); returns the blob id.
  std::string delta(std::string_view content, const std::string& base_id, std::string_view base_content) const {
    const std::string id = lirn_gui_lib::engine::object::hash_object(lirn_gui_lib::engine::ObjectType::Blob, content);
    std::string payload = base_id;
    payload.push_back('\0');
    payload += lirn_gui_lib::engine::delta::encode_delta(base_content, content);
    return raw(id, lirn_gui_lib::engine::ObjectType::Delta, payload);
  }
  std::string raw(const std::string& id, lirn_gui_lib::engine::ObjectType type, std::string_view payload) const {
    auto written = lirn_gui_lib::engine::store::write_raw_object(root(), type, id, payload);
    EXPECT_TRUE(written.ok());
    return id;
  }

  // The same objects written straight to their files, without the store's flush to disk, for
  // tests that need tens of thousands of them.
  std::string put_unsynced(lirn_gui_lib::engine::ObjectType type, std::string_view content) const {
    return raw_unsynced(lirn_gui_lib::engine::object::hash_object(type, content), type, content);
  }
  std::string delta_unsynced(std::string_view content, const std::string& base_id, std::string_view base_content) const {
    std::string payload = base_id;
    payload.push_back('\0');
    payload += lirn_gui_lib::engine::delta::encode_delta(base_content, content);
    return raw_unsynced(lirn_gui_lib::engine::object::hash_object(lirn_gui_lib::engine::ObjectType::Blob, content),
                        lirn_gui_lib::engine::ObjectType::Delta, payload);
  }
  std::string raw_unsynced(const std::string& id, lirn_gui_lib::engine::ObjectType type, std::string_view payload) const {
    auto compressed = lirn_gui_lib::engine::store::zlib_compress(
        lirn_gui_lib::engine::object::build_raw_bytes(type, payload));
    EXPECT_TRUE(compressed.ok());
    write_file(object_file(id), compressed.ok() ? *compressed : std::string());
    return id;
  }

  std::filesystem::path object_file(const std::string& id) const {
    return lirn_gui_lib::engine::store::object_path(root(), id);
  }
  // Replaces an object file's bytes as they lie on disk.
  void overwrite_object(const std::string& id, std::string_view bytes) const {
    std::filesystem::remove(object_file(id));
    write_file(object_file(id), bytes);
  }
  void remove_object(const std::string& id) const { std::filesystem::remove(object_file(id)); }
  bool has_object(const std::string& id) const { return std::filesystem::exists(object_file(id)); }

  void set_current(std::string_view text) const { m_project.write(".lirn/CURRENT", std::string(text) + "\n"); }

  // The operation log, one (action, detail, ok) per line, in file order.
  struct LogLine {
    std::string action;
    std::string detail;
    bool ok = false;
    bool operator==(const LogLine&) const = default;
  };
  std::vector<LogLine> log_lines() const;

 private:
  TempProject m_project;
};

// An id that no object has: 64 hex characters.
inline std::string absent_id(char digit = 'e') { return std::string(64, digit); }

}  // namespace lirn_test
