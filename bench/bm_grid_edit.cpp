// The steps of TavroGridEdit on one grid of ten million cells in memory (3200 x 3125), without reading or
// writing a file: the connected components, the island filling, the rounds of the dead ends and channels,
// and the rounding to the file's digits.
//
// The grid is a sea whose land is noise: about 8 % of the cells, scattered one by one (a pseudo-random hash
// of the cell), so the land falls into hundreds of thousands of small islands, the water into one large body
// with many one-cell inlets and pools, and the searches meet every case at once. The water depths are 10 to
// 1000 m with 8 significant digits, so the rounding has work on every cell. Each run edits a fresh copy; the
// copy is made outside the timing. The counters give what the step changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/hash.hpp"
#include "tools/grid_edit/edit_steps.hpp"

namespace {

namespace edit = tavro::grid_edit;

constexpr std::int32_t kRows = 3200;
constexpr std::int32_t kColumns = 3125;

using tavro::bench::Hash;

const std::vector<float>& TheDepths() {
  static const std::vector<float> depths = [] {
    std::vector<float> d(static_cast<std::size_t>(kRows) * kColumns);
    for (std::size_t k = 0; k < d.size(); ++k) {
      const std::uint32_t h = Hash(static_cast<std::uint32_t>(k));
      d[k] = h % 100 < 8 ? -99.0f : 10.0f + static_cast<float>(h % 99000000u) / 100000.0f;
    }
    return d;
  }();
  return depths;
}

template <class Step>
void RunStep(benchmark::State& state, Step&& step) {
  std::int64_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    edit::EditGrid grid({.ILB = 1, .IUB = kRows, .JLB = 1, .JUB = kColumns}, TheDepths());
    state.ResumeTiming();
    changed = step(grid);
    benchmark::DoNotOptimize(grid.depths().data());
  }
  state.counters["cells_changed"] = static_cast<double>(changed);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(TheDepths().size()));
}

void BM_KeepConnectedLargest(benchmark::State& state) {
  RunStep(state, [](edit::EditGrid& g) {
    return edit::KeepConnected(g, {edit::KeepTarget::Kind::Largest, 0, 0}).changes.total();
  });
}
void BM_KeepConnectedEdges(benchmark::State& state) {
  RunStep(state, [](edit::EditGrid& g) {
    return edit::KeepConnected(g, {edit::KeepTarget::Kind::Edges, 0, 0}).changes.total();
  });
}
void BM_FillIslands(benchmark::State& state) {
  RunStep(state, [&](edit::EditGrid& g) { return edit::FillIslands(g, state.range(0)).changes.total(); });
}
void BM_RemoveDeadEnds(benchmark::State& state) {
  RunStep(state, [](edit::EditGrid& g) { return edit::RemoveDeadEnds(g).changes.total(); });
}
void BM_CloseChannels(benchmark::State& state) {
  RunStep(state, [](edit::EditGrid& g) { return edit::CloseChannels(g).changes.total(); });
}
void BM_RoundAsWritten(benchmark::State& state) {
  RunStep(state, [](edit::EditGrid& g) { return edit::RoundAsWritten(g); });
}

BENCHMARK(BM_KeepConnectedLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepConnectedEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillIslands)->Arg(2)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveDeadEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundAsWritten)->Unit(benchmark::kMillisecond);

}  // namespace
