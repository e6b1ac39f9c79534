// Derived geometry of a grid: allocation of the derived arrays, the rotation of lattice nodes, the per-column
// and per-row lists, centres and face midpoints, face lengths and distances, axis angles, areas and the
// Coriolis parameter. Everything is single precision unless a comment says otherwise; the halo ring and every
// index outside the range a formula covers keep the fill value.
#include "horizontal_grid/internal/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/text_util.hpp"

namespace tavro {

namespace horizontal_grid {

Rotation::Rotation(float x0, float y0, float angleDegrees)
    : m_x0(x0), m_y0(y0), m_turns(angleDegrees != 0.0f) {
  if (!m_turns) return;
  // The angle and its complement are single-precision quantities; the rotation itself is worked out in
  // extended precision and only its result is rounded to single.
  const float a = angleDegrees * kPiSingle / 180.0f;
  const float b = 1.5707964f - a;
  m_cosA = std::cos(static_cast<long double>(a));
  m_sinA = std::sin(static_cast<long double>(a));
  m_cosB = std::cos(static_cast<long double>(b));
  m_sinB = std::sin(static_cast<long double>(b));
}

void Rotation::Apply(float& x, float& y) const {
  if (!m_turns) {
    x = m_x0 + x;
    y = m_y0 + y;
    return;
  }
  const long double x1 = static_cast<long double>(x);
  const long double y1 = static_cast<long double>(y);
  x = static_cast<float>(static_cast<long double>(m_x0) + m_cosA * x1 - m_cosB * y1);
  y = static_cast<float>(static_cast<long double>(m_y0) + m_sinA * x1 + m_sinB * y1);
}

// The console line of a failed allocation names the array and the grid file.
std::string ArrayOfGrid(const HorizontalGridInstance& g, std::string_view name) {
  return "the grid array " + std::string(name) + " of " + std::string(text::Trim(g.FileName));
}

void AllocateVariables(HorizontalGridInstance& g) {
  AllocateOrStop(g.CenterLatitude, g.Size, kRealFill, ArrayOfGrid(g, "CenterLatitude"),
                 "AllocateVariables - HorizontalGrid - ERR3");
  AllocateOrStop(g.CenterLongitude, g.Size, kRealFill, ArrayOfGrid(g, "CenterLongitude"),
                 "AllocateVariables - HorizontalGrid - ERR4");
}

void AllocateDerivedVariables(HorizontalGridInstance& g) {
  const GridBounds& s = g.Size;
  auto what = [&](std::string_view name) { return ArrayOfGrid(g, name); };
  auto grid2D = [&](Array2D<float>& array, std::string_view name, std::string_view message) {
    AllocateOrStop(array, s, kRealFill, what(name), message);
  };
  grid2D(g.FaceLengthV, "FaceLengthV", "AllocateVariables - HorizontalGrid - ERR5");
  grid2D(g.FaceLengthU, "FaceLengthU", "AllocateVariables - HorizontalGrid - ERR6");
  grid2D(g.CenterDistanceX, "CenterDistanceX", "AllocateVariables - HorizontalGrid - ERR7");
  grid2D(g.CenterDistanceY, "CenterDistanceY", "AllocateVariables - HorizontalGrid - ERR8");
  grid2D(g.CellWidthX, "CellWidthX", "AllocateVariables - HorizontalGrid - ERR9");
  grid2D(g.FaceUDistanceY, "FaceUDistanceY", "AllocateVariables - HorizontalGrid - ERR10");
  grid2D(g.FaceVDistanceX, "FaceVDistanceX", "AllocateVariables - HorizontalGrid - ERR11");
  grid2D(g.CellWidthY, "CellWidthY", "AllocateVariables - HorizontalGrid - ERR12");
  grid2D(g.Coriolis, "Coriolis", "AllocateVariables - HorizontalGrid - ERR13");
  grid2D(g.CellArea, "CellArea", "AllocateVariables - HorizontalGrid - ERR13a");
  if (!g.HasCornersXY) {
    auto columns = [&](Array1D<float>& array, std::string_view name, std::string_view message) {
      AllocateOrStop(array, s.JLB, s.JUB, kRealFill, what(name), message);
    };
    auto rows = [&](Array1D<float>& array, std::string_view name, std::string_view message) {
      AllocateOrStop(array, s.ILB, s.IUB, kRealFill, what(name), message);
    };
    columns(g.XX_Center, "XX_Center", "AllocateVariables - HorizontalGrid - ERR14");
    rows(g.YY_Center, "YY_Center", "AllocateVariables - HorizontalGrid - ERR15");
    columns(g.XX_FaceU, "XX_FaceU", "AllocateVariables - HorizontalGrid - ERR16");
    rows(g.YY_FaceV, "YY_FaceV", "AllocateVariables - HorizontalGrid - ERR17");
    columns(g.XX_FaceV, "XX_FaceV", "AllocateVariables - HorizontalGrid - ERR18");
    rows(g.YY_FaceU, "YY_FaceU", "AllocateVariables - HorizontalGrid - ERR19");
    columns(g.XX_Corner, "XX_Corner", "AllocateVariables - HorizontalGrid - ERR20");
    rows(g.YY_Corner, "YY_Corner", "AllocateVariables - HorizontalGrid - ERR21");
  }
  grid2D(g.CenterX, "CenterX", "AllocateVariables - HorizontalGrid - ERR22");
  grid2D(g.CenterY, "CenterY", "AllocateVariables - HorizontalGrid - ERR23");
  grid2D(g.FaceUX, "FaceUX", "AllocateVariables - HorizontalGrid - ERR24");
  grid2D(g.FaceVY, "FaceVY", "AllocateVariables - HorizontalGrid - ERR25");
  grid2D(g.FaceVX, "FaceVX", "AllocateVariables - HorizontalGrid - ERR26");
  grid2D(g.FaceUY, "FaceUY", "AllocateVariables - HorizontalGrid - ERR27");
  if (g.IsDistorted) {
    grid2D(g.AxisAngleX, "AxisAngleX", "AllocateVariables - HorizontalGrid - ERR28");
    grid2D(g.AxisAngleY, "AxisAngleY", "AllocateVariables - HorizontalGrid - ERR29");
  }
}

void ComputeLists(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) {
    g.XX_FaceU(j) = g.XX(j);
    g.XX_Corner(j) = g.XX(j);
  }
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    g.XX_Center(j) = 0.5f * (g.XX(j) + g.XX(j + 1));
    g.XX_FaceV(j) = g.XX_Center(j);
  }
  for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
    g.YY_FaceV(i) = g.YY(i);
    g.YY_Corner(i) = g.YY(i);
  }
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
    g.YY_Center(i) = 0.5f * (g.YY(i) + g.YY(i + 1));
    g.YY_FaceU(i) = g.YY_Center(i);
  }
}

