#include "commands/diff_result.hpp"

#include <utility>

#include "engine/content_text.hpp"

namespace lirn_gui_lib::commands {

namespace {

lib::Json optional_text(const std::optional<std::string>& text) {
  return text ? lib::Json(*text) : lib::Json(nullptr);
}

lib::Json optional_number(const std::optional<std::size_t>& n) { return n ? lib::Json(*n) : lib::Json(nullptr); }

// {tag, old_lineno, new_lineno, value}; a row carrying only the first part of its line adds the
// whole line's line_length, and a row standing for left-out lines is tagged "skip" and adds
// their count.
lib::Json row_to_json(const diff::DiffLine& line, std::size_t skipped = 0,
                      const std::optional<std::size_t>& line_length = std::nullopt) {
  lib::Json out = lib::Json::object();
  out["tag"] = skipped > 0 ? std::string("skip") : std::string(diff::diff_tag_name(line.tag));
  out["old_lineno"] = optional_number(line.old_lineno);
  out["new_lineno"] = optional_number(line.new_lineno);
  out["value"] = line.value;
  if (line_length) {
    out["line_length"] = *line_length;
  }
  if (skipped > 0) {
    out["count"] = skipped;
  }
  return out;
}

lib::Json diff_to_json(const diff::DiffResult& result) {
  lib::Json lines = lib::Json::array();
  for (const diff::DiffLine& line : result.lines) {
    lines.push_back(row_to_json(line));
  }
  lib::Json out = lib::Json::object();
  out["lines"] = std::move(lines);
  out["old_count"] = result.old_count;
  out["new_count"] = result.new_count;
  return out;
}

lib::Json bounded_to_json(const diff::BoundedDiff& result) {
  lib::Json lines = lib::Json::array();
  for (const diff::BoundedRow& row : result.rows) {
    lines.push_back(row_to_json(row.line, row.skipped, row.line_length));
  }
  lib::Json out = lib::Json::object();
  out["lines"] = std::move(lines);
  out["old_count"] = result.old_count;
  out["new_count"] = result.new_count;
  out["left_out"] = result.left_out;
  return out;
}

std::uint64_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

std::optional<std::uint64_t> optional_size(const std::optional<std::string>& text) {
  return text ? std::optional<std::uint64_t>(text->size()) : std::nullopt;
}

// Keeps only the text's first part. The cut is copied into a buffer of its own size, so the
// whole text's memory goes back at once.
void keep_first_part(std::optional<std::string>& text, std::size_t limit) {
  if (text) {
    text->resize(first_part_length(*text, limit));
    text->shrink_to_fit();
  }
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

std::size_t first_part_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text.size();
  }
  // A prefix ends at a line end after "\n", or after a "\r" that does not start a "\r\n".
  for (std::size_t end = limit; end > 0; --end) {
    const char last = text[end - 1];
    if (last == '\n' || (last == '\r' && text[end] != '\n')) {
      return end;
    }
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  if (end == 0) {
    end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;
    }
  }
  return end;
}

DiffFileResult to_diff_file_result(engine::repo::FileDiff file, const RecordLimits& limits) {
  DiffFileResult result;
  if (!is_binary_file_diff(file) && (file.old_content || file.new_content)) {
    const std::string_view old_text = file.old_content ? std::string_view(*file.old_content) : std::string_view();
    const std::string_view new_text = file.new_content ? std::string_view(*file.new_content) : std::string_view();
    if (text_size(file.old_content) + text_size(file.new_content) > limits.full_record_max_bytes) {
      BoundedRecord bounded;
      bounded.diff = diff::bound_rows(diff::compute_line_script(old_text, new_text), limits.rows);
      bounded.old_size = optional_size(file.old_content);
      bounded.new_size = optional_size(file.new_content);
      keep_first_part(file.old_content, limits.preview_bytes);
      keep_first_part(file.new_content, limits.preview_bytes);
      result.bounded = std::move(bounded);
    } else {
      result.diff = diff::compute_diff(old_text, new_text);
    }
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
  if (result.bounded) {
    out["diff"] = bounded_to_json(result.bounded->diff);
    out["old_size"] = result.bounded->old_size ? lib::Json(*result.bounded->old_size) : lib::Json(nullptr);
    out["new_size"] = result.bounded->new_size ? lib::Json(*result.bounded->new_size) : lib::Json(nullptr);
  } else {
    out["diff"] = result.diff ? diff_to_json(*result.diff) : lib::Json(nullptr);
  }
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
