/*
 * Turns one changed file from the engine into the record the page receives, and writes that record
 * as JSON. record_form chooses one of three forms from the file's binary state and sizes: no line
 * diff, a line diff of every line, or bounded rows with each text cut to its first part.
 * to_diff_file_result builds the chosen form. listing_record and cap_listing_rows keep a
 * comparison's listing within its row budget by turning files into unloaded records. record_json
 * builds the JSON object, and append_json_text writes it without rows, builds the row text in
 * parallel pieces, and splices those pieces into the empty "lines" array.
 */
#include "commands/diff_result.hpp"

#include <cstring>
#include <utility>

#include "engine/content_text.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/record_writer.hpp"

namespace lirn_gui_lib::commands {

namespace {

// An absent side becomes null rather than an empty string, so a missing side stays distinct from
// an empty one.
lib::Json optional_text(const std::optional<std::string>& text) {
  return text ? lib::Json(*text) : lib::Json(nullptr);
}

lib::Json optional_number(const std::optional<std::size_t>& n) { return n ? lib::Json(*n) : lib::Json(nullptr); }

// An empty object with room for `keys` keys. An ordered object is a vector whose keys are const,
// so growing it copies the values already in it (a record's whole rows, once "diff" is in).
lib::Json object_with_room(std::size_t keys) {
  lib::Json out = lib::Json::object();
  // The reserve works on the underlying object_t, so adding up to `keys` keys does not regrow it.
  out.get_ref<lib::Json::object_t&>().reserve(keys);
  return out;
}

// {tag, old_lineno, new_lineno, value}; a row carrying only part of its line adds the whole
// line's line_length and, when the part does not start the line, its line_offset; a row standing
// for left-out lines is tagged "skip" and adds their count.
lib::Json row_to_json(const diff::DiffLine& line, std::size_t skipped = 0,
                      const std::optional<std::size_t>& line_length = std::nullopt, std::size_t line_offset = 0) {
  lib::Json out = object_with_room(6);
  // A nonzero skipped count overrides the line's own tag: skipped 12 gives tag "skip" and count
  // 12.
  out["tag"] = skipped > 0 ? std::string("skip") : std::string(diff::diff_tag_name(line.tag));
  out["old_lineno"] = optional_number(line.old_lineno);
  out["new_lineno"] = optional_number(line.new_lineno);
  out["value"] = line.value;
  // line_offset is written only together with line_length, and an offset of 0 means the part
  // starts the line, so the key is left out.
  if (line_length) {
    out["line_length"] = *line_length;
    if (line_offset > 0) {
      out["line_offset"] = line_offset;
    }
  }
  if (skipped > 0) {
    out["count"] = skipped;
  }
  return out;
}

lib::Json bounded_row_to_json(const diff::BoundedRow& row) {
  return row_to_json(row.line, row.skipped, row.line_length, row.line_offset);
}

// [first, last], or null.
lib::Json line_range(const std::optional<diff::LineRange>& range) {
  // For example, a range of 10 to 42 becomes [10,42].
  return range ? lib::Json::array({range->first, range->last}) : lib::Json(nullptr);
}

// Without rows, the diff's "lines" stay empty for to_json_text to write in.
lib::Json diff_to_json(const diff::DiffResult& result, bool with_rows) {
  lib::Json lines = lib::Json::array();
  // When with_rows is false the loop stops at once, but the counts are still written, so the head
  // stays complete for the splice.
  for (std::size_t i = 0; with_rows && i < result.lines.size(); ++i) {
    lines.push_back(row_to_json(result.lines[i]));
  }
  // "lines" must be the first key so that the head contains the literal "diff":{"lines":[ that
  // append_json_text searches for.
  lib::Json out = object_with_room(3);
  out["lines"] = std::move(lines);
  out["old_count"] = result.old_count;
  out["new_count"] = result.new_count;
  return out;
}

lib::Json bounded_to_json(const diff::BoundedDiff& result, bool with_rows) {
  lib::Json lines = lib::Json::array();
  for (std::size_t i = 0; with_rows && i < result.rows.size(); ++i) {
    lines.push_back(bounded_row_to_json(result.rows[i]));
  }
  // The same key order as diff_to_json, with "lines" first, for the same splice.
  lib::Json out = object_with_room(6);
  out["lines"] = std::move(lines);
  out["old_count"] = result.old_count;
  out["new_count"] = result.new_count;
  out["left_out"] = result.left_out;
  out["left_out_old"] = line_range(result.left_out_old);
  out["left_out_new"] = line_range(result.left_out_new);
  return out;
}

// An absent side counts as 0 bytes in record_form's sum.
std::uint64_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// Unlike text_size, this keeps an absent side apart from an empty one.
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

// The checks run from cheapest to dearest; a side already carried as base64 settles the question
// at once.
bool is_binary_file_diff(const engine::repo::FileDiff& file) {
  if (file.old_content_base64 || file.new_content_base64) {
    return true;
  }
  // The extension is judged by the path alone, even when both texts are present.
  if (engine::has_binary_extension(file.path)) {
    return true;
  }
  // An absent side never counts as having a control character.
  const auto controlled = [](const std::optional<std::string>& text) {
    return text && engine::has_control_character_near_start(*text);
  };
  return controlled(file.old_content) || controlled(file.new_content);
}

// Works in one pass. has_cr is computed once, so texts without any "\r" skip the second search.
// Trace of "a\r\nb\rc": "a\r\n" (3), "b\r" (2), "c" (1), giving 3 lines with the longest at 3. An
// empty text gives 0 lines.
TextShape text_shape(std::string_view text) {
  TextShape shape;
  const char* const data = text.data();
  const std::size_t size = text.size();
  const bool has_cr = std::memchr(data, '\r', size) != nullptr;
  std::size_t start = 0;
  while (start < size) {
    const void* lf = std::memchr(data + start, '\n', size - start);
    // end lies one past the "\n", or at the text's end when no "\n" is left.
    std::size_t end = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
    if (has_cr) {
      // A "\r" before the "\n" ends the line there, unless it starts the "\r\n".
      const void* cr = std::memchr(data + start, '\r', end - start);
      if (cr != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        // The at + 1 < size guard keeps a "\r" in the last byte from reading past the end.
        end = (at + 1 < size && data[at + 1] == '\n') ? at + 2 : at + 1;
      }
    }
    ++shape.lines;
    shape.longest_line = std::max(shape.longest_line, end - start);
    start = end;
  }
  return shape;
}

RecordForm record_form(const engine::repo::FileDiff& file, const RecordLimits& limits) {
  // NoLines is decided first, so binary or contentless files are never measured.
  if (file.summary || is_binary_file_diff(file) || (!file.old_content && !file.new_content)) {
    return RecordForm::NoLines;
  }
  // The byte sizes are compared before the line scan because they cost nothing. For example, 600
  // KiB plus 500 KiB passes the default 1 MiB limit.
  if (text_size(file.old_content) + text_size(file.new_content) > limits.full_record_max_bytes) {
    return RecordForm::Bounded;
  }
  const TextShape old_shape = file.old_content ? text_shape(*file.old_content) : TextShape{};
  const TextShape new_shape = file.new_content ? text_shape(*file.new_content) : TextShape{};
  // Line counts are summed across both sides, but the longest line is the longer of the two.
  if (old_shape.lines + new_shape.lines > limits.full_record_max_lines ||
      std::max(old_shape.longest_line, new_shape.longest_line) > limits.full_record_max_line_bytes) {
    return RecordForm::Bounded;
  }
  return RecordForm::Whole;
}

DiffFileResult to_diff_file_result(engine::repo::FileDiff file, const RecordLimits& limits) {
  DiffFileResult result;
  const RecordForm form = record_form(file, limits);
  if (form != RecordForm::NoLines) {
    // These views point into file's own strings. The rows and the sizes below must therefore be
    // taken before keep_first_part shortens those strings.
    const std::string_view old_text = file.old_content ? std::string_view(*file.old_content) : std::string_view();
    const std::string_view new_text = file.new_content ? std::string_view(*file.new_content) : std::string_view();
    if (form == RecordForm::Bounded) {
      BoundedRecord bounded;
      // The bounded form runs the line script through bound_rows with limits.rows, which supplies
      // the context, row and byte budgets.
      bounded.diff = diff::bound_rows(diff::compute_line_script(old_text, new_text), limits.rows);
      bounded.old_size = optional_size(file.old_content);
      bounded.new_size = optional_size(file.new_content);
      // old_size and new_size were recorded just above, because after this cut only the first
      // part's length remains.
      keep_first_part(file.old_content, limits.preview_bytes);
      keep_first_part(file.new_content, limits.preview_bytes);
      result.bounded = std::move(bounded);
    } else {
      result.diff = diff::compute_diff(old_text, new_text);
    }
  }
  // The file is moved in last, once the views into it are no longer used.
  result.file = std::move(file);
  return result;
}

namespace {

// Keeps only the path and change_type, with loaded set to false. The path is moved out of the
// given file, so the caller's file is left without it.
DiffFileResult unloaded_record(engine::repo::FileDiff& file) {
  DiffFileResult record;
  record.file.path = std::move(file.path);
  record.file.change_type = file.change_type;
  record.file.loaded = false;
  return record;
}

}  // namespace

DiffFileResult listing_record(engine::repo::FileDiff file, const RecordLimits& limits) {
  // A file that would take the bounded form is never diffed here; only its path goes out, for the
  // page to ask for.
  if (!file.loaded || record_form(file, limits) == RecordForm::Bounded) {
    return unloaded_record(file);
  }
  return to_diff_file_result(std::move(file), limits);
}

// Keeps a running total of carried rows. Writing the test as own > max - rows avoids overflow,
// since rows never passes the max. Example with max 100000: at 95000 carried, a record of 8000
// rows is unloaded, while a following record of 3000 still fits and brings the total to 98000.
void cap_listing_rows(std::vector<DiffFileResult>& records, const RecordLimits& limits) {
  std::size_t rows = 0;
  for (DiffFileResult& record : records) {
    if (!record.file.loaded) {
      continue;
    }
    const std::size_t own = record.diff ? record.diff->lines.size() : 0;
    if (own > limits.listing_max_rows - rows) {
      // unloaded_record builds the replacement from record.file's path before the assignment
      // overwrites the record.
      record = unloaded_record(record.file);
    } else {
      rows += own;
    }
  }
}

namespace {

// The key order follows the one documented for to_json. With with_rows false, "lines" stays an
// empty array for the splice.
lib::Json record_json(const DiffFileResult& result, bool with_rows) {
  const engine::repo::FileDiff& file = result.file;
  lib::Json out = object_with_room(12);
  out["path"] = file.path;
  out["change_type"] = std::string(engine::repo::change_type_name(file.change_type));
  out["old_content"] = optional_text(file.old_content);
  out["new_content"] = optional_text(file.new_content);
  // A summarised binary file returns early with a null diff, so it never has rows to splice.
  if (file.summary) {
    const engine::repo::BinarySummary& summary = *file.summary;
    // Each side's head bytes are base64-encoded, and a side that does not exist gives null.
    const auto head = [](const std::optional<engine::Bytes>& bytes) {
      return bytes ? lib::Json(engine::encode_base64(*bytes)) : lib::Json(nullptr);
    };
    out["old_content_base64"] = head(summary.old_head);
    out["new_content_base64"] = head(summary.new_head);
    out["diff"] = nullptr;
    out["old_size"] = optional_number(summary.old_size);
    out["new_size"] = optional_number(summary.new_size);
    out["differing_bytes"] = summary.differing_bytes;
    out["first_difference"] =
        summary.first_difference ? lib::Json(*summary.first_difference) : lib::Json(nullptr);
    out["head_offset"] = summary.head_offset;
    return out;
  }
  out["old_content_base64"] = optional_text(file.old_content_base64);
  out["new_content_base64"] = optional_text(file.new_content_base64);
  // A bounded record takes precedence; its sizes are the whole sides' sizes, not those of the kept
  // first parts.
  if (result.bounded) {
    out["diff"] = bounded_to_json(result.bounded->diff, with_rows);
    out["old_size"] = result.bounded->old_size ? lib::Json(*result.bounded->old_size) : lib::Json(nullptr);
    out["new_size"] = result.bounded->new_size ? lib::Json(*result.bounded->new_size) : lib::Json(nullptr);
  } else {
    out["diff"] = result.diff ? diff_to_json(*result.diff, with_rows) : lib::Json(nullptr);
  }
  // The "loaded" key is added only when false, and always last.
  if (!file.loaded) {
    out["loaded"] = false;
  }
  return out;
}

}  // namespace

lib::Json to_json(const DiffFileResult& result) { return record_json(result, true); }

// The head is built without rows. Row count zero means the head, with its empty "lines", is
// already the full text.
void append_json_text(std::string& out, const DiffFileResult& result) {
  const std::string head = lib::to_compact(record_json(result, false));
  const std::size_t rows = result.bounded ? result.bounded->diff.rows.size() : (result.diff ? result.diff->lines.size() : 0);
  if (rows == 0) {
    out += head;
    return;
  }
  // Chooses between bounded rows and whole rows by the same test as the row count above.
  const auto row_text = [&](std::size_t i) {
    return result.bounded ? lib::to_compact(bounded_row_to_json(result.bounded->diff.rows[i]))
                          : lib::to_compact(row_to_json(result.diff->lines[i]));
  };
  const auto row_value = [&](std::size_t i) -> const std::string& {
    return result.bounded ? result.bounded->diff.rows[i].line.value : result.diff->lines[i].value;
  };
  // The rows' texts are made in pieces on all cores (a record can carry a hundred thousand rows),
  // each piece with room for its rows' values and the keys around them.
  constexpr std::size_t k_rows_per_piece = 8192;
  // The number of pieces rounds up: 100000 rows give 13 pieces, and the last holds 1696 rows.
  std::vector<std::string> pieces((rows + k_rows_per_piece - 1) / k_rows_per_piece);
  // Each task writes only its own piece. Commas are written between rows within a piece, but not
  // between pieces.
  engine::parallel_for(pieces.size(), [&](std::size_t p) {
    const std::size_t begin = p * k_rows_per_piece;
    const std::size_t end = std::min(rows, begin + k_rows_per_piece);
    std::size_t room = 0;
    for (std::size_t i = begin; i < end; ++i) {
      room += row_value(i).size() + 80;
    }
    std::string& piece = pieces[p];
    piece.reserve(room);
    for (std::size_t i = begin; i < end; ++i) {
      if (i > begin) {
        piece += ',';
      }
      piece += row_text(i);
    }
    return true;
  });
  // The rows go where the empty "lines" stands: the first place this text appears unescaped,
  // since the contents before it are JSON strings, whose quotes are all escaped.
  static constexpr std::string_view k_rows_at = R"("diff":{"lines":[)";
  // The insertion point is just after "[". A row count above zero means a diff object was written,
  // so the searched text is present in the head.
  engine::repo::append_spliced(out, head, head.find(k_rows_at) + k_rows_at.size(), pieces);
}

std::string to_json_text(const DiffFileResult& result) {
  std::string out;
  append_json_text(out, result);
  return out;
}

// Tree entries carry only their path and change kind, with no contents.
lib::Json to_json(const engine::TreeDiffEntry& entry) {
  lib::Json out = lib::Json::object();
  out["path"] = entry.path;
  out["kind"] = std::string(engine::change_kind_name(entry.kind));
  return out;
}

}  // namespace lirn_gui_lib::commands
