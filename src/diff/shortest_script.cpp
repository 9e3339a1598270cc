// Myers' O(ND) difference algorithm in its linear-space form: find the middle of a shortest
// path by searching from both corners at once, then solve the two halves the same way.
//
// The search alone costs time in proportion to the product of the lengths when nearly every
// line differs yet each line still occurs on both sides (say two long random draws from a few
// dozen distinct lines): minutes for files of a hundred thousand lines. So one search for a
// middle may run only a bounded number of rounds; past that it stops and splits at the point
// its two searches carried furthest, which lies on a correct, if longer, path. A give-up costs
// about bound² steps and settles at least `bound` lines, so the total stays near (N+M)·bound.
// A script whose searches all end within the bound is exactly the shortest one the unbounded
// search finds, so ordinary edits are unaffected.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "diff/edit_script.hpp"

namespace lirn_gui_lib::diff::detail {

namespace {

// Lines that appear only on one side can never be matched, so they are changes in every
// shortest script. Dropping them before the search keeps the result shortest and makes the
// common case (edited lines are new text) nearly free.
std::vector<LineId> keep_matchable(std::span<const LineId> ids, const std::vector<std::uint32_t>& other_counts,
                                   std::vector<unsigned char>& changed) {
  std::vector<LineId> kept;
  kept.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (other_counts[ids[i]] == 0) {
      changed[i] = 1;
    } else {
      kept.push_back(ids[i]);
    }
  }
  return kept;
}

// Copies the marks of the kept lines back to their places among all lines.
void spread_marks(const std::vector<unsigned char>& kept_changed, std::vector<unsigned char>& changed) {
  std::size_t kept = 0;
  for (unsigned char& mark : changed) {
    if (mark == 0) {
      mark = kept_changed[kept++];
    }
  }
}

// Every script of up to 2 * 256 changed lines (lines present on both sides) stays exact, and
// past ~65,000 lines the square root lets the bound grow so that only searches costing more
// than about (N+M)^1.5 give up.
constexpr std::size_t k_min_search_rounds = 256;

std::size_t search_round_limit(std::size_t line_count, CostLimit limit) {
  if (limit == CostLimit::None) {
    return std::numeric_limits<std::size_t>::max();
  }
  const auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(line_count)));
  return std::max(k_min_search_rounds, root);
}

// Index is 32-bit whenever the texts allow it: the two diagonal arrays are the search's only
// memory and are swept on every level, so halving them matters for large files.
template <typename Index>
class Search {
 public:
  Search(const LineId* a, Index n, const LineId* b, Index m, unsigned char* a_changed, unsigned char* b_changed,
         std::size_t round_limit)
      : m_a(a), m_b(b), m_a_changed(a_changed), m_b_changed(b_changed),
        m_round_limit(static_cast<Index>(std::min<std::size_t>(round_limit, std::numeric_limits<Index>::max()))),
        m_forward(static_cast<std::size_t>(n + m + 3)), m_backward(static_cast<std::size_t>(n + m + 3)) {}

  // Marks a script for a[a_lo, a_hi) against b[b_lo, b_hi): a shortest one unless a search
  // gave up. The halves of a split are disjoint, so the order they are solved in changes
  // nothing; the smaller is solved by recursion and the larger by the loop, which keeps the
  // stack O(log(N+M)) deep even when give-ups split off small pieces one after another.
  void compare(Index a_lo, Index a_hi, Index b_lo, Index b_hi) {
    for (;;) {
      while (a_lo < a_hi && b_lo < b_hi && m_a[a_lo] == m_b[b_lo]) {
        ++a_lo;
        ++b_lo;
      }
      while (a_lo < a_hi && b_lo < b_hi && m_a[a_hi - 1] == m_b[b_hi - 1]) {
        --a_hi;
        --b_hi;
      }
      if (a_lo == a_hi) {
        std::fill(m_b_changed + b_lo, m_b_changed + b_hi, 1);
        return;
      }
      if (b_lo == b_hi) {
        std::fill(m_a_changed + a_lo, m_a_changed + a_hi, 1);
        return;
      }
      const Point mid = find_middle(m_a + a_lo, a_hi - a_lo, m_b + b_lo, b_hi - b_lo);
      const Index x = a_lo + mid.x;
      const Index y = b_lo + mid.y;
      if ((x - a_lo) + (y - b_lo) <= (a_hi - x) + (b_hi - y)) {
        compare(a_lo, x, b_lo, y);
        a_lo = x;
        b_lo = y;
      } else {
        compare(x, a_hi, y, b_hi);
        a_hi = x;
        b_hi = y;
      }
    }
  }

