#include "engine/repo/merge.hpp"

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "engine/content_text.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/merge/merge_base.hpp"
#include "engine/merge/merge_plan.hpp"
#include "engine/merge/path_clash.hpp"
#include "engine/merge/side_scan.hpp"
#include "engine/parallel.hpp"
#include "engine/store/object.hpp"
#include "engine/store/object_batch.hpp"
#include "engine/repo/commit_message.hpp"
#include "engine/repo/head_tree.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/overwrite_check.hpp"
#include "engine/repo/restore.hpp"
#include "engine/repo/status.hpp"
#include "engine/store/store.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"
#include "threeway_merge/picks.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

using merge::MergedFrom;
using merge::MergeFileStatus;
using merge::MergePlan;
using merge::PlannedFile;

// One file as it will be after the merge: a blob already stored (a side taken whole) or new bytes.
struct ResultFile {
  std::string path;
  std::optional<std::string> blob_id;
  Bytes bytes;  // when blob_id is absent
};

// Merged bytes sent as standard base64, padding required.
Result<Bytes> decode_merged_base64(std::string_view text) {
  [[maybe_unused]] static const int initialised = sodium_init();
  Bytes out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  const int failed = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                                       text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  if (failed != 0 || end != text.data() + text.size()) {
    const std::size_t at = end == nullptr ? 0 : static_cast<std::size_t>(end - text.data());
    const std::string reason = at < text.size() ? "invalid base64 symbol at offset " + std::to_string(at)
                                                : std::string("invalid base64 length or padding");
    return LirnError::other("invalid merged content base64: " + reason);
  }
  out.resize(length);
  return out;
}

// Whether one side was shown to the page as text: it exists, is valid UTF-8 over its whole
// length, and is not too large to be shown at all (such a side is not read). A side not read for
// the plan is streamed only until it proves not to be text.
Result<bool> side_is_text(const fs::path& root, const std::string& path, const std::optional<Bytes>& loaded,
                          const std::optional<std::string>& id) {
  if (loaded) {
    return is_valid_utf8(*loaded);
  }
  if (!id) {
    return false;
  }
  LIRN_ASSIGN_OR_RETURN(const std::uint64_t size, store::stored_content_size(root, *id));
  if (size > k_max_page_content_size) {
    return false;
  }
  try {
    LIRN_ASSIGN_OR_RETURN(const merge::ScannedSide scanned, merge::scan_side(root, *id, merge::KeepWhole::No, 0));
    return scanned.text;
  } catch (const std::bad_alloc&) {
    return LirnError::out_of_memory_reading(path);
  }
}

// Whether the page was shown any of the file's three sides as text.
Result<bool> has_text_side(const fs::path& root, const PlannedFile& file) {
  const std::pair<const std::optional<Bytes>*, const std::optional<std::string>*> sides[] = {
      {&file.base_bytes, &file.base_id}, {&file.ours_bytes, &file.ours_id}, {&file.theirs_bytes, &file.theirs_id}};
  for (const auto& [loaded, id] : sides) {
    LIRN_ASSIGN_OR_RETURN(const bool text, side_is_text(root, file.path, *loaded, *id));
    if (text) {
      return true;
    }
  }
  return false;
}

std::optional<ResultFile> stored_side(const std::string& path, const std::optional<std::string>& id) {
  if (!id) {
    return std::nullopt;
  }
  return ResultFile{path, id, {}};
}

std::optional<ResultFile> planned_result(PlannedFile& file) {
  switch (file.merged) {
    case MergedFrom::Nothing:
      return std::nullopt;
    case MergedFrom::Ours:
      return stored_side(file.path, file.ours_id);
    case MergedFrom::Theirs:
      return stored_side(file.path, file.theirs_id);
    case MergedFrom::TextMerge:
      return ResultFile{file.path, std::nullopt, std::move(file.merged_bytes)};
  }
  return std::nullopt;
}

// The refusal of any pick of a base made from several ancestors that holds their conflict.
LirnError base_holds_conflicts(const std::string& path) {
  return LirnError::other("the common base of " + path + " holds conflicts of its own and cannot be kept");
}

