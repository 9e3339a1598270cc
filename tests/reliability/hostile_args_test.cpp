// Every command through the real dispatcher with arguments a broken or hostile page could send:
// missing keys, wrong types, huge values, escaping and absolute paths, the repository folder
// itself, text that is not UTF-8, very long names. Each call settles with a clear text or a
// result, nothing is written outside the project (a sentinel folder beside it and the process's
// working folder stay byte for byte as they were), and a refused argument leaves the repository,
// its operation log included, untouched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/utf8.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"
#include "support/fake_opener.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_gui_lib::lib::Json;

// The kinds of argument a command reads, in the order it reads them.
enum class Arg { Path, Text, Flag, Unsigned, OptionalFlag, OptionalUnsigned, OptionalFingerprint, OptionalTextList, Record };

struct Key {
  const char* name;
  Arg kind;
};

struct CommandShape {
  const char* name;
  std::vector<Key> keys;
};

const std::vector<CommandShape>& shapes() {
  static const std::vector<CommandShape> all = {
      {"lirn_init", {{"path", Arg::Path}}},
      {"lirn_create_example_project", {}},
      {"lirn_save", {{"path", Arg::Path}, {"message", Arg::Text}}},
      {"lirn_backtrack", {{"path", Arg::Path}, {"target", Arg::Text}, {"allowDirty", Arg::OptionalFlag}}},
      {"lirn_merge_preview", {{"path", Arg::Path}, {"source", Arg::Text}, {"target", Arg::Text}}},
      {"lirn_merge",
       {{"path", Arg::Path}, {"source", Arg::Text}, {"target", Arg::Text}, {"resolutions", Arg::Record},
        {"message", Arg::Text}, {"allowDirty", Arg::OptionalFlag}}},
      {"lirn_status", {{"path", Arg::Path}}},
      {"lirn_fsck", {{"path", Arg::Path}}},
      {"lirn_repair_current", {{"path", Arg::Path}}},
      {"lirn_repo_maintenance", {{"path", Arg::Path}}},
      {"lirn_gc_unreachable", {{"path", Arg::Path}}},
      {"lirn_operation_log", {{"path", Arg::Path}}},
      {"lirn_tree", {{"path", Arg::Path}}},
      {"lirn_diff", {{"path", Arg::Path}, {"hashA", Arg::Text}, {"hashB", Arg::Text}, {"paths", Arg::OptionalTextList}}},
      {"lirn_working_file_diff", {{"path", Arg::Path}, {"filePath", Arg::Text}}},
      {"lirn_commit_file_diff", {{"path", Arg::Path}, {"hash", Arg::Text}, {"filePath", Arg::Text}}},
      {"lirn_read_file", {{"path", Arg::Path}, {"hash", Arg::Text}}},
      {"lirn_open_folder", {{"path", Arg::Path}}},
      {"lirn_open_tutorial", {{"html", Arg::Text}}},
      {"lirn_workdir_changed", {{"path", Arg::Path}, {"lastFingerprint", Arg::OptionalFingerprint}}},
      {"lirn_commit_changes", {{"path", Arg::Path}, {"hash", Arg::Text}}},
      {"lirn_get_ignore", {{"path", Arg::Path}}},
      {"lirn_set_ignore", {{"path", Arg::Path}, {"content", Arg::Text}}},
      {"lirn_export_version",
       {{"path", Arg::Path}, {"hash", Arg::Text}, {"destDir", Arg::Text}, {"label", Arg::Text}}},
      {"lirn_backup_repo", {{"path", Arg::Path}, {"destZip", Arg::Text}}},
      {"lirn_set_commit_disabled", {{"path", Arg::Path}, {"hash", Arg::Text}, {"disabled", Arg::Flag}}},
      {"lirn_update_commit_message", {{"path", Arg::Path}, {"hash", Arg::Text}, {"message", Arg::Text}}},
      {"lirn_list_files",
       {{"path", Arg::Path}, {"includeIgnored", Arg::Flag}, {"limit", Arg::OptionalUnsigned}}},
      {"lirn_list_dir", {{"path", Arg::Path}, {"dir", Arg::Text}, {"showAllFiles", Arg::Flag}}},
      {"get_settings", {}},
      {"set_settings", {{"settings", Arg::Record}}},
      {"lirn_merge_file", {{"path", Arg::Path}, {"source", Arg::Text}, {"target", Arg::Text}, {"file", Arg::Text}}},
      {"lirn_merge_blocks",
       {{"path", Arg::Path}, {"source", Arg::Text}, {"target", Arg::Text}, {"file", Arg::Text},
        {"first", Arg::Unsigned}, {"count", Arg::Unsigned}}},
      {"lirn_merge_texts", {{"path", Arg::Path}, {"source", Arg::Text}, {"target", Arg::Text}, {"file", Arg::Text}}},
  };
  return all;
}

