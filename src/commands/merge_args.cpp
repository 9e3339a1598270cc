/*
 * Turns the page's JSON list of merge resolutions into typed MergeResolutionArg values, or into
 * the text of the first refusal. read_merge_resolutions walks the list and passes each element,
 * with its pointer, to read_one. read_one checks the element's repeated keys and the types of the
 * fields that are present before it reports any missing field. For a "blocks" choice it then has
 * read_picks map each pick word to a BlockPick. The first refusal stops the whole read and is
 * returned unchanged.
 */
#include "commands/merge_args.hpp"

#include <algorithm>
#include <array>

#include "engine/repo/merge_records_json.hpp"

namespace lirn_gui_lib::commands {

using lib::Json;

namespace {

// Only these keys are refused when repeated; any other key may repeat, and unknown keys are
// ignored.
constexpr std::array<const char*, 4> k_fields = {"path", "choice", "content", "contentBase64"};

// An absent key and a JSON null both give an empty optional; any other value that is not a string
// gives a type-mismatch reason.
Result<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::optional<std::string>();
  }
  if (!it->is_string()) {
    return lib::invalid_type(*it, "a string");
  }
  return std::optional<std::string>(it->get<std::string>());
}

constexpr char k_pick_words[] = "`ours`, `theirs`, `both`, `base`";

// A value given where a pick or the list of picks belongs, as the refusal shows it: in the
// page's own terms, a list or an object by its kind alone, however large.
std::string shown_value(const Json& value) {
  if (value.is_array()) {
    return "`[...]`";
  }
  if (value.is_object()) {
    return "`{...}`";
  }
  if (value.is_string()) {
    return "`" + value.get_ref<const std::string&>() + "`";
  }
  // Numbers and booleans show in compact JSON inside backticks, such as `3` or `true`; null alone
  // shows without backticks.
  return value.is_null() ? std::string("null") : "`" + lib::to_compact(value) + "`";
}

// The picks of a "blocks" choice, one word per conflict block. Every refusal names the path.
Result<std::vector<threeway_merge::BlockPick>, std::string> read_picks(const lib::RecordInput& input,
                                                                     const std::string& path) {
  const Json& value = input.value;
  const std::vector<std::string> repeated = input.repeated_keys();
  // A repeated `picks` key is checked before its presence, so a doubled key is reported as a
  // duplicate rather than read.
  if (std::find(repeated.begin(), repeated.end(), "picks") != repeated.end()) {
    return "duplicate field `picks` for " + path;
  }
  auto picks = value.find("picks");
  if (picks == value.end()) {
    return "missing field `picks` for " + path;
  }
  if (!picks->is_array()) {
    return "invalid conflict choices " + shown_value(*picks) + " for " + path + ", expected a list of " +
           k_pick_words;
  }
  constexpr std::array<threeway_merge::BlockPick, 4> k_picks = {
      threeway_merge::BlockPick::Ours, threeway_merge::BlockPick::Theirs, threeway_merge::BlockPick::Both,
      threeway_merge::BlockPick::Base};
  std::vector<threeway_merge::BlockPick> out;
  out.reserve(picks->size());
  // The first bad word stops the read. An empty list passes and gives no picks.
  for (const Json& word : *picks) {
    if (!word.is_string()) {
      return "invalid conflict choice " + shown_value(word) + " for " + path + ", expected one of " + k_pick_words;
    }
    const auto& text = word.get_ref<const std::string&>();
    const auto found = std::find_if(k_picks.begin(), k_picks.end(), [&text](threeway_merge::BlockPick pick) {
      // Each word is compared with the engine's word for each of the four picks, so the accepted
      // spellings follow pick_word.
      return engine::repo::pick_word(pick) == text;
    });
    if (found == k_picks.end()) {
      return "unknown conflict choice `" + text + "` for " + path + ", expected one of " + k_pick_words;
    }
    out.push_back(*found);
  }
  return out;
}

Result<MergeResolutionArg, std::string> read_one(const lib::RecordInput& input) {
  const Json& value = input.value;
  if (!value.is_object()) {
    return lib::invalid_type(value, "struct MergeResolution");
  }
  // Duplicates are refused before any type check, so {"path": 1, "path": 2} is reported as a
  // duplicate field rather than as a type mismatch.
  for (const std::string& repeated : input.repeated_keys()) {
    if (std::find(k_fields.begin(), k_fields.end(), repeated) != k_fields.end()) {
      return "duplicate field `" + repeated + "`";
    }
  }
  MergeResolutionArg out;
  auto path = value.find("path");
  // A present path of the wrong type is refused here. The missing-field checks come only after the
  // choice and contents are read, so {"choice": "x"} with no path reports an unknown variant, not
  // a missing path.
  if (path != value.end() && !path->is_string()) {
    return lib::invalid_type(*path, "a string");
  }
  auto choice = value.find("choice");
  if (choice != value.end()) {
    if (!choice->is_string()) {
      return lib::invalid_type(*choice, "enum ResolutionChoice");
    }
    const auto& word = choice->get_ref<const std::string&>();
    if (word == "ours") {
      out.choice = ResolutionChoiceArg::Ours;
    } else if (word == "theirs") {
      out.choice = ResolutionChoiceArg::Theirs;
    } else if (word == "merged") {
      out.choice = ResolutionChoiceArg::Merged;
    } else if (word == "base") {
      out.choice = ResolutionChoiceArg::Base;
    } else if (word == "blocks") {
      out.choice = ResolutionChoiceArg::Blocks;
    } else {
      return "unknown variant `" + word + "`, expected one of `ours`, `theirs`, `merged`, `base`, `blocks`";
    }
  }
  auto content = optional_text(value, "content");
  if (!content) {
    return content.error();
  }
  auto content_base64 = optional_text(value, "contentBase64");
  if (!content_base64) {
    return content_base64.error();
  }
  if (path == value.end()) {
    return std::string("missing field `path`");
  }
  if (choice == value.end()) {
    return std::string("missing field `choice`");
  }
  out.path = path->get<std::string>();
  out.content = std::move(content).value();
  out.content_base64 = std::move(content_base64).value();
  // Picks are read only for "blocks"; for any other choice a `picks` key, even a malformed one, is
  // ignored.
  if (out.choice == ResolutionChoiceArg::Blocks) {
    auto picks = read_picks(input, out.path);
    if (!picks) {
      return picks.error();
    }
    out.picks = std::move(picks).value();
  }
  return out;
}

}  // namespace

// An empty list is accepted and yields no resolutions.
Result<std::vector<MergeResolutionArg>, std::string> read_merge_resolutions(
    const lib::RecordInput& input) {
  if (!input.value.is_array()) {
    return lib::invalid_type(input.value, "a sequence");
  }
  std::vector<MergeResolutionArg> out;
  out.reserve(input.value.size());
  for (std::size_t i = 0; i < input.value.size(); ++i) {
    // Appended rather than "/" + text: g++ 12 at -O3 warns falsely (-Wrestrict) on the
    // insert-at-front that operator+ (const char*, string&&) inlines to.
    std::string pointer = "/";
    pointer += std::to_string(i);
    // Each element is handed over with its pointer, "/0", "/1" and so on, which the repeated-key
    // checks of read_one and read_picks rely on.
    auto one = read_one(input.at(pointer, input.value[i]));
    if (!one) {
      return one.error();
    }
    out.push_back(std::move(one).value());
  }
  return out;
}

}  // namespace lirn_gui_lib::commands
