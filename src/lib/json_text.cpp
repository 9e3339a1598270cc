/*
 * Parses JSON while noting which object keys repeat, and formats JSON values as text.
 * parse_checked drives the library parser with a callback that keeps a stack of Frame records, one
 * per open object or array. Each key goes into its object's key set, and a repeat is stored with
 * the JSON pointer of that object, which CheckedJson::repeated_keys_in later filters on.
 * describe_value and invalid_type build the type descriptions used in rejection texts. verbatim
 * and to_compact let finished text travel inside a Json as a binary value and come out unchanged.
 */
#include "lib/json_text.hpp"

#include <cstdint>
#include <set>

namespace lirn_gui_lib::lib {

namespace {

// One open object or array while parsing: enough to name the object a repeated key sits in.
struct Frame {
  bool is_object = false;
  // Keys met so far in this object; a failed insert marks a repeat.
  std::set<std::string> keys;
  // The last key read, which names this object's child in the pointers of deeper frames.
  std::string current_key;
  // Elements entered so far in an array, so next_index - 1 is the index of the element being read.
  std::size_t next_index = 0;
};

std::string escape_pointer_token(std::string_view token) {
  // Uses the same escaping as ArgReader::pointer_of, so pointers recorded here compare equal to
  // those built there.
  std::string out;
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// The pointer of the innermost open object: every frame below it contributes its current key
// (objects) or the index of the element being read (arrays).
std::string pointer_of_top(const std::vector<Frame>& frames) {
  std::string pointer;
  // The last frame is skipped because the pointer names that frame itself. Frames
  // object(current_key "a"), array(next_index 2), object give /a/1; a lone root object gives "".
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    pointer += '/';
    if (frames[i].is_object) {
      pointer += escape_pointer_token(frames[i].current_key);
    } else {
      pointer += std::to_string(frames[i].next_index - 1);
    }
  }
  return pointer;
}

}  // namespace

std::vector<std::string> CheckedJson::repeated_keys_in(std::string_view pointer) const {
  // Keys come back in the order they were met; a key written three times in one object appears
  // twice.
  std::vector<std::string> keys;
  for (const auto& [where, key] : repeated_keys) {
    if (where == pointer) {
      keys.push_back(key);
    }
  }
  return keys;
}

std::optional<CheckedJson> parse_checked(std::string_view text) {
  CheckedJson out;
  std::vector<Frame> frames;
  auto enter_element = [&frames] {
    // Counts an array element before a value, object or array opens inside it. Object members are
    // named by current_key instead, so they are not counted.
    if (!frames.empty() && !frames.back().is_object) {
      ++frames.back().next_index;
    }
  };
  Json::parser_callback_t callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        enter_element();
        frames.push_back(Frame{true, {}, {}, 0});
        break;
      case Json::parse_event_t::array_start:
        enter_element();
        frames.push_back(Frame{false, {}, {}, 0});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames.empty()) {
          frames.pop_back();
        }
        break;
      case Json::parse_event_t::key:
        if (!frames.empty() && parsed.is_string()) {
          Frame& top = frames.back();
          std::string key = parsed.get<std::string>();
          // insert reports false for a key already in this object. The repeat is recorded, while
          // the parsed value keeps only one entry for that key.
          if (!top.keys.insert(key).second) {
            out.repeated_keys.emplace_back(pointer_of_top(frames), key);
          }
          top.current_key = std::move(key);
        }
        break;
      case Json::parse_event_t::value:
        enter_element();
        break;
    }
    // Returning true keeps every value, so the callback only observes and the parsed document is
    // complete.
    return true;
  };
  // With exceptions off, malformed text gives a discarded value instead of throwing, and that
  // becomes nullopt.
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  out.value = std::move(value);
  return out;
}

std::string describe_value(const Json& value) {
  // For example, integer `3`, boolean `true`, or string "x" with its JSON quotes and escapes;
  // arrays and objects are named only by kind.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + to_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

Json verbatim(std::string text) {
  // A byte string: JSON text never parses into one, so no value a command took from outside
  // (a settings file, a page's argument) can pass for ready-made text.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The bytes are copied unchanged, so to_compact returns exactly the text given here.
  return Json::binary(Json::binary_t::container_type(bytes, bytes + text.size()));
}

std::string to_compact(const Json& value) {
  // Binary values are returned as raw bytes, without any JSON encoding.
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Compact output with non-ASCII left unescaped; invalid UTF-8 is replaced rather than thrown on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lirn_gui_lib::lib
