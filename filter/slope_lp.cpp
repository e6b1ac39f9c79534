#include "filter/slope_lp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "ClpSimplex.hpp"
#include "CoinPackedMatrix.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The cells of the work window as the program sees them: cell (i, j) at (i - ILB) + (j - JLB) * rows.
class Cells {
 public:
  Cells(const Array2D<float>& h, const Array2D<std::int32_t>& water, const GridBounds& work, float hMin,
        float hMax)
      : m_h(h),
        m_water(water),
        m_work(work),
        m_rows(static_cast<std::int64_t>(Extent(work.ILB, work.IUB))),
        m_cols(static_cast<std::int64_t>(Extent(work.JLB, work.JUB))) {
    m_free.assign(static_cast<std::size_t>(m_rows * m_cols), 0);
    for (std::int32_t j = work.JLB; j <= work.JUB; ++j) {
      for (std::int32_t i = work.ILB; i <= work.IUB; ++i) {
        const float d = h(i, j);
        m_free[Index(i, j)] = water(i, j) == 1 && hMin <= d && d <= hMax ? 1 : 0;
      }
    }
  }

  std::int64_t Count() const { return m_rows * m_cols; }
  std::size_t Index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - m_work.ILB) +
           static_cast<std::size_t>(j - m_work.JLB) * static_cast<std::size_t>(m_rows);
  }
  std::int32_t I(std::int64_t k) const { return static_cast<std::int32_t>(m_work.ILB + k % m_rows); }
  std::int32_t J(std::int64_t k) const { return static_cast<std::int32_t>(m_work.JLB + k / m_rows); }
  bool Free(std::int64_t k) const { return m_free[static_cast<std::size_t>(k)] != 0; }
  bool Water(std::int64_t k) const { return m_water(I(k), J(k)) == 1; }
  double Depth(std::int64_t k) const { return static_cast<double>(m_h(I(k), J(k))); }

  // The neighbours of cell k inside the work window, in a fixed order: i - 1, i + 1, j - 1, j + 1.
  template <class Visit>
  void ForEachNeighbour(std::int64_t k, Visit&& visit) const {
    const std::int64_t i = k % m_rows;
    const std::int64_t j = k / m_rows;
    if (i > 0) visit(k - 1);
    if (i + 1 < m_rows) visit(k + 1);
    if (j > 0) visit(k - m_rows);
    if (j + 1 < m_cols) visit(k + m_rows);
  }

 private:
  const Array2D<float>& m_h;
  const Array2D<std::int32_t>& m_water;
  const GridBounds& m_work;
  std::int64_t m_rows;
  std::int64_t m_cols;
  std::vector<std::uint8_t> m_free;
};

// One water component: its cells in memory order.
struct Component {
  std::vector<std::int64_t> cells;
};

// The components of the changing cells, each listed in memory order, the components in the order of their
// first cells.
std::vector<Component> FindComponents(const Cells& cells) {
  std::vector<Component> components;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(cells.Count()), 0);
  std::vector<std::int64_t> stack;
  for (std::int64_t start = 0; start < cells.Count(); ++start) {
    if (!cells.Free(start) || seen[static_cast<std::size_t>(start)] != 0) continue;
    Component component;
    seen[static_cast<std::size_t>(start)] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::int64_t k = stack.back();
      stack.pop_back();
      component.cells.push_back(k);
      cells.ForEachNeighbour(k, [&](std::int64_t n) {
        if (cells.Free(n) && seen[static_cast<std::size_t>(n)] == 0) {
          seen[static_cast<std::size_t>(n)] = 1;
          stack.push_back(n);
        }
      });
    }
    std::sort(component.cells.begin(), component.cells.end());
    components.push_back(std::move(component));
  }
  return components;
}

// The outcome of one component's program.
struct Solved {
  LpResult::Problem problem = LpResult::Problem::None;
  std::string why;
  double objective = 0.0;
  bool needed = false;
  std::int64_t programCells = 0;  // cells of the last program solved (the region it was proven on)
};

