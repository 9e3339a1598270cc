// Typed reading of a command's JSON arguments, with the texts the page receives on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::lib {

// A failed command: the one text the page receives.
struct Rejection {
  std::string text;
};

// What a record reader (settings, merge resolutions) is given: the value and enough of the parsed
// document to learn which objects inside it repeat a key.
struct RecordInput {
  const Json& value;
  const CheckedJson& document;
  std::string pointer;  // of value within document

  // The keys met again in the object at pointer + sub ("" = value itself), in text order.
  std::vector<std::string> repeated_keys(std::string_view sub = {}) const;
  RecordInput at(std::string_view sub, const Json& inner) const;
};

// Reads the arguments of one call in order. The first failure is kept and every later read
// returns a neutral value, so a command reads all its arguments and then checks ok() once:
//
//   auto root = in.path();
//   auto message = in.text("message");
//   if (!in.ok()) { return in.rejection(); }
//
// Texts: "invalid args `{key}` for command `{command}`: {reason}", with the reason
// "command {command} missing required key {key}" for a missing required key.
class ArgReader {
 public:
  // body: the call's argument text. Empty counts as an object without keys; text that is not
  // JSON counts as a raw-bytes payload, which fails the first keyed argument read.
  ArgReader(std::string_view command, std::string_view body);

  std::string_view command() const { return m_command; }

  std::string text(std::string_view key);
  bool flag(std::string_view key);
  // The `path` argument (text), passed through normalize_repo_path. A path that is not absolute,
  // or that still lies inside a `.lirn` folder, comes back empty, which every command treats as a
  // folder that does not exist: it would otherwise name a folder below the process's current one,
  // or make the repository's own files a project. A symbolic link to a folder is replaced by the
  // folder it leads to (resolve_folder_link), which must pass the same rules.
  std::filesystem::path path();
  // A required non-negative JSON integer.
  std::uint64_t unsigned_integer(std::string_view key);
  // Missing or null give nullopt.
  std::optional<bool> optional_flag(std::string_view key);
  std::optional<std::uint64_t> optional_unsigned(std::string_view key);
  // A list of texts (a JSON array of strings); missing or null give nullopt.
  std::optional<std::vector<std::string>> optional_text_list(std::string_view key);
  // A 64-bit fingerprint: decimal text (as the page keeps it) or a non-negative JSON integer.
  std::optional<std::uint64_t> optional_fingerprint(std::string_view key);

  // A required record argument read by its own reader, whose failure text becomes the reason.
  template <typename T>
  std::optional<T> record(std::string_view key,
                          const std::function<Result<T, std::string>(const RecordInput&)>& read) {
    const Json* value = required(key);
    if (value == nullptr) {
      return std::nullopt;
    }
    Result<T, std::string> read_value = read(RecordInput{*value, *m_document, pointer_of(key)});
    if (!read_value) {
      fail(key, read_value.error());
      return std::nullopt;
    }
    return std::move(read_value).value();
  }

  bool ok() const { return !m_failure.has_value(); }
  // The first failure's text; only meaningful when !ok().
  Rejection rejection() const { return Rejection{m_failure.value_or(std::string())}; }

 private:
  // The value of a required key, or nullptr after recording why it is missing.
  const Json* required(std::string_view key);
  // The value of an optional key; nullptr when missing or null (or after a failure).
  const Json* optional(std::string_view key);
  void fail(std::string_view key, const std::string& reason);
  std::optional<std::uint64_t> unsigned_of(std::string_view key, const Json& value);
  static std::string pointer_of(std::string_view key);

  std::string m_command;
  std::optional<CheckedJson> m_document;  // absent: the body was not JSON (raw bytes)
  std::optional<std::string> m_failure;
};

// Parses the decimal text of an unsigned 64-bit value: 1 to 20 ASCII digits, no sign, no blank.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

}  // namespace lirn_gui_lib::lib
