#include "filter/internal/settled_slope_limiter.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelRanges;
using slope_pair::LimitPair;

constexpr std::uint64_t Bit(std::int32_t p) { return std::uint64_t{1} << (static_cast<unsigned>(p) & 63u); }
constexpr std::size_t Word(std::int32_t p) { return static_cast<std::size_t>(p) >> 6; }

// The first set bit at or after p among `words` words, or -1.
std::int32_t NextSet(const std::uint64_t* bits, std::size_t words, std::int32_t p) {
  std::size_t w = Word(p);
  if (w >= words) return -1;
  std::uint64_t word = bits[w] & (~std::uint64_t{0} << (static_cast<unsigned>(p) & 63u));
  while (word == 0) {
    if (++w == words) return -1;
    word = bits[w];
  }
  return static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

// The last set bit at or before p, or -1.
std::int32_t PreviousSet(const std::uint64_t* bits, std::int32_t p) {
  if (p < 0) return -1;
  std::size_t w = Word(p);
  std::uint64_t word = bits[w] & (~std::uint64_t{0} >> (63u - (static_cast<unsigned>(p) & 63u)));
  while (word == 0) {
    if (w == 0) return -1;
    word = bits[--w];
  }
  return static_cast<std::int32_t>(w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(word)));
}

bool AnySet(const std::uint64_t* bits, std::size_t words) {
  return std::any_of(bits, bits + words, [](std::uint64_t word) { return word != 0; });
}

std::int64_t SetBits(const std::uint64_t* bits, std::size_t words) {
  std::int64_t set = 0;
  for (std::size_t w = 0; w < words; ++w) set += std::popcount(bits[w]);
  return set;
}

// Bits of the other phase's lines are set by several threads at once (a correction marks the pairs of the
// neighbouring lines that read its cells), so they are set atomically; the order does not matter, only that
// every bit set is seen after the phase's barrier. The load first spares the write when the bits are set.
void SetShared(std::uint64_t& word, std::uint64_t bits, std::uint8_t& lineOn) {
  std::atomic_ref<std::uint64_t> ref(word);
  if ((ref.load(std::memory_order_relaxed) & bits) != bits) ref.fetch_or(bits, std::memory_order_relaxed);
  std::atomic_ref<std::uint8_t> on(lineOn);
  if (on.load(std::memory_order_relaxed) == 0) on.store(1, std::memory_order_relaxed);
}

// How a written step moves the count of steps above `countLimit`.
std::int64_t SteepChange(float before, float after, double countLimit) {
  return std::int64_t{static_cast<double>(after) > countLimit} -
         std::int64_t{static_cast<double>(before) > countLimit};
}

// Whether a correction moved a depth. A pair at the limit is corrected again and again by a delta far below
// the depth's rounding: its depths keep their bits, so nothing that reads them needs computing again (the
// pair itself included: computed again on the same bits, it does the same nothing).
bool Moved(float before, float after) {
  return std::bit_cast<std::uint32_t>(before) != std::bit_cast<std::uint32_t>(after);
}

// Every row of a band.
constexpr std::uint16_t kAllRows = 0xffff;

// Pairs one thread should compute at least before another thread is worth waking.
constexpr std::int64_t kPairsPerThread = 4096;

// The pieces a phase of `pairs` pairs is cut into: sixteen per thread its pairs keep busy, so that a thread
// done early takes another piece (the work of a line varies a lot: eight per thread left the column phase of
// a generated 1000 x 1000 grid a fifth slower on 15 threads).
std::int64_t Parts(std::int64_t pairs) {
  return std::int64_t{platform::ThreadsFor(pairs, kPairsPerThread)} * 16;
}

// The threads a phase runs on: all of them once it has work for two, so that every phase of every pass runs
// on the one set of workers. The scheduler keeps a set per thread count; a phase on another count than the
// last would move the workers from one set to the other, which cost more than a small phase itself (it made
// the passes of a generated 1000 x 1000 grid twice as long on 15 threads). The pieces bound how many of them
// get work.
std::int32_t ThreadsFor(std::int64_t pairs) {
  return platform::ThreadsFor(pairs, kPairsPerThread) > 1 ? platform::ParallelThreads() : 1;
}

}  // namespace