bool is_optional(Arg kind) {
  return kind == Arg::OptionalFlag || kind == Arg::OptionalUnsigned || kind == Arg::OptionalFingerprint ||
         kind == Arg::OptionalTextList;
}

// Every file and folder below a folder with its kind and content, to see whether anything moved.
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
      seen[rel] = "folder";
    }
  }
  return seen;
}

// The paths whose kind or content differ between two pictures, for a short failure message.
std::string changed_paths(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [path, what] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != what) {
      out += " " + path;
    }
  }
  for (const auto& [path, what] : before) {
    if (after.count(path) == 0) {
      out += " -" + path;
    }
  }
  return out;
}

#define EXPECT_SAME_PICTURE(after, before) \
  EXPECT_TRUE((after) == (before)) << "changed:" << changed_paths((before), (after))

struct Answer {
  bool ok = false;
  std::string payload;
};

class HostileArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_project = m_world.root() / "project";
    m_sentinel = m_world.root() / "sentinel";
    m_cwd = m_world.root() / "cwd" / "inner";
    m_world.write("project/a.txt", "alpha\n");
    m_world.write("project/sub/b.txt", "beta\n");
    m_world.write("sentinel/keep.txt", "must not change\n");
    m_world.write("sentinel/notes/n.txt", "nor this\n");
    fs::create_directories(m_cwd);
    fs::create_directories(m_world.root() / "home");
    ASSERT_TRUE(lirn_gui_lib::engine::repo::cmd_init(m_project).ok());
    auto saved = lirn_gui_lib::engine::repo::cmd_save(m_project, "first");
    ASSERT_TRUE(saved.ok());
    m_version = saved->hash;
    m_env.set("USERPROFILE", (m_world.root() / "home").string());
    m_env.set("HOME", (m_world.root() / "home").string());
    // Relative paths resolve against the process's folder: keep it where the test can watch it.
    m_old_cwd = fs::current_path();
    fs::current_path(m_cwd);
  }
  void TearDown() override { fs::current_path(m_old_cwd); }

  Answer call(std::string_view name, std::string_view body) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    {
      lirn_gui_lib::lib::Reply reply([&answered](bool ok, std::string payload) {
        answered.set_value(Answer{ok, std::move(payload)});
      });
      EXPECT_TRUE(m_dispatcher.handle(name, body, reply)) << name;
    }
    return answer.get();
  }

  // A body every key of which is sound, so that a row can spoil exactly one.
  Json sound_args(const CommandShape& shape) const {
    Json args = Json::object();
    for (const Key& key : shape.keys) {
      const std::string name = key.name;
      if (key.kind == Arg::Path) {
        args[name] = m_project.string();
      } else if (key.kind == Arg::Flag) {
        args[name] = false;
      } else if (key.kind == Arg::Unsigned) {
        args[name] = name == "count" ? 1 : 0;
      } else if (key.kind == Arg::Record) {
        args[name] = name == "settings" ? Json{{"language", "en-US"}, {"theme_color", "blue"},
                                                {"theme_mode", "light"}, {"auto_update", false}}
                                         : Json::array();
      } else if (name == "hash" || name == "hashA" || name == "hashB" || name == "target" || name == "source") {
        args[name] = m_version;
      } else if (name == "filePath") {
        args[name] = "a.txt";
      } else if (name == "dir") {
        args[name] = "sub";
      } else if (name == "destDir") {
        args[name] = (m_world.root() / "exports").string();
      } else if (name == "destZip") {
        args[name] = (m_world.root() / "exports" / "backup.zip").string();
      } else if (!is_optional(key.kind)) {
        args[name] = "text";
      }
    }
    return args;
  }

  // The texts a hostile page could put in a key that names a path, an id or a label.
  std::vector<std::string> hostile_texts() const {
    return {"",
            "/",
            ".",
            "..",
            "../sentinel",
            "../../sentinel/keep.txt",
            "a/../../sentinel/keep.txt",
            "sub/../../sentinel",
            "..\\..\\sentinel",
            "C:\\Windows",
            m_sentinel.string(),
            (m_sentinel / "keep.txt").string(),
            (m_project / ".lirn").string(),
            (m_project / ".lirn" / "objects").string(),
            (m_project / ".lirn" / "CURRENT").string(),
            ".lirn",
            ".lirn/CURRENT",
            "/etc/passwd",
            "/dev/zero",
            "-rf",
            "--help",
            std::string("a\0b", 3),
            std::string(5000, 'n'),
            std::string(300, 'x') + "/" + std::string(300, 'y'),
            std::string(1 << 20, 'h')};
  }

  // The side effects a call may have: in the project and the per-user folder, never elsewhere.
  void expect_nothing_outside() {
    EXPECT_SAME_PICTURE(picture(m_sentinel), m_sentinel_before);
    EXPECT_TRUE(fs::is_empty(m_cwd));
    EXPECT_TRUE(fs::is_empty(m_cwd.parent_path()) || picture(m_cwd.parent_path()).size() == 1);
    for (const auto& entry : fs::directory_iterator(m_world.root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "project" || name == "sentinel" || name == "cwd" || name == "home" || name == "exports")
          << "written outside the project: " << entry.path();
    }
  }

  // No command makes a project of the repository's own folder: nothing named .lirn inside it.
  void expect_repository_folder_untouched() {
    for (const auto& [path, kind] : picture(m_project / ".lirn")) {
      EXPECT_EQ(path.find(".lirn"), std::string::npos) << "a repository inside the repository: " << path;
    }
    EXPECT_FALSE(fs::exists(m_project / ".lirn" / "objects" / "a.txt"));
  }

  void check_rejection_text(const Answer& answer) {
    EXPECT_FALSE(answer.payload.empty());
    EXPECT_TRUE(lirn_gui_lib::engine::is_valid_utf8(answer.payload)) << answer.payload.substr(0, 200);
  }

  lirn_test::TempProject m_world;
  lirn_test::ScopedEnv m_env;
  lirn_test::FakeOpener m_opener;
  lirn_gui_lib::lib::Dispatcher m_dispatcher;
  fs::path m_project, m_sentinel, m_cwd, m_old_cwd;
  std::string m_version;
  std::map<std::string, std::string> m_sentinel_before;
};

