#include "filter/internal/settled_slope_limiter.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelRanges;
using platform::ThreadsFor;
using slope_pair::LimitPair;

// Reads and clears a tile flag. Flags are bytes that several threads may set at once (a change near a band
// or column edge marks tiles of the other phase), so they are accessed atomically; the order does not
// matter, only that a set flag is seen after the phase's barrier.
bool Take(std::uint8_t& flag) {
  std::atomic_ref<std::uint8_t> ref(flag);
  if (ref.load(std::memory_order_relaxed) == 0) return false;
  ref.store(0, std::memory_order_relaxed);
  return true;
}
// The number of set flags (read between phases, when no thread writes them).
std::int64_t Dirty(const std::vector<std::uint8_t>& flags) {
  std::int64_t dirty = 0;
  for (const std::uint8_t flag : flags) dirty += flag;
  return dirty;
}
void Mark(std::uint8_t& flag) { std::atomic_ref<std::uint8_t>(flag).store(1, std::memory_order_relaxed); }

}  // namespace

SettledSlopeLimiter::SettledSlopeLimiter(const Array2D<float>& field, const GridBounds& workSize, float limit,
                                         const Array2D<std::int32_t>& mask)
    : m_mask(mask),
      m_limit(limit),
      m_rowPairs(slope_pair::RowPairs(workSize.IUB, workSize.JUB, field.bounds())),
      m_colPairs(slope_pair::ColumnPairs(workSize.IUB, workSize.JUB, field.bounds())) {
  m_rowsOn = !m_rowPairs.Empty();
  m_colsOn = !m_colPairs.Empty();
  if (m_rowsOn) {
    m_bands = (m_rowPairs.iLast - m_rowPairs.iFirst) / kBand + 1;
    m_rowSpans = (m_rowPairs.jLast - m_rowPairs.jFirst) / kSpan + 1;
    m_rowDirty.assign(static_cast<std::size_t>(m_bands) * static_cast<std::size_t>(m_rowSpans), 1);
  }
  if (m_colsOn) {
    m_columns = m_colPairs.jLast - m_colPairs.jFirst + 1;
    m_colSpans = (m_colPairs.iLast - m_colPairs.iFirst) / kSpan + 1;
    m_colDirty.assign(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_colSpans), 1);
  }
  m_countIFirst = std::int64_t{workSize.ILB} + 1;
  m_countILast = std::int64_t{workSize.IUB} - 1;
  m_countJFirst = std::int64_t{workSize.JLB} + 1;
  m_countJLast = std::int64_t{workSize.JUB} - 1;
  m_countLimit = slope_pair::CountLimit(limit);
  if (m_countIFirst <= m_countILast && m_countJFirst <= m_countJLast) {
    m_countSpans = (m_countILast - m_countIFirst) / kCountRows + 1;
    const auto blocks = static_cast<std::size_t>((m_countJLast - m_countJFirst + 1) * m_countSpans);
    m_countStale.assign(blocks, 1);
    m_countCache.assign(blocks, 0);
  }
}

// The phases wake only as many threads as their dirty tiles keep busy: late passes have little left to
// compute.
void SettledSlopeLimiter::Pass(Array2D<float>& field, Array2D<float>& slope) {
  if (m_rowsOn) {
    const std::int32_t threads = ThreadsFor(Dirty(m_rowDirty), 32);
    const auto bands = [&](std::int64_t from, std::int64_t to) {
      for (auto band = static_cast<std::int32_t>(from); band <= to; ++band) RowBand(field, slope, band);
    };
    ParallelRanges(0, m_bands - 1, std::int64_t{threads} * 8, 1, bands, threads);
  }
  if (m_colsOn) {
    const std::int32_t threads = ThreadsFor(Dirty(m_colDirty), 512);
    const auto columns = [&](std::int64_t from, std::int64_t to) {
      for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) Column(field, slope, j);
    };
    ParallelRanges(m_colPairs.jFirst, m_colPairs.jLast, std::int64_t{threads} * 8, 4, columns, threads);
  }
}

std::int32_t SettledSlopeLimiter::CountSteep(const Array2D<float>& slope) {
  if (m_countStale.empty()) return 0;
  const std::int64_t columns = m_countJLast - m_countJFirst + 1;
  const std::int32_t threads = ThreadsFor(Dirty(m_countStale), 256);
  const auto countColumns = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t c = from; c <= to; ++c) CountColumn(slope, c);
  };
  ParallelRanges(0, columns - 1, std::int64_t{threads} * 8, 8, countColumns, threads);
  std::int32_t steepCells = 0;
  for (const std::int32_t steep : m_countCache) steepCells += steep;
  return steepCells;
}

