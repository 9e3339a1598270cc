// Exporting one version as a ZIP archive into a folder the user picked. Reads the repository
// only; takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/deflate_pipeline.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// Every character of label that is one of " * / : < > ? \ | or a control character (U+0000 to
// U+001F, U+007F to U+009F) becomes "-"; every other character stays. Works on characters, not
// bytes (bytes that are not UTF-8 are first read as U+FFFD).
std::string sanitize_export_label(std::string_view label);

// The label as it appears in archive names: sanitised, then Unicode white space trimmed from
// both ends, then full stops; "version" when nothing is left.
std::string clean_export_label(std::string_view label);

// dest_dir / "NUVEK-{label}.zip", or, while something (anything, even a dangling link) exists
// there, dest_dir / "NUVEK-{label}-{n}.zip" for n = 1, 2, 3 ... Never fails.
fs::path next_export_zip_path(const fs::path& dest_dir, std::string_view label);

// Files up to whole_up_to bytes are deflated whole in memory, several at once, with at most
// bytes_in_flight bytes of them (content and deflated data) in memory at a time; larger ones are
// read as they are written, in pieces of piece_size bytes deflated on all threads. Tests make
// these small. workers is how many threads deflate at once (0: one per core); tests and
// benchmarks force more than the machine has.
struct ExportLimits {
  std::uint64_t whole_up_to = 16 * 1024 * 1024;
  std::size_t piece_size = 1024 * 1024;
  unsigned workers = 0;
  std::uint64_t bytes_in_flight = zip::k_default_bytes_in_flight;
};

// Writes every file of the version the spec names (resolve_target) into a new archive in
// dest_dir (created with its parents when missing) and returns the archive's path as text. The
// archive file is created exclusively: a name taken in the meantime moves on to the next number,
// so no file is ever overwritten. Entry names are the version's paths, checked like a restore's
// (an unsafe name fails with InvalidObject before the archive is created). Failures:
// NotARepository; the lookup's and the store's; Io for the folder or the file; the archive texts
// of zip::write_zip_archive. After a failure while writing, the partial archive is removed (only
// the file this export created).
Result<std::string> cmd_export_version(const fs::path& root, std::string_view spec, const fs::path& dest_dir,
                                       std::string_view label, const ExportLimits& limits = {});

}  // namespace lirn_gui_lib::engine::repo
