#include "diff/bounded_rows.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace lirn_gui_lib::diff {

namespace {

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

class RowWriter {
 public:
  RowWriter(const LineScript& script, const RowLimits& limits, BoundedDiff& out)
      : m_script(script), m_limits(limits), m_out(out) {}

  bool full() const { return m_full; }
  std::size_t changed_carried() const { return m_changed_carried; }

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
    const auto take = [&](std::string_view text) {
      const std::size_t carried = carried_line_length(text, m_limits.max_line_bytes);
      if (!fits(rows, bytes, carried)) {
        return false;
      }
      ++rows;
      bytes += carried;
      return true;
    };
    std::size_t kept_deleted = 0;
    std::size_t kept_inserted = 0;
    bool deleting = !m_full && deleted > 0;
    bool inserting = !m_full && inserted > 0;
    while (deleting || inserting) {
      if (deleting) {
        deleting = take(m_script.old_lines[old_pos + kept_deleted]) && ++kept_deleted < deleted;
      }
      if (inserting) {
        inserting = take(m_script.new_lines[new_pos + kept_inserted]) && ++kept_inserted < inserted;
      }
    }
    for (std::size_t i = 0; i < kept_deleted; ++i) {
      add(DiffTag::Delete, old_pos + i + 1, std::nullopt, m_script.old_lines[old_pos + i], 0);
    }
    for (std::size_t i = 0; i < kept_inserted; ++i) {
      add(DiffTag::Insert, std::nullopt, new_pos + i + 1, m_script.new_lines[new_pos + i], 0);
    }
    m_full = m_full || kept_deleted < deleted || kept_inserted < inserted;
  }

 private:
  // Whether one more row carrying `carried` bytes fits beside `rows` rows of `bytes` bytes.
  bool fits(std::size_t rows, std::size_t bytes, std::size_t carried) const {
    return rows + 1 <= m_limits.max_rows && carried <= m_limits.max_row_bytes - bytes;
  }

  bool add(DiffTag tag, std::optional<std::size_t> old_lineno, std::optional<std::size_t> new_lineno,
           std::string_view text, std::size_t skipped) {
    const std::size_t carried = carried_line_length(text, m_limits.max_line_bytes);
    if (m_full || !fits(m_out.rows.size(), m_bytes, carried)) {
      m_full = true;
      return false;
    }
    m_bytes += carried;
    if (tag != DiffTag::Equal) {
      ++m_changed_carried;
    }
    BoundedRow& row = m_out.rows.emplace_back();
    row.line = {tag, old_lineno, new_lineno, std::string(text.substr(0, carried))};
    row.skipped = skipped;
    if (carried < text.size()) {
      row.line_length = text.size();
    }
    return true;
  }

  const LineScript& m_script;
  const RowLimits& m_limits;
  BoundedDiff& m_out;
  std::size_t m_bytes = 0;
  std::size_t m_changed_carried = 0;
  bool m_full = false;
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
  out.left_out = out.old_count + out.new_count - writer.changed_carried();
  return out;
}

}  // namespace lirn_gui_lib::diff
