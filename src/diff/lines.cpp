#include "diff/lines.hpp"

#include <algorithm>
#include <cstring>

namespace lirn_gui_lib::diff {

namespace {

std::size_t find_byte(const char* data, std::size_t from, std::size_t to, char byte) {
  // An empty text may have no storage at all: memchr must not see its null pointer.
  if (from >= to) {
    return to;
  }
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
  // The next '\n' and the next '\r' are kept between lines, so each byte is searched once for
  // each and a text without '\r' (the usual case) costs one search per line.
  std::size_t next_lf = find_byte(data, 0, size, '\n');
  std::size_t next_cr = find_byte(data, 0, size, '\r');
  while (start < size) {
    if (next_lf < start) {
      next_lf = find_byte(data, start, size, '\n');
    }
    if (next_cr < start) {
      next_cr = find_byte(data, start, size, '\r');
    }
    std::size_t end = 0;
    if (next_cr < next_lf) {
      end = (next_cr + 1 < size && data[next_cr + 1] == '\n') ? next_cr + 2 : next_cr + 1;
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