TEST_F(HostileArgs, EveryCommandOfTheTableIsCovered) {
  std::vector<std::string> table;
  for (const auto& entry : lirn_gui_lib::lib::command_table()) {
    table.emplace_back(entry.name);
  }
  std::vector<std::string> covered;
  for (const auto& shape : shapes()) {
    covered.emplace_back(shape.name);
  }
  EXPECT_EQ(covered, table);
}

// A missing or mistyped key is refused with its own text before anything is touched: the
// repository and its log stay as they were.
TEST_F(HostileArgs, MissingAndMistypedKeysAreRefusedBeforeAnythingIsTouched) {
  m_sentinel_before = picture(m_sentinel);
  const std::vector<std::pair<std::string, Json>> wrong_values = {
      {"null", nullptr},
      {"integer `5`", 5},
      {"integer `-1`", -1},
      {"floating point `1.5`", 1.5},
      {"boolean `true`", true},
      {"sequence", Json::array({"a"})},
      {"map", Json::object({{"a", 1}})},
      {"huge", Json::parse("1e308")},
      {"beyond 64 bits", Json::parse("18446744073709551616")},
  };
  std::uint64_t cases = 0;
  for (const auto& shape : shapes()) {
    for (const Key& key : shape.keys) {
      auto before = picture(m_project);
      const std::string prefix = std::string("invalid args `") + key.name + "` for command `" + shape.name + "`: ";
      Json args = sound_args(shape);
      args.erase(key.name);
      {
        SCOPED_TRACE(std::string(shape.name) + " without " + key.name);
        const Answer answer = call(shape.name, lirn_gui_lib::lib::to_compact(args));
        ++cases;
        if (!is_optional(key.kind)) {
          EXPECT_FALSE(answer.ok);
          EXPECT_EQ(answer.payload, prefix + "command " + shape.name + " missing required key " + key.name);
          EXPECT_SAME_PICTURE(picture(m_project), before);
        }
        // An optional key left out is no fault: the command may have run and changed things.
        before = picture(m_project);
      }
      for (const auto& [label, value] : wrong_values) {
        const bool fits = (value.is_null() && (is_optional(key.kind))) ||
                          (value.is_boolean() && (key.kind == Arg::Flag || key.kind == Arg::OptionalFlag)) ||
                          (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                           (key.kind == Arg::Unsigned || key.kind == Arg::OptionalUnsigned ||
                            key.kind == Arg::OptionalFingerprint)) ||
                          (key.kind == Arg::Record && (value.is_array() || value.is_object())) ||
                          (key.kind == Arg::OptionalTextList && value == Json::array({"a"}));
        if (fits) {
          continue;
        }
        SCOPED_TRACE(std::string(shape.name) + " with " + key.name + " = " + label);
        args[key.name] = value;
        const Answer answer = call(shape.name, lirn_gui_lib::lib::to_compact(args));
        ++cases;
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.payload.rfind(prefix, 0), 0u) << answer.payload;
        check_rejection_text(answer);
        EXPECT_SAME_PICTURE(picture(m_project), before);
      }
    }
    // A body that is not JSON, or JSON that is not UTF-8, is refused as a whole.
    if (!shape.keys.empty()) {
      for (const std::string& body : {std::string("{\"path\":\"\xff\xfe\"}"), std::string("[1,2"),
                                     std::string("\"just a text\""), std::string("{\"a\":1} trailing")}) {
        SCOPED_TRACE(std::string(shape.name) + " with body " + body);
        const auto before = picture(m_project);
        const Answer answer = call(shape.name, body);
        ++cases;
        EXPECT_FALSE(answer.ok);
        check_rejection_text(answer);
        EXPECT_SAME_PICTURE(picture(m_project), before);
      }
    }
  }
  expect_nothing_outside();
  std::printf("argument cases: %llu\n", static_cast<unsigned long long>(cases));
}

