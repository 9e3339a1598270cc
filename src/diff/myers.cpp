#include "diff/myers.hpp"

#include <cassert>
#include <functional>
#include <utility>

#include "diff/edit_script.hpp"
#include "diff/lines.hpp"

namespace lirn_gui_lib::diff {

namespace {

using detail::LineId;

// Gives every distinct line one small integer, so the search compares integers instead of
// strings. Open addressing over the lines' hashes, grown as distinct lines arrive: texts repeat
// many lines, and a table sized for every line would be mostly empty memory.
class LineInterner {
 public:
  explicit LineInterner(std::size_t line_count) {
    m_texts.reserve(line_count);
    resize(1024);
  }

  LineId intern(std::string_view line) {
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(line));
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (slot.id == k_empty) {
        slot.hash = hash;
        slot.id = static_cast<LineId>(m_texts.size());
        m_texts.push_back(line);
        // At most three quarters full keeps the probe runs short.
        if (m_texts.size() * 4 > m_slots.size() * 3) {
          resize(m_slots.size() * 2);
        }
        return static_cast<LineId>(m_texts.size() - 1);
      }
      if (slot.hash == hash && m_texts[slot.id] == line) {
        return slot.id;
      }
    }
  }

 private:
  static constexpr LineId k_empty = ~LineId{0};
  struct Slot {
    std::uint32_t hash = 0;
    LineId id = k_empty;
  };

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

  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;  // capacity - 1; the capacity is a power of two
  std::vector<std::string_view> m_texts;
};

// The compacted shortest script for two lists of lines. Everything it builds is freed before the
// caller makes the rows, which keeps the peak memory of a large diff down.
detail::ChangeMarks script_marks(const std::vector<std::string_view>& old_lines,
                                 const std::vector<std::string_view>& new_lines) {
  std::vector<LineId> old_ids;
  std::vector<LineId> new_ids;
  old_ids.reserve(old_lines.size());
  new_ids.reserve(new_lines.size());
  {
    LineInterner interner(old_lines.size() + new_lines.size());
    for (const std::string_view line : old_lines) {
      old_ids.push_back(interner.intern(line));
    }
    for (const std::string_view line : new_lines) {
      new_ids.push_back(interner.intern(line));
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

DiffResult compute_diff(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string_view> old_lines = split_lines(old_text);
  const std::vector<std::string_view> new_lines = split_lines(new_text);
  const detail::ChangeMarks marks = script_marks(old_lines, new_lines);

  DiffResult result;
  std::size_t old_pos = 0;
  std::size_t new_pos = 0;
  std::size_t rows = old_lines.size();
  for (const unsigned char changed : marks.new_changed) {
    rows += changed;
  }
  result.lines.reserve(rows);
  // Within each changed block every deleted line is listed before the inserted ones.
  while (old_pos < old_lines.size() || new_pos < new_lines.size()) {
    while (old_pos < old_lines.size() && marks.old_changed[old_pos] != 0) {
      result.lines.push_back({DiffTag::Delete, old_pos + 1, std::nullopt, std::string(old_lines[old_pos])});
      ++old_pos;
      ++result.old_count;
    }
    while (new_pos < new_lines.size() && marks.new_changed[new_pos] != 0) {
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
