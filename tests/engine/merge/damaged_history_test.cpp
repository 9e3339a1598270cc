// A version whose parent is not a version (a file's content, a folder, no object at all, or a
// shortened id) is damage: every merge command names it and changes nothing, rather than read the
// history as ending there and find another base or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/repo/merge.hpp"
#include "engine/repo/merge_file.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_texts.hpp"
#include "engine/workdir/cursor.hpp"
#include "merge_test_util.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
namespace store = lirn_gui_lib::engine::store;
using lirn_gui_lib::LirnError;
using lirn_gui_lib::engine::ObjectType;
using merge_test::Files;
using merge_test::MergeRepo;

// The four kinds of non-version an id can name as a parent: stored content, a stored folder, an id
// with no object, and a prefix of a real version.
enum class Bad { Blob, Tree, Missing, Shortened };

// Where the bad parent sits, and which version names it.
enum class Where { OnlyParentOfSource, SecondParentOfSource, DeepInTarget };

// What build returns: the version to merge in, the current version, the version whose parent list
// holds the bad id, and that id.
struct Damaged {
  std::string source;
  std::string target;
  std::string names;  // the version naming the bad parent
  std::string bad;
};

// Builds a base and two versions that change c.txt's middle line apart, and puts the bad id into
// the history at the given place. It then writes ours into the folder and makes the target
// current, so that a sound history would give every merge command a conflict to work on.
Damaged build(MergeRepo& repo, Bad kind, Where where) {
  const Files base_files = {{"c.txt", "1\n2\n3\n"}, {"same.txt", "s\n"}};
  const std::string base = repo.commit(base_files, {});
  std::string bad;
  switch (kind) {
    case Bad::Blob:
      bad = repo.put(ObjectType::Blob, "a file's content\n");
      break;
    case Bad::Tree:
      bad = repo.tree({{"f.txt", "x\n"}});
      break;
    case Bad::Missing:
      // A full-length id made of one repeated character, for which build writes no object.
      bad = std::string(64, 'd');
      break;
    case Bad::Shortened:
      bad = base.substr(0, 12);  // read as a prefix, it would name the base itself
      break;
  }
  const Files ours = {{"c.txt", "1\nours\n3\n"}, {"same.txt", "s\n"}};
  const Files theirs = {{"c.txt", "1\ntheirs\n3\n"}, {"same.txt", "s\n"}};
  Damaged out;
  out.bad = bad;
  switch (where) {
    case Where::OnlyParentOfSource:
      out.target = repo.commit(ours, {base});
      out.source = repo.commit(theirs, {bad});
      out.names = out.source;
      break;
    case Where::SecondParentOfSource:
      out.target = repo.commit(ours, {base});
      out.source = repo.commit(theirs, {base, bad});
      out.names = out.source;
      break;
    case Where::DeepInTarget: {
      // middle is the base plus m.txt, with the bad id as its second parent, so the damage sits
      // one step below the target rather than in the source.
      const std::string middle = repo.commit({{"c.txt", "1\n2\n3\n"}, {"same.txt", "s\n"}, {"m.txt", "m\n"}},
                                             {base, bad});
      out.target = repo.commit(ours, {middle});
      out.source = repo.commit(theirs, {base});
      out.names = middle;
      break;
    }
  }
  // The folder is made to match the target, so that any change a command makes would show in
  // picture.
  repo.write_files(ours);
  repo.set_current(out.target);
  return out;
}

// Every file below the folder with its content, .lirn included, except what a read may touch
// without changing anything.
std::map<std::string, std::string> picture(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      seen[entry.path().lexically_relative(root).generic_string()] = lirn_test::read_file(entry.path());
    }
  }
  return seen;
}

// Counts the files under .lirn/objects, checked alongside picture after each command.
std::size_t object_count(const fs::path& root) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / ".lirn" / "objects")) {
    count += entry.is_regular_file() ? 1 : 0;
  }
  return count;
}

TEST(DamagedHistory, EveryMergeCommandNamesTheVersionAndItsParentAndChangesNothing) {
  const struct {
    const char* name;
    Bad kind;
  } kinds[] = {{"a blob", Bad::Blob}, {"a tree", Bad::Tree}, {"no object", Bad::Missing},
               {"a shortened id", Bad::Shortened}};
  const struct {
    const char* name;
    Where where;
  } places[] = {{"the source's only parent", Where::OnlyParentOfSource},
                {"the source's second parent", Where::SecondParentOfSource},
                {"a parent deep in the target's line", Where::DeepInTarget}};
  using Command = std::function<std::optional<LirnError>(const fs::path&, const Damaged&)>;
  // Turns any Result into its error or nothing, so that commands with different result types fit
  // the one Command signature.
  const auto failure = [](const auto& result) {
    return result.ok() ? std::optional<LirnError>() : std::optional<LirnError>(result.error());
  };
  const struct {
    const char* name;
    Command run;
  } commands[] = {
      {"preview", [&](const fs::path& root, const Damaged& d) {
         return failure(repo::cmd_merge_preview(root, d.source, "HEAD"));
       }},
      {"one file", [&](const fs::path& root, const Damaged& d) {
         return failure(repo::cmd_merge_file(root, d.source, "HEAD", "c.txt"));
       }},
      {"blocks", [&](const fs::path& root, const Damaged& d) {
         return failure(repo::cmd_merge_blocks(root, d.source, "HEAD", "c.txt", 0, 1));
       }},
      {"whole texts", [&](const fs::path& root, const Damaged& d) {
         return failure(repo::cmd_merge_texts(root, d.source, "HEAD", "c.txt"));
       }},
      {"merge", [&](const fs::path& root, const Damaged& d) {
         // The full merge is given a message and a resolution choosing ours for c.txt, so it would
         // have all it needs to finish on a sound history.
         return failure(repo::cmd_merge(root, d.source, "HEAD",
                                        {repo::MergeResolution{"c.txt", repo::ResolutionChoice::Ours, std::nullopt, std::nullopt}}, "m"));
       }},
  };
  // Every kind is tried at every place with every command: twelve repositories and sixty runs.
  for (const auto& kind : kinds) {
    for (const auto& place : places) {
      MergeRepo repo;
      const Damaged damaged = build(repo, kind.kind, place.where);
      // The naming version appears in its short form, while the bad id is printed whole, exactly
      // as stored in the parent list.
      const std::string expected = "damaged history: version " + store::short_hash(damaged.names) + " names " +
                                   damaged.bad + " as its parent, which is not a version";
      const auto before = picture(repo.root());
      const std::size_t objects = object_count(repo.root());
      for (const auto& command : commands) {
        SCOPED_TRACE(std::string(kind.name) + " as " + place.name + ", " + command.name);
        // Called before each command, so that no command can rely on a merge kept from the command
        // before it.
        repo::forget_kept_merge();
        const std::optional<LirnError> error = command.run(repo.root(), damaged);
        EXPECT_EQ(error ? error->message() : "no failure", expected);
        // After the failure, the current version, the object count and every file, .lirn included,
        // must be as they were before.
        EXPECT_EQ(lirn_gui_lib::engine::cursor::read_current(repo.root()), damaged.target);
        EXPECT_EQ(object_count(repo.root()), objects);
        EXPECT_TRUE(picture(repo.root()) == before);
      }
    }
  }
}

}  // namespace
