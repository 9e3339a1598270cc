#include "engine/repo/merge_regions.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/content_text.hpp"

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

// Lines [first, end) of each side, counting from 0, and how many conflict blocks they show.
struct Span {
  std::array<std::uint64_t, k_sides> first;
  std::array<std::uint64_t, k_sides> end;
  std::size_t blocks = 1;
};

std::vector<Span> widened_spans(std::span<const threeway_merge::ConflictBlock> blocks,
                                const std::array<std::uint64_t, k_sides>& line_counts) {
  std::vector<Span> spans;
  for (const threeway_merge::ConflictBlock& block : blocks) {
    const std::array<threeway_merge::LineRange, k_sides> ranges = {block.base, block.ours, block.theirs};
    Span span{};
    span.blocks = 1;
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
        ++previous.blocks;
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

using Texts = std::array<std::string_view, k_sides>;

std::array<std::uint64_t, k_sides> lines_of(const Texts& texts) {
  return {count_lines(texts[0]), count_lines(texts[1]), count_lines(texts[2])};
}

// Byte ranges of a span's lines in each side.
struct SpanBytes {
  std::array<std::size_t, k_sides> from{};
  std::array<std::size_t, k_sides> to{};
  std::size_t size() const { return (to[0] - from[0]) + (to[1] - from[1]) + (to[2] - from[2]); }
};

SpanBytes bytes_of(const Span& span, std::array<LineCursor, k_sides>& cursors) {
  SpanBytes out;
  for (std::size_t side = 0; side < k_sides; ++side) {
    out.from[side] = cursors[side].offset_of(span.first[side]);
    out.to[side] = cursors[side].offset_of(span.end[side]);
  }
  return out;
}

// The region's sides, each cut to its first `limit` bytes when a limit is given.
MergeConflictRegion region_of(const Span& span, const SpanBytes& bytes, const Texts& texts,
                              std::size_t limit = std::string_view::npos) {
  MergeConflictRegion region;
  const std::array<MergeRegionSide*, k_sides> sides = {&region.base, &region.ours, &region.theirs};
  for (std::size_t side = 0; side < k_sides; ++side) {
    std::string_view text = texts[side].substr(bytes.from[side], bytes.to[side] - bytes.from[side]);
    if (limit != std::string_view::npos && text.size() > limit) {
      text = text.substr(0, first_part_length(text, limit));
      region.cut = true;
    }
    sides[side]->line = span.first[side] + 1;
    sides[side]->text = std::string(text);
  }
  return region;
}

std::array<LineCursor, k_sides> cursors_of(const Texts& texts) {
  return {LineCursor(texts[0]), LineCursor(texts[1]), LineCursor(texts[2])};
}

}  // namespace

MergeRegions cut_merge_regions(std::string_view base, std::string_view ours, std::string_view theirs,
                               const std::vector<threeway_merge::ConflictBlock>& blocks,
                               const MergeRegionBudget& budget) {
  const Texts texts = {base, ours, theirs};
  const std::array<std::uint64_t, k_sides> line_counts = lines_of(texts);
  MergeRegions out;
  out.line_counts = {line_counts[0], line_counts[1], line_counts[2]};
  const std::vector<Span> spans = widened_spans(blocks, line_counts);
  std::array<LineCursor, k_sides> cursors = cursors_of(texts);
  std::size_t bytes = 0;
  std::size_t taken = 0;
  for (; taken < spans.size() && taken < budget.max_count; ++taken) {
    const SpanBytes span_bytes = bytes_of(spans[taken], cursors);
    if (span_bytes.size() > budget.max_bytes - bytes) {
      break;
    }
    bytes += span_bytes.size();
    out.carried.push_back(region_of(spans[taken], span_bytes, texts));
  }
  out.left_out = spans.size() - taken;
  return out;
}

BlockRegions block_regions(std::string_view base, std::string_view ours, std::string_view theirs,
                           std::span<const threeway_merge::ConflictBlock> blocks, std::size_t max_bytes,
                           std::size_t first_part_bytes) {
  const Texts texts = {base, ours, theirs};
  const std::array<std::uint64_t, k_sides> line_counts = lines_of(texts);
  const std::vector<Span> spans = widened_spans(blocks, line_counts);
  std::array<LineCursor, k_sides> cursors = cursors_of(texts);
  BlockRegions out;
  std::size_t bytes = 0;
  for (const Span& span : spans) {
    const SpanBytes span_bytes = bytes_of(span, cursors);
    if (span_bytes.size() > max_bytes - bytes) {
      break;
    }
    bytes += span_bytes.size();
    out.regions.push_back(region_of(span, span_bytes, texts));
    out.blocks += span.blocks;
  }
  if (out.regions.empty() && !spans.empty()) {
    // The first region alone passes the budget: the first block's own region, cut to first parts
    // when it passes too, so that every block can be fetched however large.
    const std::vector<Span> own = widened_spans(blocks.first(1), line_counts);
    std::array<LineCursor, k_sides> fresh = cursors_of(texts);
    const SpanBytes own_bytes = bytes_of(own.front(), fresh);
    out.regions.push_back(region_of(own.front(), own_bytes, texts,
                                    own_bytes.size() > max_bytes ? first_part_bytes : std::string_view::npos));
    out.blocks = 1;
  }
  return out;
}

}  // namespace lirn_gui_lib::engine::repo
