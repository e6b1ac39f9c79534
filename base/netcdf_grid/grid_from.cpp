// Coordinates that line up with the grid they came from.
//
// A grid data file keeps its coordinates to the digits of its text (the filter writes 7 significant digits),
// so the edges of a 30" axis come back as 58.00833, 58.01667, ...: steps of 0.00833 and 0.00834. Tools that
// compare grids (GMT's grdmath among them) then see two different grids where there is one. An axis whose
// steps all agree within the text's precision is written back as the exactly regular axis the source most
// likely had; and --grid-from takes the coordinates of the source file itself, after checking that they are
// the ones the text stands for.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/longitudes.hpp"
#include "netcdf_grid/internal/shortest_text.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

// The largest denominator of a step of 1/n degree: one arc second.
constexpr int kMaxDenominator = 3600;

// The precision of a coordinate whose text is unknown: its 32-bit value, rounded once.
double FloatPrecision(double value) { return std::fabs(value) * 0x1p-24 + 1e-30; }

struct Step {
  double value = 0.0;
  int denominator = 0;  // the step is 1/denominator (0: not a fraction)
  double whole = 0.0;   // the step is this whole number (0: not a whole number)
};

// The step of n cells from the first to the last edge, made exact when a whole fraction of a degree or a
// whole number (of degrees or metres) lies within what the two end edges allow.
Step ExactStep(double first, double last, std::size_t cells, double slack, bool degrees) {
  Step step;
  const double n = static_cast<double>(cells);
  step.value = (last - first) / n;
  const auto fits = [&](double candidate) { return std::fabs(candidate * n - (last - first)) <= slack; };
  const double whole = std::round(step.value);
  if (whole >= 1.0 && fits(whole)) {
    step.value = whole;
    step.whole = whole;
    return step;
  }
  if (degrees) {
    for (int d = 2; d <= kMaxDenominator; ++d) {
      if (fits(1.0 / d)) {
        step.value = 1.0 / d;
        step.denominator = d;
        return step;
      }
    }
  }
  return step;
}

// Edge k (and centre k) of the regular axis from `origin` multiples of the step, computed so that each is
// the double nearest the exact value: m / d, m * w.
double Multiple(const Step& step, double multiple) {
  if (step.denominator != 0) return multiple / step.denominator;
  return multiple * step.whole;
}

bool Within(const std::vector<double>& values, const std::vector<double>& expected,
            const std::vector<double>& precision) {
  for (std::size_t k = 0; k < values.size(); ++k)
    if (!(std::fabs(values[k] - expected[k]) <= precision[k] * (1.0 + 1e-9) + 1e-12 * std::fabs(values[k])))
      return false;
  return true;
}

[[noreturn]] void Mismatch(std::string_view input, std::string_view source, std::string_view what) {
  console::ListLine("The grid of ", input, " is not the grid of ", source, ": ", what);
  StopWithMessage(StopText("TakeGridFrom", "ERR01"));
}

// Looks for the edges of the grid among those of the source axis (increasing), the source taken a whole
// number of turns east or west for a longitude axis and, when it is global, repeated around the sphere (a
// crop across the seam joins both ends). On a match, `edges` and `centres` take the source's values.
bool MatchAxis(std::vector<double>& edges, std::vector<double>& centres, const std::vector<double>& precision,
               const std::vector<double>& sourceEdges, const std::vector<double>& sourceCentres,
               bool longitude) {
  const std::size_t n = sourceCentres.size();
  if (n == 0 || sourceEdges.size() != n + 1) return false;
  const bool global = longitude && std::fabs(sourceEdges[n] - sourceEdges[0] - 360.0) <=
                                       0.01 * (sourceEdges[1] - sourceEdges[0]);
  // Value m of `values` (edges or centres) along the axis, `turns` turns east; m runs past either end of a
  // global axis, which repeats a turn further on.
  const auto along = [&](const std::vector<double>& values, std::int64_t m, double turns) {
    const auto count = static_cast<std::int64_t>(n);
    const std::int64_t around = global ? (m >= 0 ? m / count : -((-m + count - 1) / count)) : 0;
    const std::int64_t r = m - around * count;
    return values[static_cast<std::size_t>(r)] + 360.0 * (turns + static_cast<double>(around));
  };
  const std::size_t cells = edges.size() - 1;
  // The turn of the source in which the grid's first edge lies (a global source is searched over that turn).
  const double turns = longitude ? std::floor((edges[0] - sourceEdges[0] + precision[0]) / 360.0) : 0.0;
  for (std::int64_t first = 0; first < static_cast<std::int64_t>(n); ++first) {
    if (!global && static_cast<std::size_t>(first) + cells > n) break;
    if (!(std::fabs(along(sourceEdges, first, turns) - edges[0]) <= precision[0] * (1.0 + 1e-9))) continue;
    std::vector<double> matched(cells + 1);
    for (std::size_t k = 0; k <= cells; ++k)
      matched[k] = along(sourceEdges, first + static_cast<std::int64_t>(k), turns);
    if (!Within(edges, matched, precision)) continue;
    edges = std::move(matched);
    centres.resize(cells);
    for (std::size_t k = 0; k < cells; ++k)
      centres[k] = along(sourceCentres, first + static_cast<std::int64_t>(k), turns);
    return true;
  }
  return false;
}

}  // namespace

