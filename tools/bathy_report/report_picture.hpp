// The picture of TavroBathyReport: side-by-side map panels of a bathymetry (depth before, depth after, their
// difference, rx0 per cell), each with a labelled colour bar, drawn with cairo into a PNG.
//
// Maps are drawn in index space, north up: row i = IUB at the top, column j = JLB on the left, each panel
// stretched to the mean aspect of the grid's cells (in metres). Grids larger than a panel are downsampled by
// blocks of cells (the mean depth of a block's water cells; the largest rx0), smaller ones are magnified; a
// block that is more than half land is drawn in land grey.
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

// The colour of a value on each panel's scale. Depths: viridis, shallow (lo) bright to deep (hi) dark.
// Differences: a diverging blue-white-red map over [-range, range] (blue shallower, red deeper). rx0: inferno
// over [0, top], values above top in the top colour. Each scale is split into the 256 entries of its table,
// the nearest entry taken.
Rgb DepthColour(double depth, double lo, double hi);
Rgb DifferenceColour(double difference, double range);
Rgb Rx0Colour(double rx0, double top);

// The depth scale of the depth panels: the smallest and largest water depth of the grids shown, widened to
// +-0.5 around a flat bathymetry.
void DepthRange(const BathyGrid& before, const BathyGrid* after, double& lo, double& hi);
// The top of the rx0 scale: twice the limit, kept within 0.02 .. 1, so the limit sits in its middle.
double Rx0ScaleTop(float limit);

// Where things go in the picture, in pixels from its top-left corner.
struct PictureLayout {
  int width = 0;
  int height = 0;
  int mapWidth = 0;  // every panel's map has the same size
  int mapHeight = 0;
  int mapTop = 0;
  std::vector<int> mapLeft;  // one per panel
};

// The layout of `panels` panels for a grid of `rows` x `columns` cells whose cells are `aspect` times as
// wide as high. The longer side of a map is 320 pixels.
PictureLayout LayOutPicture(std::int32_t rows, std::int32_t columns, double aspect, int panels);

// The pixel (inside a map, from its top-left corner) at the middle of the pixels that show cell (i, j).
void CellPixel(const PictureLayout& layout, const BathyGrid& grid, std::int32_t i, std::int32_t j, int& x,
               int& y);

// What the picture shows. `after` may be null (one depth panel, then the rx0 panel of `before`); `rx0PerCell`
// belongs to the grid the rx0 panel shows (after when given).
struct PictureContent {
  const BathyGrid* before = nullptr;
  const BathyGrid* after = nullptr;
  const std::vector<float>* rx0PerCell = nullptr;
  float limit = 0.2f;
  std::string title;
};

// The PNG file's bytes. Stops when cairo fails.
std::vector<unsigned char> DrawPicture(const PictureContent& content);

}  // namespace tavro::bathy_report
