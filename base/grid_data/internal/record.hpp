// The instance record of a grid data field and the module's instance list, shared by the reader, the writer
// and the time-varying layer of the module. Not included from outside base/grid_data/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "global_data/arrays.hpp"
#include "global_data/registry.hpp"
#include "time/time.hpp"

namespace tavro::grid_data {

// Longest evolution file name and property name the record keeps (longer texts are cut).
inline constexpr std::size_t kNameLength = 128;

struct GridDataRecord {
  std::int32_t InstanceID = 0;
  std::string FileName;              // as given, trailing blanks removed
  Array2D<float> GridData2D;         // 2D instance: the field over Size
  Array3D<float> GridData3D;         // 3D instance: the field over Size x KLB..KUB
  Array2D<float> GridData2DInitial;  // time-varying field: the field as first read
  float DefaultValue = kRealFill;    // value of every cell the file does not set
  float MaxValue = kRealFill;
  float MinValue = kRealFillMax;  // smallest value strictly above FillValue
  bool Is3D = false;
  GridBounds WorkSize;  // the grid's WorkSize, widened by one column (U) or row (V)
  GridBounds Size;
  std::int32_t KLB = kIntFill;
  std::int32_t KUB = kIntFill;
  float FillValue = -99.0f;
  std::int32_t TypeZUV = 1;
  DateTime CurrentTime;  // time-varying field: the time of its time instance
  bool Evolution = false;
  std::string EvolutionFile;
  std::int32_t ObjHDF5 = 0;
  std::int32_t ObjTime = 0;
  std::string PropertyName;
  std::int32_t ObjHorizontalGrid = 0;
  // Time-varying field: the instants of the evolution file read at construction (up to CurrentTime), with
  // their times and their fields over Size; empty when there are none.
  std::int32_t NumberOfInstants = 0;
  std::vector<DateTime> InstantTimes;
  std::vector<Array2D<float>> InstantFields;
};

InstanceList<GridDataRecord>& Instances();

// The time series of a time-varying field lives in an HDF5 evolution file. These are the two places where it
// is read (at construction, after the field was read from the grid data file and copied to GridData2DInitial)
// and written (when the last user kills the instance).
void ReadFileEvolution(GridDataRecord& record);
void WriteFileEvolution(GridDataRecord& record);

// Instant `n` (1-based) of the evolution file open in ObjHDF5: its time, and its field, read into the
// WorkSize part of `field` (which spans Size).
DateTime HDF5TimeInstant(GridDataRecord& record, std::int32_t n);
void ReadHDF5Values2D(GridDataRecord& record, std::int32_t n, Array2D<float>& field);

}  // namespace tavro::grid_data