SettledSlopeLimiter::SettledSlopeLimiter(const Array2D<float>& field, const GridBounds& workSize, float limit,
                                         const Array2D<std::int32_t>& mask)
    : m_mask(mask),
      m_limit(limit),
      m_rowPairs(slope_pair::RowPairs(workSize.IUB, workSize.JUB, field.bounds())),
      m_colPairs(slope_pair::ColumnPairs(workSize.IUB, workSize.JUB, field.bounds())) {
  m_rowsOn = !m_rowPairs.Empty();
  m_colsOn = !m_colPairs.Empty();
  // Every pair starts to be computed: each line gets its bits set up to its length.
  const auto fill = [](std::vector<std::uint64_t>& bits, std::size_t lines, std::size_t words,
                       std::int32_t length) {
    bits.assign(lines * words, 0);
    for (std::size_t line = 0; line < lines; ++line) {
      for (std::int32_t p = 0; p < length; ++p) bits[line * words + Word(p)] |= Bit(p);
    }
  };
  if (m_rowsOn) {
    m_bands = (m_rowPairs.iLast - m_rowPairs.iFirst) / kBand + 1;
    m_rowLength = m_rowPairs.jLast - m_rowPairs.jFirst + 1;
    m_rowWords = Word(m_rowLength - 1) + 1;
    fill(m_rowBits, static_cast<std::size_t>(m_bands), m_rowWords, m_rowLength);
    m_rowMasks.assign(static_cast<std::size_t>(m_bands) * static_cast<std::size_t>(m_rowLength), kAllRows);
    m_bandOn.assign(static_cast<std::size_t>(m_bands), 1);
  }
  if (m_colsOn) {
    m_columns = m_colPairs.jLast - m_colPairs.jFirst + 1;
    m_colLength = m_colPairs.iLast - m_colPairs.iFirst + 1;
    m_colWords = Word(m_colLength - 1) + 1;
    fill(m_colBits, static_cast<std::size_t>(m_columns), m_colWords, m_colLength);
    m_columnOn.assign(static_cast<std::size_t>(m_columns), 1);
  }
  m_countIFirst = std::int64_t{workSize.ILB} + 1;
  m_countILast = std::int64_t{workSize.IUB} - 1;
  m_countJFirst = std::int64_t{workSize.JLB} + 1;
  m_countJLast = std::int64_t{workSize.JUB} - 1;
  m_countLimit = slope_pair::CountLimit(limit);
  // The steps start at 0, which a limit below -0.001 already counts as steep.
  if (0.0 > m_countLimit) {
    for (std::int64_t j = m_countJFirst; j <= m_countJLast; ++j) {
      for (std::int64_t i = m_countIFirst; i <= m_countILast; ++i) {
        if (mask(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)) == 1) ++m_steep;
      }
    }
  }
}

// Each phase visits only the lines with a bit set, and wakes only as many threads as their bits keep busy.
void SettledSlopeLimiter::Pass(Array2D<float>& field, Array2D<float>& slope) {
  std::atomic_ref<std::int64_t> steep(m_steep);
  if (m_rowsOn) {
    m_work.clear();
    std::int64_t pairs = 0;
    for (std::int32_t band = 0; band < m_bands; ++band) {
      if (m_bandOn[static_cast<std::size_t>(band)] == 0) continue;
      m_work.push_back(band);
      pairs += SetBits(BandBits(band), m_rowWords) * 4;
    }
    if (!m_work.empty()) {
      ParallelRanges(
          0, static_cast<std::int64_t>(m_work.size()) - 1, Parts(pairs), 1,
          [&](std::int64_t from, std::int64_t to) {
            std::int64_t change = 0;
            for (std::int64_t k = from; k <= to; ++k)
              RowBand(field, slope, m_work[static_cast<std::size_t>(k)], change);
            steep.fetch_add(change, std::memory_order_relaxed);
          },
          ThreadsFor(pairs));
    }
  }
  if (m_colsOn) {
    m_work.clear();
    std::int64_t pairs = 0;
    for (std::int32_t column = 0; column < m_columns; ++column) {
      if (m_columnOn[static_cast<std::size_t>(column)] == 0) continue;
      m_work.push_back(column);
      pairs += SetBits(ColumnBits(column), m_colWords);
    }
    if (!m_work.empty()) {
      ParallelRanges(
          0, static_cast<std::int64_t>(m_work.size()) - 1, Parts(pairs), 1,
          [&](std::int64_t from, std::int64_t to) {
            std::int64_t change = 0;
            ColumnMarks marks;
            if (m_rowsOn) marks.rows.assign(static_cast<std::size_t>(m_bands), 0);
            for (std::int64_t k = from; k <= to; ++k)
              Column(field, slope, m_work[static_cast<std::size_t>(k)], change, marks);
            steep.fetch_add(change, std::memory_order_relaxed);
          },
          ThreadsFor(pairs));
    }
  }
}

