#include "engine/repo/merge_file_record.hpp"

#include <array>
#include <new>

#include "engine/content_text.hpp"
#include "engine/merge/side_scan.hpp"
#include "engine/store/store.hpp"
#include "engine/utf8.hpp"
#include "threeway_merge/line_changes.hpp"

namespace lirn_gui_lib::engine::repo {

using merge::MergedFrom;
using merge::MergeFileStatus;
using merge::PlannedFile;

namespace {

// The side's bytes: those already read for the text merge, else the blob; absent with no id.
Result<std::optional<Bytes>> side_bytes(const fs::path& root, std::optional<Bytes>& loaded,
                                        const std::optional<std::string>& id) {
  if (loaded) {
    return std::optional<Bytes>(std::move(loaded));
  }
  if (!id) {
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

MergeBlockSide block_side(const threeway_merge::LineRange& range) { return {range.start + 1ULL, range.count}; }

// The conflict blocks of a conflict that one text merge made, whole or cut alike; absent for any
// other conflict, including one whose merge fell back to ours (it has no blocks).
void put_blocks(const PlannedFile& file, MergeFilePreview& out) {
  if (file.status != MergeFileStatus::Conflict || file.merged != MergedFrom::TextMerge ||
      file.conflict_blocks.empty()) {
    return;
  }
  std::vector<MergeBlock> blocks;
  blocks.reserve(file.conflict_blocks.size());
  for (const threeway_merge::ConflictBlock& block : file.conflict_blocks) {
    blocks.push_back({block_side(block.base), block_side(block.ours), block_side(block.theirs)});
  }
  out.blocks = std::move(blocks);
  out.clean_from_ours = file.clean_from_ours;
  out.clean_from_theirs = file.clean_from_theirs;
}


// Each present side's whole size, learnt from what was read or from the blob's first bytes.
Result<SideSizes> side_sizes(const fs::path& root, const PlannedFile& file) {
  const std::pair<const std::optional<Bytes>*, const std::optional<std::string>*> sides[] = {
      {&file.base_bytes, &file.base_id}, {&file.ours_bytes, &file.ours_id}, {&file.theirs_bytes, &file.theirs_id}};
  SideSizes sizes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& [loaded, id] = sides[i];
    if (*loaded) {
      sizes[i] = (*loaded)->size();
    } else if (*id) {
      // A side the same as an earlier one (a file one line left alone) is not asked twice.
      for (std::size_t earlier = 0; earlier < i && !sizes[i]; ++earlier) {
        if (*sides[earlier].second == **id) {
          sizes[i] = sizes[earlier];
        }
      }
      if (!sizes[i]) {
        LIRN_ASSIGN_OR_RETURN(sizes[i], store::rebuilt_content_size(root, **id));
      }
    }
  }
  return sizes;
}

std::string first_part(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, first_part_length(text, limit)));
}

// A conflict side's first part when the side is text. Bytes read for the text merge are text;
// any other side is streamed until it proves not to be. A side larger than
// k_max_page_content_size is not read at all and shows as a binary side does.
Result<std::optional<std::string>> cut_side(const fs::path& root, std::optional<Bytes>& loaded,
                                            const std::optional<std::string>& id, std::optional<std::uint64_t> size,
                                            std::size_t limit) {
  if (loaded) {
    std::optional<std::string> part = first_part(*loaded, limit);
    loaded.reset();
    return part;
  }
  if (!id || !size || *size > k_max_page_content_size) {
    return std::optional<std::string>();
  }
  // A few bytes past the limit let the first part end exactly where it would in the whole text.
  LIRN_ASSIGN_OR_RETURN(merge::ScannedSide scanned, merge::scan_side(root, *id, merge::KeepWhole::No, limit + 4));
  if (!scanned.text) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(first_part(scanned.head, limit));
}

// A side whole when it is text and not too large to show: the bytes the plan holds, else the
// blob, streamed only until it proves not to be text. Absent otherwise.
Result<std::optional<Bytes>> whole_text_side(const fs::path& root, std::optional<Bytes>& loaded,
                                             const std::optional<std::string>& id, std::optional<std::uint64_t> size) {
  if (loaded) {
    std::optional<Bytes> whole = is_valid_utf8(*loaded) ? std::move(loaded) : std::nullopt;
    loaded.reset();
    return whole;
  }
  if (!id || !size || *size > k_max_page_content_size) {
    return std::optional<Bytes>();
  }
  LIRN_ASSIGN_OR_RETURN(merge::ScannedSide scanned, merge::scan_side(root, *id, merge::KeepWhole::Yes, 0));
  return scanned.text ? std::move(scanned.whole) : std::optional<Bytes>();
}

// A file changed on one line and deleted on the other: the changed side's regions against the
// base, as a text conflict shows its blocks, so the change being decided on is in view however
// deep in the file it lies; the deleted side's parts are empty. Absent when the base or the
// changed side is not text, or not even the first region fits the budget.
Result<std::optional<MergeRegions>> regions_against_base(const fs::path& root, const std::string& path,
                                                         PlannedFile& file, const SideSizes& sizes,
                                                         const MergeRegionBudget& budget) {
  const bool ours_changed = file.ours_id.has_value();
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> base, whole_text_side(root, file.base_bytes, file.base_id, sizes[0]));
  if (!base) {
    return std::optional<MergeRegions>();
  }
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> changed,
                        ours_changed ? whole_text_side(root, file.ours_bytes, file.ours_id, sizes[1])
                                     : whole_text_side(root, file.theirs_bytes, file.theirs_id, sizes[2]));
  if (!changed) {
    return std::optional<MergeRegions>();
  }
  auto changes = threeway_merge::diff_texts(*base, *changed);
  if (!changes) {
    if (changes.error().kind() == threeway_merge::MergeError::Kind::OutOfMemory) {
      return LirnError::out_of_memory_reading(path);
    }
    return std::optional<MergeRegions>();
  }
  std::vector<threeway_merge::ConflictBlock> blocks;
  blocks.reserve(changes->size());
  for (const threeway_merge::LineChange& change : *changes) {
    blocks.push_back({change.from, ours_changed ? change.to : threeway_merge::LineRange{},
                      ours_changed ? threeway_merge::LineRange{} : change.to});
  }
  const std::string_view deleted;
  MergeRegions regions = cut_merge_regions(*base, ours_changed ? std::string_view(*changed) : deleted,
                                           ours_changed ? deleted : std::string_view(*changed), blocks, budget);
  if (regions.carried.empty()) {
    return std::optional<MergeRegions>();
  }
  return std::optional<MergeRegions>(std::move(regions));
}

