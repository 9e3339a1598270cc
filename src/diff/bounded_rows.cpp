#include "diff/bounded_rows.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace lirn_gui_lib::diff {

namespace {

class RowWriter {
 public:
  RowWriter(const LineScript& script, const RowLimits& limits, BoundedDiff& out)
      : m_script(script), m_limits(limits), m_out(out) {}

  bool full() const { return m_full; }
  std::size_t changed_carried() const { return m_changed_carried; }

  bool equal(std::size_t old_pos, std::size_t new_pos) {
    return add({DiffTag::Equal, old_pos + 1, new_pos + 1, std::string(m_script.old_lines[old_pos])}, 0);
  }
  bool skip(std::size_t old_pos, std::size_t new_pos, std::size_t count) {
    return add({DiffTag::Equal, old_pos + 1, new_pos + 1, std::string()}, count);
  }
  bool deleted(std::size_t old_pos) {
    return add({DiffTag::Delete, old_pos + 1, std::nullopt, std::string(m_script.old_lines[old_pos])}, 0);
  }
  bool inserted(std::size_t new_pos) {
    return add({DiffTag::Insert, std::nullopt, new_pos + 1, std::string(m_script.new_lines[new_pos])}, 0);
  }

 private:
  bool add(DiffLine line, std::size_t skipped) {
    if (m_full || m_out.rows.size() + 1 > m_limits.max_rows || line.value.size() > m_limits.max_row_bytes - m_bytes) {
      m_full = true;
      return false;
    }
    m_bytes += line.value.size();
    if (line.tag != DiffTag::Equal) {
      ++m_changed_carried;
    }
    m_out.rows.push_back({std::move(line), skipped});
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

BoundedDiff bound_rows(const LineScript& script, const RowLimits& limits) {
  BoundedDiff out;
  const auto marked = [](const std::vector<unsigned char>& marks) {
    return static_cast<std::size_t>(marks.size() - static_cast<std::size_t>(std::count(marks.begin(), marks.end(), 0)));
  };
  out.old_count = marked(script.old_changed);
  out.new_count = marked(script.new_changed);
  RowWriter writer(script, limits, out);
  const std::size_t old_size = script.old_lines.size();
  const std::size_t new_size = script.new_lines.size();
  const std::size_t context = limits.context_lines;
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
    while (old_pos < old_size && script.old_changed[old_pos] != 0 && writer.deleted(old_pos)) {
      ++old_pos;
    }
    while (!writer.full() && new_pos < new_size && script.new_changed[new_pos] != 0 && writer.inserted(new_pos)) {
      ++new_pos;
    }
    after_block = true;
  }
  out.left_out = out.old_count + out.new_count - writer.changed_carried();
  return out;
}

}  // namespace lirn_gui_lib::diff
