// The replay benchmark's check of merges decided conflict by conflict: every conflicted file of
// a replayed merge is resolved with "blocks" picks that go round ours, theirs, both and base
// (one count over the whole replay), the merge is carried out for real (cmd_merge), and each
// written file is compared byte for byte with git's diff3 text of the same merge
// (`git merge-tree --write-tree` with merge.conflictStyle=diff3, the histogram diff) with each
// conflict replaced by its pick. Markers are lengthened through the clone's info/attributes so
// that no line of a file reads as one, except where the merge base is made from several lowest
// common ancestors: there the base holds the markers of its own conflicts at the usual size plus
// two, as git's does, so the usual size is kept and files holding marker-like lines are set apart.
// A base that holds conflicts of its own is never picked (the merge must refuse it, which is
// checked once per such file).
// Files that cannot be compared are counted apart with the reason; every mismatch is printed with
// its merge, path and first difference.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diff3_oracle.hpp"
#include "engine/repo/merge.hpp"
#include "engine/repo/merge_records.hpp"

namespace bench {

namespace replay_blocks_detail {

namespace fs = std::filesystem;

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// Standard output of a shell command, bytes exactly; the exit status in *status.
inline std::string output_of(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  std::array<char, 65536> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    out.append(buffer.data(), got);
  }
  const int code = pclose(pipe);
  if (status != nullptr) {
    *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  }
  return out;
}

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace replay_blocks_detail

// Whether the engine plans a merge with several lowest common ancestors against one base made
// from them (its preview then lists them all), and this one has several.
template <typename Preview>
bool plans_with_made_base(const Preview& preview) {
  if constexpr (requires { preview.merge_bases; }) {
    return preview.merge_bases.size() > 1;
  } else {
    return false;
  }
}

// Whether a conflict's base is a made one that holds conflicts of its own.
template <typename File>
bool base_holds_conflicts(const File& file) {
  if constexpr (requires { file.base_conflicted; }) {
    return file.base_conflicted;
  } else {
    return false;
  }
}

class ReplayBlocks {
 public:
  static constexpr std::size_t k_long_markers = 40;
  static constexpr std::size_t k_usual_markers = 7;

  // `git` is the replay's own clone, whose merges this check runs.
  ReplayBlocks(std::filesystem::path root, std::filesystem::path git) : m_root(std::move(root)), m_git(std::move(git)) {}

