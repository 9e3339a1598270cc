// The classic O(ND) line diff (Myers 1986, "An O(ND) Difference Algorithm and Its Variations"),
// in its linear-space form with the cost-cutting heuristics that keep huge inputs tractable.
// Written out here because the merged bytes must equal those of the reference merge tool, which
// depends on exactly which of several shortest scripts is chosen.
#include <algorithm>
#include <climits>
#include <vector>

#include "threeway_merge/line_diff.hpp"

namespace lirn_gui_lib::threeway_merge {

namespace {

constexpr long k_max_cost_min = 256;        // the cost limit never drops below this
constexpr long k_heuristic_min_cost = 256;  // snake sampling starts past this cost
constexpr long k_snake_count = 20;          // a "good" snake is longer than this
constexpr long k_heuristic_factor = 4;
constexpr long k_line_max = LONG_MAX;
constexpr long k_max_equal_limit = 1024;
constexpr long k_scan_window = 100;
constexpr long k_keep_run_factor = 4;

// 2^ceil(log4(n)) style approximation of a square root, as the cost limits expect.
long rough_sqrt(long n) {
  long i = 1;
  for (; n > 0; n >>= 2) {
    i <<= 1;
  }
  return i;
}

// A frequent line (2) is dropped only inside a run of lines that have no match at all (0) or
// are frequent too, when such lines dominate the run on both sides of it.
bool drop_frequent_line(const std::vector<char>& kind, long i, long s, long e) {
  if (i - s > k_scan_window) {
    s = i - k_scan_window;
  }
  if (e - i > k_scan_window) {
    e = i + k_scan_window;
  }
  long unmatched_before = 0;
  long frequent_before = 1;
  for (long r = 1; i - r >= s; r++) {
    if (kind[i - r] == 0) {
      unmatched_before++;
    } else if (kind[i - r] == 2) {
      frequent_before++;
    } else {
      break;
    }
  }
  if (unmatched_before == 0) {
    return false;
  }
  long unmatched_after = 0;
  long frequent_after = 1;
  for (long r = 1; i + r <= e; r++) {
    if (kind[i + r] == 0) {
      unmatched_after++;
    } else if (kind[i + r] == 2) {
      frequent_after++;
    } else {
      break;
    }
  }
  if (unmatched_after == 0) {
    return false;
  }
  const long unmatched = unmatched_before + unmatched_after;
  const long frequent = frequent_before + frequent_after;
  return frequent * k_keep_run_factor < frequent + unmatched;
}

struct Split {
  long i1 = 0;
  long i2 = 0;
  bool min_low = false;
  bool min_high = false;
};

class MiddleSnakeDiff {
 public:
  MiddleSnakeDiff(const std::vector<std::uint32_t>& ha1, const std::vector<long>& index1,
                  char* marks1, const std::vector<std::uint32_t>& ha2,
                  const std::vector<long>& index2, char* marks2)
      : m_ha1(ha1.data()),
        m_ha2(ha2.data()),
        m_index1(index1.data()),
        m_index2(index2.data()),
        m_marks1(marks1),
        m_marks2(marks2) {
    const long n1 = static_cast<long>(ha1.size());
    const long n2 = static_cast<long>(ha2.size());
    const long diagonals = n1 + n2 + 3;
    m_forward.assign(static_cast<std::size_t>(diagonals), 0);
    m_backward.assign(static_cast<std::size_t>(diagonals), 0);
    m_kf = m_forward.data() + n2 + 1;
    m_kb = m_backward.data() + n2 + 1;
    m_max_cost = std::max(rough_sqrt(diagonals), k_max_cost_min);
  }

  void run(long n1, long n2, bool minimal) {
    struct Box {
      long off1, lim1, off2, lim2;
      bool need_min;
    };
    // An explicit stack: the boxes are independent, and deep inputs must not exhaust the stack.
    std::vector<Box> boxes{{0, n1, 0, n2, minimal}};
    while (!boxes.empty()) {
      Box box = boxes.back();
      boxes.pop_back();
      while (box.off1 < box.lim1 && box.off2 < box.lim2 && m_ha1[box.off1] == m_ha2[box.off2]) {
        box.off1++;
        box.off2++;
      }
      while (box.off1 < box.lim1 && box.off2 < box.lim2 &&
             m_ha1[box.lim1 - 1] == m_ha2[box.lim2 - 1]) {
        box.lim1--;
        box.lim2--;
      }
      if (box.off1 == box.lim1) {
        for (long k = box.off2; k < box.lim2; k++) {
          m_marks2[m_index2[k]] = 1;
        }
      } else if (box.off2 == box.lim2) {
        for (long k = box.off1; k < box.lim1; k++) {
          m_marks1[m_index1[k]] = 1;
        }
      } else {
        const Split s = split(box.off1, box.lim1, box.off2, box.lim2, box.need_min);
        boxes.push_back({s.i1, box.lim1, s.i2, box.lim2, s.min_high});
        boxes.push_back({box.off1, s.i1, box.off2, s.i2, s.min_low});
      }
    }
  }

