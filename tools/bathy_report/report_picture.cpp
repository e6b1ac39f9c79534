#include "tools/bathy_report/report_picture.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "global_data/global_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"

namespace tavro::bathy_report {
namespace {

#include "tools/bathy_report/colour_tables.inc"

// Layout, in pixels.
constexpr int kMapLongSide = 320;  // the longer side of a map
constexpr int kMapShortSide = 40;  // the shorter side of a map at least, however elongated the grid
constexpr int kBarMinWidth = 180;  // room for the colour bar's labels
constexpr int kAxisWidth = 52;     // the Y tick labels, left of a map
constexpr int kAxisHeight = 18;    // the X tick labels, under a map
constexpr int kMargin = 16;
constexpr int kPanelGap = 24;
constexpr int kRowGap = 20;
constexpr int kPanelsPerRow = 3;
constexpr int kTitleHeight = 34;       // the picture's title
constexpr int kPanelTitleHeight = 22;  // above each map
constexpr int kBarGap = 8;             // between the X tick labels and the colour bar
constexpr int kBarHeight = 14;
constexpr int kLabelHeight = 18;    // tick labels under a bar
constexpr int kCaptionHeight = 16;  // the bar's caption: unit and scale
constexpr int kTickLength = 4;
constexpr double kMinTickGap = 30.0;  // between the labels of a colour bar
constexpr double kTitleFontSize = 15.0;
constexpr double kFontSize = 11.0;
constexpr double kCharWidth = 7.0;  // a digit of the sans-serif font at kFontSize, for spacing tick labels

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kFrame{60, 60, 60};

// The nearest of a table's 256 entries to t in [0, 1] (clamped).
Rgb TableColour(const std::array<Rgb, 256>& table, double t) {
  const double clamped = std::clamp(t, 0.0, 1.0);
  return table[static_cast<std::size_t>(std::lround(clamped * 255.0))];
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// Empties cairo's and fontconfig's process-wide caches once a picture is done (declared before the cairo
// objects, so it runs after they are gone, on every way out). They would otherwise stay until the process
// ends, which memory checkers report as leaks; the next picture simply builds them again.
struct DrawingCaches {
  DrawingCaches() = default;
  DrawingCaches(const DrawingCaches&) = delete;
  DrawingCaches& operator=(const DrawingCaches&) = delete;
  ~DrawingCaches() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

void Check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS)
    StopWithMessage(std::string("TavroBathyReport: cannot draw the picture: ") +
                    cairo_status_to_string(status));
}

void SetColour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

// `value` with `decimals` decimals, whatever the locale; a negative zero loses its sign.
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
    text.erase(0, 1);
  return text;
}

// Tick values of a scale from lo to hi: a round step (1, 2 or 5 times a power of ten) giving at most about
// `count` + 1.
std::vector<double> Ticks(double lo, double hi, int& decimals, int count = 4) {
  std::vector<double> ticks;
  decimals = 0;
  const double span = hi - lo;
  if (!(span > 0.0) || !std::isfinite(span)) return ticks;
  const double raw = span / std::max(count, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) ticks.push_back(t);
  return ticks;
}

// The cells a pixel shows along one axis: [first, last) of n cells over `pixels` pixels; at least one cell,
// so a magnified grid repeats each cell over several pixels.
void PixelCells(int pixel, std::int32_t n, int pixels, std::int64_t& first, std::int64_t& last) {
  first = std::int64_t{pixel} * n / pixels;
  last = std::max(first + 1, std::int64_t{pixel + 1} * n / pixels);
}

enum class PanelKind { Depth, Difference, Steepness };

struct Panel {
  PanelKind kind = PanelKind::Depth;
  const BathyGrid* grid = nullptr;              // the depths shown (Depth), the later grid (Difference)
  const BathyGrid* before = nullptr;            // Difference: the earlier grid
  const std::vector<float>* perCell = nullptr;  // Steepness: rx0 or rx1 per cell
  std::string title;
  std::string caption;  // under the colour bar: the unit and the scale
  double lo = 0.0;      // the scale
  double hi = 1.0;
  double limit = 0.0;  // Steepness: marked on the bar
};

Rgb PanelColour(const Panel& panel, double value) {
  switch (panel.kind) {
    case PanelKind::Depth:
      return DepthColour(value, panel.lo, panel.hi);
    case PanelKind::Difference:
      return DifferenceColour(value, panel.hi);
    case PanelKind::Steepness:
      return Rx0Colour(value, panel.hi);
  }
  return kLandGrey;
}

// Where a value sits along the panel's colour bar, 0 to 1, and back.
double BarPosition(const Panel& panel, double value) {
  if (panel.kind == PanelKind::Depth) return DepthScalePosition(value, panel.lo, panel.hi);
  return std::clamp((value - panel.lo) / (panel.hi - panel.lo), 0.0, 1.0);
}
double BarValue(const Panel& panel, double position) {
  if (panel.kind == PanelKind::Depth) return panel.lo + position * position * (panel.hi - panel.lo);
  return panel.lo + position * (panel.hi - panel.lo);
}

// Renders a panel's map into `pixels` (cairo RGB24: 0x00RRGGBB per pixel, `stride` bytes per row).
void RenderMap(const Panel& panel, const PictureLayout& layout, unsigned char* pixels, int stride) {
  const BathyGrid& grid = *panel.grid;
  const GridBounds& w = grid.workSize;
  const auto rows = static_cast<std::size_t>(grid.rows);
  for (int px = 0; px < layout.mapWidth; ++px) {
    std::int64_t c0 = 0;
    std::int64_t c1 = 0;
    PixelCells(px, grid.columns, layout.mapWidth, c0, c1);
    for (int py = 0; py < layout.mapHeight; ++py) {
      std::int64_t r0 = 0;
      std::int64_t r1 = 0;
      PixelCells(py, grid.rows, layout.mapHeight, r0, r1);
      // Rows counted from the top of the map: i = IUB - r, so the block is i = IUB - r1 + 1 .. IUB - r0.
      const auto iFirst = static_cast<std::size_t>(w.IUB - w.ILB - (r1 - 1));
      const auto iLast = static_cast<std::size_t>(w.IUB - w.ILB - r0);
      std::int64_t waterCells = 0;
      std::int64_t blockCells = 0;
      double sum = 0.0;
      double largest = 0.0;  // Steepness: the largest value; Difference: the change of largest magnitude
      for (std::int64_t c = c0; c < c1; ++c) {
        const std::size_t column = static_cast<std::size_t>(c) * rows;
        for (std::size_t r = iFirst; r <= iLast; ++r) {
          const std::size_t k = column + r;
          ++blockCells;
          switch (panel.kind) {
            case PanelKind::Depth:
              if (grid.water[k] != 0) {
                ++waterCells;
                sum += static_cast<double>(grid.depth[k]);
              }
              break;
            case PanelKind::Difference:
              if (grid.water[k] != 0 && panel.before->water[k] != 0) {
                ++waterCells;
                const double d =
                    static_cast<double>(grid.depth[k]) - static_cast<double>(panel.before->depth[k]);
                if (std::fabs(d) > std::fabs(largest)) largest = d;
              }
              break;
            case PanelKind::Steepness:
              if (grid.water[k] != 0) {
                ++waterCells;
                largest = std::max(largest, static_cast<double>((*panel.perCell)[k]));
              }
              break;
          }
        }
      }
      Rgb colour = kLandGrey;
      if (waterCells * 2 >= blockCells && waterCells > 0)
        colour = PanelColour(
            panel, panel.kind == PanelKind::Depth ? sum / static_cast<double>(waterCells) : largest);
      auto* pixel = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(py) * stride) + px;
      *pixel = (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | std::uint32_t{colour.b};
    }
  }
}

void ShowCentred(cairo_t* cr, const std::string& text, double centreX, double baselineY) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_move_to(cr, centreX - (extents.width / 2.0 + extents.x_bearing), baselineY);
  cairo_show_text(cr, text.c_str());
}

