// Which objects of the store are named, and which of them the saved versions still need.
// Every readable version is a root of its own; parent links are not followed, so an object
// stays reachable as long as any readable version reaches it through its trees or delta bases.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/engine.hpp"
#include "error.hpp"

namespace lirn_gui_lib::commands {

enum class Severity { Error, Warning };
// "error" or "warning", as the health check reports it.
std::string_view severity_word(Severity severity);

// One finding of a store walk or health check. `object` is the id the finding concerns (or the
// current pointer's text); absent only for the empty-pointer warning.
struct FsckIssue {
  Severity severity = Severity::Error;
  std::string message;
  std::optional<std::string> object;
  bool operator==(const FsckIssue&) const = default;
};

// What one walk has seen. `reachable` holds every id the walk marked, before it looked at the
// object, so ids of objects that turn out missing are in it too. `missing`: ids that were needed
// but have no readable object file. `broken`: ids whose file exists but is damaged or of the
// wrong kind. `issues`: findings in the order they were made.
struct WalkFindings {
  std::unordered_set<std::string> reachable;
  std::set<std::string> missing;
  std::set<std::string> broken;
  std::vector<FsckIssue> issues;
};

// Ids of all object files: a regular file with a 62-hex-digit name inside a folder with a
// 2-hex-digit name directly under .lirn/objects (lowercase, as ids are written). Anything else,
// such as a leftover ".lirn-tmp-" file of an interrupted write, is not an object. Never fails:
// a folder that cannot be listed contributes nothing.
std::set<std::string> list_object_hashes(const std::filesystem::path& root);

// True when root names a folder (never the empty path, which would mean the process's current
// folder) that holds a repository.
bool holds_repository(const std::filesystem::path& root);

// The ".lirn/objects/xx/yyyy..." text of an object file, as reports show it.
std::string object_report_path(std::string_view id);

// Walks a tree: the tree itself, every sub-tree and every entry below it, and the delta bases
// of every entry. Each id is examined at most once per `findings`; depth is unbounded (the walk
// keeps its own list of ids to visit instead of recursing).
void collect_tree_reachable(const std::filesystem::path& root, const std::string& tree_id,
                            WalkFindings& findings);
// collect_tree_reachable for several trees in one walk (each id still examined once), which lets
// the walk spread over all cores.
void collect_trees_reachable(const std::filesystem::path& root, const std::vector<std::string>& tree_ids,
                             WalkFindings& findings);
// Walks one stored object as it is on disk and, for a delta, its whole chain of bases. The
// object's own content is not examined otherwise.
void collect_object_and_delta_bases(const std::filesystem::path& root, const std::string& id,
                                    WalkFindings& findings);

// One object file as a possible version: its type peek and, for a commit, its read and parse.
struct VersionProbe {
  std::string id;
  Result<std::optional<engine::ObjectType>> type = std::optional<engine::ObjectType>();
  std::optional<LirnError> read_error;  // set when the commit could not be read
  std::optional<Result<engine::CommitData>> commit;  // set when it was read
};
// Probes every listed object, on all cores; the result follows the order of listed.
std::vector<VersionProbe> probe_versions(const std::filesystem::path& root, const std::set<std::string>& listed);

// The reachable set of the repository: every readable, parseable version is a root and marks
// itself, its tree walk and delta bases. Reports nothing and never fails; a folder without a
// repository gives the empty set.
std::unordered_set<std::string> compute_reachable_objects(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::commands
