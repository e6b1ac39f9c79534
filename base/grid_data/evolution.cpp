// The evolution file of a time-varying field: an HDF5 file that holds the grid, the field as first read, and
// the field at a series of instants.
//
//   /Grid                 the grid (WriteHorizontalGrid), P (the field as first read, units "m") and
//                         MappingPoints2D (1 where that field is -50 or more, else 0; units "-")
//   /Time/Time_0000n      instant n: year, month, day, hour, minute, second (six 32-bit reals)
//   /Results/P/P_0000n    the field at instant n, over WorkSize (units "-")
//
// where P is the property name. At construction the instants up to the time of the field's time instance are
// read, and the field of the instant at exactly that time, if there is one, becomes the field; at the kill
// the file is written anew with those instants and one more, the field and time of the kill. The new file
// replaces the old one only once it is whole (the HDF5 layer creates it under a temporary name), so a stop
// while it is written keeps the old history.
#include <string>

#include "global_data/global_data.hpp"
#include "grid_data/internal/record.hpp"
#include "hdf5_layer/hdf5_layer.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"

namespace tavro::grid_data {
namespace {

// Cells at or above this value are mapped (computed) points of the field.
constexpr float kMappedFrom = -50.0f;

std::string PropertyOf(const GridDataRecord& record) {
  return std::string(text::TrimRight(record.PropertyName));
}

HDF5Window WorkWindow(const GridBounds& w) {
  return {.ILB = w.ILB, .IUB = w.IUB, .JLB = w.JLB, .JUB = w.JUB};
}

constexpr HDF5Window kTimeWindow{.ILB = 1, .IUB = 6};

}  // namespace

DateTime HDF5TimeInstant(GridDataRecord& record, std::int32_t n) {
  DateTime instant = UnsetDateTime();
  Array1D<float> values(1, 6, kRealFill);
  HDF5SetWindow(record.ObjHDF5, kTimeWindow);
  if (HDF5ReadDataR4_1D(record.ObjHDF5, "/Time", "Time", values, n) != STATUS_OK)
    StopWithMessage("HDF5TimeInstant - ModuleGridData - ERR01");
  SetDate(instant, values(1), values(2), values(3), values(4), values(5), values(6));
  return instant;
}

void ReadHDF5Values2D(GridDataRecord& record, std::int32_t n, Array2D<float>& field) {
  if (HDF5SetWindow(record.ObjHDF5, WorkWindow(record.WorkSize)) != STATUS_OK)
    StopWithMessage("ReadHDF5Values2D - ModuleGridData - ERR01");
  const std::string property = PropertyOf(record);
  if (HDF5ReadDataR4_2D(record.ObjHDF5, "/Results/" + property, property, field, n) != STATUS_OK)
    StopWithMessage("ReadHDF5Values2D - ModuleGridData - ERR02");
}

namespace {

// The property names the kill could not write: a blank one, one with "/" (it would name a group path), and
// those of the datasets "/Grid" holds already. Refused at construction rather than found out at the kill,
// at the end of the run.
void CheckPropertyName(const GridDataRecord& record) {
  const std::string property = PropertyOf(record);
  const std::string_view name = text::TrimLeft(property);
  const bool taken = name == "ConnectionX" || name == "ConnectionY" || name == "Longitude" ||
                     name == "Latitude" || name == "Define Cells" || name == "MappingPoints2D";
  if (!name.empty() && name.find('/') == std::string_view::npos && !taken) return;
  console::ListLine(
      "PROPERTY_NAME \"", property, "\" of grid data file ", record.FileName,
      " cannot name the field in its evolution file: it must not be blank, hold \"/\" or be one of "
      "ConnectionX, ConnectionY, Longitude, Latitude, Define Cells, MappingPoints2D");
  StopWithMessage("ReadFileEvolution - ModuleGridData - ERR05");
}

}  // namespace

void ReadFileEvolution(GridDataRecord& record) {
  CheckPropertyName(record);
  record.NumberOfInstants = 0;
  const std::string fileName(text::Trim(record.EvolutionFile));
  // No history yet: the field of the grid data file holds, and the kill starts the file.
  if (!platform::FileExists(fileName)) return;

  ConstructHDF5(record.ObjHDF5, fileName, HDF5_ACCESS_READ);
  std::int32_t instantsInFile = 0;
  if (GetHDF5GroupNumberOfItems(record.ObjHDF5, "/Time", instantsInFile) != STATUS_OK)
    StopWithMessage("ReadFileEvolution - ModuleGridData - ERR02");
  if (GetComputeTimeNow(record.ObjTime, record.CurrentTime) != STATUS_OK)
    StopWithMessage("ReadFileEvolution - ModuleGridData - ERR03");

  // The instants kept are those before the first one later than now (in a file in time order: those up to
  // and including now).
  std::int32_t kept = instantsInFile;
  for (std::int32_t n = 1; n <= instantsInFile; ++n) {
    if (HDF5TimeInstant(record, n) > record.CurrentTime) {
      kept = n - 1;
      break;
    }
  }
  record.NumberOfInstants = kept;

  if (kept >= 1) {
    record.InstantTimes.assign(static_cast<std::size_t>(kept), UnsetDateTime());
    record.InstantFields.assign(static_cast<std::size_t>(kept), Array2D<float>(record.Size, kRealFill));
    Array2D<float> work(record.Size, kRealFill);
    for (std::int32_t n = 1; n <= kept; ++n) {
      const DateTime time = HDF5TimeInstant(record, n);
      record.InstantTimes[static_cast<std::size_t>(n - 1)] = time;
      ReadHDF5Values2D(record, n, work);
      record.InstantFields[static_cast<std::size_t>(n - 1)] = work;
      if (time == record.CurrentTime) record.GridData2D = work;
    }
  }

  if (KillHDF5(record.ObjHDF5) != STATUS_OK) StopWithMessage("ReadFileEvolution - ModuleGridData - ERR04");
}

void WriteFileEvolution(GridDataRecord& record) {
  const std::string fileName(text::Trim(record.EvolutionFile));
  ConstructHDF5(record.ObjHDF5, fileName, HDF5_ACCESS_CREATE);
  if (GetComputeTimeNow(record.ObjTime, record.CurrentTime) != STATUS_OK)
    StopWithMessage("WriteFileEvolution - ModuleGridData - ERR02");
  if (WriteHorizontalGrid(record.ObjHorizontalGrid, record.ObjHDF5) != STATUS_OK)
    StopWithMessage("WriteFileEvolution - ModuleGridData - ERR03");

  const std::string property = PropertyOf(record);
  const GridBounds& w = record.WorkSize;
  if (HDF5SetWindow(record.ObjHDF5, WorkWindow(w)) != STATUS_OK)
    StopWithMessage("WriteFileEvolution - ModuleGridData - ERR04");
  if (HDF5WriteDataR4_2D(record.ObjHDF5, "/Grid", property, "m", record.GridData2DInitial) != STATUS_OK)
    StopWithMessage("WriteFileEvolution - ModuleGridData - ERR05");

  Array2D<std::int32_t> mapping(w, 0);
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      mapping(i, j) = record.GridData2DInitial(i, j) >= kMappedFrom ? 1 : 0;
  if (HDF5WriteDataI4_2D(record.ObjHDF5, "/Grid", "MappingPoints2D", "-", mapping) != STATUS_OK)
    StopWithMessage("WriteFileEvolution - ModuleGridData - ERR06");

  const std::string resultsGroup = "/Results/" + property;
  Array1D<float> timeValues(1, 6, kRealFill);
  for (std::int32_t n = 1; n <= record.NumberOfInstants + 1; ++n) {
    const bool now = n == record.NumberOfInstants + 1;
    const auto index = static_cast<std::size_t>(n - 1);
    const DateTime& time = now ? record.CurrentTime : record.InstantTimes[index];
    const Array2D<float>& field = now ? record.GridData2D : record.InstantFields[index];
    ExtractDate(time, &timeValues(1), &timeValues(2), &timeValues(3), &timeValues(4), &timeValues(5),
                &timeValues(6));
    if (HDF5SetWindow(record.ObjHDF5, kTimeWindow) != STATUS_OK)
      StopWithMessage("WriteFileEvolution - ModuleGridData - ERR07");
    if (HDF5WriteDataR4_1D(record.ObjHDF5, "/Time", "Time", "YYYY/MM/DD HH:MM:SS", timeValues, n) !=
        STATUS_OK)
      StopWithMessage("WriteFileEvolution - ModuleGridData - ERR08");
    if (HDF5SetWindow(record.ObjHDF5, WorkWindow(w)) != STATUS_OK)
      StopWithMessage("WriteFileEvolution - ModuleGridData - ERR09");
    if (HDF5WriteDataR4_2D(record.ObjHDF5, resultsGroup, property, "-", field, n) != STATUS_OK)
      StopWithMessage("WriteFileEvolution - ModuleGridData - ERR10");
  }

  record.InstantTimes.clear();
  record.InstantFields.clear();
  if (KillHDF5(record.ObjHDF5) != STATUS_OK) StopWithMessage("WriteFileEvolution - ModuleGridData - ERR11");
}

}  // namespace tavro::grid_data
