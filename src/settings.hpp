// The user's preferences and the main window's last normal geometry, kept in settings.json in
// the per-user folder .lirn-gui. Nothing is cached: every call reads or writes the file afresh.
// All callers run on the event-loop thread, so no lock is taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "lib/args.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::settings {

struct AppSettings {
  std::string language = "zh-CN";
  std::string theme_color = "purple";
  std::string theme_mode = "dark";
  bool auto_update = true;
  // Logical pixels; absent until the window has been closed with a recorded geometry.
  std::optional<double> window_width;
  std::optional<double> window_height;
  std::optional<double> window_x;
  std::optional<double> window_y;

  bool operator==(const AppSettings&) const = default;
};

// USERPROFILE, else HOME, else "." (a variable set to the empty text counts as set; one that is
// not valid UTF-8 does not), joined with ".lirn-gui". No file-system access.
std::filesystem::path settings_dir();
// settings_dir() / "settings.json".
std::filesystem::path settings_path();

// The stored record, or the defaults when the file is missing, unreadable, not UTF-8 or does not
// read as a record (nothing of such a file survives). Never fails and never writes.
AppSettings load_settings();

// Creates .lirn-gui (and any folder above it) and replaces settings.json with the pretty form,
// through a temporary file renamed over it, so a failed write never leaves a truncated file.
// Returns the system's error text on failure.
Result<void, std::string> save_settings(const AppSettings& settings);

// Reads a record under the file's rules: the three texts required, auto_update missing gives
// true, a window field missing or null gives absent, other keys skipped, a repeated key refused.
// The failure is the reader's reason ("missing field `theme_mode`", "duplicate field `language`",
// or a type mismatch).
Result<AppSettings, std::string> read_settings_record(const lib::RecordInput& input);

// The record as JSON, keys in field order, absent window fields as null.
lib::Json settings_to_json(const AppSettings& settings);
// The file's text: pretty-printed with two-space indents, no newline after the closing brace.
std::string format_settings_file(const AppSettings& settings);

}  // namespace lirn_gui_lib::settings
