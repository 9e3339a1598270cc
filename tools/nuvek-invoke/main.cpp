// Drives the real command handler without a window.
//
//   nuvek-invoke NAME ['JSON']   prints the reply's compact JSON and exits 0, or the rejection
//                                text as a JSON string and exits 1.
//   nuvek-invoke --lines         reads {"id":…,"cmd":…,"args":{…}} per line on stdin and writes
//                                {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}
//                                per line as each command finishes (the settings commands at once,
//                                the others in the order they finish).
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/allocator.hpp"
#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"

namespace {

using lirn_gui_lib::lib::Dispatcher;
using lirn_gui_lib::lib::Json;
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

int invoke_lines() {
  LineWriter writer;
  Dispatcher dispatcher;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded() || !request.is_object()) {
      writer.answer("null", false, "invalid request line: expected a JSON object");
      continue;
    }
    const std::string id_json = to_compact(request.value("id", Json(nullptr)));
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      writer.answer(id_json, false, "invalid request line: `cmd` must be a string");
      continue;
    }
    auto args = request.find("args");
    const std::string args_text = args == request.end() ? "{}" : to_compact(*args);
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
