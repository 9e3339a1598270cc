// Reading and writing the JSON texts of the command layer: a parse that remembers repeated keys
// (nlohmann keeps the last one silently), the wording of type mismatches, and compact output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lirn_gui_lib::lib {

using Json = nlohmann::ordered_json;

struct CheckedJson {
  Json value;
  // (JSON pointer of an object, a key met again in it), in text order.
  std::vector<std::pair<std::string, std::string>> repeated_keys;

  // The keys met again in the object at pointer ("" is the whole value), in text order.
  std::vector<std::string> repeated_keys_in(std::string_view pointer) const;
};

// Parses one JSON value; only whitespace may stand around it. Absent when the text is not JSON
// (including malformed UTF-8 inside strings).
std::optional<CheckedJson> parse_checked(std::string_view text);

// How a value is named in a type-mismatch reason: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);
// "invalid type: {describe_value}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

// Compact JSON (no blanks, no line breaks). Bytes that are not UTF-8 inside strings become
// U+FFFD rather than failing the whole reply. A value made by verbatim() gives its text.
std::string to_compact(const Json& value);

// A command's whole result already written as compact JSON text, for results too large to build
// as JSON values first. Stands only as the whole result, which to_compact gives back as it is.
Json verbatim(std::string text);

}  // namespace lirn_gui_lib::lib
