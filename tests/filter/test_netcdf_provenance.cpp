// The provenance of the filter's netCDF output for each kind of run: the options its history line names and
// the tavro_filter_... attributes, with the type each parameter is held in.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "filter/netcdf_provenance.hpp"

namespace tavro::filter {
namespace {

using Value = std::variant<std::string, std::vector<std::int32_t>, std::vector<float>>;

TEST(FilterProvenanceTest, EachRunNamesItsOptionsAndParameters) {
  FilterOptions radius;
  // The blanks at the end are dropped from the expected words, while the blank inside the name
  // stays and causes the whole IN_BATIM=... word to be put in quotes.
  radius.InBatim = "in put.nc   ";
  radius.OutBatim = "out.nc";
  radius.FilterRadius = 3;
  radius.Factor = 0.25f;
  // HMax keeps its default, so the depth window is expected as 5 and 1E+09: defaults are recorded
  // along with the values that were set.
  radius.HMin = 5.0f;
  radius.Netcdf.variable = "z";
  // Set to false, not left unset: that is what makes IN_POSITIVE=UP appear. The other runs leave
  // it unset and name no IN_POSITIVE.
  radius.Netcdf.positiveDown = false;
  // The region, like the variable and the sign, is expected in the words but has no attribute of
  // its own.
  radius.Netcdf.region = std::array<double, 4>{350, 10, -30, 30};

  // Scope, method and volume are left alone here, so LIMITER, PAIRWISE and CELLS in the expected
  // words are the defaults.
  FilterOptions limiter;
  limiter.InBatim = "in.dat";
  limiter.OutBatim = "out.nc";
  limiter.SigmaSmooth = true;
  limiter.SlopeParameter = 0.2f;

  // The copy still carries the slope limit 0.2, yet the expected words hold SLOPE_TABLE and no
  // SLOPE_PARAMETER: a filled table takes its place.
  FilterOptions whole = limiter;
  whole.Modes.scope = SlopeScope::WholeGrid;
  whole.Modes.method = SlopeMethod::Deepen;
  // Each pair is a depth and its limit. The words join them as 100:0.25, while the attributes
  // split them into two lists of equal length, matched by position.
  whole.Modes.table = {{100.0f, 0.25f}, {2000.0f, 0.15f}};
  whole.Modes.clipMin = 10.0f;
  whole.Modes.clipMax = 4000.0f;

  // Copied from limiter rather than whole, so neither the table nor the clip depths reach this
  // run.
  FilterOptions lp = limiter;
  lp.Modes.scope = SlopeScope::WholeGrid;
  lp.Modes.method = SlopeMethod::Lp;
  lp.Modes.lp.sign = LpSign::Shoal;
  lp.Modes.lp.maxChange = 50.0;
  // A switch is recorded as the 32-bit integer 1, whereas the maximum change above is recorded as
  // a float.
  lp.Modes.lp.keepVolume = true;

  const struct {
    const char* name;
    // A reference, so the four option sets above must stay alive and unchanged while the table is
    // in use.
    const FilterOptions& options;
    const char* words;
    std::vector<std::pair<std::string, Value>> attributes;
  } cases[] = {
      {"radius average, netCDF input",
       radius,
       "run.dat 'IN_BATIM=in put.nc' OUT_BATIM=out.nc FILTER_RADIUS=3 FACTOR=0.25 H_MIN=5 H_MAX=1E+09 "
       "IN_VARIABLE=z IN_POSITIVE=UP REGION=350,10,-30,30",
       {{"tavro_filter", std::string("radius average")},
        {"tavro_filter_radius", std::vector<std::int32_t>{3}},
        {"tavro_filter_factor", std::vector<float>{0.25f}},
        {"tavro_filter_depth_window", std::vector<float>{5.0f, 1.0e9f}}}},
      {"slope limiter",
       limiter,
       "run.dat IN_BATIM=in.dat OUT_BATIM=out.nc SIGMA_SMOOTH=1 SLOPE_PARAMETER=0.2 SLOPE_SCOPE=LIMITER "
       "SLOPE_METHOD=PAIRWISE SLOPE_VOLUME=CELLS H_MIN=-1E+09 H_MAX=1E+09",
       {{"tavro_filter", std::string("slope limiter")},
        {"tavro_filter_slope_parameter", std::vector<float>{0.2f}},
        {"tavro_filter_slope_scope", std::string("LIMITER")},
        {"tavro_filter_slope_method", std::string("PAIRWISE")},
        {"tavro_filter_slope_volume", std::string("CELLS")},
        {"tavro_filter_depth_window", std::vector<float>{-1.0e9f, 1.0e9f}}}},
      {"whole grid, slope table, clipped",
       whole,
       "run.dat IN_BATIM=in.dat OUT_BATIM=out.nc SIGMA_SMOOTH=1 SLOPE_TABLE=100:0.25,2000:0.15 "
       "SLOPE_SCOPE=WHOLE_GRID SLOPE_METHOD=DEEPEN SLOPE_VOLUME=CELLS H_MIN=-1E+09 H_MAX=1E+09 "
       "DEPTH_CLIP_MIN=10 DEPTH_CLIP_MAX=4000",
       {{"tavro_filter", std::string("whole-grid slope filter")},
        {"tavro_filter_slope_table_depth", std::vector<float>{100.0f, 2000.0f}},
        {"tavro_filter_slope_table_limit", std::vector<float>{0.25f, 0.15f}},
        {"tavro_filter_slope_scope", std::string("WHOLE_GRID")},
        {"tavro_filter_slope_method", std::string("DEEPEN")},
        {"tavro_filter_slope_volume", std::string("CELLS")},
        {"tavro_filter_depth_window", std::vector<float>{-1.0e9f, 1.0e9f}},
        {"tavro_filter_depth_clip_min", std::vector<float>{10.0f}},
        {"tavro_filter_depth_clip_max", std::vector<float>{4000.0f}}}},
      {"linear programming",
       lp,
       "run.dat IN_BATIM=in.dat OUT_BATIM=out.nc SIGMA_SMOOTH=1 SLOPE_PARAMETER=0.2 SLOPE_SCOPE=WHOLE_GRID "
       "SLOPE_METHOD=LP SLOPE_VOLUME=CELLS LP_SIGN=SHOAL LP_MAX_CHANGE=50 LP_KEEP_VOLUME=1 H_MIN=-1E+09 "
       "H_MAX=1E+09",
       {{"tavro_filter", std::string("whole-grid slope filter")},
        {"tavro_filter_slope_parameter", std::vector<float>{0.2f}},
        {"tavro_filter_slope_scope", std::string("WHOLE_GRID")},
        {"tavro_filter_slope_method", std::string("LP")},
        {"tavro_filter_slope_volume", std::string("CELLS")},
        {"tavro_filter_lp_sign", std::string("SHOAL")},
        {"tavro_filter_lp_max_change", std::vector<float>{50.0f}},
        {"tavro_filter_lp_keep_volume", std::vector<std::int32_t>{1}},
        {"tavro_filter_depth_window", std::vector<float>{-1.0e9f, 1.0e9f}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const netcdf_grid::Provenance p = FilterProvenance(c.options, "run.dat");
    EXPECT_EQ(p.program, "TavroBatimFilter");
    EXPECT_EQ(p.options, c.words);
    // The loop below indexes both lists by the length of the first, so unequal lengths have to end
    // the test here.
    ASSERT_EQ(p.attributes.size(), c.attributes.size());
    for (std::size_t k = 0; k < p.attributes.size(); ++k) {
      // Compared position by position, so the order of the attributes is part of what is checked.
      EXPECT_EQ(p.attributes[k].name, c.attributes[k].first);
      // Two variants are equal when they hold the same type and the same value: a radius held as
      // float 3 would fail against the integer 3.
      EXPECT_TRUE(p.attributes[k].value == c.attributes[k].second) << p.attributes[k].name;
    }
  }
}

}  // namespace
}  // namespace tavro::filter
