// `settings.json` as a damaged or hand-edited file may hold it, read through the same path as at
// start-up. Whatever reads as settings is written back in the file's format and reads the same.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "settings.hpp"

namespace settings = lirn_gui_lib::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool home_set = [] {
    ::setenv("USERPROFILE", lirn_fuzz::scratch_repo().c_str(), 1);
    std::filesystem::create_directories(settings::settings_dir());
    return true;
  }();
  (void)home_set;
  lirn_fuzz::put_file(settings::settings_path(), lirn_fuzz::as_view(data, size));
  const settings::AppSettings loaded = settings::load_settings();
  lirn_fuzz::put_file(settings::settings_path(), settings::format_settings_file(loaded));
  const settings::AppSettings again = settings::load_settings();
  // NaN never equals itself; the window fields are compared by their text instead.
  if (settings::format_settings_file(again) != settings::format_settings_file(loaded)) {
    std::abort();
  }
  return 0;
}