// The planned merge with each conflict block replaced by its pick, rewritten inside the merged
// bytes themselves: a large file is never held twice, and nothing is read or merged again (a
// base made in memory need not be in the store).
Result<std::optional<ResultFile>> picked_result(PlannedFile& file,
                                                const std::vector<threeway_merge::BlockPick>& picks) {
  if (file.merged != MergedFrom::TextMerge || file.block_layouts.empty()) {
    return LirnError::other("no conflict blocks to choose from in " + file.path);
  }
  if (picks.size() != file.block_layouts.size()) {
    // The plan changed since the preview the picks were made on.
    return LirnError::other("conflict choices for " + file.path + " do not match its conflicts (" +
                            std::to_string(picks.size()) + " given, " + std::to_string(file.block_layouts.size()) +
                            " expected)");
  }
  const bool has_base = file.base_id || file.base_bytes;
  const bool picks_base = std::find(picks.begin(), picks.end(), threeway_merge::BlockPick::Base) != picks.end();
  if (!has_base && picks_base) {
    return LirnError::other("no common base for conflict: " + file.path);
  }
  if (file.base_conflicted && picks_base) {
    // A block's base lines are the made base's, markers of the ancestors' conflict included.
    return base_holds_conflicts(file.path);
  }
  auto written = threeway_merge::apply_picks(std::move(file.merged_bytes), file.block_layouts, picks);
  if (!written) {
    return LirnError::other("cannot write the conflict choices for " + file.path + ": " + written.error().message());
  }
  // The sides have served their purpose: the file's content is decided.
  file.base_bytes.reset();
  file.ours_bytes.reset();
  file.theirs_bytes.reset();
  return std::optional<ResultFile>(ResultFile{file.path, std::nullopt, std::move(written).value()});
}

Result<std::optional<ResultFile>> resolved_result(const fs::path& root, PlannedFile& file,
                                                  const MergeResolution& resolution) {
  switch (resolution.choice) {
    case ResolutionChoice::Blocks:
      return picked_result(file, resolution.picks);
    case ResolutionChoice::Ours:
      return stored_side(file.path, file.ours_id);
    case ResolutionChoice::Theirs:
      return stored_side(file.path, file.theirs_id);
    case ResolutionChoice::Base:
      if (!file.base_id) {
        return LirnError::other("no common base for conflict: " + file.path);
      }
      if (file.base_conflicted) {
        return base_holds_conflicts(file.path);
      }
      if (file.base_made) {
        // Made from several ancestors and in no store: its bytes are the only copy.
        return std::optional<ResultFile>(ResultFile{file.path, std::nullopt, *file.base_bytes});
      }
      return stored_side(file.path, file.base_id);
    case ResolutionChoice::Merged:
      break;
  }
  if (resolution.content) {
    if (resolution.content->empty()) {
      LIRN_ASSIGN_OR_RETURN(const bool text, has_text_side(root, file));
      if (!text) {
        return LirnError::other("refusing to write empty merged content for binary file: " + file.path);
      }
    }
    return std::optional<ResultFile>(ResultFile{file.path, std::nullopt, *resolution.content});
  }
  if (resolution.content_base64) {
    LIRN_ASSIGN_OR_RETURN(Bytes decoded, decode_merged_base64(*resolution.content_base64));
    return std::optional<ResultFile>(ResultFile{file.path, std::nullopt, std::move(decoded)});
  }
  return planned_result(file);
}

// Every file's content after the merge, in path order; decided completely before anything is
// written, so a missing or bad resolution changes nothing.
Result<std::vector<ResultFile>> decide_results(const fs::path& root, MergePlan& plan,
                                               const std::vector<MergeResolution>& resolutions) {
  std::unordered_map<std::string_view, const MergeResolution*> by_path;
  for (const MergeResolution& resolution : resolutions) {
    by_path.insert_or_assign(resolution.path, &resolution);
  }
  std::vector<ResultFile> results;
  results.reserve(plan.files.size());
  for (PlannedFile& file : plan.files) {
    std::optional<ResultFile> result;
    if (file.status == MergeFileStatus::Conflict) {
      const auto found = by_path.find(file.path);
      if (found == by_path.end()) {
        return LirnError::other("missing resolution for conflict: " + file.path);
      }
      LIRN_ASSIGN_OR_RETURN(result, resolved_result(root, file, *found->second));
    } else {
      result = planned_result(file);
    }
    if (result) {
      results.push_back(std::move(*result));
    }
  }
  return results;
}

