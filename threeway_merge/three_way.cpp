#include "threeway_merge/three_way.hpp"

namespace lirn_gui_lib::threeway_merge {

namespace {

using Taken = MergeRegion::Taken;

// Adds a region, or widens the previous one when the new one starts inside or right at the end
// of it on either side; a widened region mixing two kinds becomes a conflict.
void append_region(std::vector<MergeRegion>& regions, Taken taken, long base_start, long base_count,
                   long ours_start, long ours_count, long theirs_start, long theirs_count) {
  if (!regions.empty()) {
    MergeRegion& last = regions.back();
    if (ours_start <= last.ours_start + last.ours_count ||
        theirs_start <= last.theirs_start + last.theirs_count) {
      if (taken != last.taken) {
        last.taken = Taken::Conflict;
      }
      last.base_count = base_start + base_count - last.base_start;
      last.ours_count = ours_start + ours_count - last.ours_start;
      last.theirs_count = theirs_start + theirs_count - last.theirs_start;
      return;
    }
  }
  regions.push_back(
      {taken, base_start, base_count, ours_start, ours_count, theirs_start, theirs_count});
}

bool same_lines(const SideLines& ours, long ours_start, const SideLines& theirs, long theirs_start,
                long count) {
  for (long k = 0; k < count; k++) {
    if (ours.lines[static_cast<std::size_t>(ours_start + k)] !=
        theirs.lines[static_cast<std::size_t>(theirs_start + k)]) {
      return false;
    }
  }
  return true;
}

// The line-end style at line i: 1 for carriage return plus line feed, 0 for a bare line feed,
// -1 when it cannot be told. A last line without a line end takes the style of the line before.
int crlf_at(const std::vector<std::string_view>& lines, long i) {
  const long n = static_cast<long>(lines.size());
  auto ends_crlf = [&](long k) {
    const std::string_view line = lines[static_cast<std::size_t>(k)];
    return line.size() > 1 && line[line.size() - 2] == '\r';
  };
  if (i < n - 1) {
    return ends_crlf(i) ? 1 : 0;
  }
  if (n == 0) {
    return -1;
  }
  const std::string_view last = lines[static_cast<std::size_t>(i)];
  if (!last.empty() && last.back() == '\n') {
    return ends_crlf(i) ? 1 : 0;
  }
  if (i == 0) {
    return -1;
  }
  return ends_crlf(i - 1) ? 1 : 0;
}

// Marker lines and added line ends use CRLF when ours and theirs do just before the block and the
// base starts with a CRLF line; anything undecided on the two sides does not veto it.
bool needs_cr(const SideLines& base, const SideLines& ours, const SideLines& theirs,
              const MergeRegion& m) {
  int cr = crlf_at(ours.lines, m.ours_start ? m.ours_start - 1 : 0);
  if (cr) {
    cr = crlf_at(theirs.lines, m.theirs_start ? m.theirs_start - 1 : 0);
  }
  if (cr) {
    cr = crlf_at(base.lines, 0);
  }
  return cr > 0;
}

// Returns how many bytes of line end it added (0, 1 or 2).
std::uint8_t copy_lines(std::string& out, const SideLines& side, long start, long count, bool cr,
                        bool add_line_end) {
  if (count < 1) {
    return 0;
  }
  for (long k = start; k < start + count; k++) {
    out.append(side.lines[static_cast<std::size_t>(k)]);
  }
  if (add_line_end) {
    const std::string_view last = side.lines[static_cast<std::size_t>(start + count - 1)];
    if (last.empty() || last.back() != '\n') {
      if (cr) {
        out.push_back('\r');
      }
      out.push_back('\n');
      return cr ? 2 : 1;
    }
  }
  return 0;
}

// Copies a block's section and returns where the side's own lines landed; the line end added
// after them, if any, is left out of the span and its size stored in `added`.
ByteSpan copy_section(std::string& out, const SideLines& side, long start, long count, bool cr,
                      std::uint8_t& added) {
  const std::uint64_t offset = out.size();
  added = copy_lines(out, side, start, count, cr, true);
  return {offset, out.size() - offset - added};
}

void write_marker(std::string& out, char c, std::size_t size, const std::string* label, bool cr) {
  out.append(size, c);
  if (label) {
    out.push_back(' ');
    out.append(*label);
  }
  if (cr) {
    out.push_back('\r');
  }
  out.push_back('\n');
}

}  // namespace

std::vector<MergeRegion> pair_changes(const std::vector<Change>& ours_changes,
                                      const std::vector<Change>& theirs_changes,
                                      const SideLines& ours, const SideLines& theirs,
                                      long base_count, MergeLevel level) {
  std::vector<MergeRegion> regions;
  std::size_t p = 0;
  std::size_t q = 0;
  while (p < ours_changes.size() && q < theirs_changes.size()) {
    const Change& x = ours_changes[p];
    const Change& y = theirs_changes[q];
    if (x.a_start + x.a_count < y.a_start) {
      // Only ours changed here; theirs is still equal to base, shifted by its earlier changes.
      append_region(regions, Taken::Ours, x.a_start, x.a_count, x.b_start, x.b_count,
                    y.b_start - y.a_start + x.a_start, x.a_count);
      p++;
      continue;
    }
    if (y.a_start + y.a_count < x.a_start) {
      append_region(regions, Taken::Theirs, y.a_start, y.a_count, x.b_start - x.a_start + y.a_start,
                    y.a_count, y.b_start, y.b_count);
      q++;
      continue;
    }
    const bool identical = level != MergeLevel::Minimal && x.a_start == y.a_start &&
                           x.a_count == y.a_count && x.b_count == y.b_count &&
                           same_lines(ours, x.b_start, theirs, y.b_start, x.b_count);
    if (!identical) {
      // Widen both changes to the union of their base regions.
      const long off = x.a_start - y.a_start;
      const long ffo = off + x.a_count - y.a_count;
      long base_start = x.a_start;
      long ours_start = x.b_start;
      long theirs_start = y.b_start;
      if (off > 0) {
        base_start -= off;
        ours_start -= off;
      } else {
        theirs_start += off;
      }
      long base_len = x.a_start + x.a_count - base_start;
      long ours_len = x.b_start + x.b_count - ours_start;
      long theirs_len = y.b_start + y.b_count - theirs_start;
      if (ffo < 0) {
        base_len -= ffo;
        ours_len -= ffo;
      } else {
        theirs_len += ffo;
      }
      append_region(regions, Taken::Conflict, base_start, base_len, ours_start, ours_len,
                    theirs_start, theirs_len);
    }
    const long ours_end = x.a_start + x.a_count;
    const long theirs_end = y.a_start + y.a_count;
    if (ours_end >= theirs_end) {
      q++;
    }
    if (theirs_end >= ours_end) {
      p++;
    }
  }
  const long ours_shift = static_cast<long>(ours.lines.size()) - base_count;
  const long theirs_shift = static_cast<long>(theirs.lines.size()) - base_count;
  for (; p < ours_changes.size(); p++) {
    const Change& x = ours_changes[p];
    append_region(regions, Taken::Ours, x.a_start, x.a_count, x.b_start, x.b_count,
                  x.a_start + theirs_shift, x.a_count);
  }
  for (; q < theirs_changes.size(); q++) {
    const Change& y = theirs_changes[q];
    append_region(regions, Taken::Theirs, y.a_start, y.a_count, y.a_start + ours_shift, y.a_count,
                  y.b_start, y.b_count);
  }
  return regions;
}

std::string write_merged(const SideLines& base, const SideLines& ours, const SideLines& theirs,
                         const std::vector<MergeRegion>& regions, const BlockFormat& format,
                         std::vector<BlockLayout>& layouts) {
  std::string out;
  std::size_t ours_size = 0;
  for (const std::string_view line : ours.lines) {
    ours_size += line.size();
  }
  out.reserve(ours_size + 4096);
  long next = 0;  // first line of ours not yet written
  for (const MergeRegion& m : regions) {
    const long gap = m.ours_start - next;
    if (m.taken == Taken::Conflict) {
      const bool cr = needs_cr(base, ours, theirs, m);
      copy_lines(out, ours, next, gap, false, false);
      BlockLayout layout;
      std::uint8_t added = 0;
      layout.whole.offset = out.size();
      write_marker(out, '<', format.marker_size, format.ours_label, cr);
      layout.ours = copy_section(out, ours, m.ours_start, m.ours_count, cr, layout.ours_end_added);
      layout.base_written = format.base_section;
      if (format.base_section) {
        write_marker(out, '|', format.marker_size, format.base_label, cr);
        layout.base = copy_section(out, base, m.base_start, m.base_count, cr, added);
      }
      write_marker(out, '=', format.marker_size, nullptr, cr);
      layout.theirs = copy_section(out, theirs, m.theirs_start, m.theirs_count, cr, added);
      write_marker(out, '>', format.marker_size, format.theirs_label, cr);
      layout.whole.size = out.size() - layout.whole.offset;
      layouts.push_back(layout);
    } else {
      const auto taken = static_cast<unsigned>(m.taken);
      copy_lines(out, ours, next, gap, false, false);
      if (taken & 1U) {
        // With both sides taken, ours must end in a line end before theirs follows.
        copy_lines(out, ours, m.ours_start, m.ours_count, needs_cr(base, ours, theirs, m),
                   (taken & 2U) != 0);
      }
      if (taken & 2U) {
        copy_lines(out, theirs, m.theirs_start, m.theirs_count, false, false);
      }
    }
    next = m.ours_start + m.ours_count;
  }
  copy_lines(out, ours, next, static_cast<long>(ours.lines.size()) - next, false, false);
  // The room kept for markers goes back: a caller merging a hundred thousand small files holds
  // every merged text, and 4 KiB spare each would outweigh the texts themselves.
  if (out.capacity() - out.size() > out.size() / 8 + 64) {
    out.shrink_to_fit();
  }
  return out;
}

}  // namespace lirn_gui_lib::threeway_merge
