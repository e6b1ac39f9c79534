#include "filter/slope_modes.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

#include "filter/slope_filter.hpp"
#include "filter/slope_pair_rules.hpp"
#include "global_data/fill_values.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelRanges;
using platform::ParallelThreads;

// A pair counts as steep above its limit plus the margin of the limiter's own count and of the report's.
constexpr float kSteepMargin = slope_pair::kCountMargin;

// A depth above this is water (the water map's classification).
constexpr float kWaterAbove = -55.0f;

double Rx0(double a, double b) { return std::fabs(b - a) / (a + b); }

void Mark(std::uint8_t& flag) { std::atomic_ref<std::uint8_t>(flag).store(1, std::memory_order_relaxed); }

// The whole-grid filter's state: the depths being worked on, in double precision, over the work window (cell
// (i, j) at (i - ILB) + (j - JLB) * rows), with which cells may change.
class WholeGrid {
 public:
  WholeGrid(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
            const GridBounds& work, const PairLimits& limits, SlopeMethod method,
            const Array2D<float>* cellArea, float hMin, float hMax)
      : m_in(bathymetry),
        m_work(work),
        m_limits(limits),
        m_method(method),
        m_area(cellArea),
        m_rows(std::int64_t{work.IUB} - work.ILB + 1),
        m_cols(std::int64_t{work.JUB} - work.JLB + 1) {
    const auto cells = static_cast<std::size_t>(m_rows * m_cols);
    m_x.assign(cells, 0.0);
    m_free.assign(cells, 0);
    for (std::int32_t j = work.JLB; j <= work.JUB; ++j) {
      for (std::int32_t i = work.ILB; i <= work.IUB; ++i) {
        const float h = bathymetry(i, j);
        const std::size_t k = Index(i, j);
        m_x[k] = static_cast<double>(h);
        m_free[k] = waterPoints(i, j) == 1 && hMin <= h && h <= hMax ? 1 : 0;
      }
    }
    m_rowSpan.assign(static_cast<std::size_t>(m_rows), Span{work.JLB, work.JUB});
    m_colSpan.assign(static_cast<std::size_t>(m_cols), Span{work.ILB, work.IUB});
    m_touched.assign(static_cast<std::size_t>(m_cols), 1);
    m_colSteep.assign(static_cast<std::size_t>(m_cols), 0);
  }

