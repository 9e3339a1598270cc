#include "diff/bounded_rows.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace lirn_gui_lib::diff {

namespace {

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether a part of `line` starting at `at` would begin inside a character or inside the "\r\n"
// that ends the line.
bool splits_at(std::string_view line, std::size_t at) {
  return at > 0 && at < line.size() && (continues_character(line[at]) || (line[at] == '\n' && line[at - 1] == '\r'));
}

// The changed lines not carried: carried rows of one side are always that side's first changed
// lines, so the rest run from the first marked line after the last carried one to the last marked.
std::optional<LineRange> lines_left_out(const std::vector<unsigned char>& changed, std::size_t carried,
                                        std::size_t count, std::size_t after) {
  if (carried == count) {
    return std::nullopt;
  }
  std::size_t first = after;
  while (changed[first] == 0) {
    ++first;
  }
  std::size_t last = changed.size() - 1;
  while (changed[last] == 0) {
    --last;
  }
  return LineRange{first + 1, last + 1};
}

class RowWriter {
 public:
  RowWriter(const LineScript& script, const RowLimits& limits, BoundedDiff& out)
      : m_script(script), m_limits(limits), m_out(out) {}

  bool full() const { return m_full; }
  std::size_t deleted_carried() const { return m_deleted_carried; }
  std::size_t inserted_carried() const { return m_inserted_carried; }
  // Where the lines after the last carried deleted (inserted) row start, 0-based.
  std::size_t old_after() const { return m_old_after; }
  std::size_t new_after() const { return m_new_after; }

  bool equal(std::size_t old_pos, std::size_t new_pos) {
    return add(DiffTag::Equal, old_pos + 1, new_pos + 1, m_script.old_lines[old_pos], 0);
  }
  bool skip(std::size_t old_pos, std::size_t new_pos, std::size_t count) {
    return add(DiffTag::Equal, old_pos + 1, new_pos + 1, std::string_view(), count);
  }

  // The changed block of `deleted` old lines from `old_pos` and `inserted` new lines from
  // `new_pos`. When the limits cut it, its first deleted and first inserted lines are taken in
  // turn while they fit, so the rows show both sides of the change; nothing follows a cut.
  void block(std::size_t old_pos, std::size_t deleted, std::size_t new_pos, std::size_t inserted) {
    std::size_t rows = m_out.rows.size();
    std::size_t bytes = m_bytes;
    const auto take = [&](const LinePart& part) {
      if (!fits(rows, bytes, part.length)) {
        return false;
      }
      ++rows;
      bytes += part.length;
      return true;
    };
    // The k-th deleted and k-th inserted lines are a pair, whose parts are found together, once.
    const std::size_t paired = std::min(deleted, inserted);
    m_pairs.clear();
    const auto pair_at = [&](std::size_t k) -> const std::pair<LinePart, LinePart>& {
      while (m_pairs.size() <= k) {
        const std::size_t next = m_pairs.size();
        m_pairs.push_back(paired_line_parts(m_script.old_lines[old_pos + next], m_script.new_lines[new_pos + next],
                                            m_limits.max_line_bytes, m_limits.changed_part_context));
      }
      return m_pairs[k];
    };
    const auto first_part = [&](std::string_view line) {
      return LinePart{0, carried_line_length(line, m_limits.max_line_bytes)};
    };
    const auto deleted_part = [&](std::size_t k) {
      return k < paired ? pair_at(k).first : first_part(m_script.old_lines[old_pos + k]);
    };
    const auto inserted_part = [&](std::size_t k) {
      return k < paired ? pair_at(k).second : first_part(m_script.new_lines[new_pos + k]);
    };
    std::size_t kept_deleted = 0;
    std::size_t kept_inserted = 0;
    bool deleting = !m_full && deleted > 0;
    bool inserting = !m_full && inserted > 0;
    while (deleting || inserting) {
      if (deleting) {
        deleting = take(deleted_part(kept_deleted)) && ++kept_deleted < deleted;
      }
      if (inserting) {
        inserting = take(inserted_part(kept_inserted)) && ++kept_inserted < inserted;
      }
    }
    for (std::size_t i = 0; i < kept_deleted; ++i) {
      add(DiffTag::Delete, old_pos + i + 1, std::nullopt, m_script.old_lines[old_pos + i], 0, deleted_part(i));
    }
    for (std::size_t i = 0; i < kept_inserted; ++i) {
      add(DiffTag::Insert, std::nullopt, new_pos + i + 1, m_script.new_lines[new_pos + i], 0, inserted_part(i));
    }
    m_full = m_full || kept_deleted < deleted || kept_inserted < inserted;
  }

