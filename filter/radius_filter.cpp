#include "filter/radius_filter.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/internal/window_sum.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelFor;
using platform::ParallelRanges;
using platform::ParallelThreads;
using window_sum::Int128;
using window_sum::kNeutral;

// Clamps a - b or a + b (in 64 bits, so a radius near 2^31 cannot overflow) into [lo, hi].
std::int32_t ClampIndex(std::int64_t value, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

// The radius filter's view of the grid: the eligibility rule and the direct window sum, which fixes the
// result every faster method must reproduce bit for bit.
struct RadiusWindow {
  const Array2D<float>& bathymetry;
  const Array2D<std::int32_t>& waterPoints;
  const GridBounds& work;
  std::int64_t radius;
  float hMin;
  float hMax;
  double ownWeight;
  double meanWeight;

  RadiusWindow(const FilterInput& input, const RadiusParameters& parameters)
      : bathymetry(input.bathymetry),
        waterPoints(input.waterPoints),
        work(input.workSize),
        radius(parameters.filterRadius),
        hMin(parameters.hMin),
        hMax(parameters.hMax),
        ownWeight(static_cast<double>(parameters.factor)),
        meanWeight(1.0 - static_cast<double>(parameters.factor)) {}

  bool Eligible(std::int32_t i, std::int32_t j) const {
    const float depth = bathymetry(i, j);
    return waterPoints(i, j) == 1 && hMin < depth && depth < hMax;
  }

  // The new depth of eligible cell (i, j) from its window sum and count.
  float Blend(double sum, std::int64_t count, float depth) const {
    return static_cast<float>((sum * meanWeight) / static_cast<double>(count) +
                              static_cast<double>(depth) * ownWeight);
  }

  // The direct loop: the square cut to the work window (cells outside it, the halo included, are never
  // neighbours), summed column by column and, within a column, by increasing row. The order fixes the
  // rounding of the double sum.
  float Direct(std::int32_t i, std::int32_t j) const {
    const std::int32_t jjFirst = ClampIndex(j - radius, work.JLB, work.JUB);
    const std::int32_t jjLast = ClampIndex(j + radius, work.JLB, work.JUB);
    const std::int32_t iiFirst = ClampIndex(i - radius, work.ILB, work.IUB);
    const std::int32_t iiLast = ClampIndex(i + radius, work.ILB, work.IUB);
    const auto rows = static_cast<std::size_t>(iiLast - iiFirst + 1);
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::int32_t jj = jjFirst; jj <= jjLast; ++jj) {
      const float* depths = &bathymetry(iiFirst, jj);
      const std::int32_t* water = &waterPoints(iiFirst, jj);
      for (std::size_t k = 0; k < rows; ++k) {
        if (water[k] == 1 && hMin < depths[k] && depths[k] < hMax) {
          sum += static_cast<double>(depths[k]);
          ++count;
        }
      }
    }
    return Blend(sum, count, bathymetry(i, j));
  }

  // Filters column j by the direct loop, counting into `result`.
  void DirectColumn(std::int32_t j, Array2D<float>& newBathymetry, RadiusResult& result) const {
    for (std::int32_t i = work.ILB; i <= work.IUB; ++i) {
      if (!Eligible(i, j)) {
        if (waterPoints(i, j) == 1) ++result.outOfWindowWaterCells;
        continue;
      }
      ++result.filteredCells;
      newBathymetry(i, j) = Direct(i, j);
    }
  }
};

// Windows of at most 5 x 5 cells are summed faster by the direct loop than through the running sums.
constexpr std::int64_t kDirectRadius = 2;

// Every window by the direct loop, the columns in parallel.
RadiusResult FilterByDirectSums(const RadiusWindow& window, std::int64_t cols,
                                Array2D<float>& newBathymetry) {
  const std::int32_t threads = ParallelThreads();
  std::vector<RadiusResult> columnResults(static_cast<std::size_t>(cols));
  ParallelRanges(0, cols - 1, std::int64_t{threads} * 4, 16, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t c = from; c <= to; ++c) {
      window.DirectColumn(static_cast<std::int32_t>(window.work.JLB + c), newBathymetry,
                          columnResults[static_cast<std::size_t>(c)]);
    }
  });
  RadiusResult result;
  for (const RadiusResult& r : columnResults) {
    result.filteredCells += r.filteredCells;
    result.outOfWindowWaterCells += r.outOfWindowWaterCells;
  }
  result.directSums = result.filteredCells;
  return result;
}