  std::size_t Index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - m_work.ILB) +
           static_cast<std::size_t>(j - m_work.JLB) * static_cast<std::size_t>(m_rows);
  }
  bool Free(std::int32_t i, std::int32_t j) const { return m_free[Index(i, j)] != 0; }

  // The limit of the pair (a, b), from the depths the filter started from.
  double Limit(std::int32_t ia, std::int32_t ja, std::int32_t ib, std::int32_t jb) const {
    return m_limits.At(0.5 * (static_cast<double>(m_in(ia, ja)) + static_cast<double>(m_in(ib, jb))));
  }

  // Visits every pair of cells that may both change, in memory order: for each cell (j outer, i inner) the
  // row pair (i, j), (i, j+1), then the column pair (i, j), (i+1, j). Stops when `visit` returns false.
  template <class Visit>
  void ForEachPair(std::int32_t jFirst, std::int32_t jLast, Visit&& visit) const {
    for (std::int32_t j = jFirst; j <= jLast; ++j) {
      for (std::int32_t i = m_work.ILB; i <= m_work.IUB; ++i) {
        if (!Free(i, j)) continue;
        if (j < m_work.JUB && Free(i, j + 1) && !visit(i, j, i, j + 1)) return;
        if (i < m_work.IUB && Free(i + 1, j) && !visit(i, j, i + 1, j)) return;
      }
    }
  }

  // The first pair the method cannot work on, checked on the depths as they are now.
  WholeGridResult::Problem FirstProblem(CellPair& at, float& depthA, float& depthB, bool shoalCheck) const {
    WholeGridResult::Problem problem = WholeGridResult::Problem::None;
    ForEachPair(m_work.JLB, m_work.JUB,
                [&](std::int32_t i, std::int32_t j, std::int32_t i2, std::int32_t j2) {
                  const auto a = static_cast<float>(m_x[Index(i, j)]);
                  const auto b = static_cast<float>(m_x[Index(i2, j2)]);
                  if (shoalCheck && !(std::min(a, b) > 0.0f)) {
                    problem = WholeGridResult::Problem::ShoalNotPositive;
                  } else if (!(static_cast<double>(a) + static_cast<double>(b) > 0.0)) {
                    problem = WholeGridResult::Problem::Unmeasurable;
                  } else {
                    return true;
                  }
                  at = {i, j, i2, j2};
                  depthA = a;
                  depthB = b;
                  return false;
                });
    return problem;
  }

  // The first free cell without a positive finite area.
  bool FirstCellWithoutArea(CellPair& at, float& depth) const {
    for (std::int32_t j = m_work.JLB; j <= m_work.JUB; ++j) {
      for (std::int32_t i = m_work.ILB; i <= m_work.IUB; ++i) {
        if (!Free(i, j)) continue;
        const double a = std::fabs(static_cast<double>((*m_area)(i, j)));
        if (!(a > 0.0) || !std::isfinite(a)) {
          at = {i, j, i, j};
          depth = m_in(i, j);
          return true;
        }
      }
    }
    return false;
  }

  // One pass: the row sweeps, then the column sweeps. Returns whether any depth changed.
  //
  // Each line is swept forward and back, as a whole, by one thread. A pair both of whose depths are unchanged
  // since its last evaluation changed nothing then, and changes nothing now: each line keeps the span of its
  // cells changed since it was last swept, and a sweep covers only the span and as far beyond it as the
  // changes it makes carry. The result is that of full sweeps, bit for bit.
  bool Pass() {
    const bool rows = SweepRows();
    const bool columns = SweepColumns();
    return rows || columns;
  }

  // The row pairs (i, j), (i, j+1), bands of rows in parallel. Returns whether any depth changed.
  bool SweepRows() {
    std::atomic<bool> changed{false};
    const std::int32_t threads = ParallelThreads();
    constexpr std::int32_t kBand = 16;  // rows swept together: a cache line of depths per column
    const std::int64_t bands = (m_rows + kBand - 1) / kBand;
    ParallelRanges(0, bands - 1, std::int64_t{threads} * 4, 1, [&](std::int64_t from, std::int64_t to) {
      std::vector<std::int32_t> rows;
      for (std::int64_t band = from; band <= to; ++band) {
        rows.clear();
        std::int32_t lo = m_work.JUB + 1;
        std::int32_t hi = m_work.JLB - 1;
        for (std::int64_t r = band * kBand; r < std::min(m_rows, (band + 1) * kBand); ++r) {
          Span& span = m_rowSpan[static_cast<std::size_t>(r)];
          if (span.Empty()) continue;
          lo = std::min(lo, span.lo);
          hi = std::max(hi, span.hi);
          span.Clear();
          rows.push_back(static_cast<std::int32_t>(m_work.ILB + r));
        }
        if (rows.empty()) continue;
        std::int32_t newLo = m_work.JUB + 1;
        std::int32_t newHi = m_work.JLB - 1;
        // The pairs (i, j), (i, j+1) of the band's rows; whether one changed.
        const auto sweep = [&](std::int32_t j) {
          bool any = false;
          for (const std::int32_t i : rows) {
            if (!Free(i, j) || !Free(i, j + 1) || !Limit2(i, j, i, j + 1)) continue;
            any = true;
            Span& own = m_rowSpan[static_cast<std::size_t>(i - m_work.ILB)];
            own.lo = std::min(own.lo, j);
            own.hi = std::max(own.hi, j + 1);
            m_colSpan[static_cast<std::size_t>(j - m_work.JLB)].Extend(i);
            m_colSpan[static_cast<std::size_t>(j + 1 - m_work.JLB)].Extend(i);
            Mark(m_touched[static_cast<std::size_t>(j - m_work.JLB)]);
            Mark(m_touched[static_cast<std::size_t>(j + 1 - m_work.JLB)]);
          }
          if (any) {
            newLo = std::min(newLo, j);
            newHi = std::max(newHi, j + 1);
          }
          return any;
        };
        bool last = false;
        for (std::int32_t j = std::max(m_work.JLB, lo - 1); j < m_work.JUB; ++j) {
          if (j > hi && !last) break;
          last = sweep(j);
        }
        lo = std::min(lo, newLo);
        hi = std::max(hi, newHi);
        last = false;
        for (std::int32_t j = std::min(m_work.JUB - 1, hi); j >= m_work.JLB; --j) {
          if (j + 1 < lo && !last) break;
          last = sweep(j);
        }
        if (newLo <= newHi) changed.store(true, std::memory_order_relaxed);
      }
    });
    return changed.load();
  }

  // The column pairs (i, j), (i+1, j), columns in parallel. Returns whether any depth changed.
  bool SweepColumns() {
    std::atomic<bool> changed{false};
    const std::int32_t threads = ParallelThreads();
    ParallelRanges(m_work.JLB, m_work.JUB, std::int64_t{threads} * 4, 4,
                   [&](std::int64_t from, std::int64_t to) {
                     for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
                       Span& span = m_colSpan[static_cast<std::size_t>(j - m_work.JLB)];
                       if (span.Empty()) continue;
                       std::int32_t lo = span.lo;
                       std::int32_t hi = span.hi;
                       span.Clear();
                       std::int32_t newLo = m_work.IUB + 1;
                       std::int32_t newHi = m_work.ILB - 1;
                       const auto step = [&](std::int32_t i) {
                         if (!Free(i, j) || !Free(i + 1, j) || !Limit2(i, j, i + 1, j)) return false;
                         newLo = std::min(newLo, i);
                         newHi = std::max(newHi, i + 1);
                         m_rowSpan[static_cast<std::size_t>(i - m_work.ILB)].Extend(j);
                         m_rowSpan[static_cast<std::size_t>(i + 1 - m_work.ILB)].Extend(j);
                         return true;
                       };
                       bool last = false;
                       for (std::int32_t i = std::max(m_work.ILB, lo - 1); i < m_work.IUB; ++i) {
                         if (i > hi && !last) break;
                         last = step(i);
                       }
                       lo = std::min(lo, newLo);
                       hi = std::max(hi, newHi);
                       last = false;
                       for (std::int32_t i = std::min(m_work.IUB - 1, hi); i >= m_work.ILB; --i) {
                         if (i + 1 < lo && !last) break;
                         last = step(i);
                       }
                       if (newLo <= newHi) {
                         // The column's own changes: swept again next pass.
                         span.lo = newLo;
                         span.hi = newHi;
                         m_touched[static_cast<std::size_t>(j - m_work.JLB)] = 1;
                         changed.store(true, std::memory_order_relaxed);
                       }
                     }
                   });
    return changed.load();
  }

  // The pairs above their limit + 0.001, measured on the 32-bit values the output will hold (the rounding
  // of PAIRWISE's carried error aside, a few units in the last place). Columns none of whose pairs changed
  // keep their count from the pass before.
  std::int64_t CountSteep() {
    const std::int32_t threads = ParallelThreads();
    std::vector<std::uint8_t> recount(m_touched.size(), 0);
    for (std::size_t c = 0; c < m_touched.size(); ++c)
      recount[c] = m_touched[c] != 0 || (c + 1 < m_touched.size() && m_touched[c + 1] != 0) ? 1 : 0;
    std::fill(m_touched.begin(), m_touched.end(), 0);
    const double margin = static_cast<double>(kSteepMargin);
    ParallelRanges(
        m_work.JLB, m_work.JUB, std::int64_t{threads} * 4, 8, [&](std::int64_t from, std::int64_t to) {
          for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
            const auto c = static_cast<std::size_t>(j - m_work.JLB);
            if (recount[c] == 0) continue;
            std::int64_t steep = 0;
            ForEachPair(j, j, [&](std::int32_t i, std::int32_t jj, std::int32_t i2, std::int32_t j2) {
              const auto a = static_cast<double>(static_cast<float>(m_x[Index(i, jj)]));
              const auto b = static_cast<double>(static_cast<float>(m_x[Index(i2, j2)]));
              if (a + b > 0.0 && Rx0(a, b) > Limit(i, jj, i2, j2) + margin) ++steep;
              return true;
            });
            m_colSteep[c] = steep;
          }
        });
    std::int64_t steep = 0;
    for (const std::int64_t s : m_colSteep) steep += s;
    return steep;
  }

  // Writes the result into `out` (whose other cells already hold the input).
  void Store(Array2D<float>& out) const {
    if (m_method != SlopeMethod::Pairwise) {
      for (std::int32_t j = m_work.JLB; j <= m_work.JUB; ++j)
        for (std::int32_t i = m_work.ILB; i <= m_work.IUB; ++i)
          if (Free(i, j)) out(i, j) = static_cast<float>(m_x[Index(i, j)]);
      return;
    }
    // Each changed cell is rounded with the rounding error of the cells before it carried in (as a volume,
    // or a sum of depths), so that the rounding of the whole field costs the total no more than that of one
    // cell. Unchanged cells keep their exact input.
    double carry = 0.0;
    for (std::int32_t j = m_work.JLB; j <= m_work.JUB; ++j) {
      for (std::int32_t i = m_work.ILB; i <= m_work.IUB; ++i) {
        const std::size_t k = Index(i, j);
        if (m_free[k] == 0 || m_x[k] == static_cast<double>(m_in(i, j))) continue;
        const double weight = Weight(i, j);
        const double target = m_x[k] + carry / weight;
        const auto rounded = static_cast<float>(target);
        carry = weight * (target - static_cast<double>(rounded));
        out(i, j) = rounded;
      }
    }
  }

 private:
  double Weight(std::int32_t i, std::int32_t j) const {
    return m_area != nullptr ? std::fabs(static_cast<double>((*m_area)(i, j))) : 1.0;
  }

  // Brings the pair (a, b) to its limit by the method; returns whether a depth changed.
  bool Limit2(std::int32_t ia, std::int32_t ja, std::int32_t ib, std::int32_t jb) {
    double& xa = m_x[Index(ia, ja)];
    double& xb = m_x[Index(ib, jb)];
    const double r = Limit(ia, ja, ib, jb);
    switch (m_method) {
      case SlopeMethod::Deepen: {
        // x_shallow >= x_deep (1 - r) / (1 + r): only ever raising a depth, toward the least such field.
        const double q = (1.0 - r) / (1.0 + r);
        if (xa < q * xb) {
          xa = q * xb;
          return true;
        }
        if (xb < q * xa) {
          xb = q * xa;
          return true;
        }
        return false;
      }
      case SlopeMethod::Shoal: {
        const double k = (1.0 + r) / (1.0 - r);
        if (xa > k * xb) {
          xa = k * xb;
          return true;
        }
        if (xb > k * xa) {
          xb = k * xa;
          return true;
        }
        return false;
      }
      case SlopeMethod::Pairwise:
      case SlopeMethod::Lp:  // solved by its own program, never by these sweeps
        break;
    }
    const double sum = xa + xb;
    if (!(sum > 0.0) || !(Rx0(xa, xb) > r)) return false;
    const bool aShallow = xa < xb;
    double& shallow = aShallow ? xa : xb;
    double& deep = aShallow ? xb : xa;
    if (m_area == nullptr) {
      // The two depths end at sum (1 -+ r) / 2: their sum kept, their step exactly r.
      const double low = 0.5 * sum * (1.0 - r);
      shallow = low;
      deep = sum - low;
    } else {
      // The volume As xs + Ad xd kept, with xd = xs (1 + r) / (1 - r).
      const double areaShallow = aShallow ? Weight(ia, ja) : Weight(ib, jb);
      const double areaDeep = aShallow ? Weight(ib, jb) : Weight(ia, ja);
      const double volume = areaShallow * shallow + areaDeep * deep;
      const double low = volume / (areaShallow + areaDeep * (1.0 + r) / (1.0 - r));
      shallow = low;
      deep = (volume - areaShallow * low) / areaDeep;
    }
    return true;
  }

  const Array2D<float>& m_in;
  const GridBounds& m_work;
  const PairLimits& m_limits;
  SlopeMethod m_method;
  const Array2D<float>* m_area;
  std::int64_t m_rows;
  std::int64_t m_cols;
  std::vector<double> m_x;
  std::vector<std::uint8_t> m_free;
  // The span of the cells of a line changed since the line was last swept (empty: nothing can change there).
  // Lines of the other direction extend it from several threads at once, hence the atomic updates; the
  // line's own sweep reads and resets it between the phases' barriers.
  struct Span {
    std::int32_t lo = INT32_MAX;
    std::int32_t hi = INT32_MIN;
    bool Empty() const { return lo > hi; }
    void Clear() { *this = Span{}; }
    // Widens the span to cell k; the two ends move independently, so concurrent calls agree in any order.
    void Extend(std::int32_t k) {
      std::atomic_ref<std::int32_t> low(lo);
      std::atomic_ref<std::int32_t> high(hi);
      std::int32_t seen = low.load(std::memory_order_relaxed);
      while (k < seen && !low.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
      }
      seen = high.load(std::memory_order_relaxed);
      while (k > seen && !high.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
      }
    }
  };
  std::vector<Span> m_rowSpan;
  std::vector<Span> m_colSpan;
  // Columns with a pair changed since the last count.
  std::vector<std::uint8_t> m_touched;
  std::vector<std::int64_t> m_colSteep;
};

}  // namespace

