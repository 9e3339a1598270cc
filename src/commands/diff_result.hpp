// What the page receives for one changed file: both contents as the engine prepared them, plus
// a line diff unless the file counts as binary.
#pragma once

#include <optional>

#include "diff/myers.hpp"
#include "engine/repo/file_diff.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

struct DiffFileResult {
  engine::repo::FileDiff file;
  std::optional<diff::DiffResult> diff;  // absent for a binary file, or when both sides are absent
};

// Binary: either side sent as base64, an extension of the fixed binary list, or a control
// character other than tab, LF and CR among the first 4,096 characters of either text.
bool is_binary_file_diff(const engine::repo::FileDiff& file);

// Decides binary, and line-diffs the texts otherwise (an absent side counts as empty).
// The contents are moved over unchanged.
DiffFileResult to_diff_file_result(engine::repo::FileDiff file);

// Keys: path, change_type, old_content, new_content, old_content_base64, new_content_base64,
// diff ({lines: [{tag, old_lineno, new_lineno, value}], old_count, new_count} or null); a file
// whose contents were left out of its comparison (not loaded) has a last key loaded: false.
lib::Json to_json(const DiffFileResult& result);
// {path, kind}
lib::Json to_json(const engine::TreeDiffEntry& entry);

}  // namespace lirn_gui_lib::commands