  // One replayed merge (ids of ours and of git's), planned as `preview`; `several_bases` when it
  // has several lowest common ancestors, `made_base` when the plan merged them into one base;
  // `renamed` the paths git sees moved on one side since its base.
  void check_merge(const std::string& merge_git, const std::string& target_git, const std::string& source_git,
                   const std::string& target, const std::string& source,
                   const lirn_gui_lib::engine::repo::MergePreview& preview, bool several_bases, bool made_base,
                   const std::set<std::string>& renamed) {
    namespace repo = lirn_gui_lib::engine::repo;
    namespace tm = lirn_gui_lib::threeway_merge;
    using namespace replay_blocks_detail;
    Tally& tally = !several_bases ? m_single : made_base ? m_made : m_several;
    const std::string tag = merge_git.substr(0, 8);
    if (several_bases && !made_base) {
      // Without a made base the plan's blocks are not git's; the files are only counted.
      for (const auto& file : preview.files) {
        if (file.status == "Conflict") {
          ++tally.apart["several lowest common ancestors, no made base"];
        }
      }
      return;
    }
    struct Checked {
      std::string path;
      std::vector<Pick> picks;
    };
    std::vector<Checked> checked;
    std::vector<repo::MergeResolution> resolutions;
    std::vector<std::size_t> base_conflicted;  // their resolutions' places
    bool any = false;
    for (const auto& file : preview.files) {
      if (file.status != "Conflict") {
        continue;
      }
      any = true;
      repo::MergeResolution resolution;
      resolution.path = file.path;
      if (!file.blocks) {
        resolution.choice = repo::ResolutionChoice::Ours;
        resolutions.push_back(resolution);
        ++tally.apart[why_no_blocks(file)];
        continue;
      }
      std::vector<Pick> picks;
      if (base_holds_conflicts(file)) {
        // Round the three kinds that keep no base; the base pick is tried apart, to be refused.
        for (std::size_t i = 0; i < file.blocks->size(); ++i) {
          picks.push_back(rotating_picks(3, 0)[(m_next_no_base + i) % 3]);
        }
        m_next_no_base = (m_next_no_base + file.blocks->size()) % 3;
        base_conflicted.push_back(resolutions.size());
      } else {
        picks = rotating_picks(file.blocks->size(), m_next_kind);
        m_next_kind = (m_next_kind + file.blocks->size()) % 4;
      }
      resolution.choice = repo::ResolutionChoice::Blocks;
      for (const Pick pick : picks) {
        resolution.picks.push_back(pick == Pick::Ours     ? tm::BlockPick::Ours
                                   : pick == Pick::Theirs ? tm::BlockPick::Theirs
                                   : pick == Pick::Both   ? tm::BlockPick::Both
                                                          : tm::BlockPick::Base);
      }
      resolutions.push_back(resolution);
      checked.push_back({file.path, picks});
    }
    if (!any) {
      return;
    }
    for (const std::size_t at : base_conflicted) {
      refused_base_pick(source, target, resolutions, at);
    }
    ++tally.merges;
    // git's merge of the same two versions, its tree holding the diff3 text of every conflict.
    const std::size_t marker_size = made_base ? k_usual_markers : k_long_markers;
    const fs::path attributes = m_git / "info" / "attributes";
    if (marker_size != k_usual_markers) {
      fs::create_directories(attributes.parent_path());
      std::ofstream(attributes) << "* conflict-marker-size=" << marker_size << "\n";
    }
    const std::string listed =
        output_of("git -C " + shell_quoted(m_git.string()) + " -c merge.conflictStyle=diff3 merge-tree --write-tree " +
                  "--name-only " + target_git + " " + source_git + " 2>/dev/null");
    fs::remove(attributes);
    const std::string tree = listed.substr(0, listed.find('\n'));
    std::set<std::string> git_conflicted;
    for (std::size_t at = listed.find('\n'); at != std::string::npos && at + 1 < listed.size();) {
      const std::size_t end = listed.find('\n', at + 1);
      const std::string path = listed.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      if (path.empty()) {
        break;
      }
      git_conflicted.insert(path);
      at = end;
    }
    auto merged = repo::cmd_merge(m_root, source, target, resolutions, "replayed with picks");
    for (const Checked& file : checked) {
      const std::string where = "merge " + tag + " " + file.path;
      if (git_conflicted.count(file.path) == 0) {
        ++tally.apart[renamed.count(file.path) != 0 ? "moved on one side (git follows the move)"
                                                     : "git merges it cleanly"];
        continue;
      }
      if (marker_size == k_usual_markers) {
        const auto side = [&](const std::string& id) {
          return output_of("git -C " + shell_quoted(m_git.string()) + " cat-file blob " +
                           shell_quoted(id + ":" + file.path) + " 2>/dev/null");
        };
        if (!markers_clear(side(target_git), marker_size) || !markers_clear(side(source_git), marker_size)) {
          ++tally.apart["lines that read as markers of the usual size (made base: markers not lengthened)"];
          continue;
        }
      }
      ++tally.files;
      for (const Pick pick : file.picks) {
        ++tally.kinds[static_cast<std::size_t>(pick)];
      }
      if (!merged) {
        mismatch(tally, where, "the merge failed: " + merged.error().message());
        continue;
      }
      const std::string git_text = output_of("git -C " + shell_quoted(m_git.string()) + " cat-file blob " +
                                             shell_quoted(tree + ":" + file.path));
      const auto diff3 = parse_diff3(git_text, marker_size);
      if (!diff3) {
        mismatch(tally, where, "git's text does not read as diff3 blocks");
        continue;
      }
      if (diff3->blocks.size() != file.picks.size()) {
        mismatch(tally, where,
                 "blocks: ours " + std::to_string(file.picks.size()) + ", git's " + std::to_string(diff3->blocks.size()) +
                     (renamed.count(file.path) != 0 ? " (moved on one side: git follows the move)" : ""));
        continue;
      }
      const std::string expected = with_picks(*diff3, file.picks);
      const std::string written = file_bytes(m_root / file.path);
      if (written == expected) {
        ++tally.equal;
      } else if (expected == written + "\n" || expected == written + "\r\n") {
        // git's markers give a last line without a line end one; the picks keep the side's bytes.
        ++tally.equal_but_end;
      } else {
        std::string picks;
        for (const Pick pick : file.picks) {
          picks += std::string(picks.empty() ? "" : ",") + pick_word(pick);
        }
        mismatch(tally, where, "picks " + picks + "; " + first_difference(written, expected));
      }
    }
  }