// The labels of a colour bar `width` pixels wide: round values placed greedily, the roundest first (powers
// of ten, then the plain linear ticks, then 2 and 5 times a power of ten), each kept when it is far enough
// from those already kept. On the square-root depth scale this gives the shelf its 10, 50 or 100 m and the
// deep its thousands.
std::vector<std::pair<double, std::string>> BarTicks(const Panel& panel, double width) {
  int decimals = 0;
  const std::vector<double> linear = Ticks(panel.lo, panel.hi, decimals);
  std::vector<std::pair<double, int>> candidates;  // value, decimals
  if (panel.kind == PanelKind::Depth && panel.hi > 0.0) {
    const double top = std::floor(std::log10(panel.hi));
    for (double e = top; e >= top - 4.0; --e)
      candidates.emplace_back(std::pow(10.0, e), std::max(0, -static_cast<int>(e)));
  }
  for (const double t : linear) candidates.emplace_back(t, decimals);
  if (panel.kind == PanelKind::Depth && panel.hi > 0.0) {
    const double top = std::floor(std::log10(panel.hi));
    for (double e = top; e >= top - 4.0; --e)
      for (const double m : {5.0, 2.0})
        candidates.emplace_back(m * std::pow(10.0, e), std::max(0, -static_cast<int>(e)));
  }
  std::vector<std::pair<double, std::string>> kept;  // pixel, label
  for (const auto& [value, places] : candidates) {
    if (value < panel.lo - 1e-9 * std::fabs(panel.lo) || value > panel.hi + 1e-9 * std::fabs(panel.hi))
      continue;
    const double x = BarPosition(panel, value) * width;
    bool room = true;
    for (const auto& k : kept) room = room && std::fabs(k.first - x) >= kMinTickGap;
    if (room) kept.emplace_back(x, Fixed(value, places));
  }
  return kept;
}

