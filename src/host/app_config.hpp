// The configuration compiled into the program: identity, the one window, self-update settings,
// package information and the Windows-only bundle settings kept as data. Nothing of it is read
// from a file at run time.
#pragma once

#include <array>
#include <string_view>

namespace lirn_gui_lib::host {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // entry page among the embedded files
  std::string_view title;
  double width;
  double height;
  double min_width;
  double min_height;
  bool decorations;
};

struct UpdaterConfigData {
  std::array<std::string_view, 1> endpoints;  // HTTPS only
  std::string_view pubkey;                    // base64 of a two-line minisign public-key file
  std::string_view windows_install_mode;      // kept as data: there is no installer on Linux
  std::string_view platform;                  // which manifest entry this build installs
  std::string_view package_platform;          // the entry of the signed system package, for an
                                              // install made by the package manager
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Settings that only a Windows build can carry (resources of the executable); kept so the
// values live in one place, unused here.
struct WindowsBundle {
  std::string_view icon;  // the application icon file, seven images 16 to 256 pixels
  std::string_view file_version;
  std::string_view product_version;
  std::string_view company_name;
  std::string_view common_controls_version;  // asked for by the application manifest
};

struct AppConfig {
  Identity identity;
  WindowConfig window;
  UpdaterConfigData updater;
  PackageInfo package;
  WindowsBundle windows_bundle;
};

// The release configuration. Tests that need other update settings build their own values; no
// test setting is compiled into the program.
const AppConfig& app_config();

}  // namespace lirn_gui_lib::host
