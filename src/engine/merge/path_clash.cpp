#include "engine/merge/path_clash.hpp"

#include <algorithm>

#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::merge {

namespace {

// The versions of the two lines that hold a file at the path: the target first.
std::vector<const std::string*> holders(const MergePlan& plan, const PlannedFile& file) {
  std::vector<const std::string*> out;
  if (file.ours_id) {
    out.push_back(&plan.target_id);
  }
  if (file.theirs_id) {
    out.push_back(&plan.source_id);
  }
  return out;
}

// The version that holds a file inside the folder, preferring one that does not hold the file
// itself (only a damaged version holds both); the merge base for a file kept from it alone.
const std::string& folder_holder(const MergePlan& plan, const PlannedFile& file, const PlannedFile& inside) {
  const std::vector<const std::string*> file_holders = holders(plan, file);
  const std::vector<const std::string*> folder_holders = holders(plan, inside);
  for (const std::string* version : folder_holders) {
    if (std::find(file_holders.begin(), file_holders.end(), version) == file_holders.end()) {
      return *version;
    }
  }
  return folder_holders.empty() ? plan.merge_base : *folder_holders.front();
}

const std::string& file_holder(const MergePlan& plan, const PlannedFile& file, const std::string& folder_version) {
  const std::vector<const std::string*> file_holders = holders(plan, file);
  for (const std::string* version : file_holders) {
    if (*version != folder_version) {
      return *version;
    }
  }
  return file_holders.empty() ? plan.merge_base : *file_holders.front();
}

bool kept_whatever_the_choice(const PlannedFile& file) {
  if (file.status == MergeFileStatus::Conflict) {
    // Every choice keeps a file both lines hold; one line's deletion is itself a choice.
    return file.ours_id && file.theirs_id;
  }
  return file.merged != MergedFrom::Nothing;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_file_over_folder(const std::vector<std::string_view>& sorted) {
  std::string folder;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    folder.assign(sorted[i]);
    folder += '/';
    // Paths such as "a.b" sort between "a" and "a/b": look the folder's own paths up.
    const auto inside = std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(i) + 1, sorted.end(),
                                         std::string_view(folder));
    if (inside != sorted.end() && inside->substr(0, folder.size()) == folder) {
      return std::pair{i, static_cast<std::size_t>(inside - sorted.begin())};
    }
  }
  return std::nullopt;
}

Status refuse_certain_clash(const MergePlan& plan) {
  std::vector<const PlannedFile*> kept;
  std::vector<std::string_view> paths;
  for (const PlannedFile& file : plan.files) {
    if (kept_whatever_the_choice(file)) {
      kept.push_back(&file);
      paths.push_back(file.path);
    }
  }
  const auto clash = find_file_over_folder(paths);
  if (!clash) {
    return {};
  }
  const PlannedFile& file = *kept[clash->first];
  const PlannedFile& inside = *kept[clash->second];
  const std::string& folder_version = folder_holder(plan, file, inside);
  const std::string& file_version = file_holder(plan, file, folder_version);
  return LirnError::other("cannot merge: " + file.path + " is a file in " + store::short_hash(file_version) +
                          " and a folder in " + store::short_hash(folder_version));
}

void mark_folder_clashes(MergePlan& plan) {
  std::string folder;
  for (PlannedFile& file : plan.files) {
    file.clash.reset();
    if (file.status != MergeFileStatus::Conflict || file.ours_id.has_value() == file.theirs_id.has_value()) {
      continue;
    }
    const bool ours_keeps = file.ours_id.has_value();
    folder.assign(file.path);
    folder += '/';
    // The paths inside the folder follow one another in path order.
    auto inside = std::lower_bound(plan.files.begin(), plan.files.end(), std::string_view(folder),
                                   [](const PlannedFile& f, std::string_view p) { return f.path < p; });
    for (; inside != plan.files.end() && inside->path.starts_with(folder); ++inside) {
      const bool other_line_holds = ours_keeps ? inside->theirs_id.has_value() : inside->ours_id.has_value();
      const bool may_stay = inside->status == MergeFileStatus::Conflict || inside->merged != MergedFrom::Nothing;
      if (other_line_holds && may_stay) {
        file.clash = PlannedFile::FolderClash{ours_keeps ? plan.source_id : plan.target_id, ours_keeps};
        break;
      }
    }
  }
}

LirnError kept_file_clashes(const MergePlan& plan, const PlannedFile& file, const PlannedFile& inside) {
  return LirnError::other("cannot merge: keeping " + file.path + " as a file clashes with the folder " + file.path +
                          "/ of " + store::short_hash(folder_holder(plan, file, inside)));
}

}  // namespace lirn_gui_lib::engine::merge