 private:
  // Whether one more row carrying `carried` bytes fits beside `rows` rows of `bytes` bytes.
  bool fits(std::size_t rows, std::size_t bytes, std::size_t carried) const {
    return rows + 1 <= m_limits.max_rows && carried <= m_limits.max_row_bytes - bytes;
  }

  // Adds a row carrying `part` of `text` (by default its first part).
  bool add(DiffTag tag, std::optional<std::size_t> old_lineno, std::optional<std::size_t> new_lineno,
           std::string_view text, std::size_t skipped, std::optional<LinePart> part = std::nullopt) {
    const LinePart carried = part ? *part : LinePart{0, carried_line_length(text, m_limits.max_line_bytes)};
    if (m_full || !fits(m_out.rows.size(), m_bytes, carried.length)) {
      m_full = true;
      return false;
    }
    m_bytes += carried.length;
    if (tag == DiffTag::Delete) {
      ++m_deleted_carried;
      m_old_after = *old_lineno;
    } else if (tag == DiffTag::Insert) {
      ++m_inserted_carried;
      m_new_after = *new_lineno;
    }
    BoundedRow& row = m_out.rows.emplace_back();
    row.line = {tag, old_lineno, new_lineno, std::string(text.substr(carried.offset, carried.length))};
    row.skipped = skipped;
    if (carried.length < text.size()) {
      row.line_length = text.size();
      row.line_offset = carried.offset;
    }
    return true;
  }

  const LineScript& m_script;
  const RowLimits& m_limits;
  BoundedDiff& m_out;
  std::size_t m_bytes = 0;
  std::size_t m_deleted_carried = 0;
  std::size_t m_inserted_carried = 0;
  std::size_t m_old_after = 0;
  std::size_t m_new_after = 0;
  bool m_full = false;
  std::vector<std::pair<LinePart, LinePart>> m_pairs;  // of the block being written
};

}  // namespace

std::size_t carried_line_length(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) {
    return line.size();
  }
  // A cut before `at` would split a character, or the "\r\n" that ends the line.
  const auto splits = [line](std::size_t at) {
    return continues_character(line[at]) || (line[at] == '\n' && line[at - 1] == '\r');
  };
  std::size_t end = limit;
  while (end > 0 && splits(end)) {
    --end;
  }
  if (end == 0) {
    end = 1;
    while (end < line.size() && splits(end)) {
      ++end;
    }
  }
  return end;
}

std::pair<LinePart, LinePart> paired_line_parts(std::string_view old_line, std::string_view new_line,
                                                std::size_t limit, std::size_t context) {
  if (old_line.size() <= limit && new_line.size() <= limit) {
    return {LinePart{0, old_line.size()}, LinePart{0, new_line.size()}};
  }
  const std::size_t shorter = std::min(old_line.size(), new_line.size());
  const std::size_t prefix = static_cast<std::size_t>(
      std::mismatch(old_line.begin(), old_line.begin() + static_cast<std::ptrdiff_t>(shorter), new_line.begin()).first -
      old_line.begin());
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && old_line[old_line.size() - 1 - suffix] == new_line[new_line.size() - 1 - suffix]) {
    ++suffix;
  }
  std::size_t start = prefix > context ? prefix - context : 0;
  // Less context before the change is worth it when then the whole differing span is carried.
  const std::size_t span_end = std::max(old_line.size(), new_line.size()) - suffix;
  if (span_end - start > limit && span_end - prefix <= limit) {
    start = span_end - limit;
  }
  // Up to the first difference both lines hold the same bytes, so a boundary of one is one of
  // the other; at the difference itself either may end the line. The start moves back to a
  // boundary, or forward when only that keeps the whole span within the limit: a span too wide
  // for any start gains nothing from the bytes a forward move gives up.
  const auto splits = [&](std::size_t at) { return splits_at(old_line, at) || splits_at(new_line, at); };
  std::size_t later = start;
  while (later < prefix && splits(later)) {
    ++later;
  }
  while (splits(start)) {
    --start;
  }
  if (span_end - start > limit && span_end - later <= limit && !splits(later)) {
    start = later;
  }
  const auto part = [&](std::string_view line) {
    return LinePart{start, carried_line_length(line.substr(start), limit)};
  };
  return {part(old_line), part(new_line)};
}