// The plan refused the clashes every choice leads to; the choices made may lead to one too (a
// file kept where the other line made a folder of its name).
Status refuse_kept_clash(const MergePlan& plan, const std::vector<ResultFile>& results) {
  std::vector<std::string_view> paths;
  paths.reserve(results.size());
  for (const ResultFile& result : results) {
    paths.push_back(result.path);
  }
  const auto clash = merge::find_file_over_folder(paths);
  if (!clash) {
    return {};
  }
  auto planned = [&plan](std::string_view path) -> const PlannedFile& {
    return *std::lower_bound(plan.files.begin(), plan.files.end(), path,
                             [](const PlannedFile& file, std::string_view p) { return file.path < p; });
  };
  return merge::kept_file_clashes(plan, planned(paths[clash->first]), planned(paths[clash->second]));
}

// A folder of the merge version: file name -> blob id, folder name -> its contents; its own id
// once stored, or from the start for a folder the merge keeps as the target holds it.
struct Node {
  std::map<std::string, std::string> files;
  std::map<std::string, Node> folders;
  std::string id;
  bool kept_whole = false;
};

// The folders still to store, deepest first, each depth a list: a folder's tree names its
// folders' trees, so a depth is stored once every deeper one is.
void folders_by_depth(Node& node, std::size_t depth, std::vector<std::vector<Node*>>& out) {
  if (node.kept_whole) {
    return;
  }
  if (out.size() <= depth) {
    out.resize(depth + 1);
  }
  out[depth].push_back(&node);
  for (auto& [name, child] : node.folders) {
    folders_by_depth(child, depth + 1, out);
  }
}

// The node of a folder path, made with the folders on the way to it.
Node& node_at(Node& top, std::string_view path) {
  Node* node = &top;
  while (!path.empty()) {
    const auto slash = path.find('/');
    node = &node->folders[std::string(path.substr(0, slash))];
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return *node;
}

// Runs store(i) for every i below count on all cores; the first failure in index order.
Status store_each(std::size_t count, const std::function<Status(std::size_t)>& store) {
  std::vector<std::optional<LirnError>> failures(count);
  parallel_for(count, [&](std::size_t i) {
    if (auto stored = store(i); !stored) {
      failures[i] = std::move(stored).error();
      return false;
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  return {};
}

// Stores the new contents as blobs and the folders as trees, on all cores and made durable
// together; returns the root tree's id. A folder of `kept_folders` is named by its tree id, which
// the store holds already.
Result<std::string> store_result_tree(const fs::path& root, std::vector<ResultFile>& results,
                                      const std::vector<merge::UnchangedFolder>& kept_folders) {
  store::ObjectBatch batch(root);
  std::vector<std::size_t> written;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].blob_id) {
      written.push_back(i);
    }
  }
  LIRN_TRY(store_each(written.size(), [&](std::size_t k) -> Status {
    ResultFile& file = results[written[k]];
    try {
      LIRN_ASSIGN_OR_RETURN(file.blob_id, batch.write_object(ObjectType::Blob, file.bytes));
    } catch (const std::bad_alloc&) {
      return LirnError::out_of_memory_reading(file.path);
    }
    return {};
  }));
  Node top;
  for (ResultFile& file : results) {
    const std::string_view path = file.path;
    const auto slash = path.rfind('/');
    Node& node = slash == std::string_view::npos ? top : node_at(top, path.substr(0, slash));
    node.files.insert_or_assign(std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)),
                                std::move(*file.blob_id));
  }
  for (const merge::UnchangedFolder& folder : kept_folders) {
    Node& node = node_at(top, folder.path);
    node.id = folder.tree;
    node.kept_whole = true;
  }
  std::vector<std::vector<Node*>> depths;
  folders_by_depth(top, 0, depths);
  for (std::size_t depth = depths.size(); depth-- > 0;) {
    const std::vector<Node*>& nodes = depths[depth];
    LIRN_TRY(store_each(nodes.size(), [&](std::size_t k) -> Status {
      Node& node = *nodes[k];
      std::vector<TreeEntry> entries;
      entries.reserve(node.files.size() + node.folders.size());
      for (const auto& [name, id] : node.files) {
        entries.push_back({"blob", id, name});
      }
      for (const auto& [name, child] : node.folders) {
        entries.push_back({"tree", child.id, name});
      }
      LIRN_ASSIGN_OR_RETURN(node.id, batch.write_object(ObjectType::Tree, object::build_tree_content(entries)));
      return {};
    }));
  }
  LIRN_TRY(batch.commit());
  return top.id;
}

