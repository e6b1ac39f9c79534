// Grid export: WriteHorizontalGrid's datasets over the node window, in both group layouts, read back through
// the C API.
#include <hdf5.h>

#include <cstring>
#include <filesystem>

#include "hdf5_layer/hdf5_fixture.hpp"
#include "hdf5_layer/raw_hdf5.hpp"
#include "horizontal_grid/grid_test_support.hpp"
#include "horizontal_grid/horizontal_grid.hpp"

namespace tavro::test {
namespace {

class GridExport : public HDF5Test {
 protected:
  std::int32_t BuildGrid(const GridFile& file) {
    m_dir.Write("grid.dat", file.text());
    std::int32_t id = 0;
    ConstructHorizontalGrid(id, "grid.dat");
    return id;
  }

  // Writes the grid into a new "grid.h5".
  void Export(std::int32_t gridId, std::optional<std::int32_t> outputNumber = std::nullopt) {
    std::int32_t hdf5Id = Create("grid.h5");
    EXPECT_EQ(WriteHorizontalGrid(gridId, hdf5Id, outputNumber), STATUS_OK);
    Kill(hdf5Id);
  }
};

// 2 rows by 3 columns given by a corner block (j fastest): node (i, j) at x = 10 j + i, y = 7 i - j.
GridFile CornerGrid() {
  std::string corners = "<CornersXY>\n";
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j)
      corners += std::to_string(10 * j + i) + " " + std::to_string(7 * i - j) + "\n";
  corners += "<\\CornersXY>\n";
  return Header("1 2", "1 3", "5").Key("LATITUDE", "38").Key("LONGITUDE", "-9").Raw(corners);
}

TEST_F(GridExport, CornerGridWritesFiveDatasetsOverTheNodes) {
  const std::int32_t gridId = BuildGrid(CornerGrid());
  Export(gridId);

  RawFile file("grid.h5");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.Members("/Grid"), (std::vector<std::string>{"ConnectionX", "ConnectionY", "Define Cells",
                                                             "Latitude", "Longitude"}));
  struct Expected {
    const char* name;
    hid_t type;
    const char* units;
  };
  const Expected expected[] = {{"ConnectionX", H5T_NATIVE_FLOAT, "m"},
                               {"ConnectionY", H5T_NATIVE_FLOAT, "m"},
                               {"Longitude", H5T_NATIVE_FLOAT, "\xBA"},
                               {"Latitude", H5T_NATIVE_FLOAT, "\xBA"},
                               {"Define Cells", H5T_NATIVE_INT32, "-"}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const std::string d = std::string("/Grid/") + e.name;
    EXPECT_TRUE(file.HasType(d, e.type));
    EXPECT_EQ(file.Dims(d), (std::vector<hsize_t>{4, 3}));  // (j nodes, i nodes)
    EXPECT_EQ(file.Chunk(d), (std::vector<hsize_t>{4, 3}));
    EXPECT_EQ(file.DeflateLevel(d), 6);
    const RawFile::StringAttribute units = file.StringAttributeOf(d, "Units");
    EXPECT_EQ(units.bytes, e.units);  // the degree sign is the one Latin-1 byte 0xBA
    EXPECT_TRUE(units.spacePadded);
  }
  // Node (i, j) is element [j - 1][i - 1].
  const std::vector<float> x = file.Reals("/Grid/ConnectionX");
  const std::vector<float> y = file.Reals("/Grid/ConnectionY");
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) {
      const auto n = static_cast<std::size_t>((j - 1) * 3 + (i - 1));
      EXPECT_EQ(x[n], static_cast<float>(10 * j + i));
      EXPECT_EQ(y[n], static_cast<float>(7 * i - j));
    }
  EXPECT_EQ(file.RealAttribute("/Grid/ConnectionX", "Minimum"), 11.0f);
  EXPECT_EQ(file.RealAttribute("/Grid/ConnectionX", "Maximum"), 43.0f);
  // The group's range covers every dataset: ConnectionY reaches 7 * 1 - 4 = -3, the metric grid's
  // geographic fill value lies far below.
  EXPECT_EQ(file.RealAttribute("/Grid", "Maximum"), 43.0f);
  EXPECT_EQ(file.RealAttribute("/Grid", "Minimum"), -9.9e15f);
  // The defined-cell map runs one row and one column beyond the cells, which hold 1.
  for (std::int32_t value : file.Ints("/Grid/Define Cells")) EXPECT_EQ(value, 1);
  // A metric grid has no geographic positions: the fill value.
  for (float value : file.Reals("/Grid/Latitude")) EXPECT_EQ(value, -9.9e15f);
  for (float value : file.Reals("/Grid/Longitude")) EXPECT_EQ(value, -9.9e15f);
}