// The colour bar under a map: the scale as a gradient through the table's entries, ticks with labels, on the
// steepness panels a mark at the limit, and the caption under it.
void DrawColourBar(cairo_t* cr, const Panel& panel, double left, double top, double width) {
  Pattern gradient(cairo_pattern_create_linear(left, 0.0, left + width, 0.0));
  constexpr int kStops = 64;
  for (int s = 0; s <= kStops; ++s) {
    const double t = static_cast<double>(s) / kStops;
    const Rgb c = PanelColour(panel, BarValue(panel, t));
    cairo_pattern_add_color_stop_rgb(gradient.get(), t, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  }
  cairo_rectangle(cr, left, top, width, kBarHeight);
  cairo_set_source(cr, gradient.get());
  cairo_fill(cr);
  SetColour(cr, kFrame);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, std::floor(left) - 0.5, top - 0.5, std::ceil(width) + 1.0, kBarHeight + 1.0);
  cairo_stroke(cr);

  for (const auto& [offset, label] : BarTicks(panel, width)) {
    const double x = std::round(left + offset) + 0.5;
    cairo_move_to(cr, x, top + kBarHeight);
    cairo_line_to(cr, x, top + kBarHeight + kTickLength);
    cairo_stroke(cr);
    ShowCentred(cr, label, x, top + kBarHeight + kTickLength + kFontSize);
  }
  if (panel.kind == PanelKind::Steepness) {
    const double x = std::round(left + BarPosition(panel, panel.limit) * width) + 0.5;
    cairo_set_line_width(cr, 2.0);
    SetColour(cr, kWhite);
    cairo_move_to(cr, x, top - 3.0);
    cairo_line_to(cr, x, top + kBarHeight + 3.0);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.0);
    SetColour(cr, kFrame);
  }
  ShowCentred(cr, panel.caption, left + width / 2.0, top + kBarHeight + kLabelHeight + kFontSize + 2.0);
}

// The coordinate ticks on the bottom and left edges of a map.
void DrawAxes(cairo_t* cr, const BathyGrid& grid, const PictureLayout& layout, double left, double top) {
  const bool geographic = grid.coordinateType == GEOG || grid.coordinateType == SIMPLE_GEOG;
  SetColour(cr, kFrame);
  cairo_set_line_width(cr, 1.0);
  const double bottom = top + layout.mapHeight;
  for (const AxisTick& tick : AxisTicks(grid.edgeX, layout.mapWidth, geographic, true)) {
    const double x = std::round(left + tick.pixel) + 0.5;
    cairo_move_to(cr, x, bottom + 0.5);
    cairo_line_to(cr, x, bottom + 0.5 + kTickLength);
    cairo_stroke(cr);
    ShowCentred(cr, tick.label, x, bottom + kTickLength + kFontSize);
  }
  for (const AxisTick& tick : AxisTicks(grid.edgeY, layout.mapHeight, geographic, false)) {
    const double y = std::round(top + tick.pixel) + 0.5;
    cairo_move_to(cr, left - 0.5, y);
    cairo_line_to(cr, left - 0.5 - kTickLength, y);
    cairo_stroke(cr);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, tick.label.c_str(), &extents);
    cairo_move_to(cr, left - kTickLength - 3.0 - (extents.width + extents.x_bearing),
                  y - (extents.height / 2.0 + extents.y_bearing));
    cairo_show_text(cr, tick.label.c_str());
  }
}

}  // namespace

