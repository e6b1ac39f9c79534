#include "netcdf_grid/internal/field_reader.hpp"

#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/netcdf_file.hpp"
#include "netcdf_grid/internal/shortest_text.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "platform/console.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

// Raw values read per call: the strips of a large window stay within about 8 MB of buffer.
constexpr std::size_t kStripValues = std::size_t{1} << 20;

// The netCDF library's default fill value of a type: the value of every element never written, which CF
// readers take as missing when the variable has no _FillValue of its own. Every type has one, bytes and the
// 64-bit integers included: a cell the writer of the file never set is land, never a depth of -127 m or
// 9.2e18 m. (The 64-bit fills compare equal after the conversion to double that both sides go through.)
std::optional<double> DefaultFill(nc_type type) {
  switch (type) {
    case NC_BYTE:
      return NC_FILL_BYTE;
    case NC_UBYTE:
      return NC_FILL_UBYTE;
    case NC_INT64:
      return static_cast<double>(NC_FILL_INT64);
    case NC_UINT64:
      return static_cast<double>(NC_FILL_UINT64);
    case NC_SHORT:
      return NC_FILL_SHORT;
    case NC_USHORT:
      return NC_FILL_USHORT;
    case NC_INT:
      return NC_FILL_INT;
    case NC_UINT:
      return NC_FILL_UINT;
    case NC_FLOAT:
      return static_cast<double>(NC_FILL_FLOAT);
    case NC_DOUBLE:
      return NC_FILL_DOUBLE;
    default:
      return std::nullopt;
  }
}

}  // namespace

ValueRules ReadValueRules(int ncid, int varid, bool positiveDown, const NetcdfOptions& options) {
  ValueRules rules;
  int noFill = 0;
  if (const auto fill = NumberAttribute(ncid, varid, "_FillValue")) {
    rules.fillValue = fill->front();
  } else if (nc_inq_var_fill(ncid, varid, &noFill, nullptr) != NC_NOERR || noFill == 0) {
    rules.fillValue = DefaultFill(VariableType(ncid, varid));
  }
  if (const auto missing = NumberAttribute(ncid, varid, "missing_value")) rules.missingValues = *missing;
  if (const auto range = NumberAttribute(ncid, varid, "valid_range"); range && range->size() == 2) {
    rules.validMin = (*range)[0];
    rules.validMax = (*range)[1];
  }
  if (const auto low = NumberAttribute(ncid, varid, "valid_min")) rules.validMin = low->front();
  if (const auto high = NumberAttribute(ncid, varid, "valid_max")) rules.validMax = high->front();
  if (const auto scale = NumberAttribute(ncid, varid, "scale_factor")) rules.scale = scale->front();
  if (const auto offset = NumberAttribute(ncid, varid, "add_offset")) rules.offset = offset->front();
  rules.positiveDown = positiveDown;
  rules.landDepth = options.landDepth;
  rules.minDepth = options.minDepth;
  return rules;
}

