/*
 * Splits text into lines and gives each distinct line a small class number, so that lines
 * classified by one classifier compare equal exactly when their classes do. Classes are numbered
 * in first-seen order and index the stored lines. Lookup uses a power-of-two table with linear
 * probing that stores each line's hash, and doubling rehashes from those stored hashes.
 */
#include "threeway_merge/lines.hpp"

#include <algorithm>
#include <cstring>

namespace lirn_gui_lib::threeway_merge {

namespace {

// A fast non-cryptographic hash over 8-byte words; collisions only cost a byte comparison.
std::uint64_t hash_line(std::string_view line) {
  constexpr std::uint64_t k_mul = 0x9E3779B97F4A7C15ULL;
  // Mixing in the length first keeps lines apart whose zero-padded tails would otherwise hash
  // alike.
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ (line.size() * k_mul);
  const char* p = line.data();
  std::size_t n = line.size();
  while (n >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * k_mul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  // The last 0 to 7 bytes go into a zeroed word; with none left this copies nothing.
  std::memcpy(&tail, p, n);
  h = (h ^ tail) * k_mul;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // One more than the newline count covers a last line without '\n'.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    // Each line keeps its '\n'; empty text yields no lines.
    std::size_t end =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

LineClassifier::LineClassifier(std::size_t expected_lines) {
  std::size_t slots = 1024;
  // Power of two, so masking replaces modulo; at least twice the expected lines.
  while (slots < expected_lines * 2) {
    slots *= 2;
  }
  m_slots.resize(slots);
  m_lines.reserve(expected_lines);
}

std::vector<std::uint32_t> LineClassifier::classify(const std::vector<std::string_view>& lines) {
  std::vector<std::uint32_t> classes;
  classes.reserve(lines.size());
  for (std::string_view line : lines) {
    classes.push_back(class_of(line));
  }
  return classes;
}

std::uint32_t LineClassifier::class_of(std::string_view line) {
  const std::uint64_t hash = hash_line(line);
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (!slot.used) {
      slot.used = true;
      slot.hash = hash;
      slot.klass = static_cast<std::uint32_t>(m_lines.size());
      m_lines.push_back(line);
      // Growing right after an insert keeps the table at most half full, so every probe loop meets
      // a free slot.
      if (m_lines.size() * 2 > m_slots.size()) {
        grow();
      }
      return static_cast<std::uint32_t>(m_lines.size() - 1);
    }
    if (slot.hash == hash && m_lines[slot.klass] == line) {
      return slot.klass;
    }
  }
}

void LineClassifier::grow() {
  std::vector<Slot> old = std::move(m_slots);
  m_slots.assign(old.size() * 2, Slot{});
  const std::size_t mask = m_slots.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) {
      continue;
    }
    // Stored entries are distinct lines, so reinsertion only needs a free slot, not a comparison.
    std::size_t i = slot.hash & mask;
    while (m_slots[i].used) {
      i = (i + 1) & mask;
    }
    m_slots[i] = slot;
  }
}

}  // namespace lirn_gui_lib::threeway_merge
