/*
 * Builds and parses the stored form of objects: a header of type word, blank, content length and a
 * zero byte, followed by the content, with the id taken as SHA-256 over the header and content.
 * Tree content is one "kind hash name" line per entry, sorted by name, and commit content is "key
 * value" lines. Both parsers split text with for_each_line. Trees parse into views that borrow the
 * content, and parse_tree copies those views into owned entries. parse_commit never fails past its
 * UTF-8 check: unknown keys and lines without a blank are ignored.
 */
#include "engine/store/object.hpp"

#include "engine/store/tree_text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/sha256.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::object {

namespace {

// A blob of 5 content bytes gets "blob 5" plus a zero byte; build_raw_bytes and hash_object share
// this header, so an id always matches the bytes stored for it.
std::string frame_header(ObjectType type, std::size_t content_size) {
  std::string header(type_word(type));
  header += ' ';
  header += std::to_string(content_size);
  header += '\0';
  return header;
}

// Calls on_line for each line of text split at line feeds. A carriage return right before a line
// feed goes with it; the last piece, which no line feed ends, is passed whole. Empty lines are
// skipped.
template <typename OnLine>
bool for_each_line(std::string_view text, OnLine on_line) {
  // For example, "a\r\n\nb\r" yields "a", skips the empty line, then yields "b\r", since a
  // carriage return is only dropped before a line feed.
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(lf + 1);
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
    }
    // Stops at the first line on_line rejects; the return value tells the caller whether every
    // line was accepted.
    if (!line.empty() && !on_line(line)) {
      return false;
    }
  }
  return true;
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An optional sign, then one or more ASCII digits and nothing else, within range; otherwise 0.
std::int64_t parse_timestamp(std::string_view value) {
  // "+" alone and "12a" both give 0; "-9223372036854775808" gives the int64 minimum through the
  // k_max + 1 branch.
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (!is_ascii_digits(value)) {
    return 0;
  }
  // Parse the magnitude as unsigned so that the most negative value is in range too.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), magnitude);
  // A magnitude past uint64 sets result_out_of_range, which also yields 0.
  if (ec != std::errc() || end != value.data() + value.size()) {
    return 0;
  }
  constexpr auto k_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > k_max + 1) {
      return 0;
    }
    return magnitude == k_max + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
  }
  // "9223372036854775808" without a minus sign exceeds k_max and so yields 0.
  return magnitude > k_max ? 0 : static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<ObjectType> type_from_word(std::string_view word) {
  // The match is exact and case-sensitive, so "Blob" or "blob " are rejected.
  for (ObjectType type : {ObjectType::Blob, ObjectType::Tree, ObjectType::Commit, ObjectType::Delta}) {
    if (word == type_word(type)) {
      return type;
    }
  }
  return std::nullopt;
}

Bytes build_raw_bytes(ObjectType type, std::string_view content) {
  Bytes out = frame_header(type, content.size());
  out.append(content);
  return out;
}

std::string hash_object(ObjectType type, std::string_view content) {
  // Hash the header and the content separately so large contents are not copied.
  return Sha256().update(frame_header(type, content.size())).update(content).hex_digest();
}

std::string hash_content(std::string_view bytes) { return Sha256::hex_of(bytes); }

Result<std::pair<ObjectType, std::size_t>> parse_raw_header(std::string_view raw) {
  // The header ends at the first zero byte, so content may itself contain zero bytes.
  const std::size_t nul = raw.find('\0');
  if (nul == std::string_view::npos) {
    return LirnError::invalid_object("no null byte found");
  }
  // The blank position from parse_header_type is not needed here; only the type and the content
  // start are returned.
  LIRN_ASSIGN_OR_RETURN(const auto typed, parse_header_type(raw.substr(0, nul)));
  // The length field is deliberately not read: the content runs to the end of the file.
  return std::make_pair(typed.first, nul + 1);
}

Result<std::pair<ObjectType, std::size_t>> parse_header_type(std::string_view header) {
  if (!is_valid_utf8(header)) {
    return LirnError::invalid_object("invalid UTF-8 in header");
  }
  // The type word is everything before the first blank, so "blob" with no blank and length fails
  // as an invalid header.
  const std::size_t blank = header.find(' ');
  if (blank == std::string_view::npos) {
    return LirnError::invalid_object("invalid header: " + std::string(header));
  }
  const std::string_view word = header.substr(0, blank);
  const auto type = type_from_word(word);
  if (!type) {
    return LirnError::invalid_object("unknown type: " + std::string(word));
  }
  return std::make_pair(*type, blank);
}