// One component's program, restricted to a region of its cells: the cells outside the region keep their
// input depth, so a pair across the region's edge bounds the cell inside. The restricted answer, with the
// outside unchanged, meets every constraint of the whole component; it is the component's optimum when the
// duals of the restricted program also price every outside cell's change at or above its weight (the reduced
// costs of the whole program are then all of the right sign: a dual certificate). Where that fails, the
// region grows around the outside cells that would pay to move, and the program is solved again.
class ComponentProgram {
 public:
  ComponentProgram(const Cells& cells, const PairLimits& limits, const LpOptions& options,
                   const Array2D<float>* area, std::vector<std::int32_t>& columnOf)
      : m_cells(cells), m_limits(limits), m_options(options), m_area(area), m_columnOf(columnOf) {}

  // Solves the component into x (indexed like the cells; it holds the input depths). Writes only the
  // component's own cells of x and of the shared column map, so components may be solved side by side.
  Solved Solve(const Component& component, std::vector<double>& x) const {
    Solved solved;
    const std::vector<std::int64_t>& members = component.cells;
    // The cells of a pair or bound the input breaks: a component without one keeps its depths (the change 0
    // is optimal).
    std::vector<std::int64_t> broken;
    for (const std::int64_t a : members) {
      const double ha = m_cells.Depth(a);
      bool isBroken = false;
      m_cells.ForEachNeighbour(a, [&](std::int64_t b) {
        if (!m_cells.Water(b)) return;
        const double hb = m_cells.Depth(b);
        const double r = Limit(a, b);
        if (ha * (1.0 - r) > hb * (1.0 + r) || hb * (1.0 - r) > ha * (1.0 + r)) isBroken = true;
      });
      if (isBroken) broken.push_back(a);
    }
    if (broken.empty()) return solved;
    solved.needed = true;
    double meanWeight = 0.0;
    for (const std::int64_t k : members) {
      const double w = Weight(k);
      if (!(w > 0.0) || !std::isfinite(w)) {
        solved.problem = LpResult::Problem::NoArea;
        return solved;
      }
      meanWeight += w;
    }
    meanWeight /= static_cast<double>(members.size());

    std::vector<std::int64_t> region;
    std::int32_t rings = 1;
    Grow(region, broken, rings);
    for (;;) {
      std::vector<std::int64_t> outside;
      const bool whole = region.size() == members.size();
      solved = SolveRegion(region, members, meanWeight, x, outside);
      solved.needed = true;
      if (solved.problem == LpResult::Problem::Infeasible && !whole) {
        // The fixed outside may be what has no answer: the region grows past its whole edge, until the
        // program is feasible or is the whole component's.
        std::vector<std::int64_t> edge;
        for (const std::int64_t k : region) {
          m_cells.ForEachNeighbour(k, [&](std::int64_t b) {
            if (m_cells.Free(b) && !InRegion(b)) edge.push_back(b);
          });
        }
        rings *= 2;
        Grow(region, edge, rings);
        continue;
      }
      if (solved.problem != LpResult::Problem::None || outside.empty()) break;
      rings *= 2;
      Grow(region, outside, rings);
    }
    for (const std::int64_t k : region) m_columnOf[static_cast<std::size_t>(k)] = -1;
    return solved;
  }

 private:
  double Weight(std::int64_t k) const {
    return m_area != nullptr ? std::fabs(static_cast<double>((*m_area)(m_cells.I(k), m_cells.J(k)))) : 1.0;
  }
  double Limit(std::int64_t a, std::int64_t b) const {
    return m_limits.At(0.5 * (m_cells.Depth(a) + m_cells.Depth(b)));
  }
  bool InRegion(std::int64_t k) const { return m_columnOf[static_cast<std::size_t>(k)] >= 0; }

