// Texts as lines, and lines as small integers: two lines get the same class exactly when their
// bytes (line end included) are equal, so the diffs compare integers instead of bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lirn_gui_lib::threeway_merge {

// Splits after every '\n'; each line keeps its line end, and a last line without one is kept as
// it is (so "a" and "a\n" are different lines). An empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Assigns dense class numbers (0, 1, 2, ...) to distinct lines. The classifier borrows the
// line bytes: the texts must outlive it.
class LineClassifier {
 public:
  // Sized for about `expected_lines` lines in all, so that it rarely has to grow.
  explicit LineClassifier(std::size_t expected_lines);
  std::vector<std::uint32_t> classify(const std::vector<std::string_view>& lines);
  std::uint32_t class_count() const { return static_cast<std::uint32_t>(m_lines.size()); }

 private:
  std::uint32_t class_of(std::string_view line);
  void grow();

  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t klass = 0;
    bool used = false;
  };
  std::vector<Slot> m_slots;
  std::vector<std::string_view> m_lines;
};

}  // namespace lirn_gui_lib::threeway_merge
