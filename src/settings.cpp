/*
 * Finds, reads, checks and writes the per-user settings file. load_settings reads the file,
 * requires UTF-8, parses it while noting repeated keys, and passes it to read_settings_record; any
 * failure along the way yields the defaults. save_settings makes the folder and writes the pretty
 * text through replace_file.
 */
#include "settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "engine/fd.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::settings {

namespace fs = std::filesystem;
using lib::Json;

namespace {

// Only a repeated key among these names is refused. A repeated unknown key passes, as unknown keys
// do.
constexpr std::array<const char*, 8> k_keys = {"language", "theme_color", "theme_mode",
                                               "auto_update", "window_width", "window_height",
                                               "window_x", "window_y"};

// An unset variable, or one that is not UTF-8, yields nothing so the caller falls back. A variable
// set to "" is returned as "".
std::optional<std::string> usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !engine::is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

// A missing key or null succeeds as absent. Any JSON number, integer or floating point, is read as
// a double.
Result<std::optional<double>, std::string> read_window_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::optional<double>();
  }
  if (!it->is_number()) {
    return lib::invalid_type(*it, "f64");
  }
  return std::optional<double>(it->get<double>());
}

// Fills out, or returns the reason the field does not read.
std::optional<std::string> read_text_field(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) {
    return std::string("missing field `") + key + "`";
  }
  if (!it->is_string()) {
    return lib::invalid_type(*it, "a string");
  }
  out = it->get<std::string>();
  return std::nullopt;
}

Json optional_number(const std::optional<double>& value) {
  // JSON has no form for NaN or infinity, so such a value is written as null and reads back as
  // absent.
  if (!value || !std::isfinite(*value)) {
    return nullptr;
  }
  return *value;
}

std::string system_text(const std::error_code& ec) { return os_error_text(ec); }

// Writes bytes to a fresh temporary file beside path, flushes it to disk and renames it over
// path, so a crash or a full disk never leaves a half-written settings file behind.
Result<void, std::string> replace_file(const fs::path& path, const std::string& bytes) {
  // The temporary file sits in the target's folder so that rename stays on one file system.
  // mkstemp rewrites the XXXXXX in place, hence the writable buffer.
  std::string tmp_name = (path.parent_path() / (".settings.json.tmp-XXXXXX")).string();
  const int fd = ::mkstemp(tmp_name.data());
  if (fd < 0) {
    return system_text(std::error_code(errno, std::generic_category()));
  }
  std::error_code failure;
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked; the loop goes on from where it stopped and retries
    // after EINTR.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      failure = std::error_code(errno, std::generic_category());
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so the new name never points at content still
  // unwritten.
  if (!failure && ::fsync(fd) != 0) {
    failure = std::error_code(errno, std::generic_category());
  }
  // close always runs, but its error is kept only when nothing failed before it.
  if (::close(fd) != 0 && !failure) {
    failure = std::error_code(errno, std::generic_category());
  }
  if (!failure && ::rename(tmp_name.c_str(), path.c_str()) != 0) {
    failure = std::error_code(errno, std::generic_category());
  }
  // On any failure the temporary file is unlinked and the first error is reported.
  if (failure) {
    ::unlink(tmp_name.c_str());
    return system_text(failure);
  }
  return {};
}

}  // namespace

fs::path settings_dir() {
  std::optional<std::string> base = usable_env("USERPROFILE");
  if (!base) {
    base = usable_env("HOME");
  }
  if (!base) {
    base = ".";
  }
  return fs::path(*base) / ".lirn-gui";
}

fs::path settings_path() { return settings_dir() / "settings.json"; }

Result<AppSettings, std::string> read_settings_record(const lib::RecordInput& input) {
  const Json& value = input.value;
  if (!value.is_object()) {
    return lib::invalid_type(value, "struct AppSettings");
  }
  // Repeats are checked before any field, so "duplicate field" wins over a missing field or a type
  // mismatch.
  for (const std::string& repeated : input.repeated_keys()) {
    for (const char* key : k_keys) {
      if (repeated == key) {
        return "duplicate field `" + repeated + "`";
      }
    }
  }
  AppSettings out;
  // The texts are read in this order, so with several missing, "language" is named first.
  for (auto [key, field] : {std::pair{"language", &out.language},
                             std::pair{"theme_color", &out.theme_color},
                             std::pair{"theme_mode", &out.theme_mode}}) {
    if (auto reason = read_text_field(value, key, *field)) {
      return *reason;
    }
  }
  // When the key is missing, the default true is kept.
  if (auto it = value.find("auto_update"); it != value.end()) {
    if (!it->is_boolean()) {
      return lib::invalid_type(*it, "a boolean");
    }
    out.auto_update = it->get<bool>();
  }
  std::optional<double>* fields[] = {&out.window_width, &out.window_height, &out.window_x,
                                     &out.window_y};
  const char* names[] = {"window_width", "window_height", "window_x", "window_y"};
  // Each window field is read in turn, and the first mismatch ends the read.
  for (std::size_t i = 0; i < 4; ++i) {
    auto field = read_window_field(value, names[i]);
    if (!field) {
      return field.error();
    }
    *fields[i] = field.value();
  }
  return out;
}

AppSettings load_settings() {
  // A link to a settings file kept elsewhere is fine; a folder, FIFO or device is not a settings
  // file at all (a FIFO would block the window's start-up) and reads as none.
  const auto text = engine::read_regular_file(settings_path(), engine::Links::Follow);
  if (!text || !engine::is_valid_utf8(*text)) {
    return AppSettings{};
  }
  auto parsed = lib::parse_checked(*text);
  if (!parsed) {
    return AppSettings{};
  }
  // The pointer "" takes the repeated keys of the top-level object.
  auto record = read_settings_record(lib::RecordInput{parsed->value, *parsed, ""});
  if (!record) {
    return AppSettings{};
  }
  return std::move(record).value();
}

Json settings_to_json(const AppSettings& settings) {
  Json out = Json::object();
  out["language"] = settings.language;
  out["theme_color"] = settings.theme_color;
  out["theme_mode"] = settings.theme_mode;
  out["auto_update"] = settings.auto_update;
  out["window_width"] = optional_number(settings.window_width);
  out["window_height"] = optional_number(settings.window_height);
  out["window_x"] = optional_number(settings.window_x);
  out["window_y"] = optional_number(settings.window_y);
  return out;
}

std::string format_settings_file(const AppSettings& settings) {
  // Two-space indent, no ASCII escaping, and invalid UTF-8 replaced rather than thrown on.
  return settings_to_json(settings).dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<void, std::string> save_settings(const AppSettings& settings) {
  const fs::path path = settings_path();
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    return system_text(ec);
  }
  return replace_file(path, format_settings_file(settings));
}

}  // namespace lirn_gui_lib::settings
