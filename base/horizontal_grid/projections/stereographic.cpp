// The Dutch RD grid ("Rijksdriehoeksmeting"): the double (oblique) stereographic projection of the Bessel
// 1841 ellipsoid (Amersfoort datum) through the Gaussian conformal sphere, with the published RD parameters,
// and the first-order datum shift between Bessel and WGS84 latitude/longitude. That shift is an approximation
// good to about a metre over the Netherlands; it is what the grid files of this system were made with.
//
// Some constants are single-precision values on purpose (pi, n, e and the shift coefficients): the positions
// the module computes depend on them, so they are kept as the grids' producers used them.
#include <algorithm>
#include <cmath>

#include "horizontal_grid/horizontal_grid.hpp"

namespace tavro {
namespace {

constexpr double kX0 = 155000.0;  // false origin, metres
constexpr double kY0 = 463000.0;
constexpr double kScale = 0.9999079;                      // k at the origin
constexpr double kSphereRadius = 6382644.5;               // radius of the Gaussian sphere, metres
constexpr double kB0 = 0.9096848062968022;                // latitude of the origin on the sphere, radians
constexpr double kLambda0 = 0.09403204066278592;          // longitude of the origin, radians
constexpr double kN = static_cast<double>(1.0004759f);    // sphere/ellipsoid longitude ratio
constexpr double kM = 0.003773953765630722;               // conformal constant
constexpr double kE = static_cast<double>(0.081696831f);  // eccentricity of the Bessel ellipsoid
constexpr double kPi = static_cast<double>(3.1415927f);

// Datum shift Bessel (Amersfoort) -> WGS84 in degrees, at Bessel latitude `phi` and longitude `lambda`
// degrees.
double LatitudeShift(double phi, double lambda) {
  return (static_cast<double>(-96.862f) - static_cast<double>(11.714f) * (phi - 52.0) -
          static_cast<double>(0.125f) * (lambda - 5.0)) *
         static_cast<double>(1.0e-5f);
}
double LongitudeShift(double phi, double lambda) {
  return (static_cast<double>(0.329f) * (phi - 52.0) - static_cast<double>(37.902f) -
          static_cast<double>(14.667f) * (lambda - 5.0)) *
         static_cast<double>(1.0e-5f);
}

// e/2 ln((1 + e sin phi) / (1 - e sin phi)): the ellipsoid's part of the isometric latitude.
double EccentricityTerm(double phi) {
  const double es = kE * std::sin(phi);
  return 0.5 * kE * std::log((1.0 + es) / (1.0 - es));
}

}  // namespace

void RDToGeographic(double x, double y, double& latitude, double& longitude) {
  const double dx = x - kX0;
  const double dy = y - kY0;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double sinAlpha = r > 0.0 ? dx / r : 0.0;
  const double cosAlpha = r > 0.0 ? dy / r : 0.0;

  // From the plane to the Gaussian sphere.
  const double psi = 2.0 * std::atan2(r, 2.0 * kScale * kSphereRadius);
  const double sinB = std::cos(psi) * std::sin(kB0) + std::cos(kB0) * cosAlpha * std::sin(psi);
  const double b = std::acos(std::sqrt(std::max(0.0, 1.0 - sinB * sinB)));
  const double deltaLambda = std::asin(sinAlpha * std::sin(psi) / std::cos(b));

  // From the sphere to the ellipsoid: the isometric latitude, then three fixed-point steps for the geodetic
  // latitude (each gains about the factor e^2, so three reach double precision over the Netherlands).
  const double q = (std::log(std::tan(kPi / 4.0 + b / 2.0)) - kM) / kN;
  double phi = 2.0 * std::atan(std::exp(q)) - kPi / 2.0;
  for (int step = 0; step < 3; ++step) phi = 2.0 * std::atan(std::exp(q + EccentricityTerm(phi))) - kPi / 2.0;

  const double besselLatitude = phi * 180.0 / kPi;
  const double besselLongitude = (kLambda0 + deltaLambda / kN) * 180.0 / kPi;
  latitude = besselLatitude + LatitudeShift(besselLatitude, besselLongitude);
  longitude = besselLongitude + LongitudeShift(besselLatitude, besselLongitude);
}

void GeographicToRD(double latitude, double longitude, double& x, double& y) {
  // The shift is evaluated at the WGS84 position rather than at the Bessel one it was computed from; over the
  // Netherlands that leaves the round trip through RDToGeographic within about 2 cm.
  const double besselLatitude = latitude - LatitudeShift(latitude, longitude);
  const double besselLongitude = longitude - LongitudeShift(latitude, longitude);
  const double phi = besselLatitude * kPi / 180.0;
  const double lambda = besselLongitude * kPi / 180.0;

  // From the ellipsoid to the Gaussian sphere.
  const double w = kN * (std::log(std::tan(kPi / 4.0 + phi / 2.0)) - EccentricityTerm(phi)) + kM;
  const double b = 2.0 * std::atan(std::exp(w)) - kPi / 2.0;
  const double deltaLambda = kN * (lambda - kLambda0);

  // From the sphere to the plane: the spherical distance psi and azimuth alpha from the origin.
  const double sinHalfDb = std::sin((b - kB0) / 2.0);
  const double sinHalfDl = std::sin(deltaLambda / 2.0);
  const double sin2HalfPsi = sinHalfDb * sinHalfDb + sinHalfDl * sinHalfDl * std::cos(b) * std::cos(kB0);
  const double psi = 2.0 * std::asin(std::sqrt(std::min(1.0, sin2HalfPsi)));
  const double sinPsi = std::sin(psi);
  if (sinPsi == 0.0) {
    x = kX0;
    y = kY0;
    return;
  }
  const double r = 2.0 * kScale * kSphereRadius * std::tan(psi / 2.0);
  const double sinAlpha = std::sin(deltaLambda) * std::cos(b) / sinPsi;
  const double cosAlpha = (std::sin(b) - std::sin(kB0) * std::cos(psi)) / (std::cos(kB0) * sinPsi);
  x = kX0 + r * sinAlpha;
  y = kY0 + r * cosAlpha;
}

}  // namespace tavro