// The cell counts of the work window and the fixed-point scale of its eligible values.
struct WindowScan {
  std::int64_t filtered = 0;
  std::int64_t outOfWindow = 0;
  std::int32_t scale = 0;
};
WindowScan ScanWindow(const RadiusWindow& window, std::int64_t cols) {
  struct Extremes {
    std::int32_t low = 1 << 20;
    std::int32_t top = -(1 << 20);
    std::int64_t filtered = 0;
    std::int64_t outOfWindow = 0;
  };
  const GridBounds& w = window.work;
  std::vector<Extremes> columnExtremes(static_cast<std::size_t>(cols));
  ParallelFor(cols, [&](std::int64_t c) {
    const auto j = static_cast<std::int32_t>(w.JLB + c);
    Extremes& e = columnExtremes[static_cast<std::size_t>(c)];
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      if (!window.Eligible(i, j)) {
        if (window.waterPoints(i, j) == 1) ++e.outOfWindow;
        continue;
      }
      ++e.filtered;
      const window_sum::Decoded d = window_sum::Decode(window.bathymetry(i, j));
      if (d.mantissa == 0) continue;
      e.low = std::min(e.low, window_sum::LowBit(d));
      e.top = std::max(e.top, window_sum::TopBit(d));
    }
  });
  Extremes all;
  for (const Extremes& e : columnExtremes) {
    all.low = std::min(all.low, e.low);
    all.top = std::max(all.top, e.top);
    all.filtered += e.filtered;
    all.outOfWindow += e.outOfWindow;
  }
  return {all.filtered, all.outOfWindow, window_sum::FixedPointScale(all.low, all.top)};
}

// The lowest-bit codes of the windows, in two parts. vertical(i, j): the smallest code of the cells i - R ..
// i + R of column j; suffix(i, j): the smallest of vertical(i, j ..) up to the end of the block of 2R + 1
// columns (aligned at JLB - R) that j lies in. A window's smallest code is then that of the suffix at its
// first column and a running prefix minimum of `vertical` in the block of its last column (ColumnRun).
class LowBitMinima {
 public:
  LowBitMinima(const RadiusWindow& window, std::int32_t scale, std::int64_t rows, std::int64_t cols,
               std::int64_t radius)
      : m_rows(static_cast<std::size_t>(rows)),
        m_radius(radius),
        m_vertical(m_rows * static_cast<std::size_t>(cols)),
        m_suffix(m_vertical.size()) {
    const std::int32_t threads = ParallelThreads();
    ParallelRanges(0, cols - 1, threads, 1, [&](std::int64_t from, std::int64_t to) {
      std::vector<std::int8_t> codes(m_rows), prefix(m_rows), suffixScratch(m_rows);
      for (std::int64_t c = from; c <= to; ++c) {
        const auto j = static_cast<std::int32_t>(window.work.JLB + c);
        for (std::int64_t k = 0; k < rows; ++k) {
          const auto i = static_cast<std::int32_t>(window.work.ILB + k);
          codes[static_cast<std::size_t>(k)] =
              window.Eligible(i, j) ? window_sum::LowBitCode(window.bathymetry(i, j), scale) : kNeutral;
        }
        window_sum::SlidingMin(codes.data(), rows, radius, Column(m_vertical, c), prefix.data(),
                               suffixScratch.data());
      }
    });
    ParallelRanges(0, rows - 1, threads, 64, [&](std::int64_t from, std::int64_t to) {
      const auto first = static_cast<std::size_t>(from);
      const auto count = static_cast<std::size_t>(to - from + 1);
      for (std::int64_t c = cols - 1; c >= 0; --c) {
        std::int8_t* out = Column(m_suffix, c) + first;
        const std::int8_t* in = Column(m_vertical, c) + first;
        if (c == cols - 1 || BlockOf(c) != BlockOf(c + 1)) {
          std::copy(in, in + count, out);
        } else {
          const std::int8_t* next = Column(m_suffix, c + 1) + first;
          for (std::size_t k = 0; k < count; ++k) out[k] = std::min(in[k], next[k]);
        }
      }
    });
  }

  // The block of 2R + 1 columns that column c (0-based) lies in, and the first column of that block.
  std::int64_t BlockOf(std::int64_t c) const { return (c + m_radius) / (2 * m_radius + 1); }
  std::int64_t BlockStart(std::int64_t c) const { return BlockOf(c) * (2 * m_radius + 1) - m_radius; }

