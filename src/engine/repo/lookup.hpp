// Finding versions: version specs ("", "HEAD", "~N", "HEAD~N", id prefixes) turned into full
// commit ids, a version's files, and any object's content. Reads the repository afresh, takes no
// lock, and does not test for the repository (callers do).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/snapshot/tree_walk.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// The full commit id a version spec names (spec trimmed of white space first):
//  - "" or "HEAD": the text of CURRENT unchanged (not looked up); NoCommits when it is empty;
//  - "~N" or "HEAD~N" (N: an optional "+" and ASCII digits, at most 2^64-1): N first-parent
//    steps back from CURRENT. A malformed count is InvalidAncestorSpec before anything else is
//    read; then NoCommits; then the store's failures or NoAncestor(N) at a version without
//    parents. N = 0 gives CURRENT without reading it;
//  - anything else: an id prefix (store failures pass on) whose object must be a commit, else
//    NotACommit(spec, "blob" or "tree").
Result<std::string> resolve_target(const fs::path& root, std::string_view spec);

// The version reached from start by `steps` first-parent steps; start itself for 0 steps, which
// is not read. Every object on the way is read and parsed as a commit (its stored type is not
// tested). NoAncestor(steps) at a version without parents; a history that comes back to a
// version already passed (only a damaged store holds one) fails with InvalidObject instead of
// walking forever.
Result<std::string> first_parent_ancestor(const fs::path& root, std::string_view start, std::uint64_t steps);

// Repository path -> blob id of every file of the version (its object's type is not tested).
Result<snapshot::FlatTree> commit_files(const fs::path& root, std::string_view commit_id);

// The content of the object a prefix names: a blob's bytes, a tree's or commit's text, a delta
// rebuilt. In a folder without a repository the lookup fails (ObjectNotFound or PrefixTooShort).
Result<Bytes> cmd_read_file(const fs::path& root, std::string_view prefix);

}  // namespace lirn_gui_lib::engine::repo