Result<MergeResult> move_to_version(const fs::path& root, const std::string& id, std::string message,
                                    bool fast_forward, UnsavedGuard* guard) {
  // A move to one version replaces only where the two versions differ, so the check reads the
  // current version only there.
  LIRN_ASSIGN_OR_RETURN(const std::optional<OverwriteCheck> taken,
                        overwrite_check_of_current(root, guard, HeadFiles::WhereDifferent));
  const OverwriteCheck* check = taken ? &*taken : nullptr;
  // The status reads every file anyway: the restore need not look at the files it leaves alone
  // first, as long as a file found otherwise than the version holds it is restored after all.
  // A restore repeated below must spare what the rules before the first one spared.
  const ignore::IgnoreRules ignored_before = ignore::IgnoreRules::load(root);
  LIRN_TRY(restore_commit_to_workdir(root, id, nullptr, InPlaceProof::IndexEntry, &ignored_before, check));
  const std::string before = cursor::read_current(root);
  LIRN_TRY(cursor::write_current(root, id));
  Result<StatusResult> read = build_status_after_change(root);
  if (read && !read->is_clean) {
    // Compared with the version current before the first restore, not with CURRENT as it stands.
    if (Status again = restore_commit_to_workdir(root, id, nullptr, InPlaceProof::Look, &ignored_before, check);
        !again) {
      // As when the restore fails before CURRENT moves: the version moved from stays current.
      if (!before.empty()) {
        (void)cursor::write_current(root, before);
      }
      return std::move(again).error();
    }
    read = build_status_after_change(root);
  }
  LIRN_ASSIGN_OR_RETURN(StatusResult status, std::move(read));
  MergeResult result;
  result.hash = id;
  result.short_hash = store::short_hash(id);
  result.message = std::move(message);
  result.fast_forward = fast_forward;
  result.already_merged = !fast_forward;
  result.status = std::move(status);
  return result;
}

// What the working folder holds as far as the merge knows: the target's files, the target being
// the current version, or files of some other version.
enum class WorkdirHolds : std::uint8_t { Target, Other };

// Writes the result into the working folder as a restore does (checked paths, ignored paths
// kept, links replaced), removes the files of the three versions that the result drops, then
// the folders left empty. Every content is read before the first write, so a read error changes
// nothing; a side taken whole is streamed from the store, whatever its size.
Status write_into_workdir(const fs::path& root, const MergePlan& plan, const std::vector<ResultFile>& results,
                          const OverwriteCheck* check, const ignore::IgnoreRules& ignored_before,
                          WorkdirHolds holds) {
  std::vector<std::string> dropped;
  std::vector<std::string> kept;
  kept.reserve(results.size());
  // Results that keep the target's blob, when the folder holds the target: in place already.
  std::vector<char> target_blob(results.size(), 0);
  std::size_t next = 0;
  for (const PlannedFile& file : plan.files) {
    if (next < results.size() && results[next].path == file.path) {
      kept.push_back(file.path);
      target_blob[next] = holds == WorkdirHolds::Target && results[next].blob_id && results[next].blob_id == file.ours_id;
      ++next;
    } else {
      // Checked one by one: a path dropped here may be the folder of a kept one ("a", "a/b").
      LIRN_TRY(check_restorable_paths({file.path}));
      dropped.push_back(file.path);
    }
  }
  LIRN_TRY(check_restorable_paths(kept));

  snapshot::FlatTree stored;
  std::vector<WorkdirEntry> entries;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const ResultFile& file = results[i];
    if (target_blob[i] != 0) {
      continue;
    }
    if (file.blob_id) {
      stored.emplace(file.path, *file.blob_id);
    } else {
      entries.push_back(WorkdirEntry{file.path, file.bytes});
    }
  }
  // A stored file already in place is neither read nor written. The current version's blob, or
  // else its index entry, is taken as proof without a look at the file: the status after the
  // merge reads every file, and a file found otherwise is written then (write_what_the_index_hid).
  const snapshot::FlatTree not_in_place =
      holds == WorkdirHolds::Target ? std::move(stored) : files_not_in_place(root, stored, InPlaceProof::IndexEntry);
  if (check != nullptr) {
    std::vector<std::string_view> replaced;
    replaced.reserve(entries.size() + not_in_place.size() + dropped.size());
    for (const WorkdirEntry& entry : entries) {
      replaced.push_back(entry.path);
    }
    for (const auto& [path, id] : not_in_place) {
      replaced.push_back(path);
    }
    replaced.insert(replaced.end(), dropped.begin(), dropped.end());
    LIRN_TRY(stop_before_unsaved_changes(root, check, replaced));
  }
  LIRN_TRY(write_workdir_contents(root, std::move(entries), not_in_place, ignored_before));
  remove_workdir_files(root, dropped, ignored_before);
  cleanup_empty_dirs(root);
  return {};
}