double PairLimits::At(double meanDepth) const {
  if (m_table.empty()) return static_cast<double>(m_limit);
  if (!(meanDepth > static_cast<double>(m_table.front().depth)))
    return static_cast<double>(m_table.front().limit);
  if (meanDepth >= static_cast<double>(m_table.back().depth))
    return static_cast<double>(m_table.back().limit);
  const auto upper = std::upper_bound(
      m_table.begin(), m_table.end(), meanDepth,
      [](double d, const SlopeTableLine& line) { return d < static_cast<double>(line.depth); });
  const SlopeTableLine& hi = *upper;
  const SlopeTableLine& lo = *(upper - 1);
  const double t = (meanDepth - static_cast<double>(lo.depth)) /
                   (static_cast<double>(hi.depth) - static_cast<double>(lo.depth));
  return static_cast<double>(lo.limit) + t * (static_cast<double>(hi.limit) - static_cast<double>(lo.limit));
}

std::int64_t ClipWaterDepths(Array2D<float>& field, const Array2D<std::int32_t>& waterPoints,
                             const GridBounds& workSize, std::optional<float> clipMin,
                             std::optional<float> clipMax) {
  const std::int64_t cols = std::int64_t{workSize.JUB} - workSize.JLB + 1;
  if (cols <= 0 || workSize.IUB < workSize.ILB) return 0;
  std::vector<std::int64_t> clipped(static_cast<std::size_t>(cols), 0);
  platform::ParallelFor(cols, [&](std::int64_t c) {
    const auto j = static_cast<std::int32_t>(workSize.JLB + c);
    for (std::int32_t i = workSize.ILB; i <= workSize.IUB; ++i) {
      float& depth = field(i, j);
      if (waterPoints(i, j) != 1 || !(depth > kWaterAbove)) continue;
      float clippedDepth = depth;
      if (clipMin && clippedDepth < *clipMin) clippedDepth = *clipMin;
      if (clipMax && clippedDepth > *clipMax) clippedDepth = *clipMax;
      if (clippedDepth != depth) {
        depth = clippedDepth;
        ++clipped[static_cast<std::size_t>(c)];
      }
    }
  });
  std::int64_t total = 0;
  for (const std::int64_t n : clipped) total += n;
  return total;
}

