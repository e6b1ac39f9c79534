// The slope filter over every pair of water cells (WHOLE_GRID, each method) against the limiter of today's
// slope filter (LIMITER), on one 2000 x 2000 grid in memory: the filter kernels alone, without reading or
// writing a file.
//
// The grid has the shape of bench/make_grid.py's: land along the western side behind a wavy coast, a shelf
// that drops to the abyss over a few cells, long waves of relief and seamounts, depths 1 .. 4000 m, cells of
// 100 m (with rows of slowly varying area, as on a lon-lat grid, for the volume-keeping run). The counters
// give the passes the run took and the cells it changed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "filter/slope_filter.hpp"
#include "filter/slope_modes.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"

namespace {

using tavro::Array2D;
using tavro::GridBounds;
namespace filter = tavro::filter;

constexpr std::int32_t kSize = 2000;
constexpr float kLimit = 0.2f;

struct BenchGrid {
  GridBounds work{1, kSize, 1, kSize};
  GridBounds size{0, kSize + 1, 0, kSize + 1};
  Array2D<float> depth{size, -99.0f};
  Array2D<std::int32_t> water{size, 0};
  Array2D<float> area{size, 1.0e4f};
};

const BenchGrid& TheGrid() {
  static const BenchGrid grid = [] {
    BenchGrid g;
    std::mt19937 random(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> seamountI(40), seamountJ(40);
    for (std::size_t k = 0; k < seamountI.size(); ++k) {
      seamountI[k] = unit(random) * kSize;
      seamountJ[k] = 300.0 + unit(random) * (kSize - 300.0);
    }
    for (std::int32_t j = 1; j <= kSize; ++j) {
      for (std::int32_t i = 1; i <= kSize; ++i) {
        const double coast = 120.0 + 40.0 * std::sin(i * 0.01) + 15.0 * std::sin(i * 0.07);
        double d = -99.0;
        if (j > coast) {
          const double x = j - coast;
          const double shelf = 20.0 + 180.0 * std::min(x / 150.0, 1.0);
          const double abyss = 3000.0 + 600.0 * std::sin(i * 0.004) * std::cos(j * 0.003);
          d = x < 150.0 ? shelf : shelf + (abyss - shelf) * std::min((x - 150.0) / 3.0, 1.0);
          for (std::size_t k = 0; k < seamountI.size(); ++k) {
            const double di = i - seamountI[k];
            const double dj = j - seamountJ[k];
            d -= 2800.0 * std::exp(-(di * di + dj * dj) / 400.0);
          }
          d = std::clamp(d, 1.0, 4000.0);
          if (d <= 1.0 && unit(random) < 0.5) d = -99.0;  // seamount tops that break the surface
        }
        g.depth(i, j) = static_cast<float>(d);
        g.water(i, j) = d > -55.0 ? 1 : 0;
        g.area(i, j) = static_cast<float>(1.0e4 * std::cos((30.0 + i * 0.001) * 3.14159265358979 / 180.0));
      }
    }
    return g;
  }();
  return grid;
}

std::int64_t ChangedCells(const BenchGrid& g, const Array2D<float>& out) {
  std::int64_t changed = 0;
  for (std::size_t k = 0; k < out.size(); ++k) changed += out.data()[k] != g.depth.data()[k];
  return changed;
}

void BM_Limiter(benchmark::State& state) {
  const BenchGrid& g = TheGrid();
  Array2D<float> out(g.size, 0.0f);
  std::int32_t passes = 0;
  for (auto _ : state) {
    const filter::SlopeResult r =
        filter::SlopeSmoothingFilter({g.depth, g.water, g.work}, {kLimit, -1e9f, 1e9f}, out);
    passes = r.passes;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["passes"] = passes;
  state.counters["changed"] = static_cast<double>(ChangedCells(g, out));
}

void BM_WholeGrid(benchmark::State& state, filter::SlopeMethod method, bool area) {
  const BenchGrid& g = TheGrid();
  Array2D<float> out(g.size, 0.0f);
  const filter::PairLimits limits(kLimit);
  std::int32_t passes = 0;
  for (auto _ : state) {
    const filter::WholeGridResult r = filter::WholeGridSlopeFilter(
        g.depth, g.water, g.work, limits, method, area ? &g.area : nullptr, -1e9f, 1e9f, out, 0);
    if (!r.converged || r.problem != filter::WholeGridResult::Problem::None) state.SkipWithError("no result");
    passes = r.passes;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["passes"] = passes;
  state.counters["changed"] = static_cast<double>(ChangedCells(g, out));
}

BENCHMARK(BM_Limiter)->Name("LIMITER/PAIRWISE")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeGrid, pairwise, filter::SlopeMethod::Pairwise, false)
    ->Name("WHOLE_GRID/PAIRWISE")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeGrid, pairwise_area, filter::SlopeMethod::Pairwise, true)
    ->Name("WHOLE_GRID/PAIRWISE/AREA")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeGrid, deepen, filter::SlopeMethod::Deepen, false)
    ->Name("WHOLE_GRID/DEEPEN")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeGrid, shoal, filter::SlopeMethod::Shoal, false)
    ->Name("WHOLE_GRID/SHOAL")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
