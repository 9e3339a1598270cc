/*
 * Turns the merge records into ordered JSON objects through RecordWriter. Each to_json overload
 * builds one record type and calls the others for nested records: a file preview calls the region
 * overload, and a preview lists its files through add_records. to_json_text writes a whole preview
 * another way. It dumps the preview with its files moved out, writes the file records in pieces on
 * all cores, and splices those pieces into the head's empty files array. choice_word and pick_word
 * give the words the resolution record uses for its enums.
 */
#include "engine/repo/merge_records_json.hpp"

#include <algorithm>

#include "engine/parallel.hpp"
#include "engine/repo/record_writer.hpp"
#include "engine/repo/records_json.hpp"

namespace lirn_gui_lib::engine::repo {

using nlohmann::ordered_json;

std::string_view choice_word(ResolutionChoice choice) {
  switch (choice) {
    case ResolutionChoice::Ours:
      return "ours";
    case ResolutionChoice::Theirs:
      return "theirs";
    case ResolutionChoice::Merged:
      return "merged";
    case ResolutionChoice::Base:
      return "base";
    case ResolutionChoice::Blocks:
      return "blocks";
  }
  // Reached only for a value outside the listed enumerators, which then reads as "ours".
  return "ours";
}

std::string_view pick_word(threeway_merge::BlockPick pick) {
  switch (pick) {
    case threeway_merge::BlockPick::Ours:
      return "ours";
    case threeway_merge::BlockPick::Theirs:
      return "theirs";
    case threeway_merge::BlockPick::Both:
      return "both";
    case threeway_merge::BlockPick::Base:
      return "base";
  }
  return "ours";
}

namespace {

ordered_json side_json(const MergeRegionSide& side) {
  return RecordWriter().add("line", side.line).add("text", side.text).done();
}

ordered_json block_side_json(const MergeBlockSide& side) {
  return RecordWriter().add("line", side.line).add("count", side.count).done();
}

// One object per block, in block order, each holding the line and count of its base, ours and
// theirs sides.
ordered_json blocks_json(const std::vector<MergeBlock>& blocks) {
  ordered_json out = ordered_json::array();
  for (const MergeBlock& block : blocks) {
    out.push_back(RecordWriter()
                      .add("base", block_side_json(block.base))
                      .add("ours", block_side_json(block.ours))
                      .add("theirs", block_side_json(block.theirs))
                      .done());
  }
  return out;
}

}  // namespace

ordered_json to_json(const MergeFilePreview& file) {
  RecordWriter record;
  record.add("path", file.path).add("status", file.status).add("conflicts", file.conflicts);
  // A bare record holds only path, status, conflicts and loaded set to false, with none of the
  // text, size or Conflict keys.
  if (file.bare) {
    return record.add("loaded", false).done();
  }
  record.add("baseContent", file.base_content)
      .add("oursContent", file.ours_content)
      .add("theirsContent", file.theirs_content)
      .add("mergedContent", file.merged_content);
  // An unloaded record gives the three sizes in place of the base64 texts.
  if (!file.loaded) {
    record.add("baseSize", file.base_size).add("oursSize", file.ours_size).add("theirsSize", file.theirs_size);
  } else {
    record.add("baseContentBase64", file.base_content_base64)
        .add("oursContentBase64", file.ours_content_base64)
        .add("theirsContentBase64", file.theirs_content_base64)
        .add("mergedContentBase64", file.merged_content_base64);
    // A loaded record carries the sizes only when cut, so the whole sizes stay known when the
    // texts are shortened.
    if (file.cut) {
      record.add("baseSize", file.base_size).add("oursSize", file.ours_size).add("theirsSize", file.theirs_size);
    }
    if (file.regions) {
      ordered_json regions = ordered_json::array();
      for (const MergeConflictRegion& region : file.regions->carried) {
        regions.push_back(to_json(region));
      }
      const MergeSideLineCounts& counts = file.regions->line_counts;
      record.add("regions", std::move(regions))
          .add("regionsLeftOut", file.regions->left_out)
          .add("lineCounts",
               RecordWriter().add("base", counts.base).add("ours", counts.ours).add("theirs", counts.theirs).done());
    }
  }
  // The keys below appear only for a Conflict record, after the content and size keys.
  if (file.status == "Conflict") {
    if (!file.blocks_left_out) {
      // The key is absent when the blocks were left out, and null when it was kept but there are
      // no blocks.
      record.add("blocks", file.blocks ? blocks_json(*file.blocks) : ordered_json(nullptr));
    }
    if (file.blocks || file.deleted_on_one_line) {
      record.add("cleanFromOurs", file.clean_from_ours).add("cleanFromTheirs", file.clean_from_theirs);
    }
    record.add("baseConflicted", file.base_conflicted);
    // The clash choice word comes from ours_keeps: true gives "ours", false gives "theirs".
    if (file.clash) {
      record.add("clash", RecordWriter()
                              .add("folder", file.clash->folder)
                              .add("version", file.clash->version)
                              .add("choice", file.clash->ours_keeps ? "ours" : "theirs")
                              .done());
    } else {
      record.add("clash", nullptr);
    }
  }
  // Both the bare and the full path end with loaded, so it is always the last key.
  record.add("loaded", file.loaded);
  return record.done();
}

ordered_json to_json(const MergeConflictRegion& region) {
  RecordWriter record;
  record.add("base", side_json(region.base)).add("ours", side_json(region.ours)).add("theirs", side_json(region.theirs));
  // The cut key is written only when true, so an uncut region has just its three sides.
  if (region.cut) {
    record.add("cut", true);
  }
  return record.done();
}

ordered_json to_json(const MergeBlocksReply& reply) {
  ordered_json regions = ordered_json::array();
  for (const MergeConflictRegion& region : reply.regions) {
    regions.push_back(to_json(region));
  }
  return RecordWriter()
      .add("path", reply.path)
      .add("first", reply.first)
      .add("regions", std::move(regions))
      .add("through", reply.through)
      .done();
}

ordered_json to_json(const MergePreview& preview) {
  return RecordWriter()
      .add("sourceHash", preview.source_hash)
      .add("targetHash", preview.target_hash)
      .add("mergeBase", preview.merge_base)
      .add("mergeBases", preview.merge_bases)
      .add("mergeBasesOverLimit", preview.merge_bases_over_limit)
      .add("fastForward", preview.fast_forward)
      .add("alreadyMerged", preview.already_merged)
      .add_records("files", preview.files)
      .add("autoMergedCount", preview.auto_merged_count)
      .add("conflictCount", preview.conflict_count)
      .add("filesLeftOut", preview.files_left_out)
      .done();
}

namespace {

std::string compact(const ordered_json& value) {
  // No indentation, and bytes that are not valid UTF-8 are replaced with U+FFFD instead of making
  // the dump throw.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

// Takes the preview by value so its files can be moved out and freed one by one as they are
// written.
std::string to_json_text(MergePreview preview) {
  // A moved-from vector is empty, so the head below is dumped with "files":[] and holds no file
  // text.
  std::vector<MergeFilePreview> files = std::move(preview.files);
  // The reply with no records, split where they go.
  std::string head = compact(to_json(preview));
  static constexpr std::string_view k_files_at = R"("files":[)";
  // Only ids stand before the records, so the first such text is the key itself.
  const std::size_t at = head.find(k_files_at) + k_files_at.size();
  // Pieces of consecutive records, made on all cores; a record goes once its text is made.
  // Small enough that a few thousand records still spread over the cores.
  constexpr std::size_t k_records_per_piece = 256;
  // Ceiling division: 600 files make (600 + 255) / 256 = 3 pieces, covering records 0–255, 256–511
  // and 512–599. No files make no pieces.
  std::vector<std::string> pieces((files.size() + k_records_per_piece - 1) / k_records_per_piece);
  parallel_for(pieces.size(), [&](std::size_t p) {
    const std::size_t begin = p * k_records_per_piece;
    const std::size_t end = std::min(files.size(), begin + k_records_per_piece);
    std::string& piece = pieces[p];
    for (std::size_t i = begin; i < end; ++i) {
      // Commas go only between records inside a piece, so no piece begins or ends with one.
      if (i > begin) {
        piece += ',';
      }
      piece += compact(to_json(files[i]));
      // Moving the record into a local that dies at the end of this iteration frees its contents
      // as soon as its text exists, so a record and its text are held together only briefly.
      const MergeFilePreview gone = std::move(files[i]);
    }
    return true;
  });
  // Swapping with an empty vector releases the storage of the moved-from elements before the
  // output string is built.
  std::vector<MergeFilePreview>().swap(files);
  std::string out;
  append_spliced(out, head, at, pieces);
  return out;
}

ordered_json to_json(const MergeResolution& resolution) {
  RecordWriter record;
  record.add("path", resolution.path)
      .add("choice", choice_word(resolution.choice))
      .add("content", resolution.content)
      .add("contentBase64", resolution.content_base64);
  // Only a Blocks resolution has picks, one word per block in order.
  if (resolution.choice == ResolutionChoice::Blocks) {
    ordered_json picks = ordered_json::array();
    for (const threeway_merge::BlockPick pick : resolution.picks) {
      picks.push_back(pick_word(pick));
    }
    record.add("picks", std::move(picks));
  }
  return record.done();
}

ordered_json to_json(const MergeResult& result) {
  return RecordWriter()
      .add("hash", result.hash)
      .add("shortHash", result.short_hash)
      .add("message", result.message)
      .add("fastForward", result.fast_forward)
      .add("alreadyMerged", result.already_merged)
      .add("status", to_json(result.status))
      .done();
}

}  // namespace lirn_gui_lib::engine::repo
