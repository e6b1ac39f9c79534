// Horizontal map: the classification of a grid's cells from a bathymetry into water (v > -55), boundary
// (-90 < v < -55) and land (v < -90) points, the border water points and faces, and the faces open to
// computation for a given water level. Arrays span the grid's Size, are 32-bit integers, 1 for yes and 0 for
// no.
#pragma once

#include <cstdint>

#include "global_data/arrays.hpp"
#include "global_data/status.hpp"
#include "time/time.hpp"

namespace tavro {

void ConstructHorizontalMapWater(std::int32_t& horizontalMapId, std::int32_t gridDataId,
                                 std::int32_t horizontalGridId, const DateTime& actualTime);
void ConstructHorizontalMapLand(std::int32_t& horizontalMapId, std::int32_t gridDataId,
                                std::int32_t horizontalGridId, const DateTime& actualTime,
                                const Array2D<std::int32_t>& computePoints);
Status KillHorizontalMap(std::int32_t& horizontalMapId);

Status UpdateComputeFaces2D_R4(std::int32_t horizontalMapId, const Array2D<float>& waterLevel,
                               float minimumWaterColumn, const DateTime& actualTime);
Status UpdateComputeFaces2D_R8(std::int32_t horizontalMapId, const Array2D<double>& waterLevel,
                               float minimumWaterColumn, const DateTime& actualTime);

// Arrays by reference under a read lock (one lock per array); give each back with UngetHorizontalMap2D.
// Construction makes only the water points (all a filter run needs); the first client of any other array, or
// the first update of the faces, makes the other ten, with the constructor's out-of-memory stops. A map on a
// time-varying bathymetry makes all of them at construction, since its depths can change afterwards.
Status GetWaterPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points);
Status GetOpenPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points);
Status GetLandPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points);
Status GetBorderWaterPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points);
Status GetBoundaryPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points);
Status GetComputeFaces2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& facesU,
                         const Array2D<std::int32_t>*& facesV, const DateTime* actualTime = nullptr);
Status GetBoundaryFaces2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>** facesU,
                          const Array2D<std::int32_t>** facesV);
Status GetBorderInnerFaces2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& facesU,
                             const Array2D<std::int32_t>*& facesV);
Status UngetHorizontalMap2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& array);

}  // namespace tavro