namespace {

// Centre and face midpoints of one coordinate (P is ConnectionX for the X arrays, ConnectionY for the Y
// ones).
void CentersAndFaces(const GridBounds& w, const Array2D<float>& p, Array2D<float>& center,
                     Array2D<float>& faceU, Array2D<float>& faceV) {
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      center(i, j) = 0.25f * (p(i, j) + p(i, j + 1) + p(i + 1, j) + p(i + 1, j + 1));
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) faceU(i, j) = 0.5f * (p(i, j) + p(i + 1, j));
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) faceV(i, j) = 0.5f * (p(i, j) + p(i, j + 1));
}

}  // namespace

void ComputeCentersAndFaces(HorizontalGridInstance& g) {
  CentersAndFaces(g.WorkSize, g.ConnectionX, g.CenterX, g.FaceUX, g.FaceVX);
  CentersAndFaces(g.WorkSize, g.ConnectionY, g.CenterY, g.FaceUY, g.FaceVY);
}

void ComputeDistances(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  const Array2D<float>& x = g.ConnectionX;
  const Array2D<float>& y = g.ConnectionY;

  // On an unrotated lattice the faces are parallel to the axes and the lengths are the signed differences of
  // the node coordinates: a grid whose XX or YY decreases keeps its orientation in the sign of widths and
  // areas.
  const bool regular = g.GridAngle == 0.0f && g.CoordinateType != CIRCULAR && !g.HasCornersXY;
  if (regular) {
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) g.FaceLengthV(i, j) = x(i, j + 1) - x(i, j);
    for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) g.FaceLengthU(i, j) = y(i + 1, j) - y(i, j);
  } else {
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
        const float dx = x(i, j + 1) - x(i, j);
        const float dy = y(i, j + 1) - y(i, j);
        g.FaceLengthV(i, j) = std::sqrt(dy * dy + dx * dx);
      }
    for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        const float dx = x(i + 1, j) - x(i, j);
        const float dy = y(i + 1, j) - y(i, j);
        g.FaceLengthU(i, j) = std::sqrt(dy * dy + dx * dx);
      }
  }

  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      g.CellWidthX(i, j) = 0.5f * (g.FaceLengthV(i, j) + g.FaceLengthV(i + 1, j));
      g.CellWidthY(i, j) = 0.5f * (g.FaceLengthU(i, j) + g.FaceLengthU(i, j + 1));
    }
  // Distances between neighbouring points are stored at the lower of the two indices they join.
  for (std::int32_t j = w.JLB; j <= w.JUB - 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i)
      g.FaceVDistanceX(i, j) = 0.5f * (g.FaceLengthV(i, j) + g.FaceLengthV(i, j + 1));
  for (std::int32_t j = w.JLB; j <= w.JUB - 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      g.CenterDistanceX(i, j) = 0.5f * (g.CellWidthX(i, j) + g.CellWidthX(i, j + 1));
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB - 1; ++i)
      g.FaceUDistanceY(i, j) = 0.5f * (g.FaceLengthU(i, j) + g.FaceLengthU(i + 1, j));
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB - 1; ++i)
      g.CenterDistanceY(i, j) = 0.5f * (g.CellWidthY(i, j) + g.CellWidthY(i + 1, j));
}

