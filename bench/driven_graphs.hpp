// Random crossed histories made through the command driver as a user makes them (saves, going
// back, merges with a choice for each conflict), as fast as the driver goes, so that many
// versions share a second; mirrored into git with the same files and the same times; then merges
// of their versions compared with `git merge -s recursive` (no renames, the histogram diff, the
// diff3 style): every file clean or in conflict alike, clean files byte for byte, the conflict
// text of a text merge with the marker labels aside, and the lowest common ancestors against
// `git merge-base --all` as a set and in order (git's order is by time; ours is the tie rule's).
// Figures are counted by the number of lowest common ancestors.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/merge/merge_base.hpp"
#include "engine/merge/merge_plan.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "replay_blocks.hpp"

namespace bench::driven {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
using nlohmann::json;
using replay_blocks_detail::output_of;
using replay_blocks_detail::shell_quoted;

// `nuvek-invoke --lines` as a child process, asked one command at a time.
class Driver {
 public:
  // Starts the child with its standard input and output wired to two pipes: the child reads
  // requests from to_child and writes replies into from_child. A failed pipe ends the whole
  // benchmark at once.
  explicit Driver(const fs::path& program) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    m_pid = fork();
    // Only the child runs this branch: it moves the pipe ends onto file descriptors 0 and 1 and
    // closes the ends that belong to the parent.
    if (m_pid == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      // execl returns only when it fails. _Exit with 127 then leaves without running exit handlers
      // or flushing the stdio buffers copied from the parent.
      execl(program.c_str(), program.c_str(), "--lines", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    // The parent keeps only its own two ends. Closing the child's write end here is what lets
    // fgetc on m_out see end of input once the child is gone.
    close(to_child[0]);
    close(from_child[1]);
    // Requests are written through m_in and replies are read through m_out, one line each way.
    m_in = fdopen(to_child[1], "w");
    m_out = fdopen(from_child[0], "r");
  }
  // The destructor closes the write end first, so the child sees the end of its input, and only
  // then waits to reap it.
  ~Driver() {
    std::fclose(m_in);
    std::fclose(m_out);
    waitpid(m_pid, nullptr, 0);
  }
  // A copy would close the same two streams and wait for the same child a second time.
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The reply: {"ok":…, "value"|"error":…}.
  json call(const std::string& command, const json& args) {
    // Each request carries a rising id, starting at 1, and is sent as one JSON object on one line.
    // It is flushed at once because the reply is awaited right after.
    const std::string line = json{{"id", ++m_id}, {"cmd", command}, {"args", args}}.dump() + "\n";
    std::fputs(line.c_str(), m_in);
    std::fflush(m_in);
    std::string reply;
    // Reads the single reply line without its newline. If input ends before any byte arrives, the
    // empty text makes json::parse throw.
    for (int c = std::fgetc(m_out); c != EOF && c != '\n'; c = std::fgetc(m_out)) {
      reply += static_cast<char>(c);
    }
    return json::parse(reply);
  }

  // Used where a failure leaves nothing sensible to go on with. A reply whose "ok" is missing or
  // false is printed and the process exits. Otherwise only "value" is returned.
  json must(const std::string& command, const json& args) {
    json reply = call(command, args);
    if (!reply.value("ok", false)) {
      std::fprintf(stderr, "%s failed: %s\n", command.c_str(), reply.dump().c_str());
      std::exit(1);
    }
    return reply["value"];
  }

 private:
  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
  // Request counter; call pre-increments it.
  int m_id = 0;
};

using Files = std::map<std::string, std::string>;

// A marker line cut to its marker: git names the sides HEAD and by id, we by nothing.
inline std::string without_labels(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const char first = line.empty() ? '\0' : line.front();
    const std::size_t run = line.find_first_not_of(first);
    if ((first == '<' || first == '|' || first == '=' || first == '>') && line.size() >= 7 &&
        (run == std::string::npos ? line.size() : run) >= 7 && (run == std::string::npos || line[run] == ' ')) {
      out += line.substr(0, run) + "\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// Tallies for one bucket of m_counts. made counts planned files whose base_made is set. The two
// bases_ fields count merges whose lowest common ancestors match git's as a set and in exact
// order.
struct Counts {
  int merges = 0, files = 0, status_same = 0, clean_compared = 0, clean_same = 0, texts_compared = 0,
      texts_same = 0, conflicts = 0, bases_same_set = 0, bases_same_order = 0, made = 0;
};

// Builds each random history through a Driver, mirrors it into git, then compares merges of its
// versions. The random engine is shared by all of these steps.
class Graphs {
 public:
  // The seed fixes the random choices: the same seed picks the same edits, merges and compared
  // pairs.
  Graphs(fs::path scratch, fs::path driver, std::uint32_t seed)
      : m_scratch(std::move(scratch)), m_driver(driver), m_random(seed) {}

  // Each graph gets its own folder under m_scratch. The table is printed once, after all graphs
  // are done.
  void run(int graphs) {
    for (int g = 0; g < graphs; ++g) {
      one_graph(g);
    }
    print();
  }

 private:
  // Gives a value in [0, n); n must not be zero.
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(m_random() % n); }

  // Gives eight numbered lines, e.g. fresh("f0") is "f0.1\n" up to "f0.8\n". This is both the
  // start text of a new file and the base of a "merged" resolution.
  std::string fresh(const std::string& path) {
    std::string text;
    for (int i = 1; i <= 8; ++i) {
      text += path + "." + std::to_string(i) + "\n";
    }
    return text;
  }

  // One user edit of the working folder.
  void edit(Files& files) {
    // Out of ten, one deletes f0, f1 or f2, but only while more than one file exists, so the
    // folder never empties. One writes "bin", whose NUL and 0xff bytes make it binary. The other
    // eight replace one random line of an f-file, e.g. with "f1c2", starting from fresh text when
    // the file is missing.
    const std::uint32_t what = pick(10);
    const std::string path = "f" + std::to_string(pick(3));
    static const char* const words[] = {"a", "b", "c", "d"};
    if (what == 0 && files.size() > 1) {
      files.erase(path);
    } else if (what == 1) {
      files["bin"] = std::string("\0\xff", 2) + words[pick(4)];
    } else {
      std::vector<std::string> lines;
      std::istringstream in(files.count(path) != 0 ? files[path] : fresh(path));
      for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
      }
      lines[pick(static_cast<std::uint32_t>(lines.size()))] = path + words[pick(4)] + std::to_string(pick(3));
      std::string text;
      for (const std::string& line : lines) {
        text += line + "\n";
      }
      files[path] = text;
    }
  }

  // Reads only regular files directly inside root; subfolders are not entered.
  Files folder_files(const fs::path& root) {
    Files out;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return out;
  }

  // Afterwards the top-level regular files of root are exactly `files`: stale ones are removed
  // first, then each entry is written whole.
  void lay_out(const fs::path& root, const Files& files) {
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.is_regular_file() && files.count(entry.path().filename().string()) == 0) {
        fs::remove(entry.path());
      }
    }
    for (const auto& [path, content] : files) {
      std::ofstream(root / path, std::ios::binary) << content;
    }
  }