 private:
  // Searches forward from the top-left corner and backward from the bottom-right corner, one
  // edit at a time, until the paths meet; past the cost limits it settles for a good point.
  Split split(long off1, long lim1, long off2, long lim2, bool need_min) {
    const std::uint32_t* ha1 = m_ha1;
    const std::uint32_t* ha2 = m_ha2;
    long* kf = m_kf;
    long* kb = m_kb;
    const long dmin = off1 - lim2;
    const long dmax = lim1 - off2;
    const long fmid = off1 - off2;
    const long bmid = lim1 - lim2;
    const bool odd = ((fmid - bmid) & 1) != 0;
    long fmin = fmid;
    long fmax = fmid;
    long bmin = bmid;
    long bmax = bmid;
    Split out;

    kf[fmid] = off1;
    kb[bmid] = lim1;

    for (long ec = 1;; ec++) {
      bool got_snake = false;

      if (fmin > dmin) {
        kf[--fmin - 1] = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        kf[++fmax + 1] = -1;
      } else {
        --fmax;
      }
      for (long d = fmax; d >= fmin; d -= 2) {
        long i1 = kf[d - 1] >= kf[d + 1] ? kf[d - 1] + 1 : kf[d + 1];
        const long prev1 = i1;
        long i2 = i1 - d;
        for (; i1 < lim1 && i2 < lim2 && ha1[i1] == ha2[i2]; i1++, i2++) {
        }
        if (i1 - prev1 > k_snake_count) {
          got_snake = true;
        }
        kf[d] = i1;
        if (odd && bmin <= d && d <= bmax && kb[d] <= i1) {
          out.i1 = i1;
          out.i2 = i2;
          out.min_low = out.min_high = true;
          return out;
        }
      }

      if (bmin > dmin) {
        kb[--bmin - 1] = k_line_max;
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        kb[++bmax + 1] = k_line_max;
      } else {
        --bmax;
      }
      for (long d = bmax; d >= bmin; d -= 2) {
        long i1 = kb[d - 1] < kb[d + 1] ? kb[d - 1] : kb[d + 1] - 1;
        const long prev1 = i1;
        long i2 = i1 - d;
        for (; i1 > off1 && i2 > off2 && ha1[i1 - 1] == ha2[i2 - 1]; i1--, i2--) {
        }
        if (prev1 - i1 > k_snake_count) {
          got_snake = true;
        }
        kb[d] = i1;
        if (!odd && fmin <= d && d <= fmax && i1 <= kf[d]) {
          out.i1 = i1;
          out.i2 = i2;
          out.min_low = out.min_high = true;
          return out;
        }
      }

      if (need_min) {
        continue;
      }

      // Past a large cost, take a diagonal far along that ends in a long snake.
      if (got_snake && ec > k_heuristic_min_cost) {
        long best = 0;
        for (long d = fmax; d >= fmin; d -= 2) {
          const long dd = d > fmid ? d - fmid : fmid - d;
          const long i1 = kf[d];
          const long i2 = i1 - d;
          const long v = (i1 - off1) + (i2 - off2) - dd;
          if (v > k_heuristic_factor * ec && v > best && off1 + k_snake_count <= i1 && i1 < lim1 &&
              off2 + k_snake_count <= i2 && i2 < lim2) {
            for (long k = 1; ha1[i1 - k] == ha2[i2 - k]; k++) {
              if (k == k_snake_count) {
                best = v;
                out.i1 = i1;
                out.i2 = i2;
                break;
              }
            }
          }
        }
        if (best > 0) {
          out.min_low = true;
          out.min_high = false;
          return out;
        }
        for (long d = bmax; d >= bmin; d -= 2) {
          const long dd = d > bmid ? d - bmid : bmid - d;
          const long i1 = kb[d];
          const long i2 = i1 - d;
          const long v = (lim1 - i1) + (lim2 - i2) - dd;
          if (v > k_heuristic_factor * ec && v > best && off1 < i1 && i1 <= lim1 - k_snake_count &&
              off2 < i2 && i2 <= lim2 - k_snake_count) {
            for (long k = 0; ha1[i1 + k] == ha2[i2 + k]; k++) {
              if (k == k_snake_count - 1) {
                best = v;
                out.i1 = i1;
                out.i2 = i2;
                break;
              }
            }
          }
        }
        if (best > 0) {
          out.min_low = false;
          out.min_high = true;
          return out;
        }
      }

      // Too expensive: split at the furthest-reaching point of either search.
      if (ec >= m_max_cost) {
        long fbest = -1;
        long fbest1 = -1;
        for (long d = fmax; d >= fmin; d -= 2) {
          long i1 = std::min(kf[d], lim1);
          long i2 = i1 - d;
          if (lim2 < i2) {
            i1 = lim2 + d;
            i2 = lim2;
          }
          if (fbest < i1 + i2) {
            fbest = i1 + i2;
            fbest1 = i1;
          }
        }
        long bbest = k_line_max;
        long bbest1 = k_line_max;
        for (long d = bmax; d >= bmin; d -= 2) {
          long i1 = std::max(off1, kb[d]);
          long i2 = i1 - d;
          if (i2 < off2) {
            i1 = off2 + d;
            i2 = off2;
          }
          if (i1 + i2 < bbest) {
            bbest = i1 + i2;
            bbest1 = i1;
          }
        }
        if ((lim1 + lim2) - bbest < fbest - (off1 + off2)) {
          out.i1 = fbest1;
          out.i2 = fbest - fbest1;
          out.min_low = true;
          out.min_high = false;
        } else {
          out.i1 = bbest1;
          out.i2 = bbest - bbest1;
          out.min_low = false;
          out.min_high = true;
        }
        return out;
      }
    }
  }

