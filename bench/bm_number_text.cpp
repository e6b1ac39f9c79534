// Speed of number text on the shapes grid files have: one real per short record when reading, and 15- and
// 12-character fields when writing. Each iteration handles one value of a fixed pool, so branch prediction
// and caches see the variety of a real data block, not one repeated number.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/number_text.hpp"

namespace {

constexpr std::size_t kPool = 4096;

// Depth-like values over several decades, both signs, and the land fill value.
std::vector<float> Values() {
  std::vector<float> values(kPool);
  std::uint32_t state = 12345u;
  for (std::size_t i = 0; i < kPool; ++i) {
    state = state * 1664525u + 1013904223u;
    const float unit = static_cast<float>(state >> 8) / 16777216.0f;  // [0, 1)
    values[i] = (i % 10 == 0) ? -99.0f : 4000.0f * unit * unit;
  }
  return values;
}

// The records of a data block: each value as FormatReal15 writes it, as the grid reader sees the line.
std::vector<std::string> Records() {
  std::vector<std::string> records;
  records.reserve(kPool);
  char field[tavro::text::kRealFieldWidth];
  for (const float v : Values()) {
    tavro::text::FormatReal15(v, field);
    records.emplace_back(field, sizeof field);
  }
  return records;
}

void BM_ReadFirstFloat(benchmark::State& state) {
  const std::vector<std::string> records = Records();
  std::size_t i = 0;
  for (auto _ : state) {
    float value = 0;
    benchmark::DoNotOptimize(tavro::text::ReadFirst(records[i], value));
    benchmark::DoNotOptimize(value);
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFirstFloat);

// Reference: std::from_chars on the same value text without the list syntax around it.
void BM_FromCharsFloat(benchmark::State& state) {
  std::vector<std::string> records = Records();
  for (std::string& r : records) r.erase(0, r.find_first_not_of(' '));
  std::size_t i = 0;
  for (auto _ : state) {
    float value = 0;
    const std::string& r = records[i];
    benchmark::DoNotOptimize(std::from_chars(r.data(), r.data() + r.size(), value));
    benchmark::DoNotOptimize(value);
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromCharsFloat);

void BM_ListReaderSixValues(benchmark::State& state) {
  const std::string record = "  1  120  -99.00000  12.5d0  0.000000  3.4028235E+38";
  for (auto _ : state) {
    tavro::text::ListReader reader(record);
    std::int32_t a = 0, b = 0;
    float c = 0, d = 0, e = 0, f = 0;
    benchmark::DoNotOptimize(reader.Next(a));
    benchmark::DoNotOptimize(reader.Next(b));
    benchmark::DoNotOptimize(reader.Next(c));
    benchmark::DoNotOptimize(reader.Next(d));
    benchmark::DoNotOptimize(reader.Next(e));
    benchmark::DoNotOptimize(reader.Next(f));
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_ListReaderSixValues);

void BM_FormatReal15(benchmark::State& state) {
  const std::vector<float> values = Values();
  char field[tavro::text::kRealFieldWidth];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavro::text::FormatReal15(values[i], field));
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatReal15);

// Exponent form: magnitudes outside 0.1 .. 1e7, which take a second conversion.
void BM_FormatReal15Exponent(benchmark::State& state) {
  std::vector<float> values = Values();
  for (float& v : values) v = v * 1e9f + 1e8f;
  char field[tavro::text::kRealFieldWidth];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavro::text::FormatReal15(values[i], field));
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatReal15Exponent);

// Reference: snprintf with the nearest C format, which the writer avoids.
void BM_SnprintfG(benchmark::State& state) {
  const std::vector<float> values = Values();
  char field[32];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(field, sizeof field, "%15.7G", static_cast<double>(values[i])));
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfG);

void BM_FormatFixed(benchmark::State& state) {
  const std::vector<float> values = Values();
  char field[14];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavro::text::FormatFixed(static_cast<double>(values[i]), 14, 4, field));
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFixed);

void BM_FormatInt12(benchmark::State& state) {
  std::array<std::int32_t, kPool> values{};
  std::uint32_t s = 777u;
  for (auto& v : values) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<std::int32_t>(s >> (s % 24));
  }
  char field[tavro::text::kIntFieldWidth];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavro::text::FormatInt12(values[i], field));
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatInt12);

}  // namespace
