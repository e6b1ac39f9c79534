// First derivation step: the metric corner coordinates (ConnectionX, ConnectionY) and the geographic
// positions (CenterLatitude/Longitude, CornerLatitude/Longitude) of a grid, by coordinate type.
//
//  - lattice types (UTM, Portuguese military grid, metric, Dutch RD): nodes of the XX/YY lattice moved by
//    ORIGIN and turned by GRID_ANGLE, or the corner block as read; then projected back to latitude/longitude;
//  - geographic and simple geographic: a local spherical mapping of longitude/latitude onto metres;
//  - circular: XX are radii, YY angles, or the corner block as read.
#include <cmath>
#include <cstdint>
#include <vector>

#include "global_data/global_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_grid/internal/geometry.hpp"
#include "platform/console.hpp"

namespace tavro::horizontal_grid {
namespace {

bool HasNodes(const GridBounds& w) { return w.ILB <= w.IUB + 1 && w.JLB <= w.JUB + 1; }

// Node column j of ConnectionX and ConnectionY from the lattice, for every node column of the grid.
void StoreLatticeColumns(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  if (!HasNodes(w)) return;
  const LatticeNodes nodes(g);
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    nodes.Column(j, &g.ConnectionX(w.ILB, j), &g.ConnectionY(w.ILB, j));
}

void LatticeCorners(HorizontalGridInstance& g) {
  if (g.HasCornersXY) return;  // corners are used as read: no origin, no rotation
  StoreLatticeColumns(g);
}

// Latitude and longitude of every cell centre and node of a projected grid. `toGeographic(x, y, lat, lon)` is
// the inversion of the grid's projection; `missing(x, y)` tells a corner that the file did not give. Missing
// corners are converted as the point (0, 0) of the projection, and so is the centre of a cell that lacks one.
template <class ToGeographic, class Missing>
void ProjectedToGeographic(HorizontalGridInstance& g, ToGeographic toGeographic, Missing missing) {
  const GridBounds& w = g.WorkSize;
  const Array2D<float>& cx = g.ConnectionX;
  const Array2D<float>& cy = g.ConnectionY;
  double latitude = 0.0;
  double longitude = 0.0;
  // The mean of the four corners is taken in double precision: a sum of four UTM northings in single
  // precision would lose the better part of a metre.
  auto mean = [](float a, float b, float c, float d) {
    return 0.25 * (static_cast<double>(a) + static_cast<double>(b) + static_cast<double>(c) +
                   static_cast<double>(d));
  };
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      double x = 0.0;
      double y = 0.0;
      if (g.DefinedCells(i, j) == 1) {
        x = mean(cx(i, j), cx(i + 1, j), cx(i, j + 1), cx(i + 1, j + 1));
        y = mean(cy(i, j), cy(i + 1, j), cy(i, j + 1), cy(i + 1, j + 1));
      }
      toGeographic(x, y, latitude, longitude);
      g.CenterLatitude(i, j) = static_cast<float>(latitude);
      g.CenterLongitude(i, j) = static_cast<float>(longitude);
    }
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
      double x = static_cast<double>(cx(i, j));
      double y = static_cast<double>(cy(i, j));
      if (missing(cx(i, j), cy(i, j))) {
        x = 0.0;
        y = 0.0;
      }
      toGeographic(x, y, latitude, longitude);
      g.CornerLatitude(i, j) = static_cast<float>(latitude);
      g.CornerLongitude(i, j) = static_cast<float>(longitude);
    }
}

void ProjectedGeographic(HorizontalGridInstance& g) {
  if (g.CoordinateType == NLRD) {
    ProjectedToGeographic(
        g, [](double x, double y, double& lat, double& lon) { RDToGeographic(x, y, lat, lon); },
        [](float x, float y) { return x == kRealFill || y == kRealFill; });
    return;
  }
  const std::int32_t variant = g.CoordinateType;
  const std::int32_t zone = g.Zone;
  ProjectedToGeographic(
      g,
      [&](double x, double y, double& lat, double& lon) { UTMToGeographic(variant, zone, x, y, lat, lon); },
      [](float x, float y) { return x < kMissingCoordinate || y < kMissingCoordinate; });
}