  const std::int8_t* Vertical(std::int64_t c) const { return m_vertical.data() + Offset(c); }
  const std::int8_t* Suffix(std::int64_t c) const { return m_suffix.data() + Offset(c); }

 private:
  std::size_t Offset(std::int64_t c) const { return m_rows * static_cast<std::size_t>(c); }
  std::int8_t* Column(std::vector<std::int8_t>& a, std::int64_t c) const { return a.data() + Offset(c); }

  std::size_t m_rows;
  std::int64_t m_radius;
  std::vector<std::int8_t> m_vertical;
  std::vector<std::int8_t> m_suffix;
};

// One run of columns of the running-sum path, on one thread. For every row it keeps the sums over the
// window's columns (of the values, of their magnitudes and of the counts) and the running prefix minimum of
// the vertical codes in the block of the window's last column; down a column, the sums over the window's rows
// follow from those.
class ColumnRun {
 public:
  ColumnRun(const RadiusWindow& window, const LowBitMinima& minima, std::int32_t scale, std::int64_t rows,
            std::int64_t cols, std::int64_t radius)
      : m_window(window),
        m_minima(minima),
        m_scale(scale),
        m_rows(rows),
        m_cols(cols),
        m_radius(radius),
        m_columnSum(static_cast<std::size_t>(rows), 0),
        m_columnAbs(static_cast<std::size_t>(rows), 0),
        m_columnCount(static_cast<std::size_t>(rows), 0),
        m_prefix(static_cast<std::size_t>(rows), kNeutral) {}

  // Filters columns from .. to (0-based), returning how many windows took the direct loop.
  std::int64_t Run(std::int64_t from, std::int64_t to, Array2D<float>& newBathymetry) {
    for (std::int64_t c = std::max<std::int64_t>(from - m_radius, 0);
         c <= std::min(from + m_radius, m_cols - 1); ++c)
      AddColumn(c, 1);
    const std::int64_t blockStart = m_minima.BlockStart(from + m_radius);
    for (std::int64_t c = blockStart; c <= from + m_radius; ++c) ExtendPrefix(c, c == blockStart);

    std::int64_t directSums = 0;
    for (std::int64_t c = from; c <= to; ++c) {
      if (c > from) {
        if (c - m_radius - 1 >= 0) AddColumn(c - m_radius - 1, -1);
        if (c + m_radius < m_cols) AddColumn(c + m_radius, 1);
        const std::int64_t t = c + m_radius;
        ExtendPrefix(t, m_minima.BlockOf(t) != m_minima.BlockOf(t - 1));
      }
      directSums += FilterColumn(c, newBathymetry);
    }
    return directSums;
  }

 private:
  // Adds (sign 1) or removes (sign -1) column c's eligible cells to or from the column sums.
  void AddColumn(std::int64_t c, int sign) {
    const auto j = static_cast<std::int32_t>(m_window.work.JLB + c);
    for (std::size_t k = 0; k < m_columnSum.size(); ++k) {
      const auto i = static_cast<std::int32_t>(m_window.work.ILB + static_cast<std::int64_t>(k));
      if (!m_window.Eligible(i, j)) continue;
      const Int128 v = window_sum::FixedPoint(m_window.bathymetry(i, j), m_scale);
      m_columnSum[k] += sign * v;
      m_columnAbs[k] += sign * (v < 0 ? -v : v);
      m_columnCount[k] += sign;
    }
  }

  // The prefix minimum for window end column t (cut to the grid: columns past the end add nothing).
  void ExtendPrefix(std::int64_t t, bool restart) {
    if (restart) std::fill(m_prefix.begin(), m_prefix.end(), kNeutral);
    if (t < 0 || t >= m_cols) return;
    const std::int8_t* v = m_minima.Vertical(t);
    for (std::size_t k = 0; k < m_prefix.size(); ++k) m_prefix[k] = std::min(m_prefix[k], v[k]);
  }

