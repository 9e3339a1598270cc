// Links planted inside the repository folder, each leading to a folder or file outside it: no
// command follows them. Nothing outside is changed, nothing of it shows in a reply, and the
// health check reports each link as damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/store/object.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/store/store.hpp"
#include "support/command_harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = lirn_gui_lib::engine::store;
using lirn_test::Answer;
using lirn_test::CommandHarness;
using lirn_test::TempProject;

constexpr const char* k_sentinel = "sentinel-outside-the-repository";

// Every entry below folder: its kind and, for a file, its content.
std::map<std::string, std::string> picture(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(folder).generic_string();
    const fs::file_type type = it->symlink_status().type();
    seen[rel] = type == fs::file_type::regular ? lirn_test::read_file(it->path())
                                               : "kind " + std::to_string(static_cast<int>(type));
  }
  return seen;
}

// A repository with one version, a change to save, and an object no version needs (which a
// removal run would delete wherever it found it).
struct Scene {
  CommandHarness harness;
  TempProject project;
  TempProject outside;
  std::string orphan;

  Scene() {
    EXPECT_TRUE(harness.call("lirn_init", {{"path", path()}}).ok);
    project.write("a.txt", "first");
    EXPECT_TRUE(harness.call("lirn_save", {{"path", path()}, {"message", "one"}}).ok);
    harness.call("lirn_set_commit_disabled", {{"path", path()}, {"hash", "HEAD"}, {"disabled", false}});
    project.write(".lirn/messages.json", "{}");
    project.write("a.txt", "second");
    auto id = store::write_object(project.root(), lirn_gui_lib::engine::ObjectType::Blob,
                                  std::string(k_sentinel) + " as an object");
    orphan = id.ok() ? *id : std::string();
  }
  std::string path() const { return project.root().string(); }
  fs::path lirn() const { return project.root() / ".lirn"; }

  // Moves the repository's own entry out (a folder keeps its content, so following the link
  // would find a working store there) and leaves a link to it in its place.
  void replace_with_link(const std::string& rel) {
    const fs::path inside = lirn() / rel;
    const fs::path there = outside.root() / "target";
    if (fs::exists(inside)) {
      fs::copy(inside, there, fs::copy_options::recursive);
      fs::remove_all(inside);
    }
    if (!fs::is_directory(there)) {
      lirn_test::write_file(there, k_sentinel);
    }
    fs::create_symlink(there, inside);
  }
};

struct Operation {
  const char* name;
  const char* command;
};

const Operation k_operations[] = {
    {"save", "lirn_save"},          {"removal of unreachable objects", "lirn_gc_unreachable"},
    {"health check", "lirn_fsck"}, {"status", "lirn_status"},
    {"repair", "lirn_repair_current"}, {"version graph", "lirn_tree"},
};

TEST(RepositoryLinks, NoCommandFollowsALinkInsideTheRepositoryFolder) {
  const std::string targets[] = {"objects", "SHARD", "CURRENT", "index.json", "disabled", "messages.json",
                                 "operations.log", "lock"};
  for (const std::string& target : targets) {
    for (const Operation& op : k_operations) {
      SCOPED_TRACE(target + " / " + op.name);
      Scene scene;
      const std::string rel = target == "SHARD" ? "objects/" + scene.orphan.substr(0, 2) : target;
      scene.replace_with_link(rel);
      const auto before = picture(scene.outside.root());

      nlohmann::ordered_json args = {{"path", scene.path()}};
      if (std::string(op.command) == "lirn_save") {
        args["message"] = "two";
      }
      const Answer answer = scene.harness.call(op.command, args);
      EXPECT_EQ(picture(scene.outside.root()), before);
      EXPECT_EQ(answer.payload.find("sentinel"), std::string::npos) << answer;
      if (!fs::is_symlink(scene.lirn() / "operations.log")) {
        for (const auto& line : lirn_test::operation_log_lines(scene.project.root())) {
          EXPECT_EQ(line.detail.find("sentinel"), std::string::npos) << line;
        }
      }
      // Nor is it stored: the current version, whatever it now is, names nothing from outside.
      const std::string current = lirn_gui_lib::engine::cursor::read_current(scene.project.root());
      if (auto version = store::read_object(scene.project.root(), current); version.ok()) {
        EXPECT_EQ(version->second.find("sentinel"), std::string::npos) << version->second;
      }
      if (std::string(op.command) == "lirn_fsck") {
        ASSERT_TRUE(answer.ok) << answer;
        const auto report = nlohmann::json::parse(answer.payload);
        EXPECT_FALSE(report["ok"].get<bool>());
        EXPECT_NE(answer.payload.find("link in place of a repository file or folder, not followed: .lirn/" + rel),
                  std::string::npos)
            << answer;
      }
      if (std::string(op.command) == "lirn_tree" && target == "objects") {
        // A store reached only through a link is no store: nothing in it is drawn or counted.
        ASSERT_TRUE(answer.ok) << answer;
        const auto graph = nlohmann::json::parse(answer.payload);
        EXPECT_TRUE(graph["nodes"].empty()) << answer;
        EXPECT_EQ(graph["object_count"].get<std::uint64_t>(), 0u) << answer;
      }
      if (std::string(op.command) == "lirn_save" && (target == "objects" || target == "SHARD")) {
        // Where objects cannot be stored, the save fails and says why; elsewhere it may succeed.
        if (!answer.ok) {
          EXPECT_EQ(answer.payload.rfind("repository damaged: .lirn/objects", 0), 0u) << answer;
        }
      }
    }
  }
}

}  // namespace