  // Adds `seeds` and the changing cells within `rings` steps of them to the region, which stays sorted in
  // memory order with its columns numbered in that order.
  void Grow(std::vector<std::int64_t>& region, const std::vector<std::int64_t>& seeds,
            std::int32_t rings) const {
    std::vector<std::int64_t> frontier;
    for (const std::int64_t k : seeds) {
      if (InRegion(k)) continue;
      m_columnOf[static_cast<std::size_t>(k)] = 0;
      region.push_back(k);
      frontier.push_back(k);
    }
    for (std::int32_t ring = 0; ring < rings && !frontier.empty(); ++ring) {
      std::vector<std::int64_t> next;
      for (const std::int64_t k : frontier) {
        m_cells.ForEachNeighbour(k, [&](std::int64_t n) {
          if (!m_cells.Free(n) || InRegion(n)) return;
          m_columnOf[static_cast<std::size_t>(n)] = 0;
          region.push_back(n);
          next.push_back(n);
        });
      }
      frontier = std::move(next);
    }
    std::sort(region.begin(), region.end());
    for (std::size_t c = 0; c < region.size(); ++c)
      m_columnOf[static_cast<std::size_t>(region[c])] = static_cast<std::int32_t>(c);
  }

  // Solves the program on `region` (the other cells of `members` fixed at their input depth); on success
  // writes the region's depths into x and lists in `outside` the cells outside the region whose reduced
  // cost in the whole program would be negative.
  Solved SolveRegion(const std::vector<std::int64_t>& region, const std::vector<std::int64_t>& members,
                     double meanWeight, std::vector<double>& x, std::vector<std::int64_t>& outside) const {
    Solved solved;
    solved.programCells = static_cast<std::int64_t>(region.size());
    const std::size_t n = region.size();
    std::vector<double> low(n, -kInfinity);
    std::vector<double> high(n, kInfinity);
    std::vector<int> rowIndex;
    std::vector<int> colIndex;
    std::vector<double> element;
    std::vector<double> rowLow;
    std::vector<double> rowHigh;
    // The rows that reach across the region's edge: the outside cell and its coefficient there.
    struct Edge {
      int row;
      std::int64_t cell;
      double coefficient;
    };
    std::vector<Edge> edges;
    const auto addEntry = [&](int row, int cell, double coefficient) {
      // x = h + p - n: the cell's p column is 2 cell, its n column 2 cell + 1.
      rowIndex.push_back(row);
      colIndex.push_back(2 * cell);
      element.push_back(coefficient);
      rowIndex.push_back(row);
      colIndex.push_back(2 * cell + 1);
      element.push_back(-coefficient);
    };
    for (std::size_t c = 0; c < n; ++c) {
      const std::int64_t a = region[c];
      const double ha = m_cells.Depth(a);
      m_cells.ForEachNeighbour(a, [&](std::int64_t b) {
        if (!m_cells.Water(b)) return;
        const double hb = m_cells.Depth(b);
        const double r = Limit(a, b);
        if (!m_cells.Free(b)) {
          low[c] = std::max(low[c], hb * (1.0 - r) / (1.0 + r));
          high[c] = std::min(high[c], hb * (1.0 + r) / (1.0 - r));
          return;
        }
        const bool inside = InRegion(b);
        if (inside && b < a) return;  // each pair once, from its first cell
        // x_a (1 - r) <= x_b (1 + r) and x_b (1 - r) <= x_a (1 + r), on the changes p - n.
        for (int side = 0; side < 2; ++side) {
          const auto row = static_cast<int>(rowLow.size());
          const double ca = side == 0 ? 1.0 - r : -(1.0 + r);
          const double cb = side == 0 ? -(1.0 + r) : 1.0 - r;
          addEntry(row, static_cast<int>(c), ca);
          if (inside) {
            addEntry(row, m_columnOf[static_cast<std::size_t>(b)], cb);
          } else {
            edges.push_back({row, b, cb});
          }
          rowLow.push_back(-kInfinity);
          rowHigh.push_back(side == 0 ? hb * (1.0 + r) - ha * (1.0 - r) : ha * (1.0 + r) - hb * (1.0 - r));
        }
      });
    }
    for (std::size_t c = 0; c < n; ++c) {
      if (low[c] == -kInfinity && high[c] == kInfinity) continue;
      const double ha = m_cells.Depth(region[c]);
      const auto row = static_cast<int>(rowLow.size());
      addEntry(row, static_cast<int>(c), 1.0);
      rowLow.push_back(low[c] - ha);
      rowHigh.push_back(high[c] - ha);
    }
    // Weights scaled by the component's mean, so that areas in square metres do not strain the solver's
    // tolerances; the objective is scaled back.
    int volumeRow = -1;
    if (m_options.keepVolume) {
      volumeRow = static_cast<int>(rowLow.size());
      for (std::size_t c = 0; c < n; ++c)
        addEntry(volumeRow, static_cast<int>(c), Weight(region[c]) / meanWeight);
      rowLow.push_back(0.0);
      rowHigh.push_back(0.0);
    }
    const double up = m_options.maxChange ? *m_options.maxChange : kInfinity;
    const bool mayDeepen = m_options.sign != LpSign::Shoal && up > 0.0;
    const bool mayShoal = m_options.sign != LpSign::Deepen && up > 0.0;
    std::vector<double> colLow(2 * n, 0.0);
    std::vector<double> colHigh(2 * n, up);
    std::vector<double> cost(2 * n);
    for (std::size_t c = 0; c < n; ++c) {
      cost[2 * c] = Weight(region[c]) / meanWeight;
      cost[2 * c + 1] = cost[2 * c];
      if (!mayShoal) colHigh[2 * c + 1] = 0.0;
      if (!mayDeepen) colHigh[2 * c] = 0.0;
    }
    const CoinPackedMatrix matrix(true, rowIndex.data(), colIndex.data(), element.data(),
                                  static_cast<CoinBigIndex>(element.size()));
    ClpSimplex model;
    model.setLogLevel(0);
    model.loadProblem(matrix, colLow.data(), colHigh.data(), cost.data(), rowLow.data(), rowHigh.data());
    // The input (every change 0) is dual feasible, as every cost is positive: the dual simplex starts there.
    model.dual();
    if (model.isProvenPrimalInfeasible()) {
      solved.problem = LpResult::Problem::Infeasible;
      solved.why = "no depths meet every limit within the sign and change bounds";
      return solved;
    }
    if (!model.isProvenOptimal()) {
      solved.problem = LpResult::Problem::SolverFailed;
      solved.why = "the solver stopped with status " + std::to_string(model.status()) + "." +
                   std::to_string(model.secondaryStatus()) + " after " +
                   std::to_string(model.numberIterations()) + " iterations";
      return solved;
    }
    // The certificate: an outside cell o at its input depth has the reduced costs w_o -+ sum of y A_o over
    // the rows that reach it (y the restricted duals; the rows among outside cells hold with slack-free
    // duals 0). A change o may make and that would lower the objective sends the region out to it.
    const double* dual = model.dualRowSolution();
    std::vector<std::pair<std::int64_t, double>> price;
    price.reserve(edges.size());
    for (const Edge& e : edges) price.emplace_back(e.cell, dual[e.row] * e.coefficient);
    if (volumeRow >= 0) {
      for (const std::int64_t k : members)
        if (!InRegion(k)) price.emplace_back(k, dual[volumeRow] * Weight(k) / meanWeight);
    }
    std::sort(price.begin(), price.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    constexpr double kDualMargin = 1e-9;
    for (std::size_t e = 0; e < price.size();) {
      const std::int64_t cell = price[e].first;
      double sum = 0.0;
      for (; e < price.size() && price[e].first == cell; ++e) sum += price[e].second;
      const double w = Weight(cell) / meanWeight;
      if ((mayDeepen && w - sum < -kDualMargin) || (mayShoal && w + sum < -kDualMargin))
        outside.push_back(cell);
    }
    const double* change = model.primalColumnSolution();
    double objective = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
      const double dx = change[2 * c] - change[2 * c + 1];
      x[static_cast<std::size_t>(region[c])] = m_cells.Depth(region[c]) + dx;
      objective += Weight(region[c]) * std::fabs(dx);
    }
    solved.objective = objective;
    return solved;
  }