double TextPrecision(std::string_view text) {
  std::size_t k = 0;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
  std::size_t digits = 0;
  while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++digits;
  int decimals = 0;
  if (k < text.size() && text[k] == '.') {
    ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++decimals, ++digits;
  }
  if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
  int exponent = 0;
  if (k < text.size() && (text[k] == 'E' || text[k] == 'e' || text[k] == 'D' || text[k] == 'd')) {
    ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) negative = text[k++] == '-';
    std::size_t expDigits = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9' && expDigits < 4) {
      exponent = exponent * 10 + (text[k++] - '0');
      ++expDigits;
    }
    if (expDigits == 0) return std::numeric_limits<double>::quiet_NaN();
    if (negative) exponent = -exponent;
  }
  if (k != text.size()) return std::numeric_limits<double>::quiet_NaN();
  return 0.5 * std::pow(10.0, exponent - decimals);
}

bool MakeRegular(std::vector<double>& edges, const std::vector<double>& precision, bool degrees,
                 std::vector<double>& centres) {
  const std::size_t cells = edges.size() < 2 ? 0 : edges.size() - 1;
  if (cells == 0 || precision.size() != edges.size()) return false;
  const double first = edges.front();
  const double last = edges.back();
  if (!(last > first)) return false;
  // Every edge within its own precision, and the two ends' together, of the line through the ends.
  const double span = last - first;
  for (std::size_t k = 0; k <= cells; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(cells);
    const double line = first + t * span;
    if (!(std::fabs(edges[k] - line) <= precision[k] + (1.0 - t) * precision.front() + t * precision.back()))
      return false;
  }
  const double slack = precision.front() + precision.back();
  for (const bool exact : {true, false}) {
    const Step step = exact ? ExactStep(first, last, cells, slack, degrees)
                            : Step{span / static_cast<double>(cells), 0, 0.0};
    std::vector<double> regular(cells + 1);
    std::vector<double> middles(cells);
    const double multiple = std::round(first / step.value);
    const bool onMultiple = (step.denominator != 0 || step.whole != 0.0) &&
                            std::fabs(Multiple(step, multiple) - first) <= precision.front();
    for (std::size_t k = 0; k <= cells; ++k) {
      const double index = static_cast<double>(k);
      regular[k] = onMultiple ? Multiple(step, multiple + index) : first + index * step.value;
      if (k < cells)
        middles[k] = onMultiple ? Multiple(step, multiple + index + 0.5) : first + (index + 0.5) * step.value;
    }
    if (!Within(edges, regular, precision)) continue;
    edges = std::move(regular);
    centres = std::move(middles);
    return true;
  }
  return false;
}