bool deleted_on_one_line(const PlannedFile& file) {
  return file.status == MergeFileStatus::Conflict && file.base_id &&
         file.ours_id.has_value() != file.theirs_id.has_value();
}

// A side's text for counting, leaving what the plan holds in place for the record: the held
// bytes when they are text, else the blob read whole when it is text and not too large to show.
Result<std::optional<std::string_view>> text_for_count(const fs::path& root, const std::optional<Bytes>& held,
                                                       const std::optional<std::string>& id,
                                                       std::optional<std::uint64_t> size,
                                                       std::optional<Bytes>& read) {
  if (held) {
    return is_valid_utf8(*held) ? std::optional<std::string_view>(*held) : std::nullopt;
  }
  std::optional<Bytes> none;
  LIRN_ASSIGN_OR_RETURN(read, whole_text_side(root, none, id, size));
  return read ? std::optional<std::string_view>(*read) : std::nullopt;
}

// A file one line deleted and the other changed: the changed side's groups of changed lines
// against the base, which a pick of the deletion drops; 0 on both when either is not text.
Status count_deletion_changes(const fs::path& root, const PlannedFile& file, const SideSizes& sizes,
                              MergeFilePreview& out) {
  out.deleted_on_one_line = true;
  const bool ours_changed = file.ours_id.has_value();
  std::optional<Bytes> base_read;
  std::optional<Bytes> changed_read;
  LIRN_ASSIGN_OR_RETURN(const auto base, text_for_count(root, file.base_bytes, file.base_id, sizes[0], base_read));
  if (!base) {
    return {};
  }
  LIRN_ASSIGN_OR_RETURN(const auto changed,
                        ours_changed ? text_for_count(root, file.ours_bytes, file.ours_id, sizes[1], changed_read)
                                     : text_for_count(root, file.theirs_bytes, file.theirs_id, sizes[2], changed_read));
  if (!changed) {
    return {};
  }
  auto changes = threeway_merge::diff_texts(*base, *changed);
  if (!changes) {
    if (changes.error().kind() == threeway_merge::MergeError::Kind::OutOfMemory) {
      return LirnError::out_of_memory_reading(out.path);
    }
    return {};
  }
  (ours_changed ? out.clean_from_ours : out.clean_from_theirs) = changes->size();
  return {};
}