// After the merge version is current: writes its files that the status found otherwise than it
// holds them, where the writes took them as in place by their index entries or as the current
// version's. A file that differs from the version current before the merge is an unsaved change
// when the merge was asked to keep those (check): it is left as it is. True when anything was
// written; failures are passed over, since the merge has happened.
bool write_what_the_index_hid(const fs::path& root, const std::string& tree, const StatusResult& status,
                              const OverwriteCheck* check, const ignore::IgnoreRules& ignored_before) {
  if (status.modified_files.empty() && status.deleted_files.empty()) {
    return false;
  }
  auto files = load_checked_tree(root, tree);
  if (!files) {
    return false;
  }
  snapshot::FlatTree found;
  for (const auto* paths : {&status.modified_files, &status.deleted_files}) {
    for (const std::string& path : *paths) {
      if (const auto file = (*files)->find(path); file != (*files)->end()) {
        found.insert(*file);
      }
    }
  }
  snapshot::FlatTree redo = files_not_in_place(root, found);
  if (check != nullptr && check->head) {
    std::vector<std::string_view> paths;
    for (const auto& [path, id] : redo) {
      paths.push_back(path);
    }
    for (const std::string& changed : changed_tracked_files(root, *check->head, paths)) {
      redo.erase(changed);
    }
  }
  if (redo.empty()) {
    return false;
  }
  (void)write_workdir_contents(root, {}, redo, ignored_before);
  return true;
}

// With `guard`, the check of what the merge replaces or deletes: every file of the current
// version, or, when that is the target, the target's files among those the plan lists (every
// path the merge writes or removes is one of them), so the target is not read whole for it.
Result<std::optional<OverwriteCheck>> check_of_merge(const fs::path& root, const MergePlan& plan, WorkdirHolds holds,
                                                     UnsavedGuard* guard) {
  if (guard == nullptr || holds != WorkdirHolds::Target) {
    return overwrite_check_of_current(root, guard);
  }
  auto head = std::make_shared<snapshot::FlatTree>();
  head->reserve(plan.files.size());
  for (const PlannedFile& file : plan.files) {
    if (file.ours_id) {
      head->emplace(file.path, *file.ours_id);
    }
  }
  return std::optional<OverwriteCheck>(OverwriteCheck{std::move(head), guard, {}, {}});
}