 private:
  static constexpr Index k_unreached = std::numeric_limits<Index>::max();

  // A point on a shortest path from (0, 0) to (n, m) that is neither corner. Requires n, m > 0
  // and differing first and last lines, so the distance D is at least 2. After m_round_limit
  // rounds without a meeting, the furthest point reached instead (see furthest_point).
  //
  // Diagonal k holds the points with x - y = k. forward[k] is the largest x that a path with d
  // changes reaches on k (-1: none), backward[k] the smallest x from which (n, m) is reached
  // with d changes (k_unreached: none). Once the two meet on a diagonal, the forward end point
  // lies on a shortest path and splits it into halves of about D/2 changes each.
  struct Point {
    Index x;
    Index y;
  };

  Point find_middle(const LineId* a, Index n, const LineId* b, Index m) {
    Index* fwd = m_forward.data() + m + 1;
    Index* bwd = m_backward.data() + m + 1;
    std::fill(fwd - m - 1, fwd + n + 2, Index{-1});
    std::fill(bwd - m - 1, bwd + n + 2, k_unreached);
    const Index delta = n - m;
    const bool odd = (delta & 1) != 0;
    fwd[0] = 0;      // the first lines differ: no snake from (0, 0)
    bwd[delta] = n;  // nor into (n, m)
    Index f_lo = 0;
    Index f_hi = 0;
    Index b_lo = delta;
    Index b_hi = delta;
    for (Index round = 1;; ++round) {
      // Diagonals outside [-m, n] hold no point of the grid, so the ranges stop there.
      f_lo = f_lo > -m ? f_lo - 1 : f_lo + 1;
      f_hi = f_hi < n ? f_hi + 1 : f_hi - 1;
      for (Index k = f_hi; k >= f_lo; k -= 2) {
        Index x = -1;
        if (fwd[k - 1] >= 0 && fwd[k - 1] < n) {
          x = fwd[k - 1] + 1;  // one old line deleted
        }
        if (fwd[k + 1] >= 0 && fwd[k + 1] - (k + 1) < m && fwd[k + 1] > x) {
          x = fwd[k + 1];  // one new line inserted
        }
        if (x < 0) {
          fwd[k] = -1;
          continue;
        }
        Index y = x - k;
        while (x < n && y < m && a[x] == b[y]) {
          ++x;
          ++y;
        }
        fwd[k] = x;
        if (odd && k >= b_lo && k <= b_hi && bwd[k] != k_unreached && x >= bwd[k]) {
          return {x, y};
        }
      }
      b_lo = b_lo > -m ? b_lo - 1 : b_lo + 1;
      b_hi = b_hi < n ? b_hi + 1 : b_hi - 1;
      for (Index k = b_lo; k <= b_hi; k += 2) {
        Index x = k_unreached;
        if (bwd[k + 1] != k_unreached && bwd[k + 1] > 0) {
          x = bwd[k + 1] - 1;  // one old line deleted
        }
        if (bwd[k - 1] != k_unreached && bwd[k - 1] - (k - 1) > 0 && bwd[k - 1] < x) {
          x = bwd[k - 1];  // one new line inserted
        }
        if (x == k_unreached) {
          bwd[k] = k_unreached;
          continue;
        }
        Index y = x - k;
        while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) {
          --x;
          --y;
        }
        bwd[k] = x;
        if (!odd && k >= f_lo && k <= f_hi && fwd[k] >= 0 && fwd[k] >= x) {
          return {fwd[k], fwd[k] - k};
        }
      }
      if (round >= m_round_limit) {
        return furthest_point(fwd, f_lo, f_hi, bwd, b_lo, b_hi, n, m);
      }
    }
  }

  // The point of either frontier that leaves the least to do: the forward end point with the
  // largest x + y, or the backward one with the smallest, whichever made more progress (the
  // forward one on a tie). It lies on a path through the grid, so the two scripts solved on
  // either side of it join into a correct one. It is never a corner: every reached point is at
  // least `round` steps from its own corner, and one on the far corner would have met the
  // other search within this round, which therefore would have returned already.
  static Point furthest_point(const Index* fwd, Index f_lo, Index f_hi, const Index* bwd, Index b_lo, Index b_hi,
                              Index n, Index m) {
    Point best{n, 0};  // never used: some diagonal is always reached; a valid split all the same
    Index best_progress = 0;
    for (Index k = f_hi; k >= f_lo; k -= 2) {
      const Index x = fwd[k];
      if (x < 0 || (x == n && x - k == m)) {
        continue;
      }
      const Index progress = x + (x - k);
      if (progress > best_progress) {
        best = {x, x - k};
        best_progress = progress;
      }
    }
    for (Index k = b_lo; k <= b_hi; k += 2) {
      const Index x = bwd[k];
      if (x == k_unreached || (x == 0 && x - k == 0)) {
        continue;
      }
      const Index progress = (n - x) + (m - (x - k));
      if (progress > best_progress) {
        best = {x, x - k};
        best_progress = progress;
      }
    }
    return best;
  }

  const LineId* m_a;
  const LineId* m_b;
  unsigned char* m_a_changed;
  unsigned char* m_b_changed;
  Index m_round_limit;
  std::vector<Index> m_forward;
  std::vector<Index> m_backward;
};