  // Makes `line`'s head current, as going back to it in the history does.
  void go_to(Driver& driver, const fs::path& root, const std::string& id) {
    // m_current has to mirror the driver's current version, or this check would skip a needed
    // backtrack.
    if (m_current != id) {
      driver.must("lirn_backtrack", {{"path", root.string()}, {"target", id}});
      m_current = id;
    }
  }

  // A save the driver refuses is taken as "nothing changed" and returns the unchanged head. Only
  // versions actually made are added to m_versions, which drives the loop in one_graph.
  std::string save(Driver& driver, const fs::path& root) {
    json reply = driver.call("lirn_save", {{"path", root.string()}, {"message", "v"}});
    if (!reply.value("ok", false)) {
      return m_current;  // nothing changed
    }
    m_current = reply["value"]["hash"];
    m_versions.push_back(m_current);
    return m_current;
  }

  // Merges `source` into `target` with a random choice for each conflict; the new head.
  std::string merge(Driver& driver, const fs::path& root, const std::string& source, const std::string& target) {
    // When source equals target there is nothing to merge, and the head stays as it is.
    if (source == target) {
      return target;
    }
    // The merge happens at the target, so the folder is first moved to it.
    go_to(driver, root, target);
    json preview = driver.call("lirn_merge_preview", {{"path", root.string()}, {"source", source}, {"target", target}});
    if (!preview.value("ok", false)) {
      return target;
    }
    json resolutions = json::array();
    for (const json& file : preview["value"]["files"]) {
      if (file["status"] != "Conflict") {
        continue;
      }
      // Of four draws, one takes theirs, one writes fixed text (fresh plus "merged"), and two keep
      // ours.
      const std::uint32_t how = pick(4);
      const std::string path = file["path"];
      if (how == 0) {
        resolutions.push_back({{"path", path}, {"choice", "theirs"}});
      } else if (how == 1) {
        resolutions.push_back({{"path", path}, {"choice", "merged"}, {"content", fresh(path) + "merged\n"}});
      } else {
        resolutions.push_back({{"path", path}, {"choice", "ours"}});
      }
    }
    json merged = driver.call("lirn_merge", {{"path", root.string()}, {"source", source}, {"target", target},
                                             {"resolutions", resolutions}, {"message", ""}});
    if (!merged.value("ok", false)) {
      std::fprintf(stderr, "merge failed: %s\n", merged.dump().c_str());
      std::exit(1);
    }
    m_current = merged["value"]["hash"];
    // A fast-forward or an already-merged result makes no new version; m_current still moves to
    // the returned hash.
    if (!merged["value"]["fastForward"].get<bool>() && !merged["value"]["alreadyMerged"].get<bool>()) {
      m_versions.push_back(m_current);
    }
    // In one merge of three, an edit and a save follow, so the line's new head becomes a child of
    // the merge.
    if (pick(3) == 0) {
      Files files = folder_files(root);
      edit(files);
      lay_out(root, files);
      save(driver, root);
    }
    return m_current;
  }