TEST_F(GridExport, LatticeGridWritesNoDefinedCells) {
  const std::int32_t gridId =
      BuildGrid(Header("1 2", "1 3", "4", "-9 38").XX({"0", "0.5", "1", "1.5"}).YY({"0", "0.25", "0.5"}));
  Export(gridId);
  RawFile file("grid.h5");
  EXPECT_EQ(file.Members("/Grid"),
            (std::vector<std::string>{"ConnectionX", "ConnectionY", "Latitude", "Longitude"}));
  const std::vector<float> latitude = file.Reals("/Grid/Latitude");
  const std::vector<float> longitude = file.Reals("/Grid/Longitude");
  EXPECT_EQ(latitude.front(), 38.0f);
  EXPECT_EQ(latitude.back(), 38.5f);
  EXPECT_EQ(longitude.front(), -9.0f);
  EXPECT_EQ(longitude.back(), -7.5f);
  EXPECT_EQ(longitude[1], -9.0f);  // i varies fastest: the second element is the next row's node
}

// Exported longitudes lie in [-180, 180) whatever the zone: zones 30 to 60 do not come out 360 degrees low,
// and keep the precision of a value near their own (a float near -357 is only good to 3e-5 degrees, 3 m):
// each is the inversion in double precision, normalised, rounded once to single.
TEST_F(GridExport, ProjectedLongitudesAreNormalisedAndKeepTheirPrecision) {
  for (const int zone : {1, 29, 30, 31, 60}) {
    SCOPED_TRACE("zone " + std::to_string(zone));
    ResetTavro();
    const std::int32_t gridId = BuildGrid(Header("1 1", "1 2", "2")
                                              .Key("ZONE", std::to_string(zone))
                                              .Key("LATITUDE", "40")
                                              .Key("LONGITUDE", "0")
                                              .XX({"420000", "500000", "580000"})
                                              .YY({"4400000", "4410000"}));
    Export(gridId);
    RawFile file("grid.h5");
    const std::vector<float> longitude = file.Reals("/Grid/Longitude");
    const std::vector<float> latitude = file.Reals("/Grid/Latitude");
    const double xs[] = {420000.0, 500000.0, 580000.0};
    const double ys[] = {4400000.0, 4410000.0};
    ASSERT_EQ(longitude.size(), 6u);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) {
        double lat = 0.0;
        double lon = 0.0;
        UTMToGeographic(UTM, zone, xs[j], ys[i], lat, lon);
        if (lon < -180.0) lon += 360.0;
        const float exported = longitude[static_cast<std::size_t>(j * 2 + i)];
        EXPECT_GE(exported, -180.0f);
        EXPECT_LT(exported, 180.0f);
        EXPECT_EQ(exported, static_cast<float>(lon)) << "node (" << i + 1 << ", " << j + 1 << ")";
        EXPECT_NEAR(static_cast<double>(latitude[static_cast<std::size_t>(j * 2 + i)]), lat, 1e-5);
      }
    // On the central meridian of the zone: 6 zone - 183 degrees east.
    EXPECT_NEAR(static_cast<double>(longitude[2]), 6.0 * zone - 183.0, 1e-5);
    std::filesystem::remove("grid.h5");
  }
}