// Hostile texts in each text key, one key at a time: whatever the command makes of them, nothing
// outside the project changes. Keys that name the destination the user picked (an export folder,
// a backup archive) are given hostile texts that must be refused or stay inside the project.
TEST_F(HostileArgs, HostileTextsNeverReachOutsideTheProject) {
  m_sentinel_before = picture(m_sentinel);
  std::uint64_t cases = 0;
  for (const auto& shape : shapes()) {
    for (const Key& key : shape.keys) {
      if (key.kind != Arg::Text && key.kind != Arg::Path && key.kind != Arg::OptionalTextList) {
        continue;
      }
      const std::string name = key.name;
      for (const std::string& text : hostile_texts()) {
        if (name == "destDir" || name == "destZip") {
          // The user picks where these go: only the texts naming the repository are hostile here.
          if (text.find(".lirn") == std::string::npos) {
            continue;
          }
        }
        if (key.kind == Arg::Path && (shape.name == std::string("lirn_init")) &&
            (text == m_sentinel.string() || text.find("..") != std::string::npos)) {
          continue;  // initialising a folder the user named is what the command is for
        }
        SCOPED_TRACE(std::string(shape.name) + " with " + name + " = " + text.substr(0, 80));
        Json args = sound_args(shape);
        args[name] = key.kind == Arg::OptionalTextList ? Json::array({text}) : Json(text);
        const Answer answer = call(shape.name, lirn_gui_lib::lib::to_compact(args));
        ++cases;
        if (!answer.ok) {
          check_rejection_text(answer);
        }
        expect_nothing_outside();
        expect_repository_folder_untouched();
        if (HasFailure()) {
          return;
        }
      }
    }
  }
  std::printf("hostile text cases: %llu\n", static_cast<unsigned long long>(cases));
}

// A folder that holds no repository gets nothing from the commands that need one: no `.lirn`,
// no log.
TEST_F(HostileArgs, CommandsOnAFolderWithoutRepositoryWriteNothingThere) {
  const std::map<std::string, std::string> before = picture(m_sentinel);
  for (const auto& shape : shapes()) {
    const std::string name = shape.name;
    if (shape.keys.empty() || shape.keys.front().kind != Arg::Path || name == "lirn_init" ||
        name == "lirn_open_folder") {
      continue;
    }
    SCOPED_TRACE(name);
    Json args = sound_args(shape);
    args["path"] = m_sentinel.string();
    const Answer answer = call(name, lirn_gui_lib::lib::to_compact(args));
    check_rejection_text(answer);
    EXPECT_SAME_PICTURE(picture(m_sentinel), before);
  }
}

}  // namespace
