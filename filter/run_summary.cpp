/*
 * Compares the depths before and after a filter run and words the outcome as one console line. The
 * work is split by column: each parallel task fills a ColumnFigures of its own, so no figure is
 * shared between threads, and a serial loop then folds them into a RunSummary. Steepness is judged
 * on the output depths alone, while changes and sums also need the cell to be water in the input.
 * ComputeRunSummary leaves `passes` and `slopeFilter` at their defaults, so they have to be set
 * before SummaryText words them.
 */
#include "filter/run_summary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro::filter {
namespace {

// A depth above this is a water cell of the output (the water map's classification).
constexpr float kWaterAbove = -55.0f;

// The figures of one column of the work window: its cells, and the pairs that start at them.
struct ColumnFigures {
  std::int64_t changed = 0;
  double sumAbsChange = 0.0;
  // Keeps the sign of the change but is compared by magnitude; 0 means no cell has changed yet.
  double largest = 0.0;
  std::int32_t largestI = 0;
  double sumBefore = 0.0;
  double sumChange = 0.0;
  std::int64_t pairs = 0;
  std::int64_t undefined = 0;
  std::int64_t drying = 0;
  // A defined rx0 is 0 or more, so -1 marks "none yet" and gives way to the first one found, even
  // a flat pair's 0.
  double dryingRx0 = -1.0;
  double rx0 = -1.0;
  CellPair rx0At;
};

// The steepness of a pair, or NaN when its depths sum to 0 or less.
double Rx0(double a, double b) {
  const double sum = a + b;
  // Written as a negation so that a NaN sum also ends here. Depths 2 and 6 give 4 / 8 = 0.5;
  // depths -10 and 4 sum to -6 and have no rx0.
  if (!(sum > 0.0)) return std::nan("");
  return std::fabs(b - a) / sum;
}

// The shortest text of 6 significant digits, whatever the locale.
std::string Number(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  // to_chars writes no terminating zero, so the text ends at result.ptr.
  return std::string(buffer, result.ptr);
}

std::string Signed(double value) {
  std::string text;
  // A minus sign comes from Number itself; zero gets no sign.
  if (value > 0.0) text.push_back('+');
  text += Number(value);
  return text;
}

}  // namespace