double DepthScalePosition(double depth, double lo, double hi) {
  const double t = (depth - lo) / (hi - lo);
  return std::sqrt(std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0));
}

Rgb DepthColour(double depth, double lo, double hi) {
  return TableColour(kViridis, 1.0 - DepthScalePosition(depth, lo, hi));
}

Rgb DifferenceColour(double difference, double range) {
  if (!(range > 0.0)) return TableColour(kCetD1A, 0.5);
  return TableColour(kCetD1A, 0.5 + 0.5 * difference / range);
}

Rgb Rx0Colour(double rx0, double top) { return TableColour(kInferno, rx0 / top); }

void DepthRange(const BathyGrid& before, const BathyGrid* after, double& lo, double& hi) {
  lo = kUndefined;
  hi = kUndefined;
  for (const BathyGrid* g : {&before, after}) {
    if (g == nullptr) continue;
    for (std::size_t k = 0; k < g->cells(); ++k) {
      if (g->water[k] == 0 || !std::isfinite(g->depth[k])) continue;
      const double d = static_cast<double>(g->depth[k]);
      if (std::isnan(lo) || d < lo) lo = d;
      if (std::isnan(hi) || d > hi) hi = d;
    }
  }
  if (std::isnan(lo)) lo = hi = 0.0;
  if (!(hi - lo > 0.0)) {
    lo -= 0.5;
    hi += 0.5;
  }
}

double Rx0ScaleTop(float limit) { return std::clamp(2.0 * static_cast<double>(limit), 0.02, 1.0); }

double Rx1ScaleTop(double limit) { return 2.0 * limit; }

PictureLayout LayOutPicture(std::int32_t rows, std::int32_t columns, double aspect, int panels) {
  PictureLayout layout;
  // The map's shape: columns x mean cell width against rows x mean cell height, kept within 8 : 1.
  double shape = static_cast<double>(columns) / static_cast<double>(rows);
  if (std::isfinite(aspect) && aspect > 0.0) shape *= aspect;
  shape = std::clamp(shape, 1.0 / 8.0, 8.0);
  if (shape >= 1.0) {
    layout.mapWidth = kMapLongSide;
    layout.mapHeight = std::max(kMapShortSide, static_cast<int>(std::lround(kMapLongSide / shape)));
  } else {
    layout.mapHeight = kMapLongSide;
    layout.mapWidth = std::max(kMapShortSide, static_cast<int>(std::lround(kMapLongSide * shape)));
  }
  const int across = std::min(panels, kPanelsPerRow);
  const int down = (panels + kPanelsPerRow - 1) / kPanelsPerRow;
  // A panel: the Y tick labels, then the map or the colour bar, whichever is wider.
  const int panelWidth = kAxisWidth + std::max(layout.mapWidth, kBarMinWidth);
  const int panelHeight = kPanelTitleHeight + layout.mapHeight + kAxisHeight + kBarGap + kBarHeight +
                          kLabelHeight + kCaptionHeight;
  layout.width = 2 * kMargin + across * panelWidth + (across - 1) * kPanelGap;
  layout.height = 2 * kMargin + kTitleHeight + down * panelHeight + (down - 1) * kRowGap;
  for (int p = 0; p < panels; ++p) {
    const int column = p % kPanelsPerRow;
    const int row = p / kPanelsPerRow;
    layout.mapLeft.push_back(kMargin + column * (panelWidth + kPanelGap) + kAxisWidth +
                             (panelWidth - kAxisWidth - layout.mapWidth) / 2);
    layout.mapTop.push_back(kMargin + kTitleHeight + row * (panelHeight + kRowGap) + kPanelTitleHeight);
  }
  return layout;
}

