// Grid data: one scalar field (by default the bathymetry) on a horizontal grid, read from a grid data file
// and written back in the same format.
//
// A field spans the grid's Size (halo included); the file holds its WorkSize part, widened by one column for
// U fields (TYPE_ZUV "U") or one row for V fields. Values are 32-bit reals in the units of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "global_data/arrays.hpp"
#include "global_data/status.hpp"
#include "platform/memory.hpp"

namespace tavro {

// A field's location code (GetGridDataType) is TypeZ, TypeU or TypeV of global_data/fill_values.hpp.

struct GridDataOptions {
  std::optional<std::int32_t> timeId;        // needed only for a time-varying field
  std::optional<std::string_view> fileName;  // without it the name comes from the catalogue ("IN_GRID_DATA")
  std::optional<std::int32_t> KLB;           // both KLB and KUB make a 3D instance
  std::optional<std::int32_t> KUB;
  std::optional<float> defaultValue;  // value of cells the file does not set; -9.9e15 when absent
};

// Reads a grid data file onto the bounds of the grid. Every failure stops the program.
void ConstructGridData(std::int32_t& gridDataId, std::int32_t horizontalGridId,
                       const GridDataOptions& options);
Status KillGridData(std::int32_t& gridDataId);

// The fields, by reference under a read lock (give them back with UngetGridData).
Status GetGridData(std::int32_t gridDataId, const Array2D<float>*& field);
Status GetGridData(std::int32_t gridDataId, const Array3D<float>*& field);
Status GetGridDataInitial2D(std::int32_t gridDataId, const Array2D<float>*& field);
Status UngetGridData(std::int32_t gridDataId, const Array2D<float>*& field);
Status UngetGridData(std::int32_t gridDataId, const Array3D<float>*& field);

// Scalar getters (no lock).
Status GetGridDataFileName(std::int32_t gridDataId, std::string& fileName);
Status GetGridDataMaxValue(std::int32_t gridDataId, float& maxValue);
Status GetGridDataMinValue(std::int32_t gridDataId, float& minValue);
Status GetGridDataFillValue(std::int32_t gridDataId, float& fillValue);
Status GetGridDataType(std::int32_t gridDataId, std::int32_t& typeZUV);
Status GetGridDataIs3D(std::int32_t gridDataId, bool& is3D);
Status GetGridDataEvolution(std::int32_t gridDataId, bool& evolution);

// Adds (or, with add false, subtracts) `field` to the 2D field over WorkSize; only for time-varying fields.
Status ModifyGridData(std::int32_t gridDataId, const Array2D<float>& field,
                      std::optional<bool> add = std::nullopt);

// The field to write: exactly one is used, the first given in this order.
struct GridDataFields {
  const Array2D<float>* real2D = nullptr;
  const Array2D<std::int32_t>* int2D = nullptr;
  const Array3D<std::int32_t>* int3D = nullptr;
  const Array3D<float>* real3D = nullptr;
  std::optional<std::int32_t> KLB;  // required with a 3D field
  std::optional<std::int32_t> KUB;
};

// Writes a grid data file with the grid header and coordinates of `horizontalGridId`. The file is written
// under a temporary name beside the file the name leads to (a symbolic link is followed) and renamed over it
// only when complete, so a failure never leaves a half-written file and an existing file stays intact until
// the new one is whole. A device or a pipe (/dev/null, a FIFO) cannot be replaced and is written into
// directly.
void WriteGridData_v1(std::string_view fileName, std::string_view comment1, std::string_view comment2,
                      std::int32_t horizontalGridId, float fillValue, bool overwrite,
                      const GridDataFields& fields);

// The bytes WriteGridData_v1 would write into a file, made in memory (no file is touched; the same stops):
// for a program that reads the text back at once (as a MemoryText), where a file on disk would only cost
// time. Throws std::bad_alloc when the text cannot be had in memory.
platform::ByteBlock GridData_v1InMemory(std::string_view comment1, std::string_view comment2,
                                        std::int32_t horizontalGridId, float fillValue,
                                        const GridDataFields& fields);

// The grid description of WriteGridData_v2, taken from the arguments instead of a grid instance.
struct GridDescription {
  const Array1D<float>* XX = nullptr;           // over at least JLB..JUB+1
  const Array1D<float>* YY = nullptr;           // over at least ILB..IUB+1
  const Array2D<float>* ConnectionX = nullptr;  // over the corner nodes
  const Array2D<float>* ConnectionY = nullptr;
  GridBounds WorkSize;
  std::int32_t CoordinateType = 5;
  float OriginX = 0.0f;
  float OriginY = 0.0f;
  std::int32_t Zone = kIntFill;  // read only for coordinate type 2
  float GridAngle = 0.0f;
  float Latitude = 0.0f;
  float Longitude = 0.0f;
};
void WriteGridData_v2(std::string_view fileName, std::string_view comment1, std::string_view comment2,
                      const GridDescription& grid, float fillValue, bool overwrite,
                      const Array2D<float>* real2D, const Array2D<std::int32_t>* int2D = nullptr);

// A grid data file from 64-bit coordinates and a 32-bit field, laid out as WriteGridData_v1 lays it out (its
// header labels, ORIGIN 0 0, GRID_ANGLE 0), except that every coordinate and value is the shortest text that
// reads back as the same number: a command that brings a grid from another format writes through it, so the
// conversion loses no digit (the 7 digits of the list form would round 64-bit coordinates). Written whole or
// not at all, as the other writers write.
struct GridDataText {
  GridBounds WorkSize;  // ILB_IUB and JLB_JUB
  std::int32_t CoordinateType = 5;
  std::int32_t Zone = kIntFill;  // written for coordinate types 2 and 3
  float Latitude = 0.0f;
  float Longitude = 0.0f;
  // Either the node columns and rows (the <BeginXX> and <BeginYY> blocks: JUB-JLB+2 and IUB-ILB+2 values, in
  // the units of the coordinate type) or the corner nodes row by row, column fastest (the <CornersXY> block:
  // (IUB-ILB+2) x (JUB-JLB+2) of each).
  std::span<const double> XX;
  std::span<const double> YY;
  std::span<const double> CornerX;
  std::span<const double> CornerY;
  std::span<const float> values;  // the WorkSize cells, rows (i) outer, columns (j) inner
};
Status WriteGridDataText(std::string_view fileName, std::string_view comment1, std::string_view comment2,
                         const GridDataText& grid, float fillValue, bool overwrite);
// The bytes WriteGridDataText would write into a file, made in memory (no file is touched). Throws
// std::bad_alloc when the text cannot be had in memory.
platform::ByteBlock GridDataTextInMemory(std::string_view comment1, std::string_view comment2,
                                         const GridDataText& grid, float fillValue);

}  // namespace tavro
