/*
 * Turns a command's argument text into typed values for its handler. The constructor parses the
 * body once with parse_checked and keeps either the checked document or, for text that is not
 * JSON, nothing. Every typed reader goes through required or optional, which look the key up in
 * that document, and then checks the JSON type. fail stores only the first failure, and every
 * later lookup returns nullptr at once, so readers fall back to empty text, false, 0 or nullopt
 * until the handler checks ok(). RecordInput pairs a value with its JSON pointer so record readers
 * can ask the document which keys repeated beneath it.
 */
#include "lib/args.hpp"

#include <algorithm>
#include <limits>

#include "lib/normalize_path.hpp"

namespace lirn_gui_lib::lib {

// Repeats are stored under the escaped pointer of their object, so this matches only when sub is
// written in that same escaped form, starting with '/' unless empty.
std::vector<std::string> RecordInput::repeated_keys(std::string_view sub) const {
  return document.repeated_keys_in(pointer + std::string(sub));
}

// The nested input shares the same document and holds inner by reference, so inner must outlive
// the returned RecordInput.
RecordInput RecordInput::at(std::string_view sub, const Json& inner) const {
  return RecordInput{inner, document, pointer + std::string(sub)};
}

ArgReader::ArgReader(std::string_view command, std::string_view body) : m_command(command) {
  // A body of only blanks, or none at all, becomes a default CheckedJson whose value is JSON null.
  // optional then reads every key as absent, and required fails with the missing-key text.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    m_document = CheckedJson{};  // null: an object without keys
    return;
  }
  // parse_checked gives nullopt for text that is not JSON, which leaves m_document empty; required
  // and optional report that as a bytes payload.
  m_document = parse_checked(body);
}

// Builds a one-token pointer for a top-level key with the same escaping pointer_of_top uses, so
// both give the same text. For example, a/b~c becomes /a~1b~0c.
std::string ArgReader::pointer_of(std::string_view key) {
  std::string pointer = "/";
  for (char c : key) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
  return pointer;
}

// Later failures are dropped, so the rejection names the first bad argument even though the
// handler keeps reading after it.
void ArgReader::fail(std::string_view key, const std::string& reason) {
  if (m_failure) {
    return;
  }
  m_failure = "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + reason;
}

