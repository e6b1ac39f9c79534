#include "filter/filter_app.hpp"

#include <cstdint>
#include <exception>
#include <new>
#include <string_view>

#include "filter/filter_options.hpp"
#include "filter/filters.hpp"
#include "filter/progress.hpp"
#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "global_data/grid_bounds.hpp"
#include "global_data/handed_out.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "platform/file_units.hpp"
#include "time/time.hpp"

namespace tavro::filter {
namespace {

constexpr std::string_view kTitle = "Tavro Bathymetry Filter";

// What the driver holds between its steps. The grid, grid data and map instances own the geometry, the input
// depths and the water points; the driver owns only the filtered depths.
struct Driver {
  FilterOptions options;
  std::int32_t horizontalGridId = 0;
  std::int32_t gridDataId = 0;
  std::int32_t horizontalMapId = 0;
  DateTime referenceDate;
  GridBounds size;
  GridBounds workSize;
  // Borrowed under read locks and given back before their owners are killed (or by the handles on a stop).
  HandedOut<Array2D<float>> bathymetry{UngetGridData};                   // owned by the grid data instance
  HandedOut<Array2D<std::int32_t>> waterPoints2D{UngetHorizontalMap2D};  // owned by the map instance
  Array2D<float> newBathymetry;

  void ConstructDomain();
  void AllocateNewBathymetry();
  void Filter();
  void WriteNewBathymetry();
  void DeallocateNewBathymetry();
  void KillBathymetryFilter();
};

void Driver::ConstructDomain() {
  PrintProgress("Constructing horizontal grid...");
  // The map is not time-dependent here; it only needs some date.
  SetDate(referenceDate, 2004, 1, 1, 0, 0, 0);
  if (ConstructHorizontalGrid(horizontalGridId, options.InBatim) != STATUS_OK)
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR01");

  PrintProgress("Constructing bathymetry...");
  GridDataOptions gridDataOptions;
  gridDataOptions.fileName = options.InBatim;
  if (ConstructGridData(gridDataId, horizontalGridId, gridDataOptions) != STATUS_OK)
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR02");

  PrintProgress("Constructing mapping...");
  if (ConstructHorizontalMapWater(horizontalMapId, gridDataId, horizontalGridId, referenceDate) != STATUS_OK)
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR03");

  PrintProgress("Compiling information...");
  if (waterPoints2D.Take(GetWaterPoints2D, horizontalMapId) != STATUS_OK)
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR04");
  if (GetHorizontalGridSize(horizontalGridId, &size, &workSize) != STATUS_OK)
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR04");
  if (bathymetry.Take(GetGridData, gridDataId) != STATUS_OK)
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR05");

  PrintProgress("Domain successfully constructed...");
}

void Driver::AllocateNewBathymetry() {
  PrintProgress("Allocating new bathymetry in memory...");
  AllocateOrStop(newBathymetry, size, kNoDepth, "the new bathymetry",
                 "AllocateNewBathymetry - TavroBatimFilter - ERR01");
}

void Driver::Filter() {
  PrintProgress("Filtering original bathymetry...");
  if (options.SigmaSmooth) {
    const auto printPass = [](std::int32_t, std::int32_t steepCells) {
      console::ListLine("The number of cells where the slope is greater than the limit is ", steepCells);
    };
    const std::int32_t maxPasses = SlopePassLimit(workSize);
    // The filter allocates its work array (one real over Size) itself: the only allocation it makes.
    SlopeResult result;
    AllocateOrStop(
        [&] {
          result = SlopeSmoothingFilter(*bathymetry, *waterPoints2D, workSize, options.SlopeParameter,
                                        options.HMin, options.HMax, newBathymetry, printPass, maxPasses);
        },
        "the slope work array", Array2D<float>::Bytes(size),
        "SlopeSmoothingFilter - TavroBatimFilter - ERR02");
    if (!result.converged) {
      console::ListLine("The slope limiter did not bring every step below SLOPE_PARAMETER in ", maxPasses,
                        " passes; a larger SLOPE_PARAMETER settles sooner");
      StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR01");
    }
  } else {
    RadiusAverageFilter(*bathymetry, *waterPoints2D, workSize, options.FilterRadius, options.Factor,
                        options.HMin, options.HMax, newBathymetry);
  }
}

void Driver::WriteNewBathymetry() {
  PrintProgress("Writing new bathymetry...");
  std::string_view outFile = options.OutBatim;
  outFile = outFile.substr(0, outFile.find_last_not_of(' ') + 1);
  GridDataFields fields;
  fields.real2D = &newBathymetry;
  if (WriteGridData_v1(outFile, "Bathymetry filtered by Tavro", "*", horizontalGridId, kNoDepth, true,
                       fields) != STATUS_OK)
    StopWithMessage("WriteNewBathymetry - TavroBatimFilter - ERR01");
  PrintProgress("Done...");
}

void Driver::DeallocateNewBathymetry() {
  PrintProgress("Deallocating variables...");
  newBathymetry.Free();
}

void Driver::KillBathymetryFilter() {
  PrintProgress("Finishing freeing memory...");
  // The borrowed arrays go back first, so that no reference outlives its owner. The map holds a user of the
  // grid data and of the grid, and the grid data one of the grid: killed in the reverse order of
  // construction, each kill removes the last user and really frees the instance.
  if (waterPoints2D.GiveBack() != STATUS_OK)
    StopWithMessage("KillBathymetryFilter - TavroBatimFilter - ERR04");
  if (bathymetry.GiveBack() != STATUS_OK) StopWithMessage("KillBathymetryFilter - TavroBatimFilter - ERR05");
  if (KillHorizontalMap(horizontalMapId) != STATUS_OK)
    StopWithMessage("KillBathymetryFilter - TavroBatimFilter - ERR01");
  if (KillGridData(gridDataId) != STATUS_OK)
    StopWithMessage("KillBathymetryFilter - TavroBatimFilter - ERR02");
  if (KillHorizontalGrid(horizontalGridId) != STATUS_OK)
    StopWithMessage("KillBathymetryFilter - TavroBatimFilter - ERR03");
}

}  // namespace

namespace {

void RunFilter() {
  StartupTavro(kTitle);
  Driver driver;
  driver.options = ReadOptions();
  driver.ConstructDomain();
  driver.AllocateNewBathymetry();
  driver.Filter();
  driver.WriteNewBathymetry();
  driver.DeallocateNewBathymetry();
  driver.KillBathymetryFilter();
  FlushLogs();
  console::Flush();
  platform::CloseAllUnits();
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  static_cast<void>(args);
  ResetTavro();
  try {
    RunFilter();
    return 0;
  } catch (const Stop& stop) {
    ReportStop(stop.message());
  } catch (const std::bad_alloc&) {
    // Allocations the run knows of stop with their own message; this is the last net for any other one.
    console::ListLine();
    console::ListLine("Not enough memory to go on");
    ReportStop("Run - TavroBatimFilter - ERR01");
  } catch (const std::exception& error) {
    console::ListLine();
    console::ListLine(error.what());
    ReportStop("Run - TavroBatimFilter - ERR02");
  }
  return 1;
}

}  // namespace tavro::filter