Status fill_cut(const fs::path& root, PlannedFile& file, const SideSizes& sizes, MergeFilePreview& out,
                std::size_t first_part_bytes, const MergeRegionBudget& region_budget) {
  out.cut = true;
  out.base_size = sizes[0];
  out.ours_size = sizes[1];
  out.theirs_size = sizes[2];
  Bytes().swap(file.merged_bytes);
  const bool merged_as_text = file.merged == MergedFrom::TextMerge && !file.conflict_blocks.empty() &&
                              file.base_bytes && file.ours_bytes && file.theirs_bytes;
  if (file.status == MergeFileStatus::Conflict && merged_as_text) {
    // A first part would show the lines before the conflict, which nobody needs to decide.
    out.regions = cut_merge_regions(*file.base_bytes, *file.ours_bytes, *file.theirs_bytes, file.conflict_blocks,
                                    region_budget);
    if (out.regions->carried.empty()) {
      // Not even the first region fits (a conflict on a few huge lines): a first part shows more
      // than an empty list.
      out.regions.reset();
    }
  } else if (deleted_on_one_line(file)) {
    LIRN_ASSIGN_OR_RETURN(out.regions, regions_against_base(root, out.path, file, sizes, region_budget));
  }
  if (file.status == MergeFileStatus::Conflict && !out.regions) {
    LIRN_ASSIGN_OR_RETURN(out.base_content,
                          cut_side(root, file.base_bytes, file.base_id, sizes[0], first_part_bytes));
    LIRN_ASSIGN_OR_RETURN(out.ours_content,
                          cut_side(root, file.ours_bytes, file.ours_id, sizes[1], first_part_bytes));
    LIRN_ASSIGN_OR_RETURN(out.theirs_content,
                          cut_side(root, file.theirs_bytes, file.theirs_id, sizes[2], first_part_bytes));
  }
  file.base_bytes.reset();
  file.ours_bytes.reset();
  file.theirs_bytes.reset();
  file.conflict_blocks = {};
  return {};
}

// Reads the file's sides and fills the record's contents.
Status fill_sides(const fs::path& root, PlannedFile& file, const SideSizes& sizes, MergeFilePreview& out,
                  const MergePreviewLimits& limits) {
  std::uint64_t together = 0;
  for (const auto& size : sizes) {
    together += size.value_or(0);
  }
  if (together > limits.full_file_max_bytes) {
    return fill_cut(root, file, sizes, out, limits.first_part_bytes, limits.region_budget);
  }
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> base, side_bytes(root, file.base_bytes, file.base_id));
  // A file one line left alone has that side's blob in the base: read once.
  std::optional<Bytes> ours;
  if (!file.ours_bytes && base && file.ours_id == file.base_id) {
    ours = base;
  } else {
    LIRN_ASSIGN_OR_RETURN(ours, side_bytes(root, file.ours_bytes, file.ours_id));
  }
  std::optional<Bytes> theirs;
  if (!file.theirs_bytes && base && file.theirs_id == file.base_id) {
    theirs = base;
  } else {
    LIRN_ASSIGN_OR_RETURN(theirs, side_bytes(root, file.theirs_bytes, file.theirs_id));
  }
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

}  // namespace