  const Cells& m_cells;
  const PairLimits& m_limits;
  const LpOptions& m_options;
  const Array2D<float>* m_area;
  std::vector<std::int32_t>& m_columnOf;
};

}  // namespace

LpResult LpSlopeFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                       const GridBounds& workSize, const PairLimits& limits, const LpOptions& options,
                       const Array2D<float>* cellArea, float hMin, float hMax,
                       Array2D<float>& newBathymetry) {
  LpResult result;
  std::copy(bathymetry.data(), bathymetry.data() + bathymetry.size(), newBathymetry.data());
  if (workSize.IUB < workSize.ILB || workSize.JUB < workSize.JLB) return result;
  const Cells cells(bathymetry, waterPoints, workSize, hMin, hMax);
  const std::vector<Component> components = FindComponents(cells);
  result.components = static_cast<std::int64_t>(components.size());
  std::vector<double> x(static_cast<std::size_t>(cells.Count()));
  for (std::int64_t k = 0; k < cells.Count(); ++k) x[static_cast<std::size_t>(k)] = cells.Depth(k);

  // Each component writes only its own cells of x and its own outcome; the outcomes are combined in
  // component order, so the thread that solved a component does not matter. The largest components first,
  // so that they do not start last.
  std::vector<std::int32_t> columnOf(static_cast<std::size_t>(cells.Count()), -1);
  const ComponentProgram program(cells, limits, options, cellArea, columnOf);
  std::vector<Solved> solved(components.size());
  std::vector<std::size_t> order(components.size());
  for (std::size_t c = 0; c < order.size(); ++c) order[c] = c;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return components[a].cells.size() > components[b].cells.size();
  });
  platform::ParallelFor(static_cast<std::int64_t>(order.size()), [&](std::int64_t n) {
    const std::size_t c = order[static_cast<std::size_t>(n)];
    solved[c] = program.Solve(components[c], x);
  });
  for (std::size_t c = 0; c < components.size(); ++c) {
    const Solved& s = solved[c];
    if (s.problem != LpResult::Problem::None) {
      result.problem = s.problem;
      result.component = static_cast<std::int64_t>(c) + 1;
      result.firstI = cells.I(components[c].cells.front());
      result.firstJ = cells.J(components[c].cells.front());
      result.componentCells = static_cast<std::int64_t>(components[c].cells.size());
      result.why = s.why;
      return result;
    }
    if (s.needed) ++result.solvedComponents;
    result.programCells += s.programCells;
    result.objective += s.objective;
  }
  for (std::int64_t k = 0; k < cells.Count(); ++k) {
    if (!cells.Free(k)) continue;
    const std::int32_t i = cells.I(k);
    const std::int32_t j = cells.J(k);
    const auto depth = static_cast<float>(x[static_cast<std::size_t>(k)]);
    if (depth == bathymetry(i, j)) continue;
    newBathymetry(i, j) = depth;
    ++result.cellsChanged;
    const double change = static_cast<double>(depth) - static_cast<double>(bathymetry(i, j));
    if (std::fabs(change) > std::fabs(result.largestChange)) {
      result.largestChange = change;
      result.largestAtI = i;
      result.largestAtJ = j;
    }
  }
  return result;
}

}  // namespace tavro::filter
