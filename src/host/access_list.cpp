/*
 * Decides which framework command keys a window may send, using two sorted compile-time tables:
 * the keys granted to the main window and the smaller set this host carries out.
 * check_framework_command consults them in order, the grant for the window and key first, then the
 * implementation, so Run needs a key present in both. Sortedness is checked at compile time
 * because the lookups are binary searches, and an unsorted table would make them miss keys.
 */
#include "access_list.hpp"

#include <algorithm>
#include <array>

namespace lirn_gui_lib::host {
namespace {

// The only window label that holds any grant; every other label is refused whatever the key.
constexpr std::string_view k_main_window = "main";

// The default permission sets of the framework's core parts and of the dialog, file-system,
// process and updater plug-ins, plus the four window operations the title bar needs. Kept
// sorted so a lookup is a binary search.
constexpr std::array<std::string_view, 115> k_granted = {
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|exists",
    "plugin:fs|mkdir",
    "plugin:fs|read_dir",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|scope-app-index",
    "plugin:fs|scope-app-recursive",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|guard_close",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|toggle_maximize",
};

// Keys this host executes. Because the grant is tested first, a key listed here but absent from
// k_granted would still be Refused; each entry listed here does appear in k_granted.
constexpr std::array<std::string_view, 11> k_implemented = {
    "plugin:app|version",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:window|close",
    "plugin:window|guard_close",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};

// Adding a key out of order fails the build instead of breaking lookups; the order is plain
// byte-wise string_view comparison, so "plugin:app|..." sorts before "plugin:dialog|...".
static_assert(std::is_sorted(k_granted.begin(), k_granted.end()));
static_assert(std::is_sorted(k_implemented.begin(), k_implemented.end()));

// Exact, case-sensitive match by binary search; a key differing only in case, or with extra
// trailing text, is not found.
bool contains_sorted(std::span<const std::string_view> keys, std::string_view key) {
  return std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace

// Both accessors return views of the static tables, valid for the whole run of the program.
std::span<const std::string_view> granted_framework_commands() { return k_granted; }

std::span<const std::string_view> implemented_framework_commands() { return k_implemented; }

AccessDecision check_framework_command(std::string_view window_label, std::string_view key) {
  // An unknown window or an ungranted key gives Refused before the implemented table is consulted,
  // so Refused takes precedence over NotImplemented.
  if (window_label != k_main_window || !contains_sorted(k_granted, key)) {
    return AccessDecision::Refused;
  }
  // Example: "plugin:fs|read_file" from "main" is granted but not implemented, so it yields
  // NotImplemented; "plugin:window|minimize" is in both tables and yields Run.
  if (!contains_sorted(k_implemented, key)) {
    return AccessDecision::NotImplemented;
  }
  return AccessDecision::Run;
}

// Compares only the first seven characters, the length of "plugin:"; substr clamps, so a shorter
// name such as "plug" simply compares unequal. The part after the prefix is not checked here.
bool is_framework_command(std::string_view name) { return name.substr(0, 7) == "plugin:"; }

}  // namespace lirn_gui_lib::host
