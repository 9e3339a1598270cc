#include "engine/repo/merge_regions.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace lirn_gui_lib::engine::repo {

namespace {

constexpr std::size_t k_sides = 3;

// Lines end after each '\n'; a last line without one still counts.
std::uint64_t count_lines(std::string_view text) {
  const auto ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Byte offsets of line starts, found walking forward only: regions come in file order, so each
// side is read once however many regions there are.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : m_text(text) {}

  std::size_t offset_of(std::uint64_t line) {
    while (m_line < line && m_offset < m_text.size()) {
      const auto* end =
          static_cast<const char*>(std::memchr(m_text.data() + m_offset, '\n', m_text.size() - m_offset));
      m_offset = end == nullptr ? m_text.size() : static_cast<std::size_t>(end - m_text.data()) + 1;
      ++m_line;
    }
    return m_offset;
  }

 private:
  std::string_view m_text;
  std::uint64_t m_line = 0;
  std::size_t m_offset = 0;
};

// Lines [first, end) of each side, counting from 0.
struct Span {
  std::array<std::uint64_t, k_sides> first;
  std::array<std::uint64_t, k_sides> end;
};

std::vector<Span> widened_spans(const std::vector<threeway_merge::ConflictBlock>& blocks,
                                const std::array<std::uint64_t, k_sides>& line_counts) {
  std::vector<Span> spans;
  for (const threeway_merge::ConflictBlock& block : blocks) {
    const std::array<threeway_merge::LineRange, k_sides> ranges = {block.base, block.ours, block.theirs};
    Span span{};
    bool meets_previous = false;
    for (std::size_t side = 0; side < k_sides; ++side) {
      const std::uint64_t start = ranges[side].start;
      span.first[side] = start - std::min<std::uint64_t>(start, k_merge_region_context_lines);
      span.end[side] =
          std::min<std::uint64_t>(line_counts[side], start + ranges[side].count + k_merge_region_context_lines);
      // Meeting in one side is enough: two regions sharing lines there would show them twice. A
      // side without lines (a file deleted there) shows nothing, so it joins nothing.
      meets_previous = meets_previous ||
                       (!spans.empty() && line_counts[side] > 0 && span.first[side] <= spans.back().end[side]);
    }
    if (meets_previous) {
      Span& previous = spans.back();
      std::uint64_t joined_lines = 0;
      for (std::size_t side = 0; side < k_sides; ++side) {
        joined_lines = std::max(joined_lines, std::max(previous.end[side], span.end[side]) - previous.first[side]);
      }
      if (joined_lines <= k_merge_region_max_lines) {
        for (std::size_t side = 0; side < k_sides; ++side) {
          previous.end[side] = std::max(previous.end[side], span.end[side]);
        }
        continue;
      }
      // Too long to join: the previous region gives up its context lines that belong to this
      // block, and this one starts where the previous one ends.
      for (std::size_t side = 0; side < k_sides; ++side) {
        previous.end[side] = std::max(previous.first[side], std::min<std::uint64_t>(previous.end[side], ranges[side].start));
        span.first[side] = std::max(span.first[side], previous.end[side]);
      }
    }
    spans.push_back(span);
  }
  return spans;
}

}  // namespace

MergeRegions cut_merge_regions(std::string_view base, std::string_view ours, std::string_view theirs,
                               const std::vector<threeway_merge::ConflictBlock>& blocks,
                               const MergeRegionBudget& budget) {
  const std::array<std::string_view, k_sides> texts = {base, ours, theirs};
  const std::array<std::uint64_t, k_sides> line_counts = {count_lines(base), count_lines(ours), count_lines(theirs)};
  MergeRegions out;
  out.line_counts = {line_counts[0], line_counts[1], line_counts[2]};
  const std::vector<Span> spans = widened_spans(blocks, line_counts);
  std::array<LineCursor, k_sides> cursors = {LineCursor(base), LineCursor(ours), LineCursor(theirs)};
  std::size_t bytes = 0;
  std::size_t taken = 0;
  for (; taken < spans.size() && taken < budget.max_count; ++taken) {
    const Span& span = spans[taken];
    std::array<std::size_t, k_sides> from{};
    std::array<std::size_t, k_sides> to{};
    std::size_t size = 0;
    for (std::size_t side = 0; side < k_sides; ++side) {
      from[side] = cursors[side].offset_of(span.first[side]);
      to[side] = cursors[side].offset_of(span.end[side]);
      size += to[side] - from[side];
    }
    if (size > budget.max_bytes - bytes) {
      break;
    }
    bytes += size;
    MergeConflictRegion region;
    const std::array<MergeRegionSide*, k_sides> sides = {&region.base, &region.ours, &region.theirs};
    for (std::size_t side = 0; side < k_sides; ++side) {
      sides[side]->line = span.first[side] + 1;
      sides[side]->text = std::string(texts[side].substr(from[side], to[side] - from[side]));
    }
    out.carried.push_back(std::move(region));
  }
  out.left_out = spans.size() - taken;
  return out;
}

}  // namespace lirn_gui_lib::engine::repo