void TakeGridFrom(Bathymetry& b, std::string_view input, std::string_view source) {
  NetcdfOptions options;
  options.input = std::string(source);
  const Bathymetry grid = ReadNetcdfBathymetry(options, true);
  if (grid.Geographic() != b.Geographic())
    Mismatch(input, source,
             b.Geographic() ? "one is geographic, the other metric" : "one is metric, the other geographic");
  if (grid.curvilinear != b.curvilinear)
    Mismatch(input, source,
             b.curvilinear ? "its cells are given by their corners, those of the source by axes"
                           : "its cells lie on axes, those of the source are given by corners");
  if (!b.curvilinear) {
    std::vector<double> xPrecision = b.xPrecision;
    std::vector<double> yPrecision = b.yPrecision;
    if (xPrecision.size() != b.xEdges.size())
      for (const double x : b.xEdges) xPrecision.push_back(FloatPrecision(x));
    if (yPrecision.size() != b.yEdges.size())
      for (const double y : b.yEdges) yPrecision.push_back(FloatPrecision(y));
    const auto centresOf = [](const std::vector<double>& edges) {
      std::vector<double> centres(edges.size() - 1);
      for (std::size_t k = 0; k + 1 < edges.size(); ++k) centres[k] = 0.5 * (edges[k] + edges[k + 1]);
      return centres;
    };
    const std::vector<double> sourceX = grid.xCentres.empty() ? centresOf(grid.xEdges) : grid.xCentres;
    const std::vector<double> sourceY = grid.yCentres.empty() ? centresOf(grid.yEdges) : grid.yCentres;
    std::vector<double> xEdges = b.xEdges;
    std::vector<double> yEdges = b.yEdges;
    std::vector<double> xCentres;
    std::vector<double> yCentres;
    if (!MatchAxis(xEdges, xCentres, xPrecision, grid.xEdges, sourceX, b.Geographic()))
      Mismatch(input, source,
               "no run of its X cell edges matches the " + text::IntText(static_cast<long long>(b.cols)) +
                   " from " + ShortestText(b.xEdges.front()) + " to " + ShortestText(b.xEdges.back()));
    if (!MatchAxis(yEdges, yCentres, yPrecision, grid.yEdges, sourceY, false))
      Mismatch(input, source,
               "no run of its Y cell edges matches the " + text::IntText(static_cast<long long>(b.rows)) +
                   " from " + ShortestText(b.yEdges.front()) + " to " + ShortestText(b.yEdges.back()));
    b.xEdges = std::move(xEdges);
    b.yEdges = std::move(yEdges);
    b.xCentres = std::move(xCentres);
    b.yCentres = std::move(yCentres);
    return;
  }

  if (grid.rows != b.rows || grid.cols != b.cols)
    Mismatch(input, source,
             "it has " + text::IntText(static_cast<long long>(b.rows)) + " x " +
                 text::IntText(static_cast<long long>(b.cols)) + " cells, the source " +
                 text::IntText(static_cast<long long>(grid.rows)) + " x " +
                 text::IntText(static_cast<long long>(grid.cols)));
  for (std::size_t k = 0; k < b.nodeX.size(); ++k) {
    const double x = b.Geographic() ? NearestTurn(grid.nodeX[k], b.nodeX[k]) : grid.nodeX[k];
    const double px = k < b.xPrecision.size() ? b.xPrecision[k] : FloatPrecision(b.nodeX[k]);
    const double py = k < b.yPrecision.size() ? b.yPrecision[k] : FloatPrecision(b.nodeY[k]);
    if (std::fabs(x - b.nodeX[k]) <= px * (1.0 + 1e-9) &&
        std::fabs(grid.nodeY[k] - b.nodeY[k]) <= py * (1.0 + 1e-9))
      continue;
    Mismatch(input, source,
             "corner (" + text::IntText(static_cast<long long>(k / (b.cols + 1) + 1)) + ", " +
                 text::IntText(static_cast<long long>(k % (b.cols + 1) + 1)) + ") is at " +
                 ShortestText(b.nodeX[k]) + " " + ShortestText(b.nodeY[k]) + ", in the source at " +
                 ShortestText(grid.nodeX[k]) + " " + ShortestText(grid.nodeY[k]));
  }
  const double turnsAway = b.Geographic() ? NearestTurn(grid.nodeX[0], b.nodeX[0]) - grid.nodeX[0] : 0.0;
  b.nodeX = grid.nodeX;
  b.nodeY = grid.nodeY;
  for (double& x : b.nodeX) x += turnsAway;
  b.xCentres = grid.xCentres;
  b.yCentres = grid.yCentres;
  for (double& x : b.xCentres) x += turnsAway;
}

void CheckWritable(const Bathymetry& b, std::string_view output) {
  const std::string kStop = StopText("CheckWritable", "ERR01");
  if (b.rows == 0 || b.cols == 0) {
    console::ListLine("Cannot write ", output, ": the grid has ",
                      text::IntText(static_cast<long long>(b.rows)), " rows and ",
                      text::IntText(static_cast<long long>(b.cols)),
                      " columns; a grid data file needs at least one cell");
    StopWithMessage(kStop);
  }
  const auto finite32 = [](double v) { return std::fabs(v) <= static_cast<double>(FLT_MAX); };
  for (const auto* list : {&b.xEdges, &b.yEdges, &b.nodeX, &b.nodeY}) {
    for (const double v : *list) {
      if (finite32(v)) continue;
      console::ListLine("Cannot write ", output, ": a coordinate of the grid is ", ShortestText(v),
                        "; the grid module reads only finite 32-bit numbers");
      StopWithMessage(kStop);
    }
  }
  for (std::size_t k = 0; k < b.depth.size(); ++k) {
    const float d = b.depth[k];
    if (std::isfinite(d)) continue;
    console::ListLine("Cannot write ", output, ": the depth of cell (",
                      text::IntText(static_cast<long long>(k / b.cols + 1)), ", ",
                      text::IntText(static_cast<long long>(k % b.cols + 1)), ") would be ", ShortestText(d),
                      "; the filter reads only finite depths");
    StopWithMessage(kStop);
  }
}

}  // namespace tavro::netcdf_grid
