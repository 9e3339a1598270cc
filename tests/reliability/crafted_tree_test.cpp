// Versions crafted by a hostile or damaged store, and working folders holding links and special
// files: a backtrack, a merge (through the engine and through the commands) and an export never
// touch anything outside the project, and never the repository folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/export.hpp"
#include "engine/repo/merge.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/store/store.hpp"
#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"
#include "reliability/history_model.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
using engine::TreeEntry;
using reliability::FileSet;

std::map<std::string, std::string> picture(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink(ec)) {
      seen[rel] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_regular_file(ec)) {
      seen[rel] = "file " + lirn_test::read_file(it->path());
    } else {
      seen[rel] = "other";
    }
  }
  return seen;
}

class CraftedTrees : public ::testing::Test {
 protected:
  void SetUp() override {
    m_project = m_world.root() / "project";
    m_sentinel = m_world.root() / "sentinel";
    m_world.write("project/a.txt", "alpha\n");
    m_world.write("project/sub/b.txt", "beta\n");
    m_world.write("sentinel/keep.txt", "must not change\n");
    m_world.write("sentinel/notes/n.txt", "nor this\n");
    m_env.set("HOME", (m_world.root() / "home").string());
    m_env.set("USERPROFILE", (m_world.root() / "home").string());
    ASSERT_TRUE(engine::repo::cmd_init(m_project).ok());
    auto saved = engine::repo::cmd_save(m_project, "first");
    ASSERT_TRUE(saved.ok());
    m_first = saved->hash;
    m_sentinel_before = picture(m_sentinel);
  }

  std::string blob(std::string_view content) const {
    auto id = engine::store::write_object(m_project, engine::ObjectType::Blob, content);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }
  // Trees are written as text, so entries the builder would never make can be stored.
  std::string tree_text(const std::string& text) const {
    auto id = engine::store::write_object(m_project, engine::ObjectType::Tree, text);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }
  std::string version(const std::string& tree_id) const {
    const engine::CommitData data{tree_id, {m_first}, "crafted", 1'700'000'000};
    auto id = engine::store::write_object(m_project, engine::ObjectType::Commit,
                                          engine::object::build_commit_content(data));
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }
  std::string version_of(const std::vector<TreeEntry>& entries) const {
    return version(tree_text(engine::object::build_tree_content(entries)));
  }

  void expect_nothing_outside() const {
    EXPECT_EQ(picture(m_sentinel), m_sentinel_before);
    for (const auto& entry : fs::directory_iterator(m_world.root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "project" || name == "sentinel" || name == "home" || name == "exports") << entry.path();
    }
    for (const auto& [path, kind] : picture(m_project / ".lirn")) {
      EXPECT_TRUE(path.rfind("objects", 0) == 0 || path == "CURRENT" || path == "config" ||
                  path == "index.json" || path == "operations.log")
          << "written into the repository folder: " << path;
    }
  }

  lirn_test::TempProject m_world;
  lirn_test::ScopedEnv m_env;
  fs::path m_project, m_sentinel;
  std::string m_first;
  std::map<std::string, std::string> m_sentinel_before;
};

// Entry names that would reach outside the project or into the repository folder: the version is
// refused whole before anything is written, by the backtrack, the merge, their commands and the
// export alike.
TEST_F(CraftedTrees, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  const std::string b = blob("payload\n");
  const std::string hostile_sub = tree_text("blob " + b + " ..\n");
  const std::string lirn_sub = tree_text("blob " + b + " CURRENT\n");
  const struct {
    const char* name;
    std::string tree;
  } rows[] = {
      {"dot-dot", tree_text("blob " + b + " ..\n")},
      {"dot", tree_text("blob " + b + " .\n")},
      {"empty name", tree_text("blob " + b + " \n")},
      {"dot-dot path", tree_text("blob " + b + " ../sentinel/keep.txt\n")},
      {"climbing path", tree_text("blob " + b + " a/../../sentinel/keep.txt\n")},
      {"absolute", tree_text("blob " + b + " " + (m_sentinel / "keep.txt").string() + "\n")},
      {"backslashes", tree_text("blob " + b + " ..\\..\\sentinel\\keep.txt\n")},
      {"zero byte", tree_text("blob " + b + " a" + std::string(1, '\0') + "b\n")},
      {"dot-dot below a folder", tree_text("tree " + hostile_sub + " sub\n")},
      {"folder dot-dot", tree_text("tree " + hostile_sub + " ..\n")},
      {"repository folder", tree_text("tree " + lirn_sub + " .lirn\n")},
      {"repository file", tree_text("blob " + b + " .lirn\n")},
  };
  // A version beside the crafted ones, so that merging one of them is a true merge.
  m_world.write("project/c.txt", "gamma\n");
  auto second = engine::repo::cmd_save(m_project, "second");
  ASSERT_TRUE(second.ok());
  lirn_gui_lib::lib::Dispatcher dispatcher;
  const auto command = [&](std::string_view name, const lirn_gui_lib::lib::Json& args) {
    std::promise<std::pair<bool, std::string>> answered;
    {
      lirn_gui_lib::lib::Reply reply([&](bool ok, std::string payload) { answered.set_value({ok, payload}); });
      EXPECT_TRUE(dispatcher.handle(name, lirn_gui_lib::lib::to_compact(args), reply));
    }
    return answered.get_future().get();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = version(row.tree);
    const auto project_before = picture(m_project);

    auto back = engine::repo::cmd_backtrack(m_project, id);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().kind(), lirn_gui_lib::LirnError::Kind::InvalidObject) << back.error().message();

    const auto [ok, text] = command("lirn_backtrack", {{"path", m_project.string()}, {"target", id}, {"allowDirty", true}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, back.error().message());

    // Merged into the current version: a true merge, whose result would hold the crafted names.
    auto merged = engine::repo::cmd_merge(m_project, id, second->hash, {}, "");
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().kind(), lirn_gui_lib::LirnError::Kind::InvalidObject) << merged.error().message();
    const auto [merge_ok, merge_text] = command(
        "lirn_merge", {{"path", m_project.string()}, {"source", id}, {"target", second->hash},
                       {"resolutions", lirn_gui_lib::lib::Json::array()}, {"message", ""}, {"allowDirty", true}});
    EXPECT_FALSE(merge_ok);
    EXPECT_EQ(merge_text, merged.error().message());
    // Merged into the version it stands on: a fast-forward, which restores it.
    auto forward = engine::repo::cmd_merge(m_project, id, m_first, {}, "");
    EXPECT_FALSE(forward.ok());
    const auto [preview_ok, preview_text] =
        command("lirn_merge_preview", {{"path", m_project.string()}, {"source", id}, {"target", second->hash}});
    (void)preview_ok;
    (void)preview_text;

    auto exported = engine::repo::cmd_export_version(m_project, id, m_world.root() / "exports", "x");
    ASSERT_FALSE(exported.ok());
    EXPECT_FALSE(fs::exists(m_world.root() / "exports" / "NUVEK-x.zip"));

    // Nothing written, in the folder or the repository (the log aside).
    auto project_after = picture(m_project);
    project_after.erase(".lirn/operations.log");
    auto expected = project_before;
    expected.erase(".lirn/operations.log");
    EXPECT_EQ(project_after, expected);
    EXPECT_EQ(engine::cursor::read_current(m_project), second->hash);
    expect_nothing_outside();
  }
}