bool carries_contents(const PlannedFile& file, UnchangedContents unchanged) {
  return file.status != MergeFileStatus::Unchanged || unchanged == UnchangedContents::Included;
}

// The record's contents in the loaded form: the whole one, or the cut one with its sizes.
Status fill_contents(const fs::path& root, PlannedFile& file, const SideSizes& sizes, MergeFilePreview& out,
                     const MergePreviewLimits& limits) {
  out.loaded = true;
  out.bare = false;
  out.blocks_left_out = false;
  out.base_size.reset();
  out.ours_size.reset();
  out.theirs_size.reset();
  try {
    return fill_sides(root, file, sizes, out, limits);
  } catch (const std::bad_alloc&) {
    // What was read goes at once: the failure's own text needs a little memory.
    for (auto* content : {&out.base_content, &out.ours_content, &out.theirs_content, &out.merged_content,
                          &out.base_content_base64, &out.ours_content_base64, &out.theirs_content_base64,
                          &out.merged_content_base64}) {
      content->reset();
    }
    out.regions.reset();
    Bytes().swap(file.merged_bytes);
    file.base_bytes.reset();
    file.ours_bytes.reset();
    file.theirs_bytes.reset();
    return LirnError::out_of_memory_reading(out.path);
  }
}

// The record's parts known without its contents: status, blocks and counts.
void bare_record(PlannedFile& file, MergeFilePreview& out) {
  out.path = file.path;
  out.status = std::string(merge::status_word(file.status));
  out.conflicts = file.conflicts;
  put_blocks(file, out);
  out.base_conflicted = file.status == MergeFileStatus::Conflict && file.base_conflicted;
  if (file.status == MergeFileStatus::Conflict && file.clash) {
    out.clash = MergeClash{file.path, file.clash->folder_version, file.clash->ours_keeps};
  }
}

// The unloaded form of a record that carries contents: each side's size, and for a file deleted
// on one line its changes (read now, whether the record is loaded or not, as both forms have
// them). The sizes are kept for the loaded form's own use.
Status unloaded_record(const fs::path& root, const PlannedFile& file, SideSizes& sizes, MergeFilePreview& out) {
  LIRN_ASSIGN_OR_RETURN(sizes, side_sizes(root, file));
  out.loaded = false;
  out.base_size = sizes[0];
  out.ours_size = sizes[1];
  out.theirs_size = sizes[2];
  if (deleted_on_one_line(file)) {
    try {
      LIRN_TRY(count_deletion_changes(root, file, sizes, out));
    } catch (const std::bad_alloc&) {
      return LirnError::out_of_memory_reading(out.path);
    }
  }
  return {};
}

// Back to the unloaded form: what a loaded record read goes.
void unload(const SideSizes& sizes, MergeFilePreview& out) {
  for (auto* content : {&out.base_content, &out.ours_content, &out.theirs_content, &out.merged_content,
                        &out.base_content_base64, &out.ours_content_base64, &out.theirs_content_base64,
                        &out.merged_content_base64}) {
    content->reset();
  }
  out.regions.reset();
  out.cut = false;
  out.loaded = false;
  // A clean record needs no decision: the page wants nothing of it but its path and status.
  out.bare = out.status != merge::status_word(MergeFileStatus::Conflict);
  out.base_size = sizes[0];
  out.ours_size = sizes[1];
  out.theirs_size = sizes[2];
}

}  // namespace lirn_gui_lib::engine::repo