std::size_t ReadDepths(int ncid, int varid, std::string_view fileName, const FieldWindow& window,
                       const ValueRules& rules, std::vector<float>& depth) {
  const std::size_t rows = window.rows;
  const std::size_t cols = window.cols;
  depth.assign(rows * cols, kNoDepth);
  std::vector<ColumnRun> runs = window.colRuns;
  if (runs.empty()) runs.push_back({window.col0, cols, 0, window.flipCols});

  // The variable's own index order: dimension 0 is the slow one.
  const bool rowsFirst = window.rowDim == 0;
  std::size_t missing = 0;
  std::vector<double> strip;
  for (const ColumnRun& run : runs) {
    const std::size_t slowCount = rowsFirst ? rows : run.count;
    const std::size_t fastCount = rowsFirst ? run.count : rows;
    const std::size_t slowStart = rowsFirst ? window.row0 : run.fileFirst;
    const std::size_t fastStart = rowsFirst ? run.fileFirst : window.row0;
    const std::size_t stripLength =
        std::max<std::size_t>(1, kStripValues / std::max<std::size_t>(1, fastCount));
    strip.resize(std::min(stripLength, slowCount) * fastCount);

    for (std::size_t first = 0; first < slowCount; first += stripLength) {
      const std::size_t count = std::min(stripLength, slowCount - first);
      const std::size_t start[2] = {slowStart + first, fastStart};
      const std::size_t counts[2] = {count, fastCount};
      CheckNc(nc_get_vara_double(ncid, varid, start, counts, strip.data()), fileName,
              "cannot read " + VariableName(ncid, varid), StopText("ReadDepths", "ERR01"));

      // The values of a strip are unpacked on several threads, each writing its own cells; the cells without
      // a value are counted, and a value no 32-bit depth holds is told at the
      // first such index of the strip, as a walk in order would meet it.
      const std::int64_t values = static_cast<std::int64_t>(count * fastCount);
      const std::int64_t parts = std::int64_t{platform::ParallelThreads()} * 4;
      std::atomic<std::size_t> stripMissing{0};
      std::atomic<std::int64_t> tooLarge{values};
      platform::ParallelRanges(0, values - 1, parts, 16384, [&](std::int64_t from, std::int64_t to) {
        std::size_t noValues = 0;
        for (std::int64_t k = from; k <= to; ++k) {
          const double raw = strip[static_cast<std::size_t>(k)];
          const auto a = static_cast<std::size_t>(k) / fastCount;
          const auto b = static_cast<std::size_t>(k) % fastCount;
          std::size_t row = rowsFirst ? first + a : b;
          std::size_t col = rowsFirst ? b : first + a;
          if (window.flipRows) row = rows - 1 - row;
          if (run.reversed) col = run.count - 1 - col;
          col += run.outFirst;

          const bool noValue = std::isnan(raw) || (rules.fillValue && raw == *rules.fillValue) ||
                               std::find(rules.missingValues.begin(), rules.missingValues.end(), raw) !=
                                   rules.missingValues.end() ||
                               (rules.validMin && raw < *rules.validMin) ||
                               (rules.validMax && raw > *rules.validMax);
          if (noValue) {
            ++noValues;
            continue;
          }
          // Unpacked in 64 bits and rounded once to the 32-bit value the grid data file holds.
          const double value = raw * rules.scale + rules.offset;
          const double down = rules.positiveDown ? value : -value;
          if (!(std::fabs(down) <= static_cast<double>(FLT_MAX))) {
            std::int64_t seen = tooLarge.load();
            while (k < seen && !tooLarge.compare_exchange_weak(seen, k)) {
            }
            break;
          }
          if (down <= rules.landDepth) continue;
          float cell = static_cast<float>(down);
          if (rules.minDepth && static_cast<double>(cell) < *rules.minDepth)
            cell = static_cast<float>(*rules.minDepth);
          depth[row * cols + col] = cell;
        }
        // A sum of whole numbers: the same in any order.
        stripMissing.fetch_add(noValues);
      });
      if (tooLarge.load() < values) {
        const auto k = static_cast<std::size_t>(tooLarge.load());
        const double value = strip[k] * rules.scale + rules.offset;
        console::ListLine(fileName, ": ", VariableName(ncid, varid), " holds ", ShortestText(value),
                          " at index (", text::IntText(static_cast<long long>(start[0] + k / fastCount)),
                          ", ", text::IntText(static_cast<long long>(start[1] + k % fastCount)),
                          "), which a 32-bit depth cannot hold");
        StopWithMessage(StopText("ReadDepths", "ERR02"));
      }
      missing += stripMissing.load();
    }
  }
  return missing;
}

void ReportSign(std::string_view variable, bool positiveDown, std::string_view reason) {
  if (positiveDown)
    console::ListLine("Values of ", variable, " taken as depths, positive down (", reason, ")");
  else
    console::ListLine("Values of ", variable, " taken as elevations, positive up (", reason,
                      "): depth = -value");
}

}  // namespace tavro::netcdf_grid