  const std::uint32_t* m_ha1;
  const std::uint32_t* m_ha2;
  const long* m_index1;
  const long* m_index2;
  char* m_marks1;
  char* m_marks2;
  std::vector<long> m_forward;
  std::vector<long> m_backward;
  long* m_kf = nullptr;
  long* m_kb = nullptr;
  long m_max_cost = 0;
};

}  // namespace

void classic_diff(const std::uint32_t* a, long na, const std::uint32_t* b, long nb, bool minimal,
                  char* a_marks, char* b_marks, ClassCounts& counts) {
  // The common head and tail take no part in the search.
  long lim = std::min(na, nb);
  long head = 0;
  while (head < lim && a[head] == b[head]) {
    head++;
  }
  lim -= head;
  long tail = 0;
  while (tail < lim && a[na - 1 - tail] == b[nb - 1 - tail]) {
    tail++;
  }
  const long end1 = na - tail - 1;
  const long end2 = nb - tail - 1;

  // Occurrences over the whole of each side, head and tail included.
  for (long i = 0; i < na; i++) {
    counts.in_a[a[i]]++;
  }
  for (long i = 0; i < nb; i++) {
    counts.in_b[b[i]]++;
  }
  // 0: no match on the other side; 1: some matches; 2: many matches.
  std::vector<char> kind1(static_cast<std::size_t>(na), 0);
  std::vector<char> kind2(static_cast<std::size_t>(nb), 0);
  const long limit1 = std::min(rough_sqrt(na), k_max_equal_limit);
  for (long i = head; i <= end1; i++) {
    const long matches = counts.in_b[a[i]];
    kind1[static_cast<std::size_t>(i)] = matches == 0 ? 0 : matches >= limit1 ? 2 : 1;
  }
  const long limit2 = std::min(rough_sqrt(nb), k_max_equal_limit);
  for (long i = head; i <= end2; i++) {
    const long matches = counts.in_a[b[i]];
    kind2[static_cast<std::size_t>(i)] = matches == 0 ? 0 : matches >= limit2 ? 2 : 1;
  }
  for (long i = 0; i < na; i++) {
    counts.in_a[a[i]] = 0;
  }
  for (long i = 0; i < nb; i++) {
    counts.in_b[b[i]] = 0;
  }

  std::vector<std::uint32_t> kept1;
  std::vector<long> index1;
  for (long i = head; i <= end1; i++) {
    const char k = kind1[static_cast<std::size_t>(i)];
    if (k == 1 || (k == 2 && !drop_frequent_line(kind1, i, head, end1))) {
      kept1.push_back(a[i]);
      index1.push_back(i);
    } else {
      a_marks[i] = 1;
    }
  }
  std::vector<std::uint32_t> kept2;
  std::vector<long> index2;
  for (long i = head; i <= end2; i++) {
    const char k = kind2[static_cast<std::size_t>(i)];
    if (k == 1 || (k == 2 && !drop_frequent_line(kind2, i, head, end2))) {
      kept2.push_back(b[i]);
      index2.push_back(i);
    } else {
      b_marks[i] = 1;
    }
  }

  MiddleSnakeDiff search(kept1, index1, a_marks, kept2, index2, b_marks);
  search.run(static_cast<long>(kept1.size()), static_cast<long>(kept2.size()), minimal);
}

}  // namespace lirn_gui_lib::threeway_merge
