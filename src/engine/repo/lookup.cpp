/*
 * Turns version specs into commit ids. resolve_target trims the spec and answers "" or "HEAD" from
 * the cursor. It sends "~N" and "HEAD~N" through parse_step_count and first_parent_ancestor, and
 * treats anything else as a hash prefix that must name a commit. commit_files and cmd_read_file
 * each read one object through the store and flatten its tree or hand back its content.
 */
#include "engine/repo/lookup.hpp"

#include <limits>
#include <optional>
#include <unordered_set>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/text.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

constexpr std::string_view k_head = "HEAD";
constexpr std::string_view k_head_tilde = "HEAD~";

// An optional "+", then one or more ASCII digits, within 64 bits. std::from_chars would take a
// "-" for unsigned types on some libraries and never takes a "+", so the rule is spelt out here.
std::optional<std::uint64_t> parse_step_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before value * 10 + digit can wrap: with value 1844674407370955161, digit 5 passes
    // ((max-5)/10 equals it) giving 2^64-1, while digit 6 fails ((max-6)/10 is one less).
    if (value > (k_max - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

Result<std::string> first_parent_ancestor(const fs::path& root, std::string_view start, std::uint64_t steps) {
  std::string id(start);
  // Ids already passed: a parent link back to one of them can only come from a damaged store,
  // and following it would never end for a large count.
  std::unordered_set<std::string> passed;
  for (std::uint64_t taken = 0; taken < steps; ++taken) {
    // Tested before each read, so a commit naming itself as first parent fails on the second step
    // rather than looping.
    if (!passed.insert(id).second) {
      return LirnError::invalid_object("first-parent history loops back to " + id);
    }
    LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
    LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
    if (commit.parents.empty()) {
      return LirnError::no_ancestor(steps);
    }
    id = std::move(commit.parents.front());
  }
  return id;
}

Result<std::string> resolve_target(const fs::path& root, std::string_view spec) {
  const std::string s(text::trim(spec));
  if (s.empty() || s == k_head) {
    std::string current = cursor::read_current(root);
    if (current.empty()) {
      return LirnError::no_commits();
    }
    return current;
  }
  std::optional<std::string_view> count_text;
  // "HEAD~" is tested before a bare "~"; "HEAD~" alone leaves an empty count, which
  // parse_step_count refuses, giving InvalidAncestorSpec.
  if (std::string_view(s).substr(0, k_head_tilde.size()) == k_head_tilde) {
    count_text = std::string_view(s).substr(k_head_tilde.size());
  } else if (s.front() == '~') {
    count_text = std::string_view(s).substr(1);
  }
  if (count_text) {
    const std::optional<std::uint64_t> steps = parse_step_count(*count_text);
    if (!steps) {
      return LirnError::invalid_ancestor_spec(s);
    }
    std::string current = cursor::read_current(root);
    if (current.empty()) {
      return LirnError::no_commits();
    }
    return first_parent_ancestor(root, current, *steps);
  }
  // Every other spec, including "head" in lower case, is taken as an id prefix.
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, s));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  if (object.first != ObjectType::Commit) {
    return LirnError::not_a_commit(s, std::string(type_word(object.first)));
  }
  return id;
}

Result<snapshot::FlatTree> commit_files(const fs::path& root, std::string_view commit_id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, commit_id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return snapshot::flatten_tree(root, commit.tree);
}

Result<Bytes> cmd_read_file(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  // The object's type is ignored here; any blob, tree or commit content is returned as bytes.
  return std::move(object.second);
}

}  // namespace lirn_gui_lib::engine::repo