// Simple geographic grid given by corners (longitude X, latitude Y): the same mapping around the middle node,
// each node scaled by the cosine of its own latitude.
void SimpleGeographicCorners(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  g.CornerLatitude = g.ConnectionY;
  g.CornerLongitude = g.ConnectionX;
  const std::int32_t imid = (w.ILB + w.IUB + 1) / 2;
  const std::int32_t jmid = (w.JLB + w.JUB + 1) / 2;
  const float lat0 = g.ConnectionY(imid, jmid);
  const float lon0 = g.ConnectionX(imid, jmid);
  // The corners as read now live in CornerLatitude/CornerLongitude, so the metric values can be written
  // straight over ConnectionX/ConnectionY; the halo keeps the fill value it had.
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
      const float lat = g.CornerLatitude(i, j);
      const float lon = g.CornerLongitude(i, j);
      g.ConnectionY(i, j) =
          static_cast<float>(static_cast<double>(lat - lat0) * kEarthRadiusMeters / kDegreeFactor);
      g.ConnectionX(i, j) = static_cast<float>(static_cast<double>(lon - lon0) *
                                               std::cos(static_cast<double>(lat) / kDegreeFactor) *
                                               kEarthRadiusMeters / kDegreeFactor);
    }
}

void Geographic(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  if (g.GridAngle != 0.0f) {
    console::ListLine("The Geographic coordinates can not have the bathymetry rotated");
    StopWithMessage("Subroutine Mercator; module HorizontalGrid. ERR35");
  }

  if (!g.HasCornersXY) {
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        g.CenterLatitude(i, j) = 0.5f * (g.YY(i) + g.YY(i + 1)) + g.OriginY;
        g.CenterLongitude(i, j) = 0.5f * (g.XX(j) + g.XX(j + 1)) + g.OriginX;
      }
  } else {
    const Array2D<float>& x = g.ConnectionX;
    const Array2D<float>& y = g.ConnectionY;
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        g.CenterLatitude(i, j) = 0.25f * (y(i, j) + y(i, j + 1) + y(i + 1, j) + y(i + 1, j + 1));
        g.CenterLongitude(i, j) = 0.25f * (x(i, j) + x(i, j + 1) + x(i + 1, j) + x(i + 1, j + 1));
      }
  }

  if (g.CoordinateType == GEOG && g.HasCornersXY) {
    console::ListLine("Cannot define curvilinear grid in GEOGRAPHIC coordinates.");
    console::ListLine("Please select SIMPLE GEOGRAPHIC coordinates.");
    StopWithMessage("Mercator - HorizontalGrid - ERR14a");
  }
  if (!HasNodes(w)) return;

  if (g.HasCornersXY) {
    SimpleGeographicCorners(g);
    return;
  }
  StoreLatticeColumns(g);
  const LatticeNodes nodes(g);
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    nodes.GeographicColumn(j, &g.CornerLatitude(w.ILB, j), &g.CornerLongitude(w.ILB, j));
}

void Circular(HorizontalGridInstance& g) {
  // A corner block holds the metric corners themselves, as the grid data writers give a circular grid: they
  // are used as read (no origin), so that a file written from a circular grid reads back as the same grid.
  if (g.HasCornersXY) return;
  StoreLatticeColumns(g);
}

}  // namespace

LatticeNodes::LatticeNodes(const HorizontalGridInstance& g)
    : m_grid(g), m_rotation(g.OriginX, g.OriginY, g.GridAngle) {
  const GridBounds& w = g.WorkSize;
  if (!HasNodes(w)) return;
  const auto rows = static_cast<std::size_t>(w.IUB + 2 - w.ILB);
  switch (g.CoordinateType) {
    case GEOG: {
      // Y is the distance along the meridian from the equator, X the distance along each row's parallel
      // from the first column. This mapping keeps the cosine and its argument in single precision, with the
      // degree factor rounded to single.
      const float degreeFactorSingle = static_cast<float>(kDegreeFactor);  // 57.295776
      m_rowY.resize(rows);
      m_rowCos.resize(rows);
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
        const float latitude = g.OriginY + g.YY(i);
        const auto k = static_cast<std::size_t>(i - w.ILB);
        m_rowY[k] = static_cast<double>(latitude) * kEarthRadiusMeters / kDegreeFactor;
        m_rowCos[k] = std::cos((g.YY(i) + g.OriginY) / degreeFactorSingle);
      }
      break;
    }
    case SIMPLE_GEOG: {
      // Distances from the middle node, each row scaled by the cosine of its own latitude.
      const std::int32_t imid = (w.ILB + w.IUB + 1) / 2;
      const std::int32_t jmid = (w.JLB + w.JUB + 1) / 2;
      const float yMid = g.YY(imid);
      m_xMid = g.XX(jmid);
      m_rowY.resize(rows);
      m_rowScale.resize(rows);
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
        const auto k = static_cast<std::size_t>(i - w.ILB);
        m_rowY[k] = static_cast<double>(g.YY(i) - yMid) * kEarthRadiusMeters / kDegreeFactor;
        m_rowScale[k] =
            std::cos(static_cast<double>(g.OriginY + g.YY(i)) / kDegreeFactor) * kEarthRadiusMeters;
      }
      break;
    }
    case CIRCULAR: {
      // One angle per node row; the positions are worked out in extended precision and rounded to single.
      const long double inverseFactor = 1.0L / static_cast<long double>(kDegreeFactor);
      m_rowCosExtended.resize(rows);
      m_rowSinExtended.resize(rows);
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
        const long double angle = static_cast<long double>(g.YY(i)) * inverseFactor +
                                  static_cast<long double>(g.OriginY) * inverseFactor;
        m_rowCosExtended[static_cast<std::size_t>(i - w.ILB)] = std::cos(angle);
        m_rowSinExtended[static_cast<std::size_t>(i - w.ILB)] = std::sin(angle);
      }
      break;
    }
    default:  // the lattice moved by ORIGIN and turned by GRID_ANGLE, node by node
      break;
  }
}