WholeGridResult WholeGridSlopeFilter(const Array2D<float>& bathymetry,
                                     const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                     const PairLimits& limits, SlopeMethod method,
                                     const Array2D<float>* cellArea, float hMin, float hMax,
                                     Array2D<float>& newBathymetry, std::int32_t maxPasses,
                                     const WholeGridPassReport& onPass) {
  WholeGridResult result;
  std::copy(bathymetry.data(), bathymetry.data() + bathymetry.size(), newBathymetry.data());
  if (workSize.IUB < workSize.ILB || workSize.JUB < workSize.JLB) {
    result.converged = true;
    return result;
  }
  const Array2D<float>* area = method == SlopeMethod::Pairwise ? cellArea : nullptr;
  WholeGrid grid(bathymetry, waterPoints, workSize, limits, method, area, hMin, hMax);
  float depth = 0.0f;
  if (area != nullptr && grid.FirstCellWithoutArea(result.at, depth)) {
    result.problem = WholeGridResult::Problem::NoArea;
    result.depthA = depth;
    return result;
  }
  // Deepening can lift a pair that sums to 0 or less (a drying cell beside a deeper one) into a measurable
  // one, so it is checked after the passes only; an exchange keeps a pair's sum, and shoaling cannot help.
  if (method != SlopeMethod::Deepen) {
    result.problem = grid.FirstProblem(result.at, result.depthA, result.depthB, method == SlopeMethod::Shoal);
    if (result.problem != WholeGridResult::Problem::None) return result;
  }
  if (maxPasses <= 0) maxPasses = SlopePassLimit(workSize);
  for (std::int32_t pass = 1;; ++pass) {
    const bool changed = grid.Pass();
    const std::int64_t steep = grid.CountSteep();
    result.passes = pass;
    result.steepPairs = steep;
    if (onPass) onPass(pass, steep);
    // DEEPEN and SHOAL go on to their exact fixed point, which no sweep order changes.
    const bool done = method == SlopeMethod::Pairwise ? steep == 0 : !changed;
    if (done) break;
    if (pass >= maxPasses) return result;
  }
  result.converged = true;
  result.problem = grid.FirstProblem(result.at, result.depthA, result.depthB, false);
  if (result.problem != WholeGridResult::Problem::None) return result;
  grid.Store(newBathymetry);
  return result;
}