  void print(std::FILE* out) const {
    if (m_base_picks_tried > 0) {
      std::fprintf(out, "base picks on a made base holding conflicts of its own: %d tried, %zu refused as they must be%s\n",
                   m_base_picks_tried, static_cast<std::size_t>(m_base_picks_tried) - m_base_picks_taken.size(),
                   m_base_picks_taken.empty() ? "" : "; TAKEN:");
      for (const std::string& line : m_base_picks_taken) {
        std::fprintf(out, "  %s\n", line.c_str());
      }
    }
    print_tally(out, "single merge base", m_single);
    print_tally(out, "several lowest common ancestors, made base", m_made);
    print_tally(out, "several lowest common ancestors, not checked", m_several);
  }

  // Mismatches over every kind of merge, and base picks taken where they must be refused.
  int faults() const {
    return static_cast<int>(m_single.mismatches.size() + m_made.mismatches.size() + m_several.mismatches.size() +
                            m_base_picks_taken.size());
  }

 private:
  struct Tally {
    int merges = 0;
    int files = 0;
    std::array<std::size_t, 4> kinds{};  // blocks checked, by pick
    int equal = 0;
    int equal_but_end = 0;
    std::map<std::string, int> apart;
    std::vector<std::string> mismatches;
  };

  static std::string why_no_blocks(const lirn_gui_lib::engine::repo::MergeFilePreview& file) {
    const bool cut = file.cut;
    const bool base = cut ? file.base_size.has_value() : file.base_content || file.base_content_base64;
    const bool ours = cut ? file.ours_size.has_value() : file.ours_content || file.ours_content_base64;
    const bool theirs = cut ? file.theirs_size.has_value() : file.theirs_content || file.theirs_content_base64;
    if (!ours || !theirs) {
      return "no blocks: deleted on one line";
    }
    if (!base) {
      return "no blocks: added on both lines";
    }
    if (!cut && (file.base_content_base64 || file.ours_content_base64 || file.theirs_content_base64)) {
      return "no blocks: a side is not text";
    }
    return "no blocks: other";
  }

  // Merges once with the resolution at `at` turned into picks of base, the others as they are:
  // the merge must refuse it with its text, before anything is written.
  void refused_base_pick(const std::string& source, const std::string& target,
                         std::vector<lirn_gui_lib::engine::repo::MergeResolution> resolutions, std::size_t at) {
    const std::string path = resolutions[at].path;
    for (auto& pick : resolutions[at].picks) {
      pick = lirn_gui_lib::threeway_merge::BlockPick::Base;
    }
    ++m_base_picks_tried;
    const auto merged =
        lirn_gui_lib::engine::repo::cmd_merge(m_root, source, target, resolutions, "replayed with base picks");
    const std::string expected = "the common base of " + path + " holds conflicts of its own and cannot be kept";
    if (merged || merged.error().message() != expected) {
      m_base_picks_taken.push_back(path + ": " + (merged ? std::string("merged") : merged.error().message()));
    }
  }

  static void mismatch(Tally& tally, const std::string& where, const std::string& reason) {
    tally.mismatches.push_back(where + ": " + reason);
  }

  static void print_tally(std::FILE* out, const char* what, const Tally& tally) {
    if (tally.merges == 0 && tally.apart.empty()) {
      return;
    }
    std::fprintf(out,
                 "blocks check, %s: %d merge(s) with conflicts; %d file(s) checked (blocks picked ours %zu, theirs "
                 "%zu, both %zu, base %zu): %d equal to git's diff3 text with the picks, %d equal but for the line "
                 "end git's markers add to a last line, %zu MISMATCH(ES)\n",
                 what, tally.merges, tally.files, tally.kinds[0], tally.kinds[1], tally.kinds[2], tally.kinds[3],
                 tally.equal, tally.equal_but_end, tally.mismatches.size());
    for (const auto& [reason, count] : tally.apart) {
      std::fprintf(out, "  set apart: %d file(s): %s\n", count, reason.c_str());
    }
    for (const std::string& line : tally.mismatches) {
      std::fprintf(out, "  MISMATCH %s\n", line.c_str());
    }
  }

  std::filesystem::path m_root;
  std::filesystem::path m_git;
  std::size_t m_next_kind = 0;
  std::size_t m_next_no_base = 0;
  int m_base_picks_tried = 0;
  std::vector<std::string> m_base_picks_taken;
  Tally m_single;
  Tally m_made;
  Tally m_several;
};

}  // namespace bench
