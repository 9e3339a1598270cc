#include "commands/diff_result.hpp"

#include <utility>

#include "engine/content_text.hpp"

namespace lirn_gui_lib::commands {

namespace {

lib::Json optional_text(const std::optional<std::string>& text) {
  return text ? lib::Json(*text) : lib::Json(nullptr);
}

lib::Json optional_number(const std::optional<std::size_t>& n) { return n ? lib::Json(*n) : lib::Json(nullptr); }

lib::Json diff_to_json(const diff::DiffResult& result) {
  lib::Json lines = lib::Json::array();
  for (const diff::DiffLine& line : result.lines) {
    lib::Json out = lib::Json::object();
    out["tag"] = std::string(diff::diff_tag_name(line.tag));
    out["old_lineno"] = optional_number(line.old_lineno);
    out["new_lineno"] = optional_number(line.new_lineno);
    out["value"] = line.value;
    lines.push_back(std::move(out));
  }
  lib::Json out = lib::Json::object();
  out["lines"] = std::move(lines);
  out["old_count"] = result.old_count;
  out["new_count"] = result.new_count;
  return out;
}

// A text side larger than this is not line-diffed: the diff of two large texts holds both and a
// row per line in memory, and the page could not show it. The file then travels as a binary
// one does (no line diff), which the page shows in its byte view.
constexpr std::size_t k_max_line_diff_side = 8 * 1024 * 1024;

bool too_large_to_line_diff(const engine::repo::FileDiff& file) {
  const auto large = [](const std::optional<std::string>& text) { return text && text->size() > k_max_line_diff_side; };
  return large(file.old_content) || large(file.new_content);
}

}  // namespace

bool is_binary_file_diff(const engine::repo::FileDiff& file) {
  if (file.old_content_base64 || file.new_content_base64) {
    return true;
  }
  if (engine::has_binary_extension(file.path)) {
    return true;
  }
  const auto controlled = [](const std::optional<std::string>& text) {
    return text && engine::has_control_character_near_start(*text);
  };
  return controlled(file.old_content) || controlled(file.new_content);
}

DiffFileResult to_diff_file_result(engine::repo::FileDiff file) {
  DiffFileResult result;
  if (!is_binary_file_diff(file) && !too_large_to_line_diff(file) && (file.old_content || file.new_content)) {
    result.diff = diff::compute_diff(file.old_content.value_or(std::string()),
                                     file.new_content.value_or(std::string()));
  }
  result.file = std::move(file);
  return result;
}

lib::Json to_json(const DiffFileResult& result) {
  const engine::repo::FileDiff& file = result.file;
  lib::Json out = lib::Json::object();
  out["path"] = file.path;
  out["change_type"] = std::string(engine::repo::change_type_name(file.change_type));
  out["old_content"] = optional_text(file.old_content);
  out["new_content"] = optional_text(file.new_content);
  out["old_content_base64"] = optional_text(file.old_content_base64);
  out["new_content_base64"] = optional_text(file.new_content_base64);
  out["diff"] = result.diff ? diff_to_json(*result.diff) : lib::Json(nullptr);
  if (!file.loaded) {
    out["loaded"] = false;
  }
  return out;
}

lib::Json to_json(const engine::TreeDiffEntry& entry) {
  lib::Json out = lib::Json::object();
  out["path"] = entry.path;
  out["kind"] = std::string(engine::change_kind_name(entry.kind));
  return out;
}

}  // namespace lirn_gui_lib::commands
