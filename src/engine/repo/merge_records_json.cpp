#include "engine/repo/merge_records_json.hpp"

#include "engine/repo/records_json.hpp"

namespace lirn_gui_lib::engine::repo {

using nlohmann::ordered_json;

namespace {

ordered_json or_null(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

std::string_view choice_word(ResolutionChoice choice) {
  switch (choice) {
    case ResolutionChoice::Ours:
      return "ours";
    case ResolutionChoice::Theirs:
      return "theirs";
    case ResolutionChoice::Merged:
      return "merged";
  }
  return "ours";
}

ordered_json to_json(const MergeFilePreview& file) {
  ordered_json out = ordered_json::object();
  out["path"] = file.path;
  out["status"] = file.status;
  out["conflicts"] = file.conflicts;
  out["baseContent"] = or_null(file.base_content);
  out["oursContent"] = or_null(file.ours_content);
  out["theirsContent"] = or_null(file.theirs_content);
  out["mergedContent"] = or_null(file.merged_content);
  out["baseContentBase64"] = or_null(file.base_content_base64);
  out["oursContentBase64"] = or_null(file.ours_content_base64);
  out["theirsContentBase64"] = or_null(file.theirs_content_base64);
  out["mergedContentBase64"] = or_null(file.merged_content_base64);
  return out;
}

ordered_json to_json(const MergePreview& preview) {
  ordered_json out = ordered_json::object();
  out["sourceHash"] = preview.source_hash;
  out["targetHash"] = preview.target_hash;
  out["mergeBase"] = preview.merge_base;
  out["fastForward"] = preview.fast_forward;
  out["alreadyMerged"] = preview.already_merged;
  ordered_json files = ordered_json::array();
  for (const MergeFilePreview& file : preview.files) {
    files.push_back(to_json(file));
  }
  out["files"] = std::move(files);
  out["autoMergedCount"] = preview.auto_merged_count;
  out["conflictCount"] = preview.conflict_count;
  return out;
}

ordered_json to_json(const MergeResolution& resolution) {
  ordered_json out = ordered_json::object();
  out["path"] = resolution.path;
  out["choice"] = choice_word(resolution.choice);
  out["content"] = or_null(resolution.content);
  out["contentBase64"] = or_null(resolution.content_base64);
  return out;
}

ordered_json to_json(const MergeResult& result) {
  ordered_json out = ordered_json::object();
  out["hash"] = result.hash;
  out["shortHash"] = result.short_hash;
  out["message"] = result.message;
  out["fastForward"] = result.fast_forward;
  out["alreadyMerged"] = result.already_merged;
  out["status"] = to_json(result.status);
  return out;
}

}  // namespace lirn_gui_lib::engine::repo
