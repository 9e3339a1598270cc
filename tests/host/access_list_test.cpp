/*
 * Tests the access list for framework commands. granted_framework_commands gives the granted
 * plugin|command keys in sorted order, and every implemented key must be among them.
 * check_framework_command returns Run, NotImplemented or Refused for a window label and a key.
 * Keys and labels are compared exactly, and only the label "main" is granted anything.
 */
#include "access_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace lirn_gui_lib::host {
namespace {

TEST(AccessList, GrantsExactlyTheListedKeys) {
  const auto granted = granted_framework_commands();
  // The counts fix the list at 115 keys across 13 plugins, where a key's plugin is the text before
  // its bar.
  EXPECT_EQ(granted.size(), 115u);
  std::set<std::string> plugins;
  for (const auto key : granted) {
    plugins.insert(std::string(key.substr(0, key.find('|'))));
  }
  EXPECT_EQ(plugins.size(), 13u);
  for (const auto key : implemented_framework_commands()) {
    SCOPED_TRACE(std::string(key));
    // binary_search only works if granted is sorted, so this check also relies on the order of the
    // list.
    EXPECT_TRUE(std::binary_search(granted.begin(), granted.end(), key));
  }
}

TEST(AccessList, DecidesCommandsForTheMainWindow) {
  const struct {
    const char* key;
    AccessDecision expected;
  } cases[] = {
      {"plugin:window|start_dragging", AccessDecision::Run},
      {"plugin:window|close", AccessDecision::Run},
      {"plugin:window|minimize", AccessDecision::Run},
      {"plugin:window|toggle_maximize", AccessDecision::Run},
      {"plugin:window|guard_close", AccessDecision::Run},
      {"plugin:dialog|open", AccessDecision::Run},
      {"plugin:dialog|save", AccessDecision::Run},
      {"plugin:app|version", AccessDecision::Run},
      {"plugin:updater|check", AccessDecision::Run},
      {"plugin:updater|download_and_install", AccessDecision::Run},
      {"plugin:process|restart", AccessDecision::Run},
      // listed, but this program has no implementation
      {"plugin:fs|read_file", AccessDecision::NotImplemented},
      {"plugin:menu|new", AccessDecision::NotImplemented},
      {"plugin:process|exit", AccessDecision::NotImplemented},
      {"plugin:window|is_maximized", AccessDecision::NotImplemented},
      // not listed
      {"plugin:fs|write_file", AccessDecision::Refused},
      {"plugin:window|set_title", AccessDecision::Refused},
      {"plugin:shell|open", AccessDecision::Refused},
      {"plugin:window|Close", AccessDecision::Refused},
      {"plugin:window|close ", AccessDecision::Refused},
      {"plugin:", AccessDecision::Refused},
      {"lirn_status", AccessDecision::Refused},
  };
  // A listed, implemented key runs, and a listed key without an implementation gives
  // NotImplemented. Anything else is refused, including a variant that differs only in case or by
  // a trailing space.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(check_framework_command("main", c.key), c.expected);
  }
}

TEST(AccessList, GrantsNothingToOtherWindows) {
  // Label matching is exact, so another name, a different case, an empty label or a trailing space
  // all get nothing.
  for (const char* label : {"other", "Main", "", "main "}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(check_framework_command(label, "plugin:app|version"), AccessDecision::Refused);
  }
}

TEST(AccessList, ProgramCommandsAreNotFrameworkCommands) {
  // Program commands and a bare "plugin" are not framework commands, while a "plugin:" key is one
  // even when the access list refuses it.
  EXPECT_FALSE(is_framework_command("lirn_status"));
  EXPECT_FALSE(is_framework_command("get_settings"));
  EXPECT_FALSE(is_framework_command("plugin"));
  EXPECT_TRUE(is_framework_command("plugin:fs|write_file"));
}

}  // namespace
}  // namespace lirn_gui_lib::host
