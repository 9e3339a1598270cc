#include "diff/myers.hpp"

#include <cassert>
#include <cstdint>
#include <functional>
#include <utility>

#include "diff/edit_script.hpp"
#include "diff/lines.hpp"

namespace lirn_gui_lib::diff {

namespace {

using detail::LineId;

// Gives every distinct line one small integer, so the search compares integers instead of
// strings. Open addressing over the lines' hashes, grown as distinct lines arrive: texts repeat
// many lines, and a table sized for every line would be mostly empty memory. A slot remembers
// where its line first appeared, so nothing the size of the lines is copied.
class LineInterner {
 public:
  LineInterner(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines)
      : m_old_lines(old_lines), m_new_lines(new_lines) {
    resize(1024);
  }

  // `place` numbers the old lines first, then the new ones (fewer than 2^32 in all, as the ids).
  LineId intern(std::uint32_t place) {
    const std::string_view line = line_at(place);
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(line));
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (slot.id == k_empty) {
        slot = {hash, m_count, place};
        ++m_count;
        // At most three quarters full keeps the probe runs short.
        if (std::size_t{m_count} * 4 > m_slots.size() * 3) {
          resize(m_slots.size() * 2);
        }
        return m_count - 1;
      }
      if (slot.hash == hash && line_at(slot.place) == line) {
        return slot.id;
      }
    }
  }

 private:
  static constexpr LineId k_empty = ~LineId{0};
  struct Slot {
    std::uint32_t hash = 0;
    LineId id = k_empty;
    std::uint32_t place = 0;
  };

  std::string_view line_at(std::uint32_t place) const {
    return place < m_old_lines.size() ? m_old_lines[place] : m_new_lines[place - m_old_lines.size()];
  }

  void resize(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
    m_mask = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.id != k_empty) {
        std::size_t i = slot.hash & m_mask;
        while (m_slots[i].id != k_empty) {
          i = (i + 1) & m_mask;
        }
        m_slots[i] = slot;
      }
    }
  }

  const std::vector<std::string_view>& m_old_lines;
  const std::vector<std::string_view>& m_new_lines;
  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;  // capacity - 1; the capacity is a power of two
  LineId m_count = 0;
};

// The compacted script for two lists of lines (shortest within the search's cost bound).
// Everything it builds is freed before the caller makes the rows, which keeps the peak memory of
// a large diff down.
detail::ChangeMarks script_marks(const std::vector<std::string_view>& old_lines,
                                 const std::vector<std::string_view>& new_lines) {
  std::vector<LineId> old_ids;
  std::vector<LineId> new_ids;
  old_ids.reserve(old_lines.size());
  new_ids.reserve(new_lines.size());
  {
    LineInterner interner(old_lines, new_lines);
    const auto old_size = static_cast<std::uint32_t>(old_lines.size());
    for (std::uint32_t i = 0; i < old_size; ++i) {
      old_ids.push_back(interner.intern(i));
    }
    for (std::uint32_t i = 0; i < new_lines.size(); ++i) {
      new_ids.push_back(interner.intern(old_size + i));
    }
  }
  detail::ChangeMarks marks = detail::mark_shortest_script(old_ids, new_ids);
  detail::compact_changes(old_ids, new_ids, marks);
  return marks;
}

}  // namespace

std::string_view diff_tag_name(DiffTag tag) {
  switch (tag) {
    case DiffTag::Equal:
      return "equal";
    case DiffTag::Delete:
      return "delete";
    case DiffTag::Insert:
      return "insert";
  }
  return "equal";
}

LineScript compute_line_script(std::string_view old_text, std::string_view new_text) {
  LineScript script;
  script.old_lines = split_lines(old_text);
  script.new_lines = split_lines(new_text);
  detail::ChangeMarks marks = script_marks(script.old_lines, script.new_lines);
  script.old_changed = std::move(marks.old_changed);
  script.new_changed = std::move(marks.new_changed);
  return script;
}

DiffResult compute_diff(std::string_view old_text, std::string_view new_text) {
  const LineScript script = compute_line_script(old_text, new_text);
  const std::vector<std::string_view>& old_lines = script.old_lines;
  const std::vector<std::string_view>& new_lines = script.new_lines;

  DiffResult result;
  std::size_t old_pos = 0;
  std::size_t new_pos = 0;
  std::size_t rows = old_lines.size();
  for (const unsigned char changed : script.new_changed) {
    rows += changed;
  }
  result.lines.reserve(rows);
  // Within each changed block every deleted line is listed before the inserted ones.
  while (old_pos < old_lines.size() || new_pos < new_lines.size()) {
    while (old_pos < old_lines.size() && script.old_changed[old_pos] != 0) {
      result.lines.push_back({DiffTag::Delete, old_pos + 1, std::nullopt, std::string(old_lines[old_pos])});
      ++old_pos;
      ++result.old_count;
    }
    while (new_pos < new_lines.size() && script.new_changed[new_pos] != 0) {
      result.lines.push_back({DiffTag::Insert, std::nullopt, new_pos + 1, std::string(new_lines[new_pos])});
      ++new_pos;
      ++result.new_count;
    }
    if (old_pos < old_lines.size() && new_pos < new_lines.size()) {
      result.lines.push_back({DiffTag::Equal, old_pos + 1, new_pos + 1, std::string(old_lines[old_pos])});
      ++old_pos;
      ++new_pos;
    } else if (old_pos < old_lines.size() || new_pos < new_lines.size()) {
      // Both sides keep the same number of unchanged lines, so one side cannot run out first.
      assert(false);
      break;
    }
  }
  return result;
}

}  // namespace lirn_gui_lib::diff