Result<MergeResult> true_merge(const fs::path& root, MergePlan plan, const std::vector<MergeResolution>& resolutions,
                               std::string_view message, UnsavedGuard* guard, WorkdirHolds holds) {
  LIRN_ASSIGN_OR_RETURN(const std::optional<OverwriteCheck> taken, check_of_merge(root, plan, holds, guard));
  const OverwriteCheck* check = taken ? &*taken : nullptr;
  const std::string target_id = plan.target_id;
  LIRN_ASSIGN_OR_RETURN(std::vector<ResultFile> results, decide_results(root, plan, resolutions));
  LIRN_TRY(refuse_kept_clash(plan, results));

  const ignore::IgnoreRules ignored_before = ignore::IgnoreRules::load(root);
  LIRN_TRY(write_into_workdir(root, plan, results, check, ignored_before, holds));
  LIRN_ASSIGN_OR_RETURN(std::string tree, store_result_tree(root, results, plan.unchanged_folders));
  CommitData commit;
  commit.tree = std::move(tree);
  commit.parents = {plan.target_id, plan.source_id};
  commit.message = commit_message_line(merge_commit_message(plan.source_id, plan.target_id, message));
  commit.timestamp = static_cast<std::int64_t>(std::time(nullptr));
  LIRN_ASSIGN_OR_RETURN(std::string id,
                        store::write_object(root, ObjectType::Commit, object::build_commit_content(commit)));
  LIRN_TRY(cursor::write_current(root, id));
  // The status reads the whole version again: what every file's merge held goes first, so the
  // two never stand in memory together.
  {
    const MergePlan planned = std::move(plan);
    const std::vector<ResultFile> written = std::move(results);
  }
  give_back_free_memory();

  // From here the merge version exists and is current: reporting a failure would invite the
  // user to merge again and make a second one.
  Result<StatusResult> read = build_status_after_change(root);
  if (read && (!read->modified_files.empty() || !read->deleted_files.empty())) {
    // What the status found may lie anywhere, beyond what the check of the writes held: it is
    // compared with every file of the version the merge moved from. Unless that can be read,
    // nothing is written over.
    std::optional<OverwriteCheck> whole;
    if (check != nullptr && holds == WorkdirHolds::Target) {
      auto head = load_head(root, target_id);
      whole = OverwriteCheck{head ? std::move(*head) : HeadMap(), check->guard, {}, {}};
    }
    const OverwriteCheck* seen = whole ? &*whole : check;
    if ((seen == nullptr || seen->head) && write_what_the_index_hid(root, commit.tree, *read, seen, ignored_before)) {
      read = build_status_after_change(root);
    }
  }
  LIRN_ASSIGN_OR_RETURN(StatusResult status, std::move(read));
  MergeResult result;
  result.short_hash = store::short_hash(id);
  result.hash = std::move(id);
  result.message = std::move(commit.message);
  result.status = std::move(status);
  return result;
}

// Whether the folders the plan did not enter can stay as they are, neither written nor listed
// file by file: the working folder holds the current version, and when that is the target those
// folders hold the merge's result already; the new version names their trees. Not when a file
// of the plan stands at such a folder's path or on the way to it (only a damaged tree holds
// that): the folders' files are then planned one by one, so that the clash is refused as before.
bool unchanged_folders_stay(const MergePlan& plan, WorkdirHolds holds) {
  if (holds != WorkdirHolds::Target) {
    return false;
  }
  const auto holds_file = [&plan](std::string_view path) {
    const auto found = std::lower_bound(plan.files.begin(), plan.files.end(), path,
                                        [](const PlannedFile& file, std::string_view p) { return file.path < p; });
    return found != plan.files.end() && found->path == path;
  };
  for (const merge::UnchangedFolder& folder : plan.unchanged_folders) {
    std::string_view path = folder.path;
    if (path.empty()) {
      return false;
    }
    for (;;) {
      if (holds_file(path)) {
        return false;
      }
      const auto slash = path.rfind('/');
      if (slash == std::string_view::npos) {
        break;
      }
      path = path.substr(0, slash);
    }
  }
  return true;
}

Result<std::string> tree_of(const fs::path& root, const std::string& commit_id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, commit_id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return std::move(commit.tree);
}