BoundedDiff bound_rows(const LineScript& script, const RowLimits& limits) {
  BoundedDiff out;
  const auto marked = [](const std::vector<unsigned char>& marks) {
    return static_cast<std::size_t>(marks.size() - static_cast<std::size_t>(std::count(marks.begin(), marks.end(), 0)));
  };
  out.old_count = marked(script.old_changed);
  out.new_count = marked(script.new_changed);
  const std::size_t old_size = script.old_lines.size();
  const std::size_t new_size = script.new_lines.size();
  const std::size_t context = limits.context_lines;
  // At most a row per changed line, and context and a skip row around each run of unchanged
  // lines: room for them at once spares copying up to 100,000 rows as the list grows.
  const std::size_t changed = out.old_count + out.new_count;
  const std::size_t run_rows = 2 * std::min(context, old_size + new_size) + 1;
  out.rows.reserve(std::min({limits.max_rows, old_size + new_size + 1, changed + (changed + 1) * run_rows}));
  RowWriter writer(script, limits, out);
  std::size_t old_pos = 0;
  std::size_t new_pos = 0;
  bool after_block = false;
  while (!writer.full()) {
    // A run of unchanged lines: its first lines are context after the block before it, its last
    // lines context before the block after it, and whatever lies between is one skip row.
    std::size_t run = 0;
    while (old_pos + run < old_size && new_pos + run < new_size && script.old_changed[old_pos + run] == 0 &&
           script.new_changed[new_pos + run] == 0) {
      ++run;
    }
    const bool before_block = old_pos + run < old_size || new_pos + run < new_size;
    const std::size_t head = after_block ? std::min(context, run) : 0;
    const std::size_t tail = before_block ? std::min(context, run - head) : 0;
    for (std::size_t i = 0; i < head && writer.equal(old_pos + i, new_pos + i); ++i) {
    }
    if (run > head + tail) {
      writer.skip(old_pos + head, new_pos + head, run - head - tail);
    }
    for (std::size_t i = run - tail; i < run && writer.equal(old_pos + i, new_pos + i); ++i) {
    }
    old_pos += run;
    new_pos += run;
    if (!before_block) {
      break;
    }
    // The changed block, its deleted lines first.
    std::size_t deleted = 0;
    while (old_pos + deleted < old_size && script.old_changed[old_pos + deleted] != 0) {
      ++deleted;
    }
    std::size_t inserted = 0;
    while (new_pos + inserted < new_size && script.new_changed[new_pos + inserted] != 0) {
      ++inserted;
    }
    writer.block(old_pos, deleted, new_pos, inserted);
    old_pos += deleted;
    new_pos += inserted;
    after_block = true;
  }
  out.left_out = out.old_count + out.new_count - writer.deleted_carried() - writer.inserted_carried();
  out.left_out_old = lines_left_out(script.old_changed, writer.deleted_carried(), out.old_count, writer.old_after());
  out.left_out_new = lines_left_out(script.new_changed, writer.inserted_carried(), out.new_count, writer.new_after());
  return out;
}

}  // namespace lirn_gui_lib::diff