RunSummary ComputeRunSummary(const Array2D<float>& before, const Array2D<float>& after,
                             const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                             const Array2D<float>* cellArea) {
  RunSummary summary;
  summary.volume = cellArea != nullptr;
  const GridBounds& w = workSize;
  // Widened before the subtraction, so extreme bounds cannot overflow 32 bits; both bounds are
  // inclusive.
  const std::int64_t columns = std::int64_t{w.JUB} - w.JLB + 1;
  if (columns <= 0 || w.IUB < w.ILB) return summary;
  std::vector<ColumnFigures> figures(static_cast<std::size_t>(columns));
  const auto outputWater = [&](std::int32_t i, std::int32_t j) { return after(i, j) > kWaterAbove; };
  platform::ParallelFor(columns, [&](std::int64_t c) {
    const auto j = static_cast<std::int32_t>(w.JLB + c);
    ColumnFigures& f = figures[static_cast<std::size_t>(c)];
    const auto addPair = [&](std::int32_t i, std::int32_t i2, std::int32_t j2) {
      ++f.pairs;
      const auto a = static_cast<double>(after(i, j));
      const auto b = static_cast<double>(after(i2, j2));
      const double rx0 = Rx0(a, b);
      // Tested first, because depths -10 and 4 would otherwise count as drying. Depths -1 and 3 do
      // have an rx0, 4 / 2 = 2, and go to the drying branch.
      if (std::isnan(rx0)) {
        ++f.undefined;
      } else if (a <= 0.0 || b <= 0.0) {
        ++f.drying;
        f.dryingRx0 = std::max(f.dryingRx0, rx0);
      } else if (rx0 > f.rx0) {
        f.rx0 = rx0;
        f.rx0At = {i, j, i2, j2};
      }
    };
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      // Looking only towards higher indices meets each adjacent pair once, and the bound tests
      // below keep the second cell inside the window.
      if (!outputWater(i, j)) continue;
      // The pairs in the report's order: the row pair, then the column pair of each cell.
      if (j < w.JUB && outputWater(i, j + 1)) addPair(i, i, j + 1);
      if (i < w.IUB && outputWater(i + 1, j)) addPair(i, i + 1, j);
      if (waterPoints(i, j) != 1) continue;
      const double weight = cellArea != nullptr ? std::fabs(static_cast<double>((*cellArea)(i, j))) : 1.0;
      const double from = static_cast<double>(before(i, j));
      const double change = static_cast<double>(after(i, j)) - from;
      // One infinite or NaN area would spoil the whole volume, so its cell is left out of both
      // sums; it can still count as changed.
      if (cellArea == nullptr || std::isfinite(weight)) {
        f.sumBefore += from * weight;
        f.sumChange += change * weight;
      }
      // Comes after the sums: unchanged cells belong in sumBefore, the base of the percentage.
      if (change == 0.0) continue;
      ++f.changed;
      f.sumAbsChange += std::fabs(change);
      // Strict, so the lowest row wins a tie: after -2, a later +2 does not replace it.
      if (std::fabs(change) > std::fabs(f.largest)) {
        f.largest = change;
        f.largestI = i;
      }
    }
  });
  double sumAbsChange = 0.0;
  for (std::int64_t c = 0; c < columns; ++c) {
    const ColumnFigures& f = figures[static_cast<std::size_t>(c)];
    summary.cellsChanged += f.changed;
    sumAbsChange += f.sumAbsChange;
    // Strict again, so on equal magnitudes the lower column keeps its place.
    if (std::fabs(f.largest) > std::fabs(summary.largestChange)) {
      summary.largestChange = f.largest;
      summary.largestAtI = f.largestI;
      summary.largestAtJ = static_cast<std::int32_t>(w.JLB + c);
    }
    summary.sumBefore += f.sumBefore;
    summary.sumChange += f.sumChange;
    summary.pairs += f.pairs;
    summary.undefinedPairs += f.undefined;
    summary.dryingPairs += f.drying;
    summary.largestDryingRx0 = std::max(summary.largestDryingRx0, f.dryingRx0);
    if (f.rx0 > summary.largestRx0) {
      summary.largestRx0 = f.rx0;
      summary.largestRx0At = f.rx0At;
    }
  }
  // A mean of magnitudes: changes of +2 and -2 give 2, though they cancel in an unweighted
  // sumChange.
  if (summary.cellsChanged > 0) summary.meanChange = sumAbsChange / static_cast<double>(summary.cellsChanged);
  return summary;
}

std::string SummaryText(const RunSummary& s) {
  std::string text = "Summary: ";
  text += s.slopeFilter ? "slope filter, " : "radius filter, ";
  text += std::to_string(s.passes) + (s.passes == 1 ? " pass; " : " passes; ");
  text += std::to_string(s.cellsChanged) + (s.cellsChanged == 1 ? " cell changed" : " cells changed");
  if (s.cellsChanged > 0) {
    text += ", largest change " + Signed(s.largestChange) + " at " +
            text::CellText(s.largestAtI, s.largestAtJ) + ", mean |change| " + Number(s.meanChange);
  }
  text += s.volume ? "; volume " : "; sum of depths ";
  text += Signed(s.sumChange);
  // A sum of 200 that changes by -5 reads "-5 (-2.5%)"; a zero sum has no percentage.
  if (s.sumBefore != 0.0) text += " (" + Signed(s.sumChange / s.sumBefore * 100.0) + "%)";
  if (s.largestRx0 >= 0.0) {
    text += "; largest rx0 " + Number(s.largestRx0) + " at " +
            text::CellText(s.largestRx0At.i, s.largestRx0At.j) + "-" +
            text::CellText(s.largestRx0At.i2, s.largestRx0At.j2);
  } else {
    text += "; no pair of wet cells to measure";
  }
  if (s.dryingPairs > 0) {
    text += " (" + std::to_string(s.dryingPairs) + (s.dryingPairs == 1 ? " drying pair" : " drying pairs") +
            " apart, largest rx0 " + Number(s.largestDryingRx0) + ")";
  }
  if (s.undefinedPairs > 0) {
    text += " (" + std::to_string(s.undefinedPairs) + (s.undefinedPairs == 1 ? " pair sums" : " pairs sum") +
            " to 0 or less)";
  }
  return text;
}

}  // namespace tavro::filter
