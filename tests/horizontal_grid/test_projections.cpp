// Projection inversions against reference tables made with PROJ (see tests/data/projections/make_tables.sh):
// UTM on the International 1924 ellipsoid in zones on both sides of zone 30 and in both hemispheres, the
// Portuguese military grid, and the Dutch RD grid with and without its datum shift.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "horizontal_grid/horizontal_grid.hpp"

namespace tavro {
namespace {

// The numeric rows of a table (lines starting with '#' are comments).
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  std::ifstream in(std::string(TAVRO_TEST_DATA_DIR) + "/projections/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());  // the tests run under a locale with a decimal comma
    std::vector<std::string> row;
    std::string field;
    while (fields >> field) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  return value;
}

// Tolerance of the UTM comparison (degrees), by distance from the central meridian. The series in the easting
// are truncated (latitude at the sixth power, longitude at the seventh), while PROJ uses an exact algorithm;
// the gap grows with the distance. Largest gaps measured on the table: 3.2e-10 within 50 km, 2.5e-9 in the
// rest of the zone, 3.6e-8 up to 6 degrees, 5.3e-7 up to 10 degrees. The limits leave a margin above those.
// Beyond 10 degrees the series diverge (centimetres to kilometres) and nothing is compared.
double UtmTolerance(double eastingOffset, double degreesFromCentralMeridian) {
  const double offset = std::fabs(eastingOffset);
  const double angle = std::fabs(degreesFromCentralMeridian);
  if (offset <= 50000.0) return 1e-9;  // 0.1 mm
  if (angle <= 3.0) return 1e-8;       // 1 mm: the whole 6-degree zone
  if (angle <= 6.0) return 1e-7;       // 1 cm: the neighbouring zone's width
  if (angle <= 10.0) return 2e-6;      // 0.2 m
  return -1.0;
}

TEST(UtmToGeographic, MatchesProjOverZonesAndHemispheres) {
  const auto rows = ReadTable("utm_intl.txt");
  ASSERT_GT(rows.size(), 1000u) << "reference table not found";
  int compared = 0;
  for (const auto& row : rows) {
    const int zone = static_cast<int>(Number(row[0]));
    const bool south = row[1] == "S";
    const double easting = Number(row[2]);
    const double projNorthing = Number(row[3]);
    const double projLatitude = Number(row[4]);
    const double projLongitude = Number(row[5]);

    // Southern northings of the grid files are 10000000 m plus the distance south of the equator; PROJ's
    // +south northings are 10000000 m minus it.
    const double northing = south ? 20000000.0 - projNorthing : projNorthing;
    // Longitudes relative to the zone's central meridian, then in the grid's convention: zones 30 and up sit
    // 360 degrees below the usual range.
    const double centralMeridian = 6.0 * zone - 183.0;
    double fromMeridian = projLongitude - centralMeridian;
    if (fromMeridian >= 180.0) fromMeridian -= 360.0;
    if (fromMeridian < -180.0) fromMeridian += 360.0;
    const double expectedLongitude = centralMeridian + fromMeridian - (zone >= 30 ? 360.0 : 0.0);

    const double tolerance = UtmTolerance(easting - 500000.0, fromMeridian);
    if (tolerance < 0.0) continue;
    double latitude = 0.0;
    double longitude = 0.0;
    UTMToGeographic(UTM, zone, easting, northing, latitude, longitude);
    SCOPED_TRACE("zone " + row[0] + row[1] + " E " + row[2] + " N " + row[3]);
    EXPECT_NEAR(latitude, projLatitude, tolerance);
    EXPECT_NEAR(longitude, expectedLongitude, tolerance);
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

TEST(UtmToGeographic, CentralMeridianOfZonesEitherSideOfThirty) {
  struct Case {
    int zone;
    double longitude;
  };
  const Case cases[] = {{1, -177.0}, {29, -9.0}, {30, -363.0}, {31, -357.0}, {59, -189.0}, {60, -183.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("zone " + std::to_string(c.zone));
    double latitude = 0.0;
    double longitude = 0.0;
    UTMToGeographic(UTM, c.zone, 500000.0, 4200000.0, latitude, longitude);
    EXPECT_NEAR(longitude, c.longitude, 1e-12);
    EXPECT_NEAR(latitude, 37.946962389566, 1e-9);
  }
}

TEST(UtmToGeographic, NorthingOfTenThousandKilometresIsStillNorthern) {
  double latitude = 0.0;
  double longitude = 0.0;
  UTMToGeographic(UTM, 29, 500000.0, 10000000.0, latitude, longitude);
  EXPECT_GT(latitude, 89.0);
  UTMToGeographic(UTM, 29, 500000.0, 10000001.0, latitude, longitude);
  EXPECT_NEAR(latitude, 0.0, 1e-4);
}

// The Portuguese military grid's fixed offsets and central meridian (8.1319065 W, where the grid's definition
// has 8d07'54.862" = 8.13190611 W) round the exact Hayford-Gauss projection by up to about 15 cm: 1.4e-6
// degrees of longitude measured on the table. Latitudes agree to 5e-8.
TEST(UtmToGeographic, PortugueseMilitaryGridMatchesProj) {
  const auto rows = ReadTable("portuguese_military.txt");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& row : rows) {
    SCOPED_TRACE("E " + row[0] + " N " + row[1]);
    double latitude = 0.0;
    double longitude = 0.0;
    UTMToGeographic(MIL_PORT, 29, Number(row[0]), Number(row[1]), latitude, longitude);
    EXPECT_NEAR(latitude, Number(row[2]), 2e-7);
    EXPECT_NEAR(longitude, Number(row[3]), 2e-6);
  }
}

// The published first-order datum shift, Bessel (Amersfoort) to WGS84, degrees.
double ShiftLatitude(double phi, double lambda) {
  return (-96.862 - 11.714 * (phi - 52.0) - 0.125 * (lambda - 5.0)) * 1e-5;
}
double ShiftLongitude(double phi, double lambda) {
  return (0.329 * (phi - 52.0) - 37.902 - 14.667 * (lambda - 5.0)) * 1e-5;
}

// The projection alone: PROJ's inverse oblique stereographic on the Bessel ellipsoid, plus the shift above.
// The grid's constants carry pi, n and e in single precision, which moves latitudes by up to 4.1e-7 degrees
// (5 cm) and longitudes by 7.5e-8 over the table: tolerance 1e-6 degrees (about 0.1 m).
TEST(RDToGeographic, ProjectionMatchesProjOnTheBesselEllipsoid) {
  const auto rows = ReadTable("rd.txt");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& row : rows) {
    SCOPED_TRACE("x " + row[0] + " y " + row[1]);
    const double besselLatitude = Number(row[2]);
    const double besselLongitude = Number(row[3]);
    double latitude = 0.0;
    double longitude = 0.0;
    RDToGeographic(Number(row[0]), Number(row[1]), latitude, longitude);
    EXPECT_NEAR(latitude, besselLatitude + ShiftLatitude(besselLatitude, besselLongitude), 1e-6);
    EXPECT_NEAR(longitude, besselLongitude + ShiftLongitude(besselLatitude, besselLongitude), 1e-6);
  }
}

// Against WGS84 as PROJ gets it (Helmert transformation, itself quoted at 1 m): the first-order shift is good
// to about a metre; measured gaps are 1.9e-6 degrees of latitude and 1.2e-5 of longitude (0.8 m). Tolerance
// 2e-5 degrees, about 2 m in latitude and 1.4 m in longitude.
TEST(RDToGeographic, MatchesProjRdNewToWgs84WithinAboutAMetre) {
  const auto rows = ReadTable("rd.txt");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& row : rows) {
    SCOPED_TRACE("x " + row[0] + " y " + row[1]);
    double latitude = 0.0;
    double longitude = 0.0;
    RDToGeographic(Number(row[0]), Number(row[1]), latitude, longitude);
    EXPECT_NEAR(latitude, Number(row[4]), 2e-5);
    EXPECT_NEAR(longitude, Number(row[5]), 2e-5);
  }
}

TEST(RDToGeographic, FalseOriginIsTheProjectionOriginMovedByTheShift) {
  // b0 and lambda0 of the grid, carried back to the ellipsoid: 52d09'22.178"N, 5d23'15.500"E on Bessel.
  const double phi0 = 52.15616055555555;
  const double lambda0 = 5.38763888888889;
  double latitude = 0.0;
  double longitude = 0.0;
  RDToGeographic(155000.0, 463000.0, latitude, longitude);
  EXPECT_NEAR(latitude, phi0 + ShiftLatitude(phi0, lambda0), 1e-6);
  EXPECT_NEAR(longitude, lambda0 + ShiftLongitude(phi0, lambda0), 1e-6);
}

// GeographicToRD undoes RDToGeographic; the shift is evaluated at the WGS84 position on the way back, which
// leaves up to 1.7 cm over the table: tolerance 5 cm.
TEST(GeographicToRD, RoundTripOverTheNetherlands) {
  const auto rows = ReadTable("rd.txt");
  for (const auto& row : rows) {
    SCOPED_TRACE("x " + row[0] + " y " + row[1]);
    const double x = Number(row[0]);
    const double y = Number(row[1]);
    double latitude = 0.0;
    double longitude = 0.0;
    RDToGeographic(x, y, latitude, longitude);
    double x2 = 0.0;
    double y2 = 0.0;
    GeographicToRD(latitude, longitude, x2, y2);
    EXPECT_NEAR(x2, x, 0.05);
    EXPECT_NEAR(y2, y, 0.05);
  }
  // The false origin from its exact position: the grid's single-precision pi places it about 5 cm off.
  double x = 0.0;
  double y = 0.0;
  GeographicToRD(52.15616055555555 + ShiftLatitude(52.15616055555555, 5.38763888888889),
                 5.38763888888889 + ShiftLongitude(52.15616055555555, 5.38763888888889), x, y);
  EXPECT_NEAR(x, 155000.0, 0.1);
  EXPECT_NEAR(y, 463000.0, 0.1);
}

}  // namespace
}  // namespace tavro
