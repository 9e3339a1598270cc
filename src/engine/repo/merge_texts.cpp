#include "engine/repo/merge_texts.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "engine/merge/merge_plan.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

namespace {

// A size in MiB with one decimal, rounded up, so that a side just past the limit never reads as
// the limit itself.
std::string mib_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1u << 20;
  const std::uint64_t tenths = (bytes / mib) * 10 + ((bytes % mib) * 10 + mib - 1) / mib;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

LirnError not_a_text_conflict(std::string_view file) {
  return LirnError::other(std::string(file) + " is not a text conflict");
}

// The side's whole size: the bytes the plan holds (a made base is in no store), else the blob's
// size as stored, without reading it.
Result<std::optional<std::uint64_t>> side_size(const fs::path& root, const std::optional<Bytes>& held,
                                               const std::optional<std::string>& id) {
  if (held) {
    return std::optional<std::uint64_t>(held->size());
  }
  if (!id) {
    return std::optional<std::uint64_t>();
  }
  LIRN_ASSIGN_OR_RETURN(std::uint64_t size, store::rebuilt_content_size(root, *id));
  return std::optional<std::uint64_t>(size);
}

}  // namespace

Result<MergeFilePreview> cmd_merge_texts(const fs::path& root, std::string_view source_spec,
                                         std::string_view target_spec, std::string_view file) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan,
                        merge::plan_merge_of_path(root, pair.source_id, pair.target_id,
                                                  snapshot::EntryNames::AsStored, file));
  const auto found = std::lower_bound(plan.files.begin(), plan.files.end(), file,
                                      [](const merge::PlannedFile& f, std::string_view p) { return f.path < p; });
  if (found == plan.files.end() || found->path != file) {
    return LirnError::other("no file " + std::string(file) + " in this merge");
  }
  if (found->status != merge::MergeFileStatus::Conflict) {
    return not_a_text_conflict(file);
  }
  // Sizes first: a side past the limit is refused before anything of it is read.
  const std::array<std::pair<const std::optional<Bytes>*, const std::optional<std::string>*>, 3> sides = {{
      {&found->base_bytes, &found->base_id},
      {&found->ours_bytes, &found->ours_id},
      {&found->theirs_bytes, &found->theirs_id},
  }};
  for (const auto& [held, id] : sides) {
    LIRN_ASSIGN_OR_RETURN(std::optional<std::uint64_t> size, side_size(root, *held, *id));
    if (size && *size > k_merge_texts_max_side_bytes) {
      return LirnError::other(std::string(file) + " is too large to edit here: a side is " + mib_text(*size) +
                              ", the limit is 16 MiB");
    }
  }
  MergePreviewLimits whole;
  whole.full_file_max_bytes = std::numeric_limits<std::uint64_t>::max();
  LIRN_ASSIGN_OR_RETURN(MergeFilePreview record,
                        file_preview_from_plan(root, plan, file, UnchangedContents::Omitted, whole));
  if (record.base_content_base64 || record.ours_content_base64 || record.theirs_content_base64 ||
      record.merged_content_base64) {
    return not_a_text_conflict(file);
  }
  return record;
}

}  // namespace lirn_gui_lib::engine::repo