  // The driver lives only inside the block below: its child is reaped before the history is
  // mirrored and compared.
  void one_graph(int g) {
    const fs::path folder = m_scratch / ("graph" + std::to_string(g));
    fs::remove_all(folder);
    const fs::path root = folder / "project";
    fs::create_directories(root);
    m_versions.clear();
    m_current.clear();
    {
      Driver driver(m_driver);
      driver.must("lirn_init", {{"path", root.string()}});
      lay_out(root, {{"f0", fresh("f0")}, {"f1", fresh("f1")}});
      save(driver, root);
      // Between 2 and 4 lines of work, all starting at the first version. The target size is 24 to
      // 39 made versions.
      const std::uint32_t lines = 2 + pick(3);
      std::vector<std::string> heads(lines, m_current);
      const std::size_t versions = 24 + pick(16);
      while (m_versions.size() < versions) {
        // Out of ten draws: 0–4 edit and save, 5–6 merge one line into another, 7–8 criss-cross. A
        // 9 gives a three-line cross, or a criss-cross when only two lines exist.
        const std::uint32_t what = pick(10);
        const std::uint32_t i = pick(lines);
        // j always differs from i: the offset runs from 1 to lines-1. With lines=3, i=2 and a pick
        // of 1, j=(2+2)%3=1.
        const std::uint32_t j = (i + 1 + pick(lines - 1)) % lines;
        if (what < 5) {
          go_to(driver, root, heads[i]);
          Files files = folder_files(root);
          edit(files);
          lay_out(root, files);
          heads[i] = save(driver, root);
        } else if (what < 7) {
          heads[i] = merge(driver, root, heads[j], heads[i]);
        } else if (what < 9 || lines < 3) {
          // A criss-cross: each line merges the other's head as it was.
          const std::string hi = heads[i];
          // The second merge uses hi, i's head from before the first merge, not the new heads[i].
          const std::string hj = heads[j];
          heads[i] = merge(driver, root, hj, hi);
          heads[j] = merge(driver, root, hi, hj);
        } else {
          // Three lines cross: each merges the other two's heads as they were.
          const std::uint32_t k = (j + 1) % lines == i ? (i + 1) % lines : (j + 1) % lines;
          const std::string h[3] = {heads[i], heads[j], heads[k]};
          const std::uint32_t at[3] = {i, j, k};
          for (int n = 0; n < 3; ++n) {
            // Each line first merges one other head and then the other one into that result. h
            // holds the heads from before the round, so no line sees another's new head.
            std::string head = merge(driver, root, h[(n + 1) % 3], h[n]);
            heads[at[n]] = merge(driver, root, h[(n + 2) % 3], head);
          }
        }
      }
    }
    const fs::path git = mirror(folder, root);
    compare(root, git);
  }

