// Annotations kept beside the object store: the set of disabled versions (`.lirn/disabled`) and
// replacement descriptions (`.lirn/messages.json`). A commit object and its id never change.
//
// The readers never fail: a missing or damaged file reads as empty. The writers never silently
// drop a damaged file either: before replacing a file that exists but cannot be read as its
// format, they keep it beside itself as "<name>.bad" (or "<name>.bad.N" when that is taken).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/workdir/lock.hpp"
#include "engine/repo/records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

fs::path disabled_path(const fs::path& root);
fs::path messages_path(const fs::path& root);

// Ids of the disabled versions: the trimmed, non-empty lines of `.lirn/disabled` (CRLF or LF).
// Nothing tests that a line looks like an id. Empty when the file is missing or is not UTF-8 text.
std::set<std::string> read_disabled_commits(const fs::path& root);

// True when id, compared exactly, is in read_disabled_commits(root).
bool is_commit_disabled(const fs::path& root, std::string_view id);

// Description overrides: version id -> description, in byte order of the ids. Empty when the file
// is missing, unreadable, or not one JSON object whose values are all texts. A repeated key
// keeps its later value.
std::map<std::string, std::string> read_commit_message_overrides(const fs::path& root);

// The file texts as written: one id per line, each ended by a line feed, in byte order; and the
// map pretty-printed with two-blank indents, "{}" when empty, no final line feed.
std::string serialize_disabled_commits(const std::set<std::string>& ids);
Result<std::string> serialize_commit_message_overrides(const std::map<std::string, std::string>& overrides);

enum class DisabledState : std::uint8_t { Enabled, Disabled };

// Disables or enables the version the spec names (see resolve_target) and rewrites
// `.lirn/disabled` clean, also when nothing changed. Takes no lock. Fails with NotARepository,
// the lookup's failures, Other "cannot disable the current version" (nothing written), or the
// write's failure. Enabling the current version is allowed.
Status cmd_set_commit_disabled(const fs::path& root, std::string_view spec, DisabledState state);

// Stores text, trimmed, as the description of the version the spec names, under the repository
// lock. Failures in this order: NotARepository; the lookup's failures; Other "cannot edit a
// disabled version"; Other "version description cannot be empty"; the lock's failure;
// Other "serialize commit messages: {}" or the write's failure.
Result<CommitMessageResult> cmd_update_commit_message(const fs::path& root, std::string_view spec,
                                                      std::string_view text,
                                                      const lock::LockTiming& timing = {});

}  // namespace lirn_gui_lib::engine::repo