Result<std::pair<ObjectType, Bytes>> parse_raw_object(std::string_view raw) {
  LIRN_ASSIGN_OR_RETURN(const auto header, parse_raw_header(raw));
  // Copies the content; parse_raw_header lets a caller skip this copy.
  return std::make_pair(header.first, Bytes(raw.substr(header.second)));
}

Bytes build_tree_content(const std::vector<TreeEntry>& entries) {
  // Sorting pointers avoids copying entries; the stable sort keeps duplicate names in their input
  // order, and duplicates are not rejected.
  std::vector<const TreeEntry*> sorted;
  sorted.reserve(entries.size());
  for (const TreeEntry& e : entries) {
    sorted.push_back(&e);
  }
  // std::string compares with char_traits<char>, which orders bytes as unsigned values.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TreeEntry* a, const TreeEntry* b) { return a->name < b->name; });
  Bytes out;
  for (const TreeEntry* e : sorted) {
    out += e->kind;
    out += ' ';
    out += e->hash;
    out += ' ';
    out += e->name;
    out += '\n';
  }
  return out;
}

Status visit_tree_entries(std::string_view content, const std::function<void(const TreeEntryView&)>& visit) {
  if (!is_valid_utf8(content)) {
    return LirnError::invalid_object("invalid UTF-8 in tree");
  }
  while (!content.empty() && content.back() == '\n') {
    content.remove_suffix(1);
  }
  std::string_view bad_line;
  const bool ok = for_each_line(content, [&](std::string_view line) {
    const std::size_t first = line.find(' ');
    // Only the first two blanks split, so "file abc my notes.txt" gives name "my notes.txt", and
    // "k h " gives an empty name.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
      bad_line = line;
      return false;
    }
    // Entries before a bad line have already been visited, so on failure parse_tree_views_into
    // leaves them in its list.
    visit(TreeEntryView{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    return true;
  });
  if (!ok) {
    return LirnError::invalid_object("invalid tree entry: " + std::string(bad_line));
  }
  return {};
}

Status parse_tree_views_into(std::string_view content, std::vector<TreeEntryView>& entries) {
  // Cleared first so a reused list holds only this tree's entries.
  entries.clear();
  return visit_tree_entries(content, [&entries](const TreeEntryView& entry) { entries.push_back(entry); });
}

Result<std::vector<TreeEntryView>> parse_tree_views(std::string_view content) {
  std::vector<TreeEntryView> entries;
  // A line is at least "k h n" and usually about ninety bytes: one allocation in most trees.
  entries.reserve(content.size() / 64 + 1);
  LIRN_TRY(parse_tree_views_into(content, entries));
  return entries;
}

Result<std::vector<TreeEntry>> parse_tree(std::string_view content) {
  LIRN_ASSIGN_OR_RETURN(const std::vector<TreeEntryView> views, parse_tree_views(content));
  std::vector<TreeEntry> entries;
  entries.reserve(views.size());
  for (const TreeEntryView& view : views) {
    // Copies each view into owned strings so the result outlives content.
    entries.push_back(TreeEntry{std::string(view.kind), std::string(view.hash), std::string(view.name)});
  }
  return entries;
}

Bytes build_commit_content(const CommitData& commit) {
  Bytes out = "tree " + commit.tree + "\n";
  for (const std::string& parent : commit.parents) {
    out += "parent " + parent + "\n";
  }
  out += "timestamp " + std::to_string(commit.timestamp) + "\n";
  out += "message " + commit.message + "\n";
  return out;
}

Result<CommitData> parse_commit(std::string_view content) {
  if (!is_valid_utf8(content)) {
    return LirnError::invalid_object("invalid UTF-8 in commit");
  }
  CommitData commit;
  // The callback never rejects a line, so the result of for_each_line is not needed. A repeated
  // tree, message or timestamp key overwrites the earlier value, parents accumulate in order, and
  // missing keys keep their defaults.
  for_each_line(content, [&](std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      return true;
    }
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "tree") {
      commit.tree = std::string(value);
    } else if (key == "parent") {
      commit.parents.emplace_back(value);
    } else if (key == "message") {
      commit.message = std::string(value);
    } else if (key == "timestamp") {
      // A malformed or out-of-range timestamp becomes 0 rather than an error.
      commit.timestamp = parse_timestamp(value);
    }
    return true;
  });
  return commit;
}

}  // namespace lirn_gui_lib::engine::object