  // The same versions in git: files, parents and times, through fast-import.
  fs::path mirror(const fs::path& folder, const fs::path& root) {
    // Automatic gc and the commit graph are turned off for the mirror.
    const fs::path git = folder / "git";
    output_of("git init -q " + shell_quoted(git.string()) + " && git -C " + shell_quoted(git.string()) +
              " config gc.auto 0 && git -C " + shell_quoted(git.string()) + " config core.commitGraph false");
    std::ostringstream stream;
    std::map<std::string, std::size_t> mark;
    std::map<std::int64_t, int> per_second;
    for (const std::string& id : m_versions) {
      // An id listed twice in m_versions is written only once; its mark is its order of first
      // appearance.
      if (mark.count(id) != 0) {
        continue;
      }
      auto object = engine::store::read_object(root, id);
      auto commit = engine::object::parse_commit(object->second);
      // Counts versions per commit second; after the loop these counts give m_sharing.
      ++per_second[commit->timestamp];
      const std::size_t n = mark.size() + 1;
      mark[id] = n;
      // Each version becomes a branch vN with mark N. Author and committer time are our timestamp
      // at +0000, and the message is "v\n" (data 2).
      stream << "commit refs/heads/v" << n << "\nmark :" << n << "\nauthor b <b@example.invalid> "
             << commit->timestamp << " +0000\ncommitter b <b@example.invalid> " << commit->timestamp
             << " +0000\ndata 2\nv\n";
      for (std::size_t p = 0; p < commit->parents.size(); ++p) {
        // Parents are named by mark, so each parent must already have been written. m_versions
        // lists versions in the order they were made.
        stream << (p == 0 ? "from :" : "merge :") << mark.at(commit->parents[p]) << "\n";
      }
      // deleteall gives each commit its whole tree, not changes against its first parent.
      stream << "deleteall\n";
      auto files = engine::repo::commit_files(root, id);
      if (!files) {
        std::fprintf(stderr, "files of %s: %s\n", id.c_str(), files.error().message().c_str());
        std::exit(1);
      }
      for (const auto& [path, blob] : *files) {
        const std::string content = engine::store::read_object(root, blob)->second;
        // The data length is in bytes, so binary content passes unchanged. Every file is given
        // mode 100644.
        stream << "M 100644 inline " << path << "\ndata " << content.size() << "\n" << content << "\n";
      }
      stream << "\n";
    }
    for (const auto& [second, count] : per_second) {
      // Only seconds shared by several versions count, each version in them. For example, three in
      // one second add 3 and a lone version adds 0.
      m_sharing += count > 1 ? count : 0;
    }
    m_total_versions += static_cast<int>(mark.size());
    const fs::path stream_path = folder / "history.fi";
    std::ofstream(stream_path, std::ios::binary) << stream.str();
    const fs::path marks = folder / "marks";
    // --export-marks writes lines of ":N <git id>"; these are read back below.
    output_of("git -C " + shell_quoted(git.string()) + " fast-import --quiet --export-marks=" +
              shell_quoted(marks.string()) + " < " + shell_quoted(stream_path.string()));
    m_git_of.clear();
    std::ifstream in(marks);
    std::vector<std::string> by_mark(mark.size() + 1);
    for (std::string m, gid; in >> m >> gid;) {
      // substr(1) drops the colon. Index 0 of by_mark stays unused.
      by_mark[std::stoul(m.substr(1))] = gid;
    }
    // Both maps are filled for the current graph; m_ours_of is emptied again at the end of
    // compare.
    for (const auto& [id, n] : mark) {
      m_git_of[id] = by_mark[n];
      m_ours_of[by_mark[n]] = id;
    }
    return git;
  }