// The row pairs of one band of rows, tile by tile, forward then back.
void SettledSlopeLimiter::RowBand(Array2D<float>& field, Array2D<float>& slope, std::int32_t band) {
  const double limit = static_cast<double>(m_limit);
  const std::int32_t i0 = m_rowPairs.iFirst + band * kBand;
  const std::int32_t i1 = std::min(i0 + kBand - 1, m_rowPairs.iLast);
  const auto rows = static_cast<std::size_t>(i1 - i0 + 1);
  const auto tile = [&](std::int32_t span, bool forward) {
    if (!Take(m_rowDirty[RowTile(band, span)])) return;
    const std::int32_t j0 = m_rowPairs.jFirst + span * kSpan;
    const std::int32_t j1 = std::min(j0 + kSpan - 1, m_rowPairs.jLast);
    MarkCounted(i0, i1, j0, j1);
    for (std::int32_t n = 0; n <= j1 - j0; ++n) {
      const std::int32_t j = forward ? j0 + n : j1 - n;
      float* a = &field(i0, j);
      float* b = &field(i0, j + 1);
      const std::int32_t* maskA = &m_mask(i0, j);
      const std::int32_t* maskB = &m_mask(i0, j + 1);
      float* slopeA = &slope(i0, j);
      const bool columnPairs = m_colsOn && j >= m_colPairs.jFirst && j <= m_colPairs.jLast;
      for (std::size_t k = 0; k < rows; ++k) {
        if (maskA[k] != 1 || maskB[k] != 1) continue;
        const auto i = static_cast<std::int32_t>(i0 + static_cast<std::int32_t>(k));
        float step = 0.0f;
        if (LimitPair(a[k], b[k], step, limit)) {
          Changed(i, j);
          Changed(i, j + 1);
        }
        // The column pair (i, j), (i+1, j) owns the step when both are water cells in its range.
        const bool columnOwned =
            columnPairs && i >= m_colPairs.iFirst && i <= m_colPairs.iLast && maskA[k + 1] == 1;
        if (!columnOwned) slopeA[k] = step;
      }
    }
  };
  for (std::int32_t span = 0; span < m_rowSpans; ++span) tile(span, true);
  for (std::int32_t span = m_rowSpans - 1; span >= 0; --span) tile(span, false);
}

// The column pairs of column j, tile by tile, forward then back.
void SettledSlopeLimiter::Column(Array2D<float>& field, Array2D<float>& slope, std::int32_t j) {
  const double limit = static_cast<double>(m_limit);
  const std::int32_t column = j - m_colPairs.jFirst;
  const auto tile = [&](std::int32_t span, bool forward) {
    if (!Take(m_colDirty[ColTile(column, span)])) return;
    const std::int32_t p0 = m_colPairs.iFirst + span * kSpan;
    const std::int32_t p1 = std::min(p0 + kSpan - 1, m_colPairs.iLast);
    MarkCounted(p0, p1, j, j);
    for (std::int32_t n = 0; n <= p1 - p0; ++n) {
      const std::int32_t i = forward ? p0 + n : p1 - n;
      if (m_mask(i, j) != 1 || m_mask(i + 1, j) != 1) continue;
      if (LimitPair(field(i, j), field(i + 1, j), slope(i, j), limit)) {
        Changed(i, j);
        Changed(i + 1, j);
      }
    }
  };
  for (std::int32_t span = 0; span < m_colSpans; ++span) tile(span, true);
  for (std::int32_t span = m_colSpans - 1; span >= 0; --span) tile(span, false);
}

// Counts the stale blocks of count column c (0-based in the count range) again.
void SettledSlopeLimiter::CountColumn(const Array2D<float>& slope, std::int64_t c) {
  const auto j = static_cast<std::int32_t>(m_countJFirst + c);
  for (std::int64_t span = 0; span < m_countSpans; ++span) {
    const auto block = static_cast<std::size_t>(c * m_countSpans + span);
    if (!Take(m_countStale[block])) continue;
    const auto i0 = static_cast<std::int32_t>(m_countIFirst + span * kCountRows);
    const auto i1 =
        static_cast<std::int32_t>(std::min(m_countIFirst + (span + 1) * kCountRows - 1, m_countILast));
    std::int32_t steep = 0;
    for (std::int32_t i = i0; i <= i1; ++i) {
      if (m_mask(i, j) == 1 && static_cast<double>(slope(i, j)) > m_countLimit) ++steep;
    }
    m_countCache[block] = steep;
  }
}

// Steps of cells i0..i1 x j0..j1 are about to be written: their count blocks must be counted again.
void SettledSlopeLimiter::MarkCounted(std::int32_t i0, std::int32_t i1, std::int32_t j0, std::int32_t j1) {
  if (m_countStale.empty()) return;
  const std::int64_t iFrom = std::max<std::int64_t>(i0, m_countIFirst);
  const std::int64_t iTo = std::min<std::int64_t>(i1, m_countILast);
  const std::int64_t jFrom = std::max<std::int64_t>(j0, m_countJFirst);
  const std::int64_t jTo = std::min<std::int64_t>(j1, m_countJLast);
  if (iFrom > iTo || jFrom > jTo) return;
  const std::int64_t spanFrom = (iFrom - m_countIFirst) / kCountRows;
  const std::int64_t spanTo = (iTo - m_countIFirst) / kCountRows;
  for (std::int64_t j = jFrom; j <= jTo; ++j) {
    for (std::int64_t span = spanFrom; span <= spanTo; ++span)
      Mark(m_countStale[static_cast<std::size_t>((j - m_countJFirst) * m_countSpans + span)]);
  }
}

// Depth (i, j) changed: every tile with a pair that reads it must be computed again. The cell is the second
// cell of the pair before it and the first of its own pair, in its row and in its column.
void SettledSlopeLimiter::Changed(std::int32_t i, std::int32_t j) {
  if (m_rowsOn && i >= m_rowPairs.iFirst && i <= m_rowPairs.iLast) {
    const std::int32_t band = (i - m_rowPairs.iFirst) / kBand;
    for (std::int32_t pair = j - 1; pair <= j; ++pair) {
      if (pair >= m_rowPairs.jFirst && pair <= m_rowPairs.jLast)
        Mark(m_rowDirty[RowTile(band, (pair - m_rowPairs.jFirst) / kSpan)]);
    }
  }
  if (m_colsOn && j >= m_colPairs.jFirst && j <= m_colPairs.jLast) {
    for (std::int32_t pair = i - 1; pair <= i; ++pair) {
      if (pair >= m_colPairs.iFirst && pair <= m_colPairs.iLast)
        Mark(m_colDirty[ColTile(j - m_colPairs.jFirst, (pair - m_colPairs.iFirst) / kSpan)]);
    }
  }
}

}  // namespace tavro::filter
