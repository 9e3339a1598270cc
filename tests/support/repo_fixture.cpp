/*
 * Reads back the repository's operation log, one JSON object per line, in file order.
 */
#include "support/repo_fixture.hpp"

#include <sstream>

#include <nlohmann/json.hpp>

namespace lirn_test {

std::vector<RepoFixture::LogLine> RepoFixture::log_lines() const {
  std::vector<LogLine> lines;
  if (!m_project.exists(".lirn/operations.log")) {
    return lines;
  }
  std::istringstream in(m_project.read(".lirn/operations.log"));
  std::string line;
  while (std::getline(in, line)) {
    // A malformed line or a missing key throws, because parse and at() throw.
    const auto entry = nlohmann::json::parse(line);
    lines.push_back({entry.at("action").get<std::string>(), entry.at("detail").get<std::string>(),
                     entry.at("ok").get<bool>()});
  }
  return lines;
}

}  // namespace lirn_test
