// Loading a large grid-like keyword file and reading its data block line by line.
//
// The file is generated once under /tmp: a short header, then a <BeginGridData2D> block of ten million value
// lines as the grid writer lays them out ("   1234.567    ", 15 characters), then <EndGridData2D>. Loading is
// compared with reading the same bytes into memory in one go; the counters give the memory the loaded buffer
// holds and the peak resident memory the load needed, both against the file size.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "enter_data/enter_data.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "platform/number_text.hpp"

namespace {

constexpr std::int64_t kValueLines = 10'000'000;
constexpr std::int32_t kFirstDataLine = 6;  // after four header lines and the begin mark

struct GridFile {
  std::string path;
  std::int64_t bytes = 0;
  std::int64_t lines = 0;
};

void RemoveFile();

const GridFile& TheFile() {
  static const GridFile file = [] {
    GridFile f;
    f.path = "/tmp/tavro_bm_enter_data_" + std::to_string(getpid()) + ".dat";
    std::FILE* out = std::fopen(f.path.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::fputs(
        "COMENT1                 : benchmark grid\nILB_IUB    :            1        10000\n"
        "JLB_JUB    :            1         1000\nFILL_VALUE :      -99.00000    \n<BeginGridData2D>\n",
        out);
    std::string chunk;
    chunk.reserve(1 << 20);
    char field[tavro::text::kRealFieldWidth];
    std::uint32_t state = 12345u;
    for (std::int64_t i = 0; i < kValueLines; ++i) {
      state = state * 1664525u + 1013904223u;
      const float unit = static_cast<float>(state >> 8) / 16777216.0f;
      const float value = (i % 10 == 0) ? -99.0f : 4000.0f * unit * unit;
      chunk.append(field, tavro::text::FormatReal15(value, field));
      chunk.push_back('\n');
      if (chunk.size() > (1 << 20) - 32) {
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        chunk.clear();
      }
    }
    chunk += "<EndGridData2D>\n";
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fclose(out);
    struct stat info {};
    stat(f.path.c_str(), &info);
    f.bytes = info.st_size;
    f.lines = kValueLines + 6;
    return f;
  }();
  // Registered after `file` is complete, so the removal runs before `file` itself is destroyed.
  static const bool removedAtExit = std::atexit(RemoveFile) == 0;
  static_cast<void>(removedAtExit);
  return file;
}

void RemoveFile() { std::remove(TheFile().path.c_str()); }

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::int64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1) * 1024;
  }
  return 0;
}

// Starts a new peak-resident-memory measurement (Linux: writing 5 to clear_refs resets VmHWM to VmRSS).
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

void BM_ReadFileBytes(benchmark::State& state) {
  const GridFile& file = TheFile();
  for (auto _ : state) {
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    auto* bytes = static_cast<char*>(std::malloc(static_cast<std::size_t>(file.bytes) + 1));
    const std::size_t got = std::fread(bytes, 1, static_cast<std::size_t>(file.bytes) + 1, in);
    std::fclose(in);
    benchmark::DoNotOptimize(bytes);
    if (got != static_cast<std::size_t>(file.bytes)) state.SkipWithError("short read");
    std::free(bytes);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
  state.counters["FileMB"] = static_cast<double>(file.bytes) / 1e6;
}

void LoadBenchmark(benchmark::State& state, bool walkBlock) {
  const GridFile& file = TheFile();
  std::int64_t bufferBytes = 0;
  std::int64_t peakBytes = 0;
  bool peakKnown = true;
  for (auto _ : state) {
    const std::int64_t before = StatusBytes("VmRSS");
    peakKnown = peakKnown && ResetPeak();
    std::int32_t id = 0;
    tavro::ConstructEnterData(id, file.path);
    if (walkBlock) {
      std::int32_t client = 0;
      bool found = false;
      tavro::LookForBlock(id, client, "<BeginGridData2D>", "<EndGridData2D>", found);
      if (!found) state.SkipWithError("block not found");
      tavro::Block_Unlock(id, client);
    }
    bufferBytes = static_cast<std::int64_t>(tavro::enter_data::BufferMemoryBytes(id));
    peakBytes = std::max(peakBytes, StatusBytes("VmHWM") - before);
    tavro::KillEnterData(id);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
  state.counters["FileMB"] = static_cast<double>(file.bytes) / 1e6;
  state.counters["BufferMB"] = static_cast<double>(bufferBytes) / 1e6;
  state.counters["BufferOverFile"] = static_cast<double>(bufferBytes) / static_cast<double>(file.bytes);
  if (peakKnown) {
    state.counters["PeakMB"] = static_cast<double>(peakBytes) / 1e6;
    state.counters["PeakOverFile"] = static_cast<double>(peakBytes) / static_cast<double>(file.bytes);
  }
}

void BM_LoadGridFile(benchmark::State& state) { LoadBenchmark(state, false); }
void BM_LoadGridFileAndFindBlock(benchmark::State& state) { LoadBenchmark(state, true); }

// The grid reader's loop: one real per data line, by line number.
void BM_GetRealByLine(benchmark::State& state) {
  const GridFile& file = TheFile();
  std::int32_t id = 0;
  tavro::ConstructEnterData(id, file.path);
  tavro::GetDataOptions options;
  options.bufferLineNumber = kFirstDataLine;
  const auto lastDataLine = static_cast<std::int32_t>(kFirstDataLine + kValueLines - 1);
  double sum = 0.0;
  for (auto _ : state) {
    float value = 0.0f;
    std::int32_t flag = 0;
    if (tavro::GetData(value, id, flag, options) != tavro::STATUS_OK) state.SkipWithError("read failed");
    sum += static_cast<double>(value);
    options.bufferLineNumber =
        *options.bufferLineNumber == lastDataLine ? kFirstDataLine : *options.bufferLineNumber + 1;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  tavro::KillEnterData(id);
}

}  // namespace

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGridFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGridFileAndFindBlock)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GetRealByLine);