// A corner the file does not give has no position: the export writes the fill value there, not the place of
// the point (0, 0) of the projection (0 north, 13.49 west in UTM zone 29).
TEST_F(GridExport, AMissingCornerOfAProjectedGridIsExportedAsTheFillValue) {
  const struct {
    const char* name;
    const char* coordTip;
    const char* missing;  // the corner line of node (2, 2)
  } cases[] = {{"UTM zone 29", "2", "-9.9E15 -9.9E15"}, {"Dutch RD", "7", "-9.9E15 -9.9E15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTavro();
    std::string corners = "<CornersXY>\n";
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        corners += i == 2 && j == 2
                       ? std::string(c.missing) + "\n"
                       : std::to_string(150000 + 1000 * j) + " " + std::to_string(450000 + 1000 * i) + "\n";
    corners += "<\\CornersXY>\n";
    GridFile grid = Header("1 2", "1 2", c.coordTip).Key("LATITUDE", "52").Key("LONGITUDE", "5");
    if (std::string_view(c.coordTip) == "2") grid.Key("ZONE", "29");
    const std::int32_t gridId = BuildGrid(grid.Raw(corners));
    Export(gridId);
    RawFile file("grid.h5");
    const std::vector<float> longitude = file.Reals("/Grid/Longitude");
    const std::vector<float> latitude = file.Reals("/Grid/Latitude");
    ASSERT_EQ(longitude.size(), 9u);
    for (std::size_t n = 0; n < 9; ++n) {
      SCOPED_TRACE(n);
      if (n == 4) {  // node (2, 2): element [1][1]
        EXPECT_EQ(longitude[n], -9.9e15f);
        EXPECT_EQ(latitude[n], -9.9e15f);
      } else {
        EXPECT_GT(latitude[n], 0.0f);
        EXPECT_GE(longitude[n], -180.0f);
      }
    }
    std::filesystem::remove("grid.h5");
  }
}

// The node datasets of a grid given by XX and YY are worked out a block of node columns at a time, without
// the grid's node arrays; they must be, bit for bit, what a grid that holds those arrays exports, and the
// arrays themselves. Every coordinate type on a small grid of one block; two on 600 rows by 500 columns,
// whose 601 nodes a column (2404 bytes) make 436 columns to the 1 MiB chunk, so that the 501 node columns
// are one whole block and a short one.
TEST_F(GridExport, NodesWorkedOutByBlocksAreThoseTheGridArraysHold) {
  struct Case {
    const char* name;
    const char* coordTip;
    const char* origin;
    const char* dx;
    const char* dy;
    const char* extra;  // key and value, or nothing
    const char* extraValue;
    std::int32_t rows;
    std::int32_t columns;
  };
  const Case cases[] = {
      {"geographic", "1", "-10.5 30.25", "0.01", "0.0125", nullptr, nullptr, 7, 9},
      {"simple geographic", "4", "-10.5 30.25", "0.01", "0.0125", nullptr, nullptr, 7, 9},
      {"UTM zone 31", "2", "400000 4200000", "250", "200", "ZONE", "31", 7, 9},
      {"Portuguese military grid", "3", "100000 200000", "300", "300", nullptr, nullptr, 7, 9},
      {"metric, turned", "5", "1000 2000", "100", "120", "GRID_ANGLE", "25", 7, 9},
      {"circular", "6", "0 0", "37.5", "0.05", nullptr, nullptr, 7, 9},
      {"Dutch RD", "7", "150000 400000", "80", "90", nullptr, nullptr, 7, 9},
      {"geographic, two blocks", "1", "-10.5 30.25", "0.01", "0.0125", nullptr, nullptr, 600, 500},
      {"metric, turned, two blocks", "5", "1000 2000", "100", "120", "GRID_ANGLE", "25", 600, 500}};
  const auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTavro();
    GridFile grid =
        Header("1 " + std::to_string(c.rows), "1 " + std::to_string(c.columns), c.coordTip, c.origin)
            .Key("LATITUDE", "38")
            .Key("LONGITUDE", "-9");
    if (c.extra != nullptr) grid.Key(c.extra, c.extraValue);
    grid.Key("CONSTANT_SPACING_X", "1").Key("DX", c.dx).Key("CONSTANT_SPACING_Y", "1").Key("DY", c.dy);
    const std::int32_t gridId = BuildGrid(grid);
    Export(gridId);
    std::filesystem::rename("grid.h5", "blocks.h5");

    // Asking for the node arrays makes the grid hold them; the export then copies them.
    const Array2D<float>* x = nullptr;
    const Array2D<float>* y = nullptr;
    const Array2D<float>* latitude = nullptr;
    const Array2D<float>* longitude = nullptr;
    ASSERT_EQ(GetHorizontalGrid(gridId, {.ConnectionX = &x, .ConnectionY = &y}), STATUS_OK);
    ASSERT_EQ(GetGridGeographic(gridId, nullptr, nullptr, &latitude, &longitude), STATUS_OK);
    Export(gridId);

    const auto nodeRows = static_cast<hsize_t>(c.rows + 1);
    const auto nodeColumns = static_cast<hsize_t>(c.columns + 1);
    RawFile blocks("blocks.h5");
    RawFile arrays("grid.h5");
    for (const char* name : {"/Grid/ConnectionX", "/Grid/ConnectionY", "/Grid/Longitude", "/Grid/Latitude"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(blocks.Chunk(name), (std::vector<hsize_t>{std::min<hsize_t>(436, nodeColumns), nodeRows}));
      EXPECT_TRUE(sameBits(blocks.Reals(name), arrays.Reals(name)));
      for (const char* attribute : {"Minimum", "Maximum"})
        EXPECT_EQ(blocks.RealAttribute(name, attribute), arrays.RealAttribute(name, attribute));
    }
    for (const char* attribute : {"Minimum", "Maximum"})
      EXPECT_EQ(blocks.RealAttribute("/Grid", attribute), arrays.RealAttribute("/Grid", attribute));

    // The node window of the grid's own arrays, in file order.
    const auto nodes = [&](const Array2D<float>& a) {
      std::vector<float> values;
      for (std::int32_t j = 1; j <= c.columns + 1; ++j)
        for (std::int32_t i = 1; i <= c.rows + 1; ++i) values.push_back(a(i, j));
      return values;
    };
    EXPECT_TRUE(sameBits(blocks.Reals("/Grid/ConnectionX"), nodes(*x)));
    EXPECT_TRUE(sameBits(blocks.Reals("/Grid/ConnectionY"), nodes(*y)));
    // Projected grids export positions of their own (normalised longitudes); the others the grid's.
    const std::string_view type = c.coordTip;
    if (type != "2" && type != "3" && type != "7") {
      EXPECT_TRUE(sameBits(blocks.Reals("/Grid/Latitude"), nodes(*latitude)));
      EXPECT_TRUE(sameBits(blocks.Reals("/Grid/Longitude"), nodes(*longitude)));
    }
    std::filesystem::remove("blocks.h5");
    std::filesystem::remove("grid.h5");
  }
}

TEST_F(GridExport, OutputNumberPutsEachDatasetIntoItsOwnGroup) {
  const std::int32_t gridId = BuildGrid(CornerGrid());
  Export(gridId, 1);
  RawFile file("grid.h5");
  EXPECT_EQ(file.Members("/Grid"), (std::vector<std::string>{"ConnectionX", "ConnectionY", "Define_Cells",
                                                             "Latitude", "Longitude"}));
  for (const char* path : {"/Grid/ConnectionX/ConnectionX_00001", "/Grid/ConnectionY/ConnectionY_00001",
                           "/Grid/Longitude/Longitude_00001", "/Grid/Latitude/Latitude_00001",
                           "/Grid/Define_Cells/Define Cells_00001"}) {
    EXPECT_EQ(file.Kind(path), H5I_DATASET) << path;
  }
  EXPECT_EQ(file.RealAttribute("/Grid/ConnectionX", "Minimum"), 11.0f);
}

TEST_F(GridExport, NoGridOrAnInstanceInUseWritesNothing) {
  const std::int32_t gridId = BuildGrid(CornerGrid());
  std::int32_t hdf5Id = Create("grid.h5");
  EXPECT_EQ(WriteHorizontalGrid(0, hdf5Id), STATUS_NOT_CONSTRUCTED);
  // A read-locked grid is written all the same.
  const Array2D<float>* area = nullptr;
  ASSERT_EQ(GetCellArea(gridId, area), STATUS_OK);
  EXPECT_EQ(WriteHorizontalGrid(gridId, hdf5Id), STATUS_OK);
  // A grid written twice into the same group meets its own datasets.
  TAVRO_EXPECT_STOP(WriteHorizontalGrid(gridId, hdf5Id),
                    ExactRegex(" ConnectionX\n grid.h5\nPrepareWrite - ModuleHDF5 - ERR06\n"));
  // An HDF5 instance that does not exist.
  std::int32_t none = 0;
  TAVRO_EXPECT_STOP(WriteHorizontalGrid(gridId, none),
                    ExactRegex("WriteHorizontalGrid - HorizontalGrid - ERR02\n"));
}

}  // namespace
}  // namespace tavro::test