std::int32_t SettledSlopeLimiter::CountSteep(const Array2D<float>&) const {
  return static_cast<std::int32_t>(m_steep);
}

// The row pairs of one band of rows whose bits are set, forward then back.
void SettledSlopeLimiter::RowBand(Array2D<float>& field, Array2D<float>& slope, std::int32_t band,
                                  std::int64_t& steepChange) {
  const double limit = static_cast<double>(m_limit);
  const std::int32_t i0 = m_rowPairs.iFirst + band * kBand;
  const std::int32_t i1 = std::min(i0 + kBand - 1, m_rowPairs.iLast);
  const auto rows = static_cast<std::size_t>(i1 - i0 + 1);
  std::uint64_t* bits = BandBits(band);
  std::uint16_t* masks = BandMasks(band);
  const auto mark = [&](std::int32_t p, std::uint16_t row) {
    if (p < 0 || p >= m_rowLength) return;
    bits[Word(p)] |= Bit(p);
    masks[p] |= row;
  };
  const auto compute = [&](std::int32_t p) {
    bits[Word(p)] &= ~Bit(p);
    std::uint32_t pending = masks[p];
    masks[p] = 0;
    const std::int32_t j = m_rowPairs.jFirst + p;
    float* a = &field(i0, j);
    float* b = &field(i0, j + 1);
    const std::int32_t* maskA = &m_mask(i0, j);
    const std::int32_t* maskB = &m_mask(i0, j + 1);
    float* slopeA = &slope(i0, j);
    const bool columnPairs = m_colsOn && j >= m_colPairs.jFirst && j <= m_colPairs.jLast;
    const bool counted = j >= m_countJFirst && j <= m_countJLast;
    // The band's rows whose depth at j (at j+1) moved: their column pairs are marked once for the band.
    std::uint32_t movedA = 0;
    std::uint32_t movedB = 0;
    for (; pending != 0; pending &= pending - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(pending));
      if (k >= rows || maskA[k] != 1 || maskB[k] != 1) continue;
      const auto row = static_cast<std::uint16_t>(1u << k);
      const auto i = static_cast<std::int32_t>(i0 + static_cast<std::int32_t>(k));
      float step = 0.0f;
      const float beforeA = a[k];
      const float beforeB = b[k];
      if (LimitPair(a[k], b[k], step, limit)) {
        if (Moved(beforeA, a[k])) {
          mark(p - 1, row);
          mark(p, row);
          movedA |= row;
        }
        if (Moved(beforeB, b[k])) {
          mark(p, row);
          mark(p + 1, row);
          movedB |= row;
        }
      }
      // The column pair (i, j), (i+1, j) owns the step when both are water cells in its range.
      const bool columnOwned =
          columnPairs && i >= m_colPairs.iFirst && i <= m_colPairs.iLast && maskA[k + 1] == 1;
      if (columnOwned) continue;
      if (counted && i >= m_countIFirst && i <= m_countILast)
        steepChange += SteepChange(slopeA[k], step, m_countLimit);
      slopeA[k] = step;
    }
    if (movedA != 0) ChangedForColumns(i0, j, movedA);
    if (movedB != 0) ChangedForColumns(i0, j + 1, movedB);
  };
  for (std::int32_t p = NextSet(bits, m_rowWords, 0); p >= 0; p = NextSet(bits, m_rowWords, p + 1))
    compute(p);
  for (std::int32_t p = PreviousSet(bits, m_rowLength - 1); p >= 0; p = PreviousSet(bits, p - 1)) compute(p);
  m_bandOn[static_cast<std::size_t>(band)] = AnySet(bits, m_rowWords) ? 1 : 0;
}

