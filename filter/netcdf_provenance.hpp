// The provenance of the filter's netCDF output. The grid data file the filter writes has two fixed comment
// lines and no room for its parameters, so only a netCDF OUT_BATIM carries them: its history line names the
// options file and the options the run used, and each parameter of the filter goes along as a global
// attribute of its own, so that a script can read it without parsing the history:
//
//   tavro_filter                   "radius average", "slope limiter" or "whole-grid slope filter"
//   tavro_filter_radius            FILTER_RADIUS, cells (int; radius average)
//   tavro_filter_factor            FACTOR (float; radius average)
//   tavro_filter_slope_parameter   SLOPE_PARAMETER (float; slope filters without a slope table)
//   tavro_filter_slope_table_depth, tavro_filter_slope_table_limit
//                                  the <BeginSlopeTable> lines, depths and limits (floats)
//   tavro_filter_slope_scope       "LIMITER" or "WHOLE_GRID"; tavro_filter_slope_method "PAIRWISE", "DEEPEN"
//   or
//                                  "SHOAL"
//                                  or "LP"; tavro_filter_slope_volume "CELLS" or "AREA" (slope filters)
//   tavro_filter_lp_sign "ANY", "DEEPEN" or "SHOAL", tavro_filter_lp_max_change (float, when given),
//   tavro_filter_lp_keep_volume (int 0 or 1)   SLOPE_METHOD LP's LP_SIGN, LP_MAX_CHANGE, LP_KEEP_VOLUME
//   tavro_filter_depth_window      H_MIN, H_MAX (two floats)
//   tavro_filter_depth_clip_min, tavro_filter_depth_clip_max   DEPTH_CLIP_MIN, DEPTH_CLIP_MAX when given
#pragma once

#include <string_view>

#include "filter/filter_options.hpp"
#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::filter {

// The history line's options and the attributes above for a run of `options` read from `optionsFile`. The
// caller adds the prior history (a netCDF input's) and the source.
netcdf_grid::Provenance FilterProvenance(const FilterOptions& options, std::string_view optionsFile);

}  // namespace tavro::filter
