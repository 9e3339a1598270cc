// A cheap fingerprint of the working folder, polled every few seconds to notice changes. It
// reads no file content and opens no file: only the names, sizes and times the listing gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "engine/snapshot/siphash.hpp"
#include "engine/snapshot/walk.hpp"

namespace lirn_gui_lib::engine::snapshot {

// SipHash-1-3 (zero keys) of, per counted file in walk order: its repository path, the byte
// 0xFF, its size (8 bytes LE) and its modification time in nanoseconds (16 bytes LE); then the
// count of files (8 bytes LE). A symbolic link is hashed with its own size and time, followed,
// when it leads to a regular file, by that file's size and time (same widths): the status reads
// such a link through, so a change behind it must change the fingerprint too. Ignored files are
// left out, except the ignore file itself, so that editing the rules changes the fingerprint.
// Never fails: what cannot be read is left out.
std::uint64_t workdir_fingerprint(const std::filesystem::path& root);

// The same under rules already loaded, telling before_reading of each folder the walk enters
// (see walk_workdir) and before_hashing of each file before it is fed in.
std::uint64_t workdir_fingerprint(const std::filesystem::path& root, const ignore::IgnoreRules& rules,
                                  const FolderOpened& before_reading,
                                  const std::function<void(const WorkdirFile&)>& before_hashing);

// Feeds one file into the fingerprint; a file whose metadata could not be read is left out
// altogether (neither hashed nor counted).
void hash_file_metadata(std::string_view repo_path, const WorkdirFile& file, SipHasher13& hasher,
                        std::uint64_t& count);

}  // namespace lirn_gui_lib::engine::snapshot
