// Drives the real command handler as the page does, with the per-user folder (HOME) pointed at a
// private folder, and reads back what the commands appended to a repository's operation log.
// Only for tests that link the command layer.
#pragma once

#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace lirn_test {

struct Answer {
  bool ok = false;
  std::string payload;  // compact JSON when ok, else the rejection text
  bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "resolved " : "rejected ") << a.payload;
}

inline Answer resolved(std::string json) { return {true, std::move(json)}; }
inline Answer rejected(std::string text) { return {false, std::move(text)}; }

struct LogLine {
  std::string action;
  std::string detail;
  bool ok = false;
  bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& l) {
  return out << "{" << l.action << ", " << l.detail << ", " << l.ok << "}";
}

// The entries of root/.lirn/operations.log in file order.
inline std::vector<LogLine> operation_log_lines(const std::filesystem::path& root) {
  std::vector<LogLine> lines;
  const auto file = root / ".lirn" / "operations.log";
  if (!std::filesystem::exists(file)) {
    return lines;
  }
  std::istringstream in(read_file(file));
  std::string line;
  while (std::getline(in, line)) {
    const auto entry = nlohmann::json::parse(line);
    lines.push_back({entry.at("action").get<std::string>(), entry.at("detail").get<std::string>(),
                     entry.at("ok").get<bool>()});
  }
  return lines;
}

class CommandHarness {
 public:
  CommandHarness() {
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.root().string());
  }

  const std::filesystem::path& home() const { return m_home.root(); }
  lirn_gui_lib::lib::Dispatcher& dispatcher() { return m_dispatcher; }

  // Calls the command and waits for its answer, synchronous or not.
  Answer call(std::string_view name, const nlohmann::ordered_json& args) {
    return call_raw(name, lirn_gui_lib::lib::to_compact(args));
  }
  Answer call_raw(std::string_view name, std::string_view body) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    lirn_gui_lib::lib::Reply reply(
        [&promise](bool ok, std::string payload) { promise.set_value({ok, std::move(payload)}); });
    EXPECT_TRUE(m_dispatcher.handle(name, body, reply)) << name;
    return future.get();
  }
  // The reply parsed; fails the test when the call was rejected.
  nlohmann::ordered_json call_json(std::string_view name, const nlohmann::ordered_json& args) {
    const Answer answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.payload;
    return answer.ok ? nlohmann::ordered_json::parse(answer.payload) : nlohmann::ordered_json();
  }

 private:
  TempProject m_home;
  ScopedEnv m_env;
  lirn_gui_lib::lib::Dispatcher m_dispatcher{4};
};

// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
inline std::string missing_key_text(std::string_view command, std::string_view key) {
  const std::string c(command);
  const std::string k(key);
  return "invalid args `" + k + "` for command `" + c + "`: command " + c + " missing required key " + k;
}

inline const std::string k_not_a_repository = "not a lirn repository (.lirn/ not found)";

}  // namespace lirn_test
