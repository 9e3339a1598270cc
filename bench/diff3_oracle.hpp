// git's diff3 text of a merge (from `git merge-file -p --diff3` or `git merge-tree` with
// merge.conflictStyle=diff3) read back into its clean stretches and conflict blocks, so that a
// merge with one pick per conflict can be checked against git: the same text with each conflict
// replaced by the picked part. Markers are found by their size alone, so the texts must hold no
// line that starts with that many marker characters (markers_clear tells).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class Pick { Ours, Theirs, Both, Base };

inline const char* pick_word(Pick pick) {
  switch (pick) {
    case Pick::Ours:
      return "ours";
    case Pick::Theirs:
      return "theirs";
    case Pick::Both:
      return "both";
    case Pick::Base:
      return "base";
  }
  return "?";
}

struct Diff3Block {
  std::string ours;
  std::string base;
  std::string theirs;
};

// `clean` holds one more stretch than `blocks`: clean[0], blocks[0], clean[1], ...
struct Diff3Text {
  std::vector<std::string> clean;
  std::vector<Diff3Block> blocks;
};

// The kind of marker `line` is (one of "<|=>"), or 0: `size` times the character, then the line's
// end or a blank and a label.
inline char marker_of(std::string_view line, std::size_t size) {
  if (line.size() < size) {
    return 0;
  }
  const char c = line[0];
  if (c != '<' && c != '|' && c != '=' && c != '>') {
    return 0;
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (line[i] != c) {
      return 0;
    }
  }
  const std::string_view rest = line.substr(size);
  if (rest.empty() || rest == "\n" || rest == "\r\n" || rest[0] == ' ') {
    return c;
  }
  return 0;
}

// Whether no line of `text` starts with `size` marker characters of one kind.
inline bool markers_clear(std::string_view text, std::size_t size) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    if (line.size() >= size && (line[0] == '<' || line[0] == '|' || line[0] == '=' || line[0] == '>') &&
        line.find_first_not_of(line[0]) >= size) {
      return false;
    }
    at = end;
  }
  return true;
}

// Reads git's diff3 text; nothing when its markers do not nest as diff3 blocks.
inline std::optional<Diff3Text> parse_diff3(std::string_view text, std::size_t marker_size) {
  Diff3Text out;
  out.clean.emplace_back();
  enum { Clean, Ours, Base, Theirs } state = Clean;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    at = end;
    const char marker = marker_of(line, marker_size);
    if (marker == 0) {
      std::string& into = state == Clean  ? out.clean.back()
                          : state == Ours ? out.blocks.back().ours
                          : state == Base ? out.blocks.back().base
                                          : out.blocks.back().theirs;
      into.append(line);
    } else if (marker == '<' && state == Clean) {
      out.blocks.emplace_back();
      state = Ours;
    } else if (marker == '|' && state == Ours) {
      state = Base;
    } else if (marker == '=' && state == Base) {
      state = Theirs;
    } else if (marker == '>' && state == Theirs) {
      out.clean.emplace_back();
      state = Clean;
    } else {
      return std::nullopt;
    }
  }
  if (state != Clean) {
    return std::nullopt;
  }
  return out;
}

// The merged text with each conflict replaced by its pick: "both" is the block's ours lines and
// then its theirs lines (git's sections always end in a line end, so nothing is added between).
inline std::string with_picks(const Diff3Text& text, const std::vector<Pick>& picks) {
  std::string out = text.clean[0];
  for (std::size_t i = 0; i < text.blocks.size(); ++i) {
    const Diff3Block& block = text.blocks[i];
    switch (picks.at(i)) {
      case Pick::Ours:
        out += block.ours;
        break;
      case Pick::Theirs:
        out += block.theirs;
        break;
      case Pick::Both:
        out += block.ours;
        out += block.theirs;
        break;
      case Pick::Base:
        out += block.base;
        break;
    }
    out += text.clean[i + 1];
  }
  return out;
}

// `count` picks going round the four kinds, the first being `first`.
inline std::vector<Pick> rotating_picks(std::size_t count, std::size_t first) {
  static const Pick k_kinds[] = {Pick::Ours, Pick::Theirs, Pick::Both, Pick::Base};
  std::vector<Pick> picks;
  for (std::size_t i = 0; i < count; ++i) {
    picks.push_back(k_kinds[(first + i) % 4]);
  }
  return picks;
}

// Where two texts first differ, with a few bytes of each around it, for a report.
inline std::string first_difference(std::string_view ours, std::string_view expected) {
  std::size_t at = 0;
  while (at < ours.size() && at < expected.size() && ours[at] == expected[at]) {
    ++at;
  }
  const auto around = [at](std::string_view text) {
    const std::size_t from = at > 40 ? at - 40 : 0;
    std::string shown;
    for (const char c : text.substr(from, 80)) {
      shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    return shown;
  };
  return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(expected.size()) + ", first difference at byte " +
         std::to_string(at) + ": written \"" + around(ours) + "\", git \"" + around(expected) + "\"";
}

}  // namespace bench
