// The repository-care commands as the page calls them: through the real dispatcher.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"
#include "support/repo_fixture.hpp"

namespace {

using lirn_gui_lib::lib::Dispatcher;
using lirn_gui_lib::lib::Reply;
using lirn_test::RepoFixture;

// Outcome of one dispatched command: the success flag and the raw reply text, which is JSON on
// success or the refusal message.
struct Answer {
  bool ok = false;
  std::string payload;
};

// Turns the dispatcher's callback into a blocking call: the Reply closure fulfils a promise and
// the caller waits on its future, so each call ends before the next one starts. handle must also
// report that it accepted the command.
Answer call(Dispatcher& dispatcher, std::string_view name, const nlohmann::json& args) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  // The closure holds the promise by reference, which is valid only because this function waits in
  // get() until the value is set.
  Reply reply([&promise](bool ok, std::string payload) { promise.set_value({ok, std::move(payload)}); });
  EXPECT_TRUE(dispatcher.handle(name, args.dump(), reply));
  return future.get();
}

TEST(MaintenanceCommands, AnswerThroughTheDispatcher) {
  Dispatcher dispatcher(2);
  RepoFixture repo;
  const std::string current = repo.version("v", {}, 1);
  repo.set_current(current);
  // The repository directory itself, with a trailing separator, stands for its project folder.
  const std::string path = (repo.root() / ".lirn").string() + "/";
  const std::string dest = (repo.root() / "backups" / "b.zip").string();
  lirn_test::TempProject plain;
  const std::string not_repo = "not a lirn repository (.lirn/ not found)";

  struct Row {
    const char* name;
    nlohmann::json args;
    bool ok;
    std::string payload_starts;  // the reply's first characters (JSON, or the rejection text)
  };
  // The five commands run first on the repository, then each on a folder without one, then with a
  // required key left out. Only reply prefixes are compared, so sizes and ids that come later in
  // the reply do not matter.
  const std::vector<Row> rows = {
      {"lirn_fsck", {{"path", path}}, true, R"({"ok":true,"current_hash":")" + current + "\""},
      {"lirn_repair_current", {{"path", path}}, true, R"({"ok":true,"current_hash":")" + current + "\""},
      {"lirn_repo_maintenance", {{"path", path}}, true, R"({"object_count":3,"total_size":)"},
      {"lirn_gc_unreachable", {{"path", path}}, true,
       R"({"removed_count":0,"removed_size":0,"removed_size_display":"0 B"})"},
      {"lirn_backup_repo", {{"path", path}, {"destZip", dest}}, true, "\"5 files, 0.0 MB\""},
      {"lirn_fsck", {{"path", plain.root().string()}}, false, not_repo},
      {"lirn_repair_current", {{"path", "/"}}, false, not_repo},
      {"lirn_repo_maintenance", {{"path", "/.lirn"}}, false, not_repo},
      {"lirn_gc_unreachable", {{"path", plain.root().string()}}, false, not_repo},
      {"lirn_backup_repo", {{"path", "/"}, {"destZip", dest}}, false,
       "not a NUVEK repository (.lirn directory missing)"},
      {"lirn_backup_repo", {{"path", path}}, false,
       "invalid args `destZip` for command `lirn_backup_repo`: command lirn_backup_repo missing required key "
       "destZip"},
      {"lirn_gc_unreachable", nlohmann::json::object(), false,
       "invalid args `path` for command `lirn_gc_unreachable`: command lirn_gc_unreachable missing required key "
       "path"},
  };
  // substr stops at the end of a shorter reply, so a truncated answer fails the comparison instead
  // of throwing.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.args.dump());
    const Answer answer = call(dispatcher, row.name, row.args);
    EXPECT_EQ(answer.ok, row.ok);
    EXPECT_EQ(answer.payload.substr(0, row.payload_starts.size()), row.payload_starts) << answer.payload;
  }
  using Line = RepoFixture::LogLine;
  // Only the successful repair, removal and backup write entries. fsck, the statistics command and
  // every refusal leave the log untouched.
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"repair_current", "CURRENT already valid", true},
                                                 {"gc_unreachable", "removed 0 unreachable objects (0 B)", true},
                                                 {"backup_repo", dest + " (5 files)", true}}));
}

// The statistics and the version graph count the store the same way: every regular file under
// objects, a stray one included.
TEST(MaintenanceCommands, StatisticsAndGraphAgreeOnTheStoreWithAStrayFile) {
  Dispatcher dispatcher(2);
  RepoFixture repo;
  const std::string current = repo.version("v", {}, 1);
  repo.set_current(current);
  // A file with a writer's temporary-file name placed in the current version's shard folder, next
  // to its object file.
  lirn_test::write_file(repo.object_file(current).parent_path() / ".lirn-tmp-Ab12Cd", "left by a killed writer");
  const nlohmann::json args = {{"path", repo.root().string()}};

  const Answer stats = call(dispatcher, "lirn_repo_maintenance", args);
  const Answer graph = call(dispatcher, "lirn_tree", args);
  ASSERT_TRUE(stats.ok) << stats.payload;
  ASSERT_TRUE(graph.ok) << graph.payload;
  const auto s = nlohmann::json::parse(stats.payload);
  const auto g = nlohmann::json::parse(graph.payload);
  // Four files: the three objects of the one version plus the stray file. The graph must report
  // the same count and sizes.
  EXPECT_EQ(s["object_count"], 4);
  for (const char* key : {"object_count", "total_size", "total_size_display"}) {
    EXPECT_EQ(s[key], g[key]) << key;
  }
}

}  // namespace