LimiterTableResult LimiterWithTable(const Array2D<float>& bathymetry,
                                    const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                    const PairLimits& limits, float hMin, float hMax,
                                    Array2D<float>& newBathymetry, std::int32_t maxPasses,
                                    const std::function<void(std::int32_t, std::int32_t)>& onPass) {
  LimiterTableResult result;
  const GridBounds& w = workSize;
  float minWaterDepth = kRealFillMax;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      if (waterPoints(i, j) == 1 && bathymetry(i, j) < minWaterDepth) minWaterDepth = bathymetry(i, j);
  std::copy(bathymetry.data(), bathymetry.data() + bathymetry.size(), newBathymetry.data());
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      if (waterPoints(i, j) == 1) newBathymetry(i, j) = newBathymetry(i, j) - minWaterDepth;

  // The step a cell holds is that of the last pair computed at it, less that pair's own limit.
  Array2D<float> excess(newBathymetry.bounds(), 0.0f);
  const auto pair = [&](std::int32_t ia, std::int32_t ja, std::int32_t ib, std::int32_t jb) {
    if (!newBathymetry.Contains(ia, ja) || !newBathymetry.Contains(ib, jb)) return;
    if (waterPoints(ia, ja) != 1 || waterPoints(ib, jb) != 1) return;
    const double limit =
        limits.At(0.5 * (static_cast<double>(bathymetry(ia, ja)) + static_cast<double>(bathymetry(ib, jb))));
    float& fa = newBathymetry(ia, ja);
    float& fb = newBathymetry(ib, jb);
    const slope_pair::PairStep step =
        slope_pair::MeasurePair(static_cast<double>(fa), static_cast<double>(fb));
    excess(ia, ja) = static_cast<float>(step.step - limit);
    if (step.step >= limit) slope_pair::CorrectPair(fa, fb, step, limit);
  };
  const slope_pair::PairRange rowPairs = slope_pair::RowPairs(w.IUB, w.JUB, newBathymetry.bounds());
  const slope_pair::PairRange columnPairs = slope_pair::ColumnPairs(w.IUB, w.JUB, newBathymetry.bounds());
  if (maxPasses <= 0) maxPasses = SlopePassLimit(workSize);
  // A row pair reads and writes only its row, and a column pair only its column: the rows of the first part
  // of a pass are independent of each other, and so are the columns of the second part, so each runs on its
  // own thread in the limiter's order and the result is that of one thread, bit for bit. Rows go in bands, so
  // that a sweep along j reads a cache line of depths per column.
  constexpr std::int64_t kBand = 16;
  const std::int32_t threads = ParallelThreads();
  const std::int64_t rowCount = std::int64_t{rowPairs.iLast} - rowPairs.iFirst + 1;
  const std::int64_t bands = rowPairs.Empty() ? 0 : (rowCount + kBand - 1) / kBand;
  const std::int64_t countColumns = std::max<std::int64_t>(std::int64_t{w.JUB} - w.JLB - 1, 0);
  std::vector<std::int32_t> columnSteep(static_cast<std::size_t>(countColumns), 0);
  for (std::int32_t pass = 1;; ++pass) {
    excess.Fill(0.0f);
    ParallelRanges(0, bands - 1, std::int64_t{threads} * 4, 1, [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t band = from; band <= to; ++band) {
        const auto i0 = static_cast<std::int32_t>(rowPairs.iFirst + band * kBand);
        const auto i1 = static_cast<std::int32_t>(std::min<std::int64_t>(i0 + kBand - 1, rowPairs.iLast));
        for (std::int32_t j = rowPairs.jFirst; j <= rowPairs.jLast; ++j)
          for (std::int32_t i = i0; i <= i1; ++i) pair(i, j, i, j + 1);
        for (std::int32_t j = rowPairs.jLast; j >= rowPairs.jFirst; --j)
          for (std::int32_t i = i0; i <= i1; ++i) pair(i, j, i, j + 1);
      }
    });
    if (!columnPairs.Empty()) {
      ParallelRanges(columnPairs.jFirst, columnPairs.jLast, std::int64_t{threads} * 4, 4,
                     [&](std::int64_t from, std::int64_t to) {
                       for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
                         for (std::int32_t i = columnPairs.iFirst; i <= columnPairs.iLast; ++i)
                           pair(i, j, i + 1, j);
                         for (std::int32_t i = columnPairs.iLast; i >= columnPairs.iFirst; --i)
                           pair(i, j, i + 1, j);
                       }
                     });
    }
    ParallelRanges(0, countColumns - 1, std::int64_t{threads} * 4, 16,
                   [&](std::int64_t from, std::int64_t to) {
                     for (std::int64_t c = from; c <= to; ++c) {
                       const auto j = static_cast<std::int32_t>(w.JLB + 1 + c);
                       std::int32_t n = 0;
                       for (std::int32_t i = w.ILB + 1; i <= w.IUB - 1; ++i)
                         if (waterPoints(i, j) == 1 && excess(i, j) > kSteepMargin) ++n;
                       columnSteep[static_cast<std::size_t>(c)] = n;
                     }
                   });
    std::int32_t steep = 0;
    for (const std::int32_t n : columnSteep) steep += n;
    result.passes = pass;
    result.steepCells = steep;
    if (onPass) onPass(pass, steep);
    if (steep == 0) break;
    if (pass >= maxPasses) return result;
  }
  result.converged = true;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      if (waterPoints(i, j) != 1) continue;
      const float depth = newBathymetry(i, j) + minWaterDepth;
      newBathymetry(i, j) = depth;
      if (depth > hMax || depth < hMin || std::isnan(depth)) {
        newBathymetry(i, j) = bathymetry(i, j);
        ++result.restoredCells;
      }
    }
  }
  return result;
}

}  // namespace tavro::filter