void LatticeNodes::Column(std::int32_t j, float* x, float* y) const {
  const HorizontalGridInstance& g = m_grid;
  const GridBounds& w = g.WorkSize;
  switch (g.CoordinateType) {
    case GEOG: {
      const float dx = std::fabs(g.XX(j) - g.XX(w.JLB));
      for (std::size_t k = 0; k < m_rowY.size(); ++k) {
        y[k] = static_cast<float>(m_rowY[k]);
        x[k] = j == w.JLB ? 0.0f
                          : static_cast<float>(static_cast<double>(dx) * static_cast<double>(m_rowCos[k]) *
                                               kEarthRadiusMeters / kDegreeFactor);
      }
      return;
    }
    case SIMPLE_GEOG:
      for (std::size_t k = 0; k < m_rowY.size(); ++k) {
        y[k] = static_cast<float>(m_rowY[k]);
        x[k] = static_cast<float>(m_rowScale[k] * static_cast<double>(g.XX(j) - m_xMid) / kDegreeFactor);
      }
      return;
    case CIRCULAR: {
      const long double r = static_cast<long double>(g.OriginX) + static_cast<long double>(g.XX(j));
      for (std::size_t k = 0; k < m_rowCosExtended.size(); ++k) {
        x[k] = static_cast<float>(r * m_rowCosExtended[k]);
        y[k] = static_cast<float>(r * m_rowSinExtended[k]);
      }
      return;
    }
    default:
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
        float xi = g.XX(j);
        float yi = g.YY(i);
        m_rotation.Apply(xi, yi);
        x[i - w.ILB] = xi;
        y[i - w.ILB] = yi;
      }
  }
}

void LatticeNodes::GeographicColumn(std::int32_t j, float* latitude, float* longitude) const {
  const HorizontalGridInstance& g = m_grid;
  const GridBounds& w = g.WorkSize;
  const bool geographic = g.CoordinateType == GEOG || g.CoordinateType == SIMPLE_GEOG;
  for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
    latitude[i - w.ILB] = geographic ? g.OriginY + g.YY(i) : kRealFill;
    longitude[i - w.ILB] = geographic ? g.OriginX + g.XX(j) : kRealFill;
  }
}

void CheckCoordinateType(const HorizontalGridInstance& g) {
  switch (g.CoordinateType) {
    case GEOG:
    case SIMPLE_GEOG:
      if (g.GridAngle != 0.0f) {
        console::ListLine("The Geographic coordinates can not have the bathymetry rotated");
        StopWithMessage("Subroutine Mercator; module HorizontalGrid. ERR35");
      }
      if (g.CoordinateType == GEOG && g.HasCornersXY) {
        console::ListLine("Cannot define curvilinear grid in GEOGRAPHIC coordinates.");
        console::ListLine("Please select SIMPLE GEOGRAPHIC coordinates.");
        StopWithMessage("Mercator - HorizontalGrid - ERR14a");
      }
      break;
    case UTM:
    case MIL_PORT:
    case NLRD:
    case GRID_COORD:
    case CIRCULAR:
      break;
    default:
      StopWithMessage("Mercator", "HorizontalGrid", "ERR02",
                      "Invalid type of coordinates - Mercator - HorizontalGrid - ERR02");
  }
}

void Mercator(HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      g.CenterLatitude(i, j) = g.RefLatitude;
      g.CenterLongitude(i, j) = g.RefLongitude;
    }

  switch (g.CoordinateType) {
    case UTM:
    case MIL_PORT:
    case NLRD:
      LatticeCorners(g);
      ProjectedGeographic(g);
      break;
    case GRID_COORD:
      LatticeCorners(g);  // the cells keep the reference position, the corners the fill value
      break;
    case GEOG:
    case SIMPLE_GEOG:
      Geographic(g);
      break;
    case CIRCULAR:
      Circular(g);
      break;
    default:
      StopWithMessage("Mercator", "HorizontalGrid", "ERR02",
                      "Invalid type of coordinates - Mercator - HorizontalGrid - ERR02");
  }
}

}  // namespace tavro::horizontal_grid
