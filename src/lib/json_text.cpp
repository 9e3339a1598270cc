#include "lib/json_text.hpp"

#include <set>
#include <type_traits>

namespace lirn_gui_lib::lib {

namespace {

// One open object or array while parsing: enough to name the object a repeated key sits in.
struct Frame {
  bool is_object = false;
  std::set<std::string> keys;
  std::string current_key;
  std::size_t next_index = 0;
};

std::string escape_pointer_token(std::string_view token) {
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
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  out.value = std::move(value);
  return out;
}

std::string describe_value(const Json& value) {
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

namespace {

// The one key of the object verbatim() makes: a control character no command writes as a key.
constexpr std::string_view k_verbatim_key = "\x01verbatim JSON text";

// The text of a value verbatim() made, or nullptr; const or not as the value is.
template <typename J>
auto* verbatim_text(J& value) {
  using Text = std::conditional_t<std::is_const_v<J>, const std::string, std::string>;
  if (value.is_object() && value.size() == 1) {
    auto it = value.begin();
    if (it.key() == k_verbatim_key && it.value().is_string()) {
      return it.value().template get_ptr<Text*>();
    }
  }
  return static_cast<Text*>(nullptr);
}

}  // namespace

Json verbatim(std::string text) {
  Json out = Json::object();
  out[std::string(k_verbatim_key)] = Json(std::move(text));
  return out;
}

std::string to_compact(const Json& value) {
  if (const std::string* text = verbatim_text(value)) {
    return *text;
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_compact(Json&& value) {
  if (std::string* text = verbatim_text(value)) {
    return std::move(*text);
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lirn_gui_lib::lib