template <typename Index>
void run_search(const std::vector<LineId>& a, const std::vector<LineId>& b, std::vector<unsigned char>& a_changed,
                std::vector<unsigned char>& b_changed, CostLimit limit) {
  const auto n = static_cast<Index>(a.size());
  const auto m = static_cast<Index>(b.size());
  Search<Index> search(a.data(), n, b.data(), m, a_changed.data(), b_changed.data(),
                       search_round_limit(a.size() + b.size(), limit));
  search.compare(0, n, 0, m);
}

}  // namespace

ChangeMarks mark_shortest_script(std::span<const LineId> old_ids, std::span<const LineId> new_ids, CostLimit limit) {
  ChangeMarks marks;
  marks.old_changed.assign(old_ids.size(), 0);
  marks.new_changed.assign(new_ids.size(), 0);

  LineId id_limit = 0;
  for (const LineId id : old_ids) {
    id_limit = std::max(id_limit, id + 1);
  }
  for (const LineId id : new_ids) {
    id_limit = std::max(id_limit, id + 1);
  }
  std::vector<std::uint32_t> old_counts(id_limit, 0);
  std::vector<std::uint32_t> new_counts(id_limit, 0);
  for (const LineId id : old_ids) {
    ++old_counts[id];
  }
  for (const LineId id : new_ids) {
    ++new_counts[id];
  }
  const std::vector<LineId> old_kept = keep_matchable(old_ids, new_counts, marks.old_changed);
  const std::vector<LineId> new_kept = keep_matchable(new_ids, old_counts, marks.new_changed);
  std::vector<unsigned char> old_kept_changed(old_kept.size(), 0);
  std::vector<unsigned char> new_kept_changed(new_kept.size(), 0);
  if (old_kept.size() + new_kept.size() + 3 < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    run_search<std::int32_t>(old_kept, new_kept, old_kept_changed, new_kept_changed, limit);
  } else {
    run_search<std::ptrdiff_t>(old_kept, new_kept, old_kept_changed, new_kept_changed, limit);
  }
  spread_marks(old_kept_changed, marks.old_changed);
  spread_marks(new_kept_changed, marks.new_changed);
  return marks;
}

}  // namespace lirn_gui_lib::diff::detail
