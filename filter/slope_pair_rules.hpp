// The slope limiter's rules for a pair of adjacent water cells: which pairs it visits, how it measures a
// pair's relative step, how it corrects a steep pair, and the margin a pass allows before it counts a step as
// steep. Written once, here: the limiter's kernels apply them, and TavroBathyReport measures a bathymetry by
// them, so that what the report calls steep is what the limiter corrects.
//
// Indices are (i, j): i the row (Y direction), j the column (X direction). A pair is a cell a = (i, j) and
// its neighbour b with the higher index: (i, j+1) for a row pair, (i+1, j) for a column pair. Depths are
// positive down, in the units of the input file, measured from the shallowest water cell while the limiter
// works (so that the 0.5 floor means 0.5 above that cell).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "global_data/grid_bounds.hpp"

namespace tavro::filter::slope_pair {

// A depth at or below this counts as this deep (the comparison is strict), so that a pair of very shallow
// cells is not seen as infinitely steep.
inline constexpr double kMinEffectiveDepth = 0.5;

// A pass counts a step as steep only above the limit plus this margin (a 32-bit constant): a step the last
// correction left a rounding error above the limit does not start another pass.
inline constexpr float kCountMargin = 0.001f;

// Whether the limiter takes `depth` as kMinEffectiveDepth instead (a NaN depth included).
inline bool RaisedToMinimum(double depth) { return !(depth > kMinEffectiveDepth); }

inline double EffectiveDepth(double depth) { return RaisedToMinimum(depth) ? kMinEffectiveDepth : depth; }

// The relative step s = |db - da| / (ha + hb) of depths da, db, with ha + hb, the sum of their effective
// depths, which the correction needs too.
struct PairStep {
  double heights;
  double step;
};
inline PairStep MeasurePair(double da, double db) {
  const double heights = EffectiveDepth(da) + EffectiveDepth(db);
  return {heights, std::fabs(db - da) / heights};
}

// The value a step must exceed to count as steep: the limit plus the margin, summed in double precision.
inline double CountLimit(float limit) {
  return static_cast<double>(limit) + static_cast<double>(kCountMargin);
}

// The pair correction of water cells a and b whose step, measured on their current depths, is at or above
// the limit: delta = (s - limit) * 0.5 * (ha + hb) moves from the deeper cell to the shallower one, which
// keeps the pair's sum and, when both are deeper than the floor, brings its step to the limit exactly. The
// arithmetic is double precision; only the two new depths are rounded to 32 bits.
inline void CorrectPair(float& fieldA, float& fieldB, const PairStep& pair, double limit) {
  const double da = static_cast<double>(fieldA);
  const double db = static_cast<double>(fieldB);
  const double sign = da < db ? 1.0 : -1.0;
  const double delta = sign * (pair.step - limit) * 0.5 * pair.heights;
  fieldA = static_cast<float>(da + delta);
  fieldB = static_cast<float>(db - delta);
}

// The limiter's pair rule for water cells a and b: the step is stored, rounded to 32 bits, in slopeA, and a
// step at or above the limit (before rounding) is corrected. Returns whether it corrected the pair.
inline bool LimitPair(float& fieldA, float& fieldB, float& slopeA, double limit) {
  const PairStep pair = MeasurePair(static_cast<double>(fieldA), static_cast<double>(fieldB));
  slopeA = static_cast<float>(pair.step);
  // Written as "at or above" so that a step that is not a number (an infinite depth) corrects nothing.
  if (pair.step >= limit) {
    CorrectPair(fieldA, fieldB, pair, limit);
    return true;
  }
  return false;
}

// The first cells a of a set of pairs: rows iFirst .. iLast, columns jFirst .. jLast (empty when either runs
// backwards).
struct PairRange {
  std::int32_t iFirst = 0;
  std::int32_t iLast = -1;
  std::int32_t jFirst = 0;
  std::int32_t jLast = -1;

  bool Empty() const { return iFirst > iLast || jFirst > jLast; }
  bool Contains(std::int32_t i, std::int32_t j) const {
    return i >= iFirst && i <= iLast && j >= jFirst && j <= jLast;
  }
};

// The sweeps start at index 2 whatever the bounds, and end one short of the IUB and JUB they are given: the
// limiter visits a row pair when 2 <= i <= IUB-1 and 2 <= j <= JUB-1, and a column pair on the same range.
// (On a work window starting at row and column 1, its first and last rows and columns are never corrected.)
inline constexpr std::int64_t kFirstIndex = 2;

// The row pairs (i, j), (i, j+1) the limiter visits whose two cells lie inside arrays over `bounds`.
PairRange RowPairs(std::int32_t IUB, std::int32_t JUB, const GridBounds& bounds);

// The column pairs (i, j), (i+1, j) the limiter visits whose two cells lie inside arrays over `bounds`.
PairRange ColumnPairs(std::int32_t IUB, std::int32_t JUB, const GridBounds& bounds);

}  // namespace tavro::filter::slope_pair
