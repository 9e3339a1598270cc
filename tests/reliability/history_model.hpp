// What the reliability tests expect a repository to hold: every version they saw saved, with the
// exact bytes of each of its files, and the checks that the store on disk still agrees.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

#include "commands/fsck.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/store/store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace reliability {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;

// Repository path -> content.
using FileSet = std::map<std::string, std::string>;

// The files of the working folder as a save would see them (the repository folder left out).
inline FileSet read_folder(const fs::path& root) {
  FileSet files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(root);
    if (*rel.begin() == ".lirn") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) {
      files[rel.generic_string()] = lirn_test::read_file(it->path());
    }
  }
  return files;
}

// Puts the test's temporary folders in memory when the system offers such a folder. A killed
// process loses nothing the kernel already holds, so the flushes to disk add nothing to what these
// harnesses check, and on a disk they would cost most of the run time.
class MemoryTempFolder {
 public:
  MemoryTempFolder() {
    if (::access("/dev/shm", W_OK | X_OK) == 0) {
      m_env.set("TMPDIR", "/dev/shm");
    }
  }

 private:
  lirn_test::ScopedEnv m_env;
};

// A positive number from the environment, or the fallback.
inline std::uint64_t env_count(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return fallback;
  }
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return (end != nullptr && *end == '\0' && value > 0) ? value : fallback;
}

inline int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

class HistoryModel {
 public:
  void add(const std::string& id, FileSet files) { m_versions[id] = std::move(files); }
  bool knows(const std::string& id) const { return m_versions.count(id) != 0; }
  std::size_t size() const { return m_versions.size(); }
  const std::map<std::string, FileSet>& versions() const { return m_versions; }

  // The health check finds nothing missing or broken, CURRENT names a known version (or is empty
  // when nothing was saved), and every known version reads back with exactly its files. Each
  // distinct blob is read once per check: its id is its content's hash, so one good read covers
  // every version that holds it.
  void expect_intact(const fs::path& root) const {
    auto check = lirn_gui_lib::commands::fsck_impl(root);
    ASSERT_TRUE(check.ok()) << check.error().message();
    EXPECT_TRUE(check->missing_objects.empty()) << check->missing_objects.front();
    EXPECT_TRUE(check->broken_objects.empty()) << check->broken_objects.front();
    const std::string current = engine::cursor::read_current(root);
    if (m_versions.empty()) {
      EXPECT_EQ(current, "");
    } else {
      EXPECT_TRUE(check->current_valid);
      EXPECT_TRUE(knows(current)) << "CURRENT names an unknown version " << current;
    }
    std::map<std::string, const std::string*> blobs;
    for (const auto& [id, files] : m_versions) {
      auto tree = engine::repo::commit_files(root, id);
      ASSERT_TRUE(tree.ok()) << id << ": " << tree.error().message();
      ASSERT_EQ(tree->size(), files.size()) << id;
      for (const auto& [path, content] : files) {
        auto entry = tree->find(path);
        ASSERT_NE(entry, tree->end()) << id << " lost " << path;
        blobs.emplace(entry->second, &content);
      }
    }
    for (const auto& [blob, content] : blobs) {
      auto object = engine::store::read_object(root, blob);
      ASSERT_TRUE(object.ok()) << blob << ": " << object.error().message();
      ASSERT_TRUE(object->second == *content) << "blob " << blob << " reads back different bytes";
    }
  }

 private:
  std::map<std::string, FileSet> m_versions;
};

}  // namespace reliability
