// Drives the real command handler without a window.
//
//   nuvek-invoke NAME ['JSON']   prints the reply's compact JSON and exits 0, or the rejection
//                                text as a JSON string and exits 1.
//   nuvek-invoke --lines         reads {"id":…,"cmd":…,"args":{…}} per line on stdin and writes
//                                {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}
//                                per line as each command finishes (the settings commands at once,
//                                the others in the order they finish).
#include <algorithm>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/allocator.hpp"
#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"

namespace {

using lirn_gui_lib::lib::Dispatcher;
using lirn_gui_lib::lib::Json;
using lirn_gui_lib::lib::parse_checked;
using lirn_gui_lib::lib::Reply;
using lirn_gui_lib::lib::to_compact;
using lirn_gui_lib::lib::unknown_command_text;

int invoke_once(const std::string& name, const std::string& args) {
  std::promise<std::pair<bool, std::string>> answered;
  auto answer = answered.get_future();
  {
    Dispatcher dispatcher;
    Reply reply([&answered](bool ok, std::string payload) {
      answered.set_value({ok, std::move(payload)});
    });
    if (!dispatcher.handle(name, args, reply)) {
      reply.reject(unknown_command_text(name));
    }
  }  // the dispatcher waits for a running command before it goes
  auto [ok, payload] = answer.get();
  if (ok) {
    std::cout << payload << '\n';
    return 0;
  }
  std::cout << to_compact(Json(payload)) << '\n';
  return 1;
}

class LineWriter {
 public:
  // The reply payload is already compact JSON, so it is spliced in rather than parsed again.
  void answer(const std::string& id_json, bool ok, const std::string& payload) {
    std::string line = "{\"id\":" + id_json;
    if (ok) {
      line += ",\"ok\":true,\"value\":" + payload + "}";
    } else {
      line += ",\"ok\":false,\"error\":" + to_compact(Json(payload)) + "}";
    }
    std::lock_guard lock(m_mutex);
    std::cout << line << '\n' << std::flush;
  }

 private:
  std::mutex m_mutex;
};

// Where the JSON value starting at `at` ends. The text is known to be JSON (parse_checked took
// it), so only strings and nesting need following.
std::size_t value_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) {
          return i + 1;
        }
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) {
        return i;
      }
      if (--depth == 0) {
        return i + 1;
      }
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return i;
    }
  }
  return text.size();
}

// The text of the last member named `key` of the JSON object `object` (known to be JSON), as it
// was written: the arguments go to the dispatcher as they came, so it reads them exactly as an
// argument given on the command line, repeated keys included, rather than as a value parsed
// here once already, which would keep the last of two keys without a word.
std::optional<std::string_view> member_text(std::string_view object, std::string_view key) {
  const auto skip_blanks = [&object](std::size_t i) {
    while (i < object.size() && (object[i] == ' ' || object[i] == '\t' || object[i] == '\r' || object[i] == '\n')) {
      ++i;
    }
    return i;
  };
  std::optional<std::string_view> found;
  std::size_t i = skip_blanks(0) + 1;  // past '{'
  for (;;) {
    i = skip_blanks(i);
    if (i >= object.size() || object[i] != '"') {
      return found;  // '}'
    }
    const std::size_t key_end = value_end(object, i);
    const Json name = Json::parse(object.substr(i, key_end - i), nullptr, /*allow_exceptions=*/false);
    i = skip_blanks(skip_blanks(key_end) + 1);  // past ':'
    const std::size_t end = value_end(object, i);
    if (name.is_string() && name.get<std::string>() == key) {
      found = object.substr(i, end - i);
    }
    i = skip_blanks(end) + 1;  // past ',' or '}'
  }
}

int invoke_lines() {
  LineWriter writer;
  Dispatcher dispatcher;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    const auto checked = parse_checked(line);
    if (!checked || !checked->value.is_object()) {
      writer.answer("null", false, "invalid request line: expected a JSON object");
      continue;
    }
    const Json& request = checked->value;
    const std::vector<std::string> repeated = checked->repeated_keys_in("");
    const bool id_repeated = std::find(repeated.begin(), repeated.end(), "id") != repeated.end();
    const std::string id_json = id_repeated ? "null" : to_compact(request.value("id", Json(nullptr)));
    if (!repeated.empty()) {
      writer.answer(id_json, false, "invalid request line: duplicate field `" + repeated.front() + "`");
      continue;
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      writer.answer(id_json, false, "invalid request line: `cmd` must be a string");
      continue;
    }
    const std::optional<std::string_view> args = member_text(line, "args");
    const std::string args_text = args ? std::string(*args) : "{}";
    const std::string name = cmd->get<std::string>();
    Reply reply([&writer, id_json](bool ok, std::string payload) {
      writer.answer(id_json, ok, payload);
    });
    if (!dispatcher.handle(name, args_text, reply)) {
      reply.reject(unknown_command_text(name));
    }
  }
  return 0;  // ~Dispatcher answers every command still running before the program ends
}

}  // namespace

int main(int argc, char** argv) {
  lirn_gui_lib::lib::tune_allocator();
  std::ios::sync_with_stdio(false);
  // cin flushes its tied cout before every read, from the reading thread and outside the lock
  // the workers write under: untied, only LineWriter ever touches cout.
  std::cin.tie(nullptr);
  if (argc == 2 && std::string(argv[1]) == "--lines") {
    return invoke_lines();
  }
  if (argc == 2 || argc == 3) {
    return invoke_once(argv[1], argc == 3 ? argv[2] : "{}");
  }
  std::cerr << "usage: nuvek-invoke NAME ['JSON']\n       nuvek-invoke --lines\n";
  return 2;
}
