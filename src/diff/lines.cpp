#include "diff/lines.hpp"

#include <algorithm>
#include <cstring>

namespace lirn_gui_lib::diff {

namespace {

std::size_t find_byte(const char* data, std::size_t from, std::size_t to, char byte) {
  const void* hit = std::memchr(data + from, byte, to - from);
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : to;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Every line but a last unterminated one ends in a terminator byte: reserving that many up
  // front avoids regrowing (and touching fresh memory for) the list of a large text.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                         std::count(text.begin(), text.end(), '\r')) +
                1);
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  // The next '\n' is kept between lines so a text of lone '\r' terminators stays linear.
  std::size_t next_lf = find_byte(data, 0, size, '\n');
  while (start < size) {
    if (next_lf < start) {
      next_lf = find_byte(data, start, size, '\n');
    }
    const std::size_t cr = find_byte(data, start, next_lf, '\r');
    std::size_t end = 0;
    if (cr < next_lf) {
      end = (cr + 1 < size && data[cr + 1] == '\n') ? cr + 2 : cr + 1;
    } else if (next_lf < size) {
      end = next_lf + 1;
    } else {
      end = size;
    }
    lines.emplace_back(data + start, end - start);
    start = end;
  }
  return lines;
}

}  // namespace lirn_gui_lib::diff
