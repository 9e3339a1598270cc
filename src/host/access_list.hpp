// Which framework commands the page may send, and which of them this program carries out.
#pragma once

#include <span>
#include <string_view>

namespace lirn_gui_lib::host {

// The framework commands granted to the window `main`, as "plugin:<plug-in>|<command>" keys.
// The program's own commands (lirn_*, get_settings, set_settings) are not access-controlled and
// never appear here.
std::span<const std::string_view> granted_framework_commands();

// The subset of the granted keys that this host implements: the ten the page calls.
std::span<const std::string_view> implemented_framework_commands();

enum class AccessDecision {
  Run,             // granted and implemented
  NotImplemented,  // granted, but this host has no implementation: rejected
  Refused,         // not granted for that window (or an unknown window): refused
};

// Decides a framework command key sent for the window `window_label`. Only the window "main"
// holds grants; an exact, case-sensitive match of the whole key is required.
AccessDecision check_framework_command(std::string_view window_label, std::string_view key);

// True for names of the form "plugin:...": those go through the check above, everything else
// goes to the command dispatcher.
bool is_framework_command(std::string_view name);

}  // namespace lirn_gui_lib::host