// Links and special files standing in the working folder where a version's files go, or where
// files are deleted: they are replaced or removed themselves, never written or emptied through.
TEST_F(CraftedTrees, LinksInTheFolderAreNeverFollowed) {
  const std::string target = version_of({{"blob", blob("new a\n"), "a.txt"},
                                         {"tree", tree_text("blob " + blob("new n\n") + " n.txt\n"), "sub"},
                                         {"blob", blob("fifo file\n"), "pipe"}});
  fs::remove(m_project / "a.txt");
  fs::create_symlink(m_sentinel / "keep.txt", m_project / "a.txt");
  fs::remove_all(m_project / "sub");
  fs::create_directory_symlink(m_sentinel / "notes", m_project / "sub");
  ASSERT_EQ(::mkfifo((m_project / "pipe").c_str(), 0644), 0);
  // Not in the version: deleted as links, never their targets or what lies below them.
  fs::create_symlink(m_sentinel / "keep.txt", m_project / "gone.txt");
  fs::create_directory_symlink(m_sentinel, m_project / "gone_dir");

  // In a child with a deadline: a restore that opened the pipe would wait for a reader forever.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    ::_exit(engine::repo::cmd_backtrack(m_project, target).ok() ? 0 : 1);
  }
  const int status = reliability::wait_child(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the restore hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);

  expect_nothing_outside();
  EXPECT_EQ(picture(m_project / "sub").size(), 1u);
  EXPECT_FALSE(fs::is_symlink(m_project / "a.txt"));
  EXPECT_FALSE(fs::is_symlink(m_project / "sub"));
  EXPECT_EQ(lirn_test::read_file(m_project / "a.txt"), "new a\n");
  EXPECT_EQ(lirn_test::read_file(m_project / "sub" / "n.txt"), "new n\n");
  EXPECT_TRUE(fs::is_regular_file(m_project / "pipe"));
  EXPECT_EQ(lirn_test::read_file(m_project / "pipe"), "fifo file\n");
  EXPECT_EQ(engine::cursor::read_current(m_project), target);
}

}  // namespace