const Json* ArgReader::required(std::string_view key) {
  if (m_failure) {
    return nullptr;
  }
  // Without a document, any keyed read fails, so a raw payload is rejected at the first argument
  // read.
  if (!m_document) {
    fail(key, "command " + m_command + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
    return nullptr;
  }
  const Json& body = m_document->value;
  // A body that is not an object, such as an array or null, has no keys and reports the key as
  // missing. A present key holding null is returned here and fails the caller's type check.
  if (body.is_object()) {
    auto it = body.find(key);
    if (it != body.end()) {
      return &*it;
    }
  }
  fail(key, "command " + m_command + " missing required key " + std::string(key));
  return nullptr;
}

const Json* ArgReader::optional(std::string_view key) {
  if (m_failure) {
    return nullptr;
  }
  if (!m_document) {
    fail(key, "command " + m_command + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
    return nullptr;
  }
  const Json& body = m_document->value;
  // For optional keys, a body that is not an object is not a failure; its keys simply read as
  // absent.
  if (!body.is_object()) {
    return nullptr;
  }
  auto it = body.find(key);
  // Unlike required, a key that is present but holds null counts as absent.
  if (it == body.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

std::string ArgReader::text(std::string_view key) {
  const Json* value = required(key);
  if (value == nullptr) {
    return {};
  }
  // The failure text describes the actual type, e.g. invalid type: integer `3`, expected a string.
  if (!value->is_string()) {
    fail(key, invalid_type(*value, "a string"));
    return {};
  }
  return value->get<std::string>();
}

bool ArgReader::flag(std::string_view key) {
  const Json* value = required(key);
  if (value == nullptr) {
    return false;
  }
  if (!value->is_boolean()) {
    fail(key, invalid_type(*value, "a boolean"));
    return false;
  }
  return value->get<bool>();
}

namespace {

// A relative path would be resolved against wherever the process runs, never a folder the user
// chose; like the empty path, it names no folder. Nor does a folder inside a repository folder:
// a project there would save, restore and delete the repository's own files.
std::filesystem::path project_folder_or_none(std::string_view text) {
  std::filesystem::path root = normalize_repo_path(text);
  // Any component equal to .lirn, at any depth, clears the path, e.g. /p/.lirn/objects comes back
  // empty.
  if (!root.is_absolute() || std::any_of(root.begin(), root.end(), [](const auto& part) {
        return part == ".lirn";
      })) {
    root.clear();
  }
  return root;
}

}  // namespace

std::filesystem::path ArgReader::path() {
  // A missing or non-string path reads as empty text, which is not absolute and so stays empty.
  const std::filesystem::path chosen = project_folder_or_none(text("path"));
  const std::filesystem::path resolved = resolve_folder_link(chosen);
  // A path that resolution leaves unchanged has already passed the checks.
  if (resolved == chosen) {
    return chosen;
  }
  // What the link leads to passes the same rules: a link to "/" or into a repository folder
  // names no project either.
  return project_folder_or_none(resolved.string());
}

std::optional<bool> ArgReader::optional_flag(std::string_view key) {
  const Json* value = optional(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_boolean()) {
    fail(key, invalid_type(*value, "a boolean"));
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<std::uint64_t> ArgReader::unsigned_of(std::string_view key, const Json& value) {
  // Unsigned numbers pass directly, signed ones only when not negative. -3 fails with invalid
  // value: integer `-3`, and a float such as 1.5 is neither integer kind, so it fails as an
  // invalid type.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) {
      return static_cast<std::uint64_t>(signed_value);
    }
    fail(key, "invalid value: " + describe_value(value) + ", expected a non-negative integer");
    return std::nullopt;
  }
  fail(key, invalid_type(value, "a non-negative integer"));
  return std::nullopt;
}

std::uint64_t ArgReader::unsigned_integer(std::string_view key) {
  const Json* value = required(key);
  // A missing key or a bad value reads as 0 with the failure recorded, so 0 means something only
  // while ok() holds.
  return value == nullptr ? 0 : unsigned_of(key, *value).value_or(0);
}

std::optional<std::uint64_t> ArgReader::optional_unsigned(std::string_view key) {
  const Json* value = optional(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  return unsigned_of(key, *value);
}

std::optional<std::vector<std::string>> ArgReader::optional_text_list(std::string_view key) {
  const Json* value = optional(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_array()) {
    fail(key, invalid_type(*value, "a sequence"));
    return std::nullopt;
  }
  std::vector<std::string> texts;
  texts.reserve(value->size());
  // One non-string item rejects the whole list, e.g. ["a", 2] fails naming integer `2`.
  for (const Json& item : *value) {
    if (!item.is_string()) {
      fail(key, invalid_type(item, "a string"));
      return std::nullopt;
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::optional<std::uint64_t> ArgReader::optional_fingerprint(std::string_view key) {
  const Json* value = optional(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  // For example, "18446744073709551615" parses to the maximum, while "-1", " 1" or "1.0" fail.
  if (value->is_string()) {
    if (auto parsed = parse_u64_decimal(value->get_ref<const std::string&>())) {
      return parsed;
    }
    fail(key, "invalid value: " + describe_value(*value) +
                  ", expected an unsigned 64-bit integer in decimal");
    return std::nullopt;
  }
  if (value->is_number_integer()) {
    // optional_unsigned looks the key up again and rejects negative integers.
    return optional_unsigned(key);
  }
  fail(key, invalid_type(*value, "an unsigned 64-bit integer as decimal text"));
  return std::nullopt;
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
  // The largest uint64 has 20 digits, so longer text is refused before scanning. Leading zeros
  // count toward that limit.
  if (text.empty() || text.size() > 20) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit exceeds the maximum exactly when value > (max - digit) / 10 under integer
    // division. At 1844674407370955161, digit 5 passes and gives the maximum; digit 6 returns
    // nullopt.
    if (value > (k_max - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace lirn_gui_lib::lib