  // Each pair is added in both directions, so several holds at most 12 entries (six pairs) and
  // single at most 4 (two pairs). At most 300 shuffled pairs are looked at.
  void compare(const fs::path& root, const fs::path& git) {
    // Pairs drawn at random: those whose lowest common ancestors are several, merged both ways,
    // and a few with one.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> ids;
    for (const auto& [id, gid] : m_git_of) {
      ids.push_back(id);
    }
    for (std::size_t a = 0; a < ids.size(); ++a) {
      for (std::size_t b = a + 1; b < ids.size(); ++b) {
        pairs.emplace_back(ids[a], ids[b]);
      }
    }
    std::shuffle(pairs.begin(), pairs.end(), m_random);
    std::vector<std::pair<std::string, std::string>> several, single;  // target, source
    for (std::size_t tried = 0; tried < pairs.size() && tried < 300 && several.size() < 12; ++tried) {
      const auto& [x, y] = pairs[tried];
      auto bases = engine::merge::find_merge_bases(root, x, y);
      // Skips pairs whose first base is one of the two, as when one is an ancestor of the other.
      if (!bases || bases->front() == x || bases->front() == y) {
        continue;
      }
      auto& into = bases->size() > 1 ? several : single;
      // Pairs with a single base are kept only while fewer than four entries exist.
      if (bases->size() > 1 || single.size() < 4) {
        into.emplace_back(x, y);
        into.emplace_back(y, x);
      }
    }
    several.insert(several.end(), single.begin(), single.end());
    for (const auto& [target, source] : several) {
      compare_merge(root, git, target, source);
    }
    m_ours_of.clear();
  }

