#include "engine/repo/merge_preview.hpp"

#include <new>

#include "engine/content_text.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

using merge::MergedFrom;
using merge::MergeFileStatus;
using merge::PlannedFile;

// The side's bytes: those already read for the text merge, else the blob; absent with no id, and
// absent for a blob too large to be shown, which is not read at all (the page treats the side as
// it treats a binary file; the merge writes it from the store).
Result<std::optional<Bytes>> side_bytes(const fs::path& root, std::optional<Bytes>& loaded,
                                        const std::optional<std::string>& id) {
  if (loaded) {
    return std::optional<Bytes>(std::move(loaded));
  }
  if (!id) {
    return std::optional<Bytes>();
  }
  LIRN_ASSIGN_OR_RETURN(const std::uint64_t size, store::stored_content_size(root, *id));
  if (size > k_max_page_content_size) {
    return std::optional<Bytes>();
  }
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, *id));
  return std::optional<Bytes>(std::move(object.second));
}

void put_content(std::optional<Bytes> bytes, std::optional<std::string>& text, std::optional<std::string>& base64) {
  if (!bytes) {
    return;
  }
  PreviewContent split = split_preview_content(std::move(*bytes));
  text = std::move(split.text);
  base64 = std::move(split.base64);
}

bool carries_contents(const PlannedFile& file, UnchangedContents unchanged) {
  return file.status != MergeFileStatus::Unchanged || unchanged == UnchangedContents::Included;
}

// Reads the file's sides and fills the record's contents.
Status fill_sides(const fs::path& root, PlannedFile& file, MergeFilePreview& out) {
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> base, side_bytes(root, file.base_bytes, file.base_id));
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> ours, side_bytes(root, file.ours_bytes, file.ours_id));
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> theirs, side_bytes(root, file.theirs_bytes, file.theirs_id));
  std::optional<Bytes> merged;
  switch (file.merged) {
    case MergedFrom::Nothing:
      break;
    case MergedFrom::Ours:
      merged = ours;
      break;
    case MergedFrom::Theirs:
      merged = theirs;
      break;
    case MergedFrom::TextMerge:
      merged = std::move(file.merged_bytes);
      break;
  }
  put_content(std::move(base), out.base_content, out.base_content_base64);
  put_content(std::move(ours), out.ours_content, out.ours_content_base64);
  put_content(std::move(theirs), out.theirs_content, out.theirs_content_base64);
  put_content(std::move(merged), out.merged_content, out.merged_content_base64);
  return {};
}

Status fill_contents(const fs::path& root, PlannedFile& file, MergeFilePreview& out) {
  try {
    return fill_sides(root, file, out);
  } catch (const std::bad_alloc&) {
    // What was read goes at once: the failure's own text needs a little memory.
    for (auto* content : {&out.base_content, &out.ours_content, &out.theirs_content, &out.merged_content,
                          &out.base_content_base64, &out.ours_content_base64, &out.theirs_content_base64,
                          &out.merged_content_base64}) {
      content->reset();
    }
    file.merged_bytes = Bytes();
    file.base_bytes.reset();
    file.ours_bytes.reset();
    file.theirs_bytes.reset();
    return LirnError::out_of_memory_reading(out.path);
  }
}

}  // namespace

Result<MergePreview> preview_from_plan(const fs::path& root, merge::MergePlan plan, UnchangedContents unchanged) {
  MergePreview preview;
  preview.source_hash = std::move(plan.source_id);
  preview.target_hash = std::move(plan.target_id);
  preview.merge_base = std::move(plan.merge_base);
  preview.fast_forward = plan.fast_forward;
  preview.already_merged = plan.already_merged;
  preview.auto_merged_count = plan.auto_merged_count;
  preview.conflict_count = plan.conflict_count;
  preview.files.resize(plan.files.size());
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    PlannedFile& file = plan.files[i];
    MergeFilePreview& out = preview.files[i];
    out.path = std::move(file.path);
    out.status = std::string(merge::status_word(file.status));
    out.conflicts = file.conflicts;
    if (carries_contents(file, unchanged)) {
      to_read.push_back(i);
    }
  }
  // Each file's blobs are read and split on their own: all cores share the work.
  std::vector<std::optional<LirnError>> failures(to_read.size());
  parallel_for(to_read.size(), [&](std::size_t k) {
    const std::size_t i = to_read[k];
    if (auto filled = fill_contents(root, plan.files[i], preview.files[i]); !filled) {
      failures[k] = std::move(filled).error();
      return false;
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  return preview;
}

Result<MergePreview> build_merge_preview(const fs::path& root, std::string_view source_id, std::string_view target_id,
                                         UnchangedContents unchanged) {
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan,
                        merge::plan_merge(root, source_id, target_id, snapshot::EntryNames::AsStored));
  return preview_from_plan(root, std::move(plan), unchanged);
}

Result<MergePair> resolve_merge_pair(const fs::path& root, std::string_view source_spec, std::string_view target_spec) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  MergePair pair;
  LIRN_ASSIGN_OR_RETURN(pair.source_id, resolve_target(root, source_spec));
  LIRN_ASSIGN_OR_RETURN(pair.target_id, resolve_target(root, target_spec));
  if (pair.source_id == pair.target_id) {
    return LirnError::other("cannot merge a version with itself");
  }
  if (is_commit_disabled(root, pair.source_id) || is_commit_disabled(root, pair.target_id)) {
    return LirnError::other("cannot merge disabled versions");
  }
  return pair;
}

Result<MergePreview> cmd_merge_preview(const fs::path& root, std::string_view source_spec, std::string_view target_spec,
                                       UnchangedContents unchanged) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  return build_merge_preview(root, pair.source_id, pair.target_id, unchanged);
}

}  // namespace lirn_gui_lib::engine::repo
