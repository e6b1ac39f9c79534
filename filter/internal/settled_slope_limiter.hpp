// LimitSlopes that computes only the pairs whose depths changed since they were last computed: the slope
// smoothing filter's kernel for every pass after the first has settled most of the grid. Private to the
// filter library.
//
// A pair computed without moving either depth (below the limit, or at it by a delta below the depths'
// rounding) computed again on the same two depths gives the same step and again moves nothing. Every pair
// therefore has a bit, set whenever the bits of a depth it reads change (its own corrections included) and
// cleared when it is computed. A sweep walks only the set bits of its line, in the line's order: a correction
// sets the bit of the next pair, which the sweep reaches next, and of the one before, which the reverse sweep
// reaches. A pair whose bit is clear was last computed on the depths it still holds without moving them, so
// skipping it changes nothing. Every pair that is computed is computed in
// the plain order on the same values, so depths and steps are those of LimitSlopes.
//
// Row pairs (i, j), (i, j+1) are kept per band of kBand rows, whose depths at one j lie side by side in
// memory (i runs fastest): one bit per j for the whole band, which the sweeps walk, and beside it the band's
// rows whose pair at that j is marked, so that only those are computed. Column pairs have one bit each. Lines
// with no bit set (most of them late in a run) are not visited at all, so a pass costs what it computes.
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
  // `field` gives the arrays' bounds; `mask` is kept by reference and must outlive the limiter. The step
  // array given to Pass must hold 0 everywhere before the first call and be written by Pass alone.
  SettledSlopeLimiter(const Array2D<float>& field, const GridBounds& workSize, float limit,
                      const Array2D<std::int32_t>& mask);

  // One LimitSlopes call on `field`, writing the steps into `slope`.
  void Pass(Array2D<float>& field, Array2D<float>& slope);

  // CountSteepCells of the step array after a Pass. The count is kept up to date by every step written (a
  // step that crosses the count limit moves it by one), so it costs nothing to read.
  std::int32_t CountSteep(const Array2D<float>& slope) const;

 private:
  static constexpr std::int32_t kBand = 16;  // rows of a row-phase band: one cache line of depths

  void RowBand(Array2D<float>& field, Array2D<float>& slope, std::int32_t band, std::int64_t& steepChange);
  // The rows whose depths a run of column sweeps moved, per band, until its column is done: the row pairs
  // that read them are then marked once per band rather than once per depth.
  struct ColumnMarks {
    std::vector<std::uint16_t> rows;  // per band: bit k for its row k
    std::vector<std::int32_t> bands;  // the bands with rows, in the order first met
  };
  void Column(Array2D<float>& field, Array2D<float>& slope, std::int32_t column, std::int64_t& steepChange,
              ColumnMarks& marks);
  void NoteMoved(ColumnMarks& marks, std::int32_t i) const;
  // Depths changed in the row phase (rows i0 + k for bit k of `rows`, at column j), or in the column phase
  // (rows of a band at column j): the pairs of the other phase that read them must be computed again.
  void ChangedForColumns(std::int32_t i0, std::int32_t j, std::uint32_t rows);
  void ChangedForRows(std::int32_t band, std::int32_t j, std::uint16_t rows);
  bool Counted(std::int32_t i, std::int32_t j) const {
    return i >= m_countIFirst && i <= m_countILast && j >= m_countJFirst && j <= m_countJLast;
  }

  std::uint64_t* BandBits(std::int32_t band) {
    return m_rowBits.data() + static_cast<std::size_t>(band) * m_rowWords;
  }
  std::uint16_t* BandMasks(std::int32_t band) {
    return m_rowMasks.data() + static_cast<std::size_t>(band) * static_cast<std::size_t>(m_rowLength);
  }
  std::uint64_t* ColumnBits(std::int32_t column) {
    return m_colBits.data() + static_cast<std::size_t>(column) * m_colWords;
  }

  const Array2D<std::int32_t>& m_mask;
  float m_limit;
  slope_pair::PairRange m_rowPairs;  // the row pairs the limiter visits
  slope_pair::PairRange m_colPairs;  // the column pairs
  bool m_rowsOn = false;
  bool m_colsOn = false;
  std::int32_t m_bands = 0, m_rowLength = 0, m_columns = 0, m_colLength = 0;
  std::size_t m_rowWords = 0, m_colWords = 0;
  std::vector<std::uint64_t> m_rowBits;   // band-major: bit p of a band is its row pairs at jFirst + p
  std::vector<std::uint16_t> m_rowMasks;  // band-major: the rows of a band whose pair at jFirst + p is marked
  std::vector<std::uint64_t> m_colBits;   // column-major: bit p of a column is its pair at iFirst + p
  std::vector<std::uint8_t> m_bandOn;     // whether a band has a bit set
  std::vector<std::uint8_t> m_columnOn;   // whether a column has a bit set
  std::vector<std::int32_t> m_work;       // the bands (columns) a phase visits, in order

  // The count: the water cells of the inner work window whose step is above the count limit.
  std::int64_t m_countIFirst = 0, m_countILast = -1, m_countJFirst = 0, m_countJLast = -1;
  double m_countLimit = 0.0;
  std::int64_t m_steep = 0;
};

}  // namespace tavro::filter
