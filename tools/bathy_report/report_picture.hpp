// The picture of TavroBathyReport: side-by-side map panels of a bathymetry (depth before, depth after, their
// difference, rx0 per cell), each with a labelled colour bar, drawn with cairo into a PNG.
//
// Maps are drawn in index space, north up: row i = IUB at the top, column j = JLB on the left, each panel
// stretched to the mean aspect of the grid's cells (in metres), with the coordinates of its edge cells as
// ticks. Grids larger than a panel are downsampled by blocks of cells (the mean depth of a block's water
// cells; the change of largest magnitude, so that changes of both signs in a block do not cancel; the
// largest rx0 or rx1), smaller ones are magnified; a block that is more than half land is drawn in land
// grey.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bathy_report/report_figures.hpp"

namespace tavro::bathy_report {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kLandGrey{160, 160, 160};

// The colour of a value on each panel's scale. Depths: viridis, shallow (lo) bright to deep (hi) dark, on a
// square-root scale (DepthScalePosition), so that the shelf, a few per cent of the depth range, takes a
// good part of the colours instead of one shade. Differences: a diverging blue-white-red map over
// [-range, range] (blue shallower, red deeper). rx0 and rx1: inferno over [0, top], values above top in the
// top colour. Each scale is split into the 256 entries of its table, the nearest entry taken.
Rgb DepthColour(double depth, double lo, double hi);
Rgb DifferenceColour(double difference, double range);
Rgb Rx0Colour(double rx0, double top);

// Where a depth sits on the depth scale, 0 at lo to 1 at hi: sqrt((depth - lo) / (hi - lo)), clamped.
double DepthScalePosition(double depth, double lo, double hi);

// The depth scale of the depth panels: the smallest and largest water depth of the grids shown, widened to
// +-0.5 around a flat bathymetry.
void DepthRange(const BathyGrid& before, const BathyGrid* after, double& lo, double& hi);
// The top of the rx0 scale: twice the limit, kept within 0.02 .. 1, so the limit sits in its middle.
double Rx0ScaleTop(float limit);
// The top of the rx1 scale: twice the rx1 limit.
double Rx1ScaleTop(double limit);

// Where things go in the picture, in pixels from its top-left corner. Panels are laid out in rows of at
// most three, left to right, then top to bottom.
struct PictureLayout {
  int width = 0;
  int height = 0;
  int mapWidth = 0;  // every panel's map has the same size
  int mapHeight = 0;
  std::vector<int> mapLeft;  // one per panel
  std::vector<int> mapTop;
};

// The layout of `panels` panels for a grid of `rows` x `columns` cells whose cells are `aspect` times as
// wide as high. The longer side of a map is 320 pixels.
PictureLayout LayOutPicture(std::int32_t rows, std::int32_t columns, double aspect, int panels);

// The pixel (inside a map, from its top-left corner) at the middle of the pixels that show cell (i, j).
void CellPixel(const PictureLayout& layout, const BathyGrid& grid, std::int32_t i, std::int32_t j, int& x,
               int& y);

// A tick on a map's edge: its place along the edge in pixels (from the left for X, from the top for Y) and
// its label.
struct AxisTick {
  double pixel = 0.0;
  std::string label;
};

// The ticks of one edge of a map `pixels` long that shows `centres` (the cell centres along that edge, in
// the grid's order: j = JLB first for X, i = ILB first for Y, which is drawn at the bottom): round values
// within the centres' range, placed by interpolating between the centres around them, as many as keep
// their labels apart (at most about 8 steps). Geographic labels read 24.5°E or 36°N, metric ones 350 km (or m
// for a small grid).
std::vector<AxisTick> AxisTicks(const std::vector<double>& centres, int pixels, bool geographic, bool xAxis);

// What the picture shows. `after` may be null: then the depth and the rx0 of `before` (and its rx1). With
// `after`: the depths of both, their difference, the rx0 of both, and the rx1 of `after`. The per-cell
// arrays are in the layout of the grids; `rx1` may be null (no --vertical).
struct PictureContent {
  const BathyGrid* before = nullptr;
  const BathyGrid* after = nullptr;
  const std::vector<float>* rx0Before = nullptr;
  const std::vector<float>* rx0After = nullptr;  // with `after`
  const std::vector<float>* rx1 = nullptr;       // of `after`, or of `before` without it
  float limit = 0.2f;
  double rx1Limit = 3.0;
  std::string title;
};

// The PNG file's bytes. Stops when cairo fails.
std::vector<unsigned char> DrawPicture(const PictureContent& content);

}  // namespace tavro::bathy_report
