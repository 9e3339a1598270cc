// A merge result that would hold one path as a file and as a folder at once ("notes" beside
// "notes/todo"), which no folder on disk and no stored version can hold. Found before anything
// is written, and told in the user's words rather than as a damaged store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/merge/merge_plan.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::merge {

// In paths sorted byte-wise, the first (in that order) that another one has as a folder: the
// positions of the file and of the first path inside it.
std::optional<std::pair<std::size_t, std::size_t>> find_file_over_folder(const std::vector<std::string_view>& sorted);

// A plan whose files that every choice keeps (each without conflict and not deleted, or in
// conflict with both lines holding it) clash: Other "cannot merge: {path} is a file in {short
// id} and a folder in {short id}", naming the versions that hold the file and the folder. Clashes
// that only some choices lead to are left to the merge. `plan.files` sorted by path.
Status refuse_certain_clash(const MergePlan& plan);

// Marks each "Conflict" that one line holds as a file while the other line holds a file inside
// a folder of that name which the merge may keep (kept whatever the choice, or a conflict of its
// own): keeping it as a file clashes there, as kept_file_clashes would refuse. Every other file's
// mark is cleared. `plan.files` sorted by path.
void mark_folder_clashes(MergePlan& plan);

// Other "cannot merge: keeping {path} as a file clashes with the folder {path}/ of {short id}":
// a merge whose choices keep `file` where `inside` (a file of the plan inside it) is kept too.
LirnError kept_file_clashes(const MergePlan& plan, const PlannedFile& file, const PlannedFile& inside);

}  // namespace lirn_gui_lib::engine::merge