std::vector<AxisTick> AxisTicks(const std::vector<double>& centres, int pixels, bool geographic, bool xAxis) {
  std::vector<AxisTick> ticks;
  const std::size_t n = centres.size();
  if (n < 2 || pixels <= 0) return ticks;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const double c : centres) {
    if (!std::isfinite(c)) continue;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  if (!(hi > lo)) return ticks;
  // Metric edges in kilometres once they span more than 10 km.
  const double unit = !geographic && hi - lo > 10000.0 ? 1000.0 : 1.0;
  const auto place = [&](int count) {
    std::vector<AxisTick> placed;
    int decimals = 0;
    for (const double value : Ticks(lo / unit, hi / unit, decimals, count)) {
      // The first pair of neighbouring centres around the value, the place between them linear.
      for (std::size_t c = 0; c + 1 < n; ++c) {
        const double a = centres[c] / unit;
        const double b = centres[c + 1] / unit;
        if (!std::isfinite(a) || !std::isfinite(b) || a == b) continue;
        const double f = (value - a) / (b - a);
        if (f < 0.0 || f > 1.0) continue;
        // Cell c's centre is at (c + 0.5) / n of the edge; the Y edge runs from the bottom (i = ILB) up.
        const double along = (static_cast<double>(c) + f + 0.5) / static_cast<double>(n) * pixels;
        std::string label = Fixed(std::fabs(value), decimals);
        if (geographic) {
          const bool zero = label.find_first_not_of("0.") == std::string::npos;
          label += "\u00b0";
          if (!zero) label += xAxis ? (value < 0.0 ? "W" : "E") : (value < 0.0 ? "S" : "N");
        } else {
          label = Fixed(value, decimals) + (unit > 1.0 ? " km" : " m");
        }
        placed.push_back({xAxis ? along : pixels - along, label});
        break;
      }
    }
    return placed;
  };
  // The most ticks whose labels keep apart: side by side along an X edge (their width estimated from the
  // characters), a line of text apart along a Y edge.
  const auto characters = [](const std::string& text) {
    std::size_t count = 0;
    for (const char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    return static_cast<double>(count);
  };
  for (int count = std::clamp(pixels / 20, 1, 8);; --count) {
    std::vector<AxisTick> placed = place(count);
    double needed = kFontSize + 4.0;
    if (xAxis)
      for (const AxisTick& t : placed) needed = std::max(needed, characters(t.label) * kCharWidth + 6.0);
    bool apart = true;
    for (std::size_t t = 1; t < placed.size(); ++t)
      apart = apart && std::fabs(placed[t].pixel - placed[t - 1].pixel) >= needed;
    if (apart || count == 1) return placed;
  }
}

void CellPixel(const PictureLayout& layout, const BathyGrid& grid, std::int32_t i, std::int32_t j, int& x,
               int& y) {
  const auto middle = [](std::int64_t cell, std::int32_t n, int pixels) {
    int first = -1;
    int last = -1;
    for (int p = 0; p < pixels; ++p) {
      std::int64_t c0 = 0;
      std::int64_t c1 = 0;
      PixelCells(p, n, pixels, c0, c1);
      if (cell >= c0 && cell < c1) {
        if (first < 0) first = p;
        last = p;
      }
    }
    return (first + last) / 2;
  };
  x = middle(j - grid.workSize.JLB, grid.columns, layout.mapWidth);
  y = middle(grid.workSize.IUB - i, grid.rows, layout.mapHeight);
}

std::vector<unsigned char> DrawPicture(const PictureContent& content) {
  const DrawingCaches caches;
  const BathyGrid& before = *content.before;
  const BathyGrid* after = content.after;
  std::vector<Panel> panels;
  double lo = 0.0;
  double hi = 0.0;
  DepthRange(before, after, lo, hi);
  const std::string depthCaption = "depth (m), square-root scale";
  const std::string rx0Caption = "rx0, limit " + Fixed(static_cast<double>(content.limit), 3) + " marked";
  const std::string rx1Caption = "rx1, limit " + Fixed(content.rx1Limit, 3) + " marked";
  const double rx0Top = Rx0ScaleTop(content.limit);
  const auto steepness = [&](const BathyGrid* grid, const std::vector<float>* perCell, std::string title,
                             const std::string& caption, double top, double limit) {
    Panel panel{PanelKind::Steepness, grid, nullptr, perCell, std::move(title), caption, 0.0, top, limit};
    panels.push_back(std::move(panel));
  };
  if (after == nullptr) {
    panels.push_back({PanelKind::Depth, &before, nullptr, nullptr, "depth", depthCaption, lo, hi, 0.0});
    steepness(&before, content.rx0Before, "rx0 per cell", rx0Caption, rx0Top,
              static_cast<double>(content.limit));
  } else {
    panels.push_back(
        {PanelKind::Depth, &before, nullptr, nullptr, "depth before", depthCaption, lo, hi, 0.0});
    panels.push_back({PanelKind::Depth, after, nullptr, nullptr, "depth after", depthCaption, lo, hi, 0.0});
    double range = 0.0;
    for (std::size_t k = 0; k < before.cells(); ++k) {
      if (before.water[k] == 0 || after->water[k] == 0) continue;
      const double d = static_cast<double>(after->depth[k]) - static_cast<double>(before.depth[k]);
      if (std::isfinite(d)) range = std::max(range, std::fabs(d));
    }
    if (!(range > 0.0)) range = 1.0;
    panels.push_back({PanelKind::Difference, after, &before, nullptr, "after - before",
                      "change (m), largest of each block", -range, range, 0.0});
    steepness(&before, content.rx0Before, "rx0 per cell, before", rx0Caption, rx0Top,
              static_cast<double>(content.limit));
    steepness(after, content.rx0After, "rx0 per cell, after", rx0Caption, rx0Top,
              static_cast<double>(content.limit));
  }
  if (content.rx1 != nullptr)
    steepness(after != nullptr ? after : &before, content.rx1,
              after != nullptr ? "rx1 per cell, after" : "rx1 per cell", rx1Caption,
              Rx1ScaleTop(content.rx1Limit), content.rx1Limit);

  const double aspect = before.meanCellWidthY > 0.0 ? before.meanCellWidthX / before.meanCellWidthY : 1.0;
  const PictureLayout layout =
      LayOutPicture(before.rows, before.columns, aspect, static_cast<int>(panels.size()));

  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height));
  Check(cairo_surface_status(surface.get()));
  Context context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  Check(cairo_status(cr));
  SetColour(cr, kWhite);
  cairo_paint(cr);

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, kTitleFontSize);
  SetColour(cr, kFrame);
  // A title too wide for the picture gives way to the bare file names.
  std::string title = content.title;
  cairo_text_extents_t extents;
  cairo_text_extents(cr, title.c_str(), &extents);
  if (extents.width > layout.width - 2 * kMargin) {
    const auto base = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
    title = base(before.fileName);
    if (content.after != nullptr) title += " -> " + base(content.after->fileName);
  }
  cairo_move_to(cr, kMargin, kMargin + kTitleFontSize);
  cairo_show_text(cr, title.c_str());

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const Panel& panel = panels[p];
    const double left = layout.mapLeft[p];
    const double top = layout.mapTop[p];

    Surface map(cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.mapWidth, layout.mapHeight));
    Check(cairo_surface_status(map.get()));
    cairo_surface_flush(map.get());
    RenderMap(panel, layout, cairo_image_surface_get_data(map.get()),
              cairo_image_surface_get_stride(map.get()));
    cairo_surface_mark_dirty(map.get());
    cairo_set_source_surface(cr, map.get(), left, top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);

    SetColour(cr, kFrame);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, left - 0.5, top - 0.5, layout.mapWidth + 1.0, layout.mapHeight + 1.0);
    cairo_stroke(cr);
    ShowCentred(cr, panel.title, left + layout.mapWidth / 2.0, top - 7.0);
    DrawAxes(cr, *panel.grid, layout, left, top);

    const double barWidth = std::max(layout.mapWidth, kBarMinWidth);
    const double barLeft = left + (layout.mapWidth - barWidth) / 2.0;
    DrawColourBar(cr, panel, barLeft, top + layout.mapHeight + kAxisHeight + kBarGap, barWidth);
    SetColour(cr, kFrame);
  }
  Check(cairo_status(cr));
  cairo_surface_flush(surface.get());

  std::vector<unsigned char> png;
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    // No exception may cross cairo's C code: running out of memory becomes cairo's own failure.
    try {
      auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
      bytes->insert(bytes->end(), data, data + length);
      return CAIRO_STATUS_SUCCESS;
    } catch (...) {
      return CAIRO_STATUS_NO_MEMORY;
    }
  };
  Check(cairo_surface_write_to_png_stream(surface.get(), append, &png));
  return png;
}

}  // namespace tavro::bathy_report
