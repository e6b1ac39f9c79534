// LimitSlopes that skips the pairs that provably cannot change anything: the slope smoothing filter's kernel
// for every pass after the first has settled most of the grid. Private to the filter library.
//
// A pair computed below the limit changes nothing; computed again on the same two depths it gives the same
// step and again changes nothing. The pairs are grouped in tiles (a band of rows times a run of pairs along
// the rows in the row phase, a run of pairs down one column in the column phase), each with a flag set
// whenever a depth that one of its pairs reads changes, its own corrections included. A tile whose flag is
// clear when a sweep reaches it was last computed without a correction on the depths it still holds: the
// sweep passes it over. Every pair that is computed is computed in the plain order on the same values, so
// depths and steps are those of LimitSlopes.
//
// The step array is written differently: a cell's step is written only by the pair whose step LimitSlopes
// leaves there at the end of a call (its column pair when both cells of that are water cells, else its row
// pair), so a skipped pair's step is still in place from its last computation. Cells with neither pair keep
// the 0 they start with. After every call the step array equals LimitSlopes' on an array filled with 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/slope_pair_rules.hpp"
#include "global_data/arrays.hpp"

namespace tavro::filter {

class SettledSlopeLimiter {
 public:
  // `field` gives the arrays' bounds; `mask` is kept by reference and must outlive the limiter.
  SettledSlopeLimiter(const Array2D<float>& field, const GridBounds& workSize, float limit,
                      const Array2D<std::int32_t>& mask);

  // One LimitSlopes call on `field`, writing the steps into `slope`.
  void Pass(Array2D<float>& field, Array2D<float>& slope);

  // CountSteepCells of the step array after a Pass. Each block of the count keeps its count from the last
  // time it was counted, and only blocks with a step written since are counted again.
  std::int32_t CountSteep(const Array2D<float>& slope);

 private:
  static constexpr std::int32_t kBand = 16;  // rows of a row-phase tile: one cache line of depths
  static constexpr std::int32_t kSpan = 32;  // pairs of a tile along its sweep

  void RowBand(Array2D<float>& field, Array2D<float>& slope, std::int32_t band);
  void Column(Array2D<float>& field, Array2D<float>& slope, std::int32_t j);
  void CountColumn(const Array2D<float>& slope, std::int64_t c);
  void MarkCounted(std::int32_t i0, std::int32_t i1, std::int32_t j0, std::int32_t j1);
  void Changed(std::int32_t i, std::int32_t j);

  std::size_t RowTile(std::int32_t band, std::int32_t span) const {
    return static_cast<std::size_t>(band) * static_cast<std::size_t>(m_rowSpans) +
           static_cast<std::size_t>(span);
  }
  std::size_t ColTile(std::int32_t column, std::int32_t span) const {
    return static_cast<std::size_t>(column) * static_cast<std::size_t>(m_colSpans) +
           static_cast<std::size_t>(span);
  }

  const Array2D<std::int32_t>& m_mask;
  float m_limit;
  slope_pair::PairRange m_rowPairs;  // the row pairs the limiter visits
  slope_pair::PairRange m_colPairs;  // the column pairs
  bool m_rowsOn = false;
  bool m_colsOn = false;
  std::int32_t m_bands = 0, m_rowSpans = 0, m_columns = 0, m_colSpans = 0;
  std::vector<std::uint8_t> m_rowDirty;
  std::vector<std::uint8_t> m_colDirty;

  // The count: the water cells of the inner work window, in blocks of kCountRows rows of one column.
  static constexpr std::int64_t kCountRows = 64;
  std::int64_t m_countIFirst = 0, m_countILast = -1, m_countJFirst = 0, m_countJLast = -1, m_countSpans = 0;
  double m_countLimit = 0.0;
  std::vector<std::uint8_t> m_countStale;
  std::vector<std::int32_t> m_countCache;
};

}  // namespace tavro::filter