void ComputeAxisAngles(HorizontalGridInstance& g) {
  if (!g.IsDistorted) return;
  const GridBounds& w = g.WorkSize;
  const Array2D<float>& x = g.ConnectionX;
  const Array2D<float>& y = g.ConnectionY;
  auto mid = [](float a, float b) { return 0.5 * (static_cast<double>(a) + static_cast<double>(b)); };
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      // X axis: from the midpoint of the cell's west U face to that of its east U face.
      const double dxX = mid(x(i, j + 1), x(i + 1, j + 1)) - mid(x(i, j), x(i + 1, j));
      const double dyX = mid(y(i, j + 1), y(i + 1, j + 1)) - mid(y(i, j), y(i + 1, j));
      g.AxisAngleX(i, j) = static_cast<float>(std::atan2(dyX, dxX));
      // Y axis: from the midpoint of the south V face to that of the north V face.
      const double dxY = mid(x(i + 1, j), x(i + 1, j + 1)) - mid(x(i, j), x(i, j + 1));
      const double dyY = mid(y(i + 1, j), y(i + 1, j + 1)) - mid(y(i, j), y(i, j + 1));
      g.AxisAngleY(i, j) = static_cast<float>(std::atan2(dyY, dxY));
    }
}

void ComputeCellArea(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) g.CellArea(i, j) = g.CellWidthX(i, j) * g.CellWidthY(i, j);
}

void ComputeCoriolis(HorizontalGridInstance& g) {
  // Twice the Earth's rotation rate, 1.453472e-4 1/s, is a single-precision value kept in a double. The sine
  // and its argument stay in single precision (pi single, the latitude single), so the sine is rounded to
  // single before the product, which is rounded again when it is stored.
  const double twoOmega = static_cast<double>(1.453472e-4f);
  const GridBounds& w = g.WorkSize;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      const float sine = std::sin(g.CenterLatitude(i, j) * kPiSingle / 180.0f);
      g.Coriolis(i, j) = static_cast<float>(twoOmega * static_cast<double>(sine));
    }
}

void DeriveNodes(HorizontalGridInstance& g) {
  if (g.NodesDerived) return;
  if (!g.HasCornersXY) {  // a grid given by its corners read them into these arrays
    constexpr std::string_view kNoMemory = "ConstructGlobalVariables - HorizontalGrid - ERR29";
    AllocateOrStop(g.ConnectionX, g.Size, kRealFill, ArrayOfGrid(g, "ConnectionX"), kNoMemory);
    AllocateOrStop(g.ConnectionY, g.Size, kRealFill, ArrayOfGrid(g, "ConnectionY"), kNoMemory);
    AllocateOrStop(g.CornerLatitude, g.Size, kRealFill, ArrayOfGrid(g, "CornerLatitude"), kNoMemory);
    AllocateOrStop(g.CornerLongitude, g.Size, kRealFill, ArrayOfGrid(g, "CornerLongitude"), kNoMemory);
  }
  AllocateVariables(g);
  Mercator(g);
  g.NodesDerived = true;
}

void DeriveGeometry(HorizontalGridInstance& g) {
  if (g.GeometryDerived) return;
  DeriveNodes(g);
  AllocateDerivedVariables(g);
  if (!g.HasCornersXY) ComputeLists(g);
  ComputeCentersAndFaces(g);
  ComputeDistances(g);
  ComputeAxisAngles(g);
  ComputeCellArea(g);
  ComputeCoriolis(g);
  g.GeometryDerived = true;
}

}  // namespace horizontal_grid

void RotateXY(float x0, float y0, float angleDegrees, float& x, float& y) {
  horizontal_grid::Rotation(x0, y0, angleDegrees).Apply(x, y);
}

bool SameCellCenter(double x, double y, double otherX, double otherY, double cellSize) noexcept {
  constexpr double kTextRelativePrecision = 2e-6;
  constexpr double kCellFraction = 1e-3;
  if (std::isnan(x) && std::isnan(otherX) && std::isnan(y) && std::isnan(otherY)) return true;
  const auto close = [cellSize](double a, double b) {
    const double d = std::fabs(a - b);
    return d <= kTextRelativePrecision * std::max(std::fabs(a), std::fabs(b)) ||
           d <= kCellFraction * cellSize;
  };
  return close(x, otherX) && close(y, otherY);
}

std::string WorkSizeText(const GridBounds& w) {
  // In 64 bits, so that no pair of bounds overflows the count.
  const auto rows = static_cast<std::int64_t>(w.IUB) - w.ILB + 1;
  const auto columns = static_cast<std::int64_t>(w.JUB) - w.JLB + 1;
  return std::to_string(rows) + " x " + std::to_string(columns) + " cells (ILB_IUB " + std::to_string(w.ILB) +
         " " + std::to_string(w.IUB) + ", JLB_JUB " + std::to_string(w.JLB) + " " + std::to_string(w.JUB) +
         ")";
}

}  // namespace tavro