// The column pairs of one column whose bits are set, forward then back.
void SettledSlopeLimiter::Column(Array2D<float>& field, Array2D<float>& slope, std::int32_t column,
                                 std::int64_t& steepChange, ColumnMarks& marks) {
  const double limit = static_cast<double>(m_limit);
  const std::int32_t j = m_colPairs.jFirst + column;
  const bool counted = j >= m_countJFirst && j <= m_countJLast;
  std::uint64_t* bits = ColumnBits(column);
  float* depths = &field(m_colPairs.iFirst, j);
  const std::int32_t* water = &m_mask(m_colPairs.iFirst, j);
  float* slopes = &slope(m_colPairs.iFirst, j);
  const auto mark = [&](std::int32_t p) {
    if (p >= 0 && p < m_colLength) bits[Word(p)] |= Bit(p);
  };
  const auto compute = [&](std::int32_t p) {
    bits[Word(p)] &= ~Bit(p);
    const auto k = static_cast<std::size_t>(p);
    if (water[k] != 1 || water[k + 1] != 1) return;
    const float before = slopes[k];
    const float beforeA = depths[k];
    const float beforeB = depths[k + 1];
    const bool corrected = LimitPair(depths[k], depths[k + 1], slopes[k], limit);
    const std::int32_t i = m_colPairs.iFirst + p;
    if (counted && i >= m_countIFirst && i <= m_countILast)
      steepChange += SteepChange(before, slopes[k], m_countLimit);
    if (!corrected) return;
    if (Moved(beforeA, depths[k])) {
      mark(p - 1);
      mark(p);
      NoteMoved(marks, i);
    }
    if (Moved(beforeB, depths[k + 1])) {
      mark(p);
      mark(p + 1);
      NoteMoved(marks, i + 1);
    }
  };
  for (std::int32_t p = NextSet(bits, m_colWords, 0); p >= 0; p = NextSet(bits, m_colWords, p + 1))
    compute(p);
  for (std::int32_t p = PreviousSet(bits, m_colLength - 1); p >= 0; p = PreviousSet(bits, p - 1)) compute(p);
  m_columnOn[static_cast<std::size_t>(column)] = AnySet(bits, m_colWords) ? 1 : 0;
  for (const std::int32_t band : marks.bands) {
    ChangedForRows(band, j, marks.rows[static_cast<std::size_t>(band)]);
    marks.rows[static_cast<std::size_t>(band)] = 0;
  }
  marks.bands.clear();
}

void SettledSlopeLimiter::NoteMoved(ColumnMarks& marks, std::int32_t i) const {
  if (!m_rowsOn || i < m_rowPairs.iFirst || i > m_rowPairs.iLast) return;
  const std::int32_t band = (i - m_rowPairs.iFirst) / kBand;
  std::uint16_t& rows = marks.rows[static_cast<std::size_t>(band)];
  if (rows == 0) marks.bands.push_back(band);
  rows = static_cast<std::uint16_t>(rows | (1u << ((i - m_rowPairs.iFirst) % kBand)));
}

// Rows i0 + k (bit k of `rows`) of column j changed: each is the second cell of the column pair before it and
// the first of its own, so pairs i0 + k - 1 and i0 + k are marked, in at most two atomic writes.
void SettledSlopeLimiter::ChangedForColumns(std::int32_t i0, std::int32_t j, std::uint32_t rows) {
  if (!m_colsOn || j < m_colPairs.jFirst || j > m_colPairs.jLast) return;
  const std::int32_t column = j - m_colPairs.jFirst;
  std::uint64_t* bits = ColumnBits(column);
  std::uint8_t& on = m_columnOn[static_cast<std::size_t>(column)];
  // Bit n of `pairs` is pair `first` + n.
  std::uint64_t pairs = std::uint64_t{rows} | (std::uint64_t{rows} << 1);
  std::int32_t first = i0 - 1 - m_colPairs.iFirst;
  if (first < 0) {
    pairs >>= -first;
    first = 0;
  }
  const std::int32_t count = m_colLength - first;  // pairs that exist from `first` on
  if (count <= 0) return;
  if (count < 64) pairs &= (std::uint64_t{1} << count) - 1;
  if (pairs == 0) return;
  const std::size_t w = Word(first);
  const unsigned shift = static_cast<unsigned>(first) & 63u;
  SetShared(bits[w], pairs << shift, on);
  if (shift != 0 && (pairs >> (64u - shift)) != 0) SetShared(bits[w + 1], pairs >> (64u - shift), on);
}

// Rows of `band` (bit k: row iFirst + band * kBand + k) changed at column j: each is the second cell of the
// row pair before it and the first of its own, which are marked for the band's rows.
void SettledSlopeLimiter::ChangedForRows(std::int32_t band, std::int32_t j, std::uint16_t rows) {
  std::uint64_t* bits = BandBits(band);
  std::uint16_t* masks = BandMasks(band);
  std::uint8_t& on = m_bandOn[static_cast<std::size_t>(band)];
  for (std::int32_t p = std::max(j - 1 - m_rowPairs.jFirst, 0);
       p <= std::min(j - m_rowPairs.jFirst, m_rowLength - 1); ++p) {
    std::atomic_ref<std::uint16_t> marked(masks[p]);
    if ((marked.load(std::memory_order_relaxed) & rows) != rows)
      marked.fetch_or(rows, std::memory_order_relaxed);
    SetShared(bits[Word(p)], Bit(p), on);
  }
}

}  // namespace tavro::filter
