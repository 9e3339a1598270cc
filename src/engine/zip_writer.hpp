// Writing a ZIP archive of many files straight into an open file, with the entries compressed on
// all cores while the archive is written in entry order. Memory holds only the entries in flight
// (a bounded number of bytes of them), never the whole archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/deflate_pipeline.hpp"
#include "engine/engine.hpp"
#include "engine/piece_deflate.hpp"

namespace lirn_gui_lib::engine::zip {

// The entries' shared settings: deflate at level 6, date 1980-01-01 00:00:00, a regular file with
// the Unix permission bits 0644, names marked as UTF-8 when they are not ASCII, no comment.
struct ZipEntry {
  std::string name;  // UTF-8; the caller has checked it
};


// Writes an archive of `entries` (in that order) into fd, an empty file opened for reading and
// writing; fd stays open and owned by the caller. A failure of content(i) is returned as it is.
// Otherwise: Other "zip start file: {}" when an entry cannot be added, "zip write file: {}" with
// the I/O text when the file cannot be written, "zip finish: {}" when the archive cannot be
// completed. After a failure the file holds whatever was written by then.
// plan, when given, picks the entries too large to deflate in memory: those are read as they are
// written, in pieces of options.piece_size bytes deflated on all threads (a failure of their
// reader is returned as it is); for the others it tells the size, so that at most
// options.bytes_in_flight bytes of them are in memory at once, however many threads deflate.
struct ArchiveOptions {
  std::size_t piece_size = k_default_piece_size;
  unsigned workers = 0;  // threads deflating at once; 0: one per core
  std::uint64_t bytes_in_flight = k_default_bytes_in_flight;
};
Status write_zip_archive(int fd, const std::vector<ZipEntry>& entries, const ContentSource& content,
                         const EntryPlanner& plan = {}, const ArchiveOptions& options = {});

}  // namespace lirn_gui_lib::engine::zip
