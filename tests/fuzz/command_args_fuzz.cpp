// The JSON body of a command as a broken or hostile page may send it, read by every kind of
// argument reader the commands use. Reading touches no file; every failure is a clear UTF-8 text.
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "commands/merge_args.hpp"
#include "engine/utf8.hpp"
#include "fuzz/fuzz_support.hpp"
#include "lib/args.hpp"
#include "settings.hpp"

namespace engine = lirn_gui_lib::engine;
namespace lib = lirn_gui_lib::lib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = lirn_fuzz::as_view(data, size);
  lib::ArgReader args("lirn_merge", body);
  (void)args.path();
  (void)args.text("source");
  (void)args.flag("includeIgnored");
  (void)args.optional_flag("allowDirty");
  (void)args.optional_unsigned("limit");
  (void)args.optional_fingerprint("lastFingerprint");
  (void)args.record<std::vector<lirn_gui_lib::commands::MergeResolutionArg>>(
      "resolutions",
      std::function<lirn_gui_lib::Result<std::vector<lirn_gui_lib::commands::MergeResolutionArg>, std::string>(
          const lib::RecordInput&)>(lirn_gui_lib::commands::read_merge_resolutions));
  (void)args.record<lirn_gui_lib::settings::AppSettings>(
      "settings", std::function<lirn_gui_lib::Result<lirn_gui_lib::settings::AppSettings, std::string>(
                      const lib::RecordInput&)>(lirn_gui_lib::settings::read_settings_record));
  if (!args.ok() && (args.rejection().text.empty() || !engine::is_valid_utf8(args.rejection().text))) {
    std::abort();
  }
  return 0;
}
