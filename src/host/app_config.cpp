/*
 * Supplies the single compiled-in release configuration.
 */
#include "app_config.hpp"

namespace lirn_gui_lib::host {

const AppConfig& app_config() {
  // Built at compile time as a function-local static, so the returned reference stays valid for
  // the whole run. The minimum window size equals the initial 960 by 540, and decorations are off.
  static constexpr AppConfig k_config{
      Identity{"NUVEK", "0.3.7", "com.lirn.gui"},
      WindowConfig{"main", "index.html", "NUVEK - Version Control", 960, 540, 960, 540, false},
      UpdaterConfigData{
          {"https://updates.lirn.invalid/nuvek-updates/latest.json"},
          "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQURERTBGQTZGNzhEOTgwMwpSV1FEbUkzM3BnL2VyWUx5aTdNaGVFUUZNYjR6K2JneVhQSVBrbHBzdWk2YU0xbGFMNUxFME5jbgo=",
          "passive",
          "linux-x86_64",
          "linux-x86_64-deb",
      },
      PackageInfo{"NUVEK", "0.3.7", "you", "NUVEK - A tree-structured version control GUI",
                  "lirn-gui"},
      WindowsBundle{"icons/icon.ico", "0.3.7", "0.3.7", "lirn", "6.0.0.0"},
  };
  return k_config;
}

}  // namespace lirn_gui_lib::host