  // Moves the window down column c, writing each eligible cell from the exact sum where the exactness test
  // allows and from the direct loop elsewhere. Returns how many took the direct loop.
  std::int64_t FilterColumn(std::int64_t c, Array2D<float>& newBathymetry) {
    const auto j = static_cast<std::int32_t>(m_window.work.JLB + c);
    const std::int8_t* left = m_minima.Suffix(std::max<std::int64_t>(c - m_radius, 0));
    Int128 sum = 0, magnitude = 0;
    std::int64_t count = 0;
    const auto enter = [&](std::int64_t k) {
      const auto kk = static_cast<std::size_t>(k);
      sum += m_columnSum[kk];
      magnitude += m_columnAbs[kk];
      count += m_columnCount[kk];
    };
    const auto leave = [&](std::int64_t k) {
      const auto kk = static_cast<std::size_t>(k);
      sum -= m_columnSum[kk];
      magnitude -= m_columnAbs[kk];
      count -= m_columnCount[kk];
    };
    for (std::int64_t k = 0; k <= std::min(m_radius, m_rows - 1); ++k) enter(k);
    std::int64_t directSums = 0;
    for (std::int64_t k = 0; k < m_rows; ++k) {
      if (k > 0) {
        if (k - m_radius - 1 >= 0) leave(k - m_radius - 1);
        if (k + m_radius < m_rows) enter(k + m_radius);
      }
      const auto i = static_cast<std::int32_t>(m_window.work.ILB + k);
      if (!m_window.Eligible(i, j)) continue;
      const auto kk = static_cast<std::size_t>(k);
      if (window_sum::SumIsExact(std::min(left[kk], m_prefix[kk]), magnitude)) {
        const double windowSum = std::ldexp(static_cast<double>(sum), m_scale);
        newBathymetry(i, j) = m_window.Blend(windowSum, count, m_window.bathymetry(i, j));
      } else {
        newBathymetry(i, j) = m_window.Direct(i, j);
        ++directSums;
      }
    }
    return directSums;
  }

  const RadiusWindow& m_window;
  const LowBitMinima& m_minima;
  std::int32_t m_scale;
  std::int64_t m_rows;
  std::int64_t m_cols;
  std::int64_t m_radius;
  std::vector<Int128> m_columnSum;
  std::vector<Int128> m_columnAbs;
  std::vector<std::int64_t> m_columnCount;
  std::vector<std::int8_t> m_prefix;
};

}  // namespace

RadiusResult RadiusAverageFilterDirect(const FilterInput& input, const RadiusParameters& parameters,
                                       Array2D<float>& newBathymetry) {
  RadiusResult result;
  if (parameters.filterRadius < 0) return result;
  const RadiusWindow window(input, parameters);
  for (std::int32_t j = input.workSize.JLB; j <= input.workSize.JUB; ++j)
    window.DirectColumn(j, newBathymetry, result);
  return result;
}

RadiusResult RadiusAverageFilter(const FilterInput& input, const RadiusParameters& parameters,
                                 Array2D<float>& newBathymetry) {
  RadiusResult result;
  const GridBounds& w = input.workSize;
  if (parameters.filterRadius < 0) return result;
  if (w.IUB < w.ILB || w.JUB < w.JLB) return result;
  const RadiusWindow window(input, parameters);
  const std::int64_t rows = std::int64_t{w.IUB} - w.ILB + 1;
  const std::int64_t cols = std::int64_t{w.JUB} - w.JLB + 1;
  // A window wider than the grid holds the whole grid: the same as one just as wide.
  const std::int64_t radius = std::min<std::int64_t>(parameters.filterRadius, std::max(rows, cols));
  if (radius <= kDirectRadius) return FilterByDirectSums(window, cols, newBathymetry);

  const WindowScan scan = ScanWindow(window, cols);
  result.filteredCells = scan.filtered;
  result.outOfWindowWaterCells = scan.outOfWindow;
  if (scan.filtered == 0) return result;
  const LowBitMinima minima(window, scan.scale, rows, cols, radius);

  // The columns in runs, one run a task; the direct-loop counts are added up in any order.
  const std::int32_t threads = ParallelThreads();
  std::vector<std::int64_t> directSums(static_cast<std::size_t>(threads), 0);
  std::atomic<std::size_t> nextRun{0};
  ParallelRanges(0, cols - 1, threads, 1, [&](std::int64_t from, std::int64_t to) {
    ColumnRun run(window, minima, scan.scale, rows, cols, radius);
    directSums[nextRun.fetch_add(1) % directSums.size()] += run.Run(from, to, newBathymetry);
  });
  for (const std::int64_t direct : directSums) result.directSums += direct;
  return result;
}

}  // namespace tavro::filter
