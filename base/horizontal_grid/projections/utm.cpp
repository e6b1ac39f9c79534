// Inverse Transverse Mercator on the International 1924 (Hayford) ellipsoid, for UTM grids and for the
// Portuguese military grid (Hayford-Gauss projection of the Lisbon datum, written as a Transverse Mercator
// with the UTM scale factor and a shifted origin).
//
// Method: the footpoint latitude from the meridian arc by the series in the third flattening n (terms up to
// sin 8mu), then the classical series in the easting offset: latitude to the sixth power of the easting,
// longitude to the seventh. All in double precision. Against an exact Transverse Mercator the truncated
// series stay below 1e-9 degrees (0.1 mm) within 50 km of the central meridian and below 3e-9 degrees inside
// a 6-degree zone; they drift to a few 1e-8 at 6 degrees and diverge well beyond 10 degrees of longitude from
// the meridian.
//
// Hemisphere convention of the grid files: a northing up to 10000000 m is north of the equator; a larger one
// is 10000000 m plus the distance south of the equator (not the usual 10000000 m minus it), and the latitude
// is negated at the end. Longitudes are worked out west-positive and returned east-positive; zones 30 to 60
// use the west-positive central meridian 543 - 6 zone, so their longitudes come out 360 degrees below the
// usual range.
#include <cmath>

#include "horizontal_grid/horizontal_grid.hpp"

namespace tavro {
namespace {

constexpr double kSemiMajorAxis = 6378388.0;  // International 1924, metres
constexpr double kFlattening = 1.0 / 297.0;
constexpr double kScaleFactor = 0.9996;     // k0
constexpr double kFalseEasting = 500000.0;  // metres
constexpr double kSouthernFalseNorthing = 10000000.0;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Portuguese military grid: its coordinates are turned into those of a Transverse Mercator with the UTM scale
// factor and false easting, centred on the meridian of its origin.
constexpr double kMilitaryNorthingOffset = 4092593.43;      // metres
constexpr double kMilitaryEastingOffset = 300200.0;         // metres
constexpr double kMilitaryCentralMeridianWest = 8.1319065;  // degrees west

}  // namespace

void UTMToGeographic(std::int32_t variant, std::int32_t zone, double easting, double northing,
                     double& latitude, double& longitude) {
  const bool south = northing > kSouthernFalseNorthing;
  const double falseNorthing = south ? kSouthernFalseNorthing : 0.0;

  double centralMeridianWest = 0.0;  // degrees, west positive
  if (variant == MIL_PORT) {
    northing = (northing + kMilitaryNorthingOffset) * kScaleFactor;
    easting = (easting + kMilitaryEastingOffset) * kScaleFactor;
    centralMeridianWest = kMilitaryCentralMeridianWest;
  } else {
    const double z = static_cast<double>(zone);
    centralMeridianWest = zone < 30 ? 183.0 - 6.0 * z : 543.0 - 6.0 * z;
  }

  const double a = kSemiMajorAxis;
  const double f = kFlattening;
  const double e2 = 2.0 * f - f * f;
  const double b = a * (1.0 - f);
  const double n = (a - b) / (a + b);
  const double n2 = n * n;
  const double n3 = n2 * n;
  const double n4 = n3 * n;

  // Footpoint latitude: the latitude whose meridian arc equals the scaled northing.
  const double rectifyingRadius = a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0);
  const double mu = (northing - falseNorthing) / (kScaleFactor * rectifyingRadius);
  // sin 4mu, 6mu and 8mu from sin and cos of 2mu: grids convert every node, and this saves three sines a
  // point.
  const double sin2 = std::sin(2.0 * mu);
  const double cos2 = std::cos(2.0 * mu);
  const double sin4 = 2.0 * sin2 * cos2;
  const double cos4 = cos2 * cos2 - sin2 * sin2;
  const double sin6 = sin4 * cos2 + cos4 * sin2;
  const double sin8 = 2.0 * sin4 * cos4;
  const double phi1 = mu + (3.0 * n / 2.0 - 27.0 * n3 / 32.0) * sin2 +
                      (21.0 * n2 / 16.0 - 55.0 * n4 / 32.0) * sin4 + (151.0 * n3 / 96.0) * sin6 +
                      (1097.0 * n4 / 512.0) * sin8;

  // Radii of curvature at the footpoint, scaled by k0.
  const double sinPhi = std::sin(phi1);
  const double cosPhi = std::cos(phi1);
  const double w = 1.0 - e2 * sinPhi * sinPhi;
  const double nu = a * kScaleFactor / std::sqrt(w);                      // prime vertical
  const double rho = a * kScaleFactor * (1.0 - e2) / (w * std::sqrt(w));  // meridian
  const double eta2 = nu / rho - 1.0;
  const double t = sinPhi / cosPhi;
  const double t2 = t * t;
  const double t4 = t2 * t2;
  const double t6 = t4 * t2;
  const double secPhi = 1.0 / cosPhi;
  const double nu3 = nu * nu * nu;
  const double nu5 = nu3 * nu * nu;
  const double nu7 = nu5 * nu * nu;

  const double c2 = t / (2.0 * rho * nu);
  const double c4 = t / (24.0 * rho * nu3) * (5.0 + 3.0 * t2 + eta2 - 9.0 * t2 * eta2);
  const double c6 = t / (720.0 * rho * nu5) * (61.0 + 90.0 * t2 + 45.0 * t4);
  const double d1 = secPhi / nu;
  const double d3 = secPhi / (6.0 * nu3) * (nu / rho + 2.0 * t2);
  const double d5 = secPhi / (120.0 * nu5) * (5.0 + 28.0 * t2 + 24.0 * t4);
  const double d7 = secPhi / (5040.0 * nu7) * (61.0 + 662.0 * t2 + 1320.0 * t4 + 720.0 * t6);

  const double x = easting - kFalseEasting;
  const double x2 = x * x;
  const double phi = phi1 - c2 * x2 + c4 * x2 * x2 - c6 * x2 * x2 * x2;
  const double deltaLambda = x * (d1 - d3 * x2 + d5 * x2 * x2 - d7 * x2 * x2 * x2);

  latitude = phi * kDegreesPerRadian;
  if (south) latitude = -latitude;
  const double longitudeWest = centralMeridianWest - deltaLambda * kDegreesPerRadian;
  longitude = -longitudeWest;
}

}  // namespace tavro