  void compare_merge(const fs::path& root, const fs::path& git, const std::string& target, const std::string& source) {
    const std::string g = "git -C " + shell_quoted(git.string()) + " ";
    const std::string git_target = m_git_of.at(target);
    const std::string git_source = m_git_of.at(source);
    std::vector<std::string> git_bases;
    {
      // Each git base is mapped back to our id; .at throws if git names a commit that is not in
      // the mirror.
      std::istringstream in(output_of(g + "merge-base --all " + git_target + " " + git_source));
      for (std::string line; std::getline(in, line);) {
        git_bases.push_back(m_ours_of.at(line));
      }
    }
    auto planned = engine::merge::plan_merge(root, source, target, engine::snapshot::EntryNames::AsStored);
    if (!planned) {
      std::printf("  plan failed: %s\n", planned.error().message().c_str());
      return;
    }
    const engine::merge::MergePlan& plan = *planned;
    // Buckets by git's base count, with 4 standing for four or more.
    Counts& counts = m_counts[std::min<std::size_t>(git_bases.size(), 4)];
    ++counts.merges;
    counts.bases_same_set += std::set<std::string>(plan.merge_bases.begin(), plan.merge_bases.end()) ==
                                     std::set<std::string>(git_bases.begin(), git_bases.end())
                                 ? 1
                                 : 0;
    counts.bases_same_order += plan.merge_bases == git_bases ? 1 : 0;

    // A forced detached checkout of the target plus clean leaves nothing from the previous
    // comparison.
    output_of(g + "checkout -q -f --detach " + git_target + " && " + g + "clean -fdxq");
    // The merge's output is discarded; conflicts are read afterwards from the index.
    output_of(g +
              "-c merge.conflictStyle=diff3 merge --no-commit --no-ff -s recursive -X diff-algorithm=histogram -X "
              "no-renames " +
              git_source + " > /dev/null 2>&1");
    std::set<std::string> git_conflicted;
    {
      std::istringstream in(output_of(g + "ls-files -u"));
      for (std::string line; std::getline(in, line);) {
        // ls-files -u prints one line per unmerged stage, with the path after a tab; the set
        // merges the stages of one path.
        git_conflicted.insert(line.substr(line.find('\t') + 1));
      }
    }
    Files git_files;
    for (const auto& entry : fs::directory_iterator(git)) {
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        git_files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    // Resets the merge state so the next comparison starts from a clean index.
    output_of(g + "reset -q --hard");

    for (const engine::merge::PlannedFile& file : plan.files) {
      ++counts.files;
      counts.made += file.base_made ? 1 : 0;
      const bool ours_conflict = file.status == engine::merge::MergeFileStatus::Conflict;
      const bool git_conflict = git_conflicted.count(file.path) != 0;
      counts.conflicts += ours_conflict ? 1 : 0;
      std::string why;
      if (ours_conflict != git_conflict) {
        why = ours_conflict ? "ours a conflict, git's clean" : "ours clean, git's a conflict";
      } else {
        ++counts.status_same;
        const auto found = git_files.find(file.path);
        const std::optional<std::string> git_bytes =
            found == git_files.end() ? std::nullopt : std::optional<std::string>(found->second);
        if (!ours_conflict) {
          std::optional<std::string> ours;
          switch (file.merged) {
            // Nothing leaves ours empty, which is equal only when git also has no such file.
            case engine::merge::MergedFrom::Nothing:
              break;
            case engine::merge::MergedFrom::Ours:
              ours = engine::store::read_object(root, *file.ours_id)->second;
              break;
            case engine::merge::MergedFrom::Theirs:
              ours = engine::store::read_object(root, *file.theirs_id)->second;
              break;
            case engine::merge::MergedFrom::TextMerge:
              ours = file.merged_bytes;
              break;
          }
          ++counts.clean_compared;
          if (ours == git_bytes) {
            ++counts.clean_same;
          } else {
            why = "clean on both, other bytes";
          }
        } else if (file.merged == engine::merge::MergedFrom::TextMerge) {
          ++counts.texts_compared;
          if (git_bytes && without_labels(file.merged_bytes) == without_labels(*git_bytes)) {
            ++counts.texts_same;
          } else {
            why = "conflict text differs";
          }
        }
      }
      // At most 12 differences are printed over the whole run. m_printed is raised only when there
      // is a difference.
      if (!why.empty() && ++m_printed <= 12) {
        std::printf("  differs: %s into %s (git %s into %s), %s: %s; %zu bases\n", source.substr(0, 7).c_str(),
                    target.substr(0, 7).c_str(), git_source.substr(0, 7).c_str(), git_target.substr(0, 7).c_str(),
                    file.path.c_str(), why.c_str(), git_bases.size());
      }
    }
  }

  // One row per bucket in ascending order; each "a/b" is matches against comparisons.
  void print() {
    std::printf("%d versions, %d of them sharing their second with another\n", m_total_versions, m_sharing);
    std::printf("%-10s %7s %7s %9s %13s %15s %9s %13s %12s\n", "ancestors", "merges", "files", "status=", "clean bytes=",
                "conflict text=", "on made", "bases set=", "bases order=");
    for (const auto& [n, c] : m_counts) {
      std::printf("%-10s %7d %7d %4d/%-4d %6d/%-6d %7d/%-7d %9d %6d/%-6d %5d/%-6d\n",
                  (n >= 4 ? std::string("4+") : std::to_string(n)).c_str(), c.merges, c.files, c.status_same,
                  c.files, c.clean_same, c.clean_compared, c.texts_same, c.texts_compared, c.made,
                  c.bases_same_set, c.merges, c.bases_same_order, c.merges);
    }
  }

  fs::path m_scratch;
  fs::path m_driver;
  std::mt19937 m_random;
  // May hold an id more than once; mirror skips repeats.
  std::vector<std::string> m_versions;  // made, in order
  std::string m_current;
  // Our version id → git commit id, for the current graph.
  std::map<std::string, std::string> m_git_of;
  // Git commit id → our version id, used to read merge-base output.
  std::map<std::string, std::string> m_ours_of;
  std::map<std::size_t, Counts> m_counts;
  int m_printed = 0;
  // Distinct versions over all graphs.
  int m_total_versions = 0;
  int m_sharing = 0;
};

}  // namespace bench::driven