// True when every entry name of the tree `id` is plain where it differs from `other` (absent:
// nowhere alike): a subtree both hold under the same name and id is the other's, checked already.
// False also for a store error or a chain of trees deeper than any real folder, which a tree
// containing itself would make; the caller then leaves the verdict to the full plan.
bool names_plain_where_different(const fs::path& root, const std::string& id, const std::string* other,
                                 std::size_t depth = 0) {
  constexpr std::size_t k_max_depth = 1024;
  if (other != nullptr && id == *other) {
    return true;
  }
  if (depth > k_max_depth) {
    return false;
  }
  auto entries = snapshot::read_tree_entries(root, id, snapshot::EntryNames::Checked);
  if (!entries) {
    return false;
  }
  std::unordered_map<std::string_view, const TreeEntry*> others;
  std::vector<TreeEntry> other_entries;
  if (other != nullptr) {
    auto read = snapshot::read_tree_entries(root, *other, snapshot::EntryNames::AsStored);
    if (!read) {
      return false;
    }
    other_entries = std::move(*read);
    for (const TreeEntry& entry : other_entries) {
      if (entry.kind == "tree") {
        others.insert_or_assign(entry.name, &entry);
      }
    }
  }
  for (const TreeEntry& entry : *entries) {
    if (entry.kind != "tree") {
      continue;
    }
    const auto found = others.find(entry.name);
    if (!names_plain_where_different(root, entry.hash, found == others.end() ? nullptr : &found->second->hash,
                                     depth + 1)) {
      return false;
    }
  }
  return true;
}

// A fast-forward, or a source already merged, only moves to one of the two versions: the plan
// of every file would go unused. What the plan would check is checked instead: the version moved
// to is read whole with its names checked (the restore needs all of it), the other one's names
// where it differs from it (the plan does not enter a folder both hold alike). Absent when that
// does not hold or the base cannot be found: the full plan then runs and reports exactly as before.
std::optional<Result<MergeResult>> merge_without_plan(const fs::path& root, const MergePair& pair,
                                                      UnsavedGuard* guard) {
  auto base = merge::find_merge_base(root, pair.target_id, pair.source_id);
  if (!base || (*base != pair.target_id && *base != pair.source_id)) {
    return std::nullopt;
  }
  const bool forward = *base == pair.target_id;
  const std::string& moved_to = forward ? pair.source_id : pair.target_id;
  const std::string& left = forward ? pair.target_id : pair.source_id;
  auto moved_tree = tree_of(root, moved_to);
  auto left_tree = tree_of(root, left);
  if (!moved_tree || !left_tree || !load_checked_tree(root, *moved_tree) ||
      !names_plain_where_different(root, *left_tree, &*moved_tree)) {
    return std::nullopt;
  }
  if (forward) {
    return move_to_version(root, pair.source_id, "fast-forward merge", true, guard);
  }
  return move_to_version(root, pair.target_id, "already merged", false, guard);
}

}  // namespace

std::string merge_commit_message(std::string_view source_id, std::string_view target_id, std::string_view message) {
  const std::string_view trimmed = text::trim(message);
  if (!trimmed.empty()) {
    return std::string(trimmed);
  }
  return "Merge " + store::short_hash(source_id) + " into " + store::short_hash(target_id);
}

Result<MergeResult> cmd_merge(const fs::path& root, std::string_view source_spec, std::string_view target_spec,
                              const std::vector<MergeResolution>& resolutions, std::string_view message,
                              const lock::LockTiming& timing, UnsavedGuard* guard) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  LIRN_ASSIGN_OR_RETURN(lock::RepoLock held, lock::RepoLock::acquire(root, timing));
  // The lock is released by its destructor whatever happens; a release failure is dropped
  // because the merge's own outcome is what the caller reports.
  if (auto moved = merge_without_plan(root, pair, guard)) {
    return std::move(*moved);
  }
  LIRN_ASSIGN_OR_RETURN(MergePlan plan,
                        merge::plan_merge(root, pair.source_id, pair.target_id, snapshot::EntryNames::Checked));
  if (plan.fast_forward) {
    return move_to_version(root, plan.source_id, "fast-forward merge", true, guard);
  }
  if (plan.already_merged) {
    return move_to_version(root, plan.target_id, "already merged", false, guard);
  }
  // The files the plan did not read are the target's. Unless the folder holds them already as
  // the current version's, they are written and stored as any other.
  const WorkdirHolds holds = cursor::read_current(root) == plan.target_id ? WorkdirHolds::Target : WorkdirHolds::Other;
  if (!unchanged_folders_stay(plan, holds)) {
    LIRN_TRY(merge::expand_unchanged_folders(root, plan, snapshot::EntryNames::Checked));
  }
  return true_merge(root, std::move(plan), resolutions, message, guard, holds);
}

}  // namespace lirn_gui_lib::engine::repo
