#include "filter/filter_app.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.hpp"
#include "enter_data/enter_data.hpp"
#include "filter/filter_options.hpp"
#include "filter/netcdf_options.hpp"
#include "filter/netcdf_provenance.hpp"
#include "filter/pass_progress.hpp"
#include "filter/progress.hpp"
#include "filter/radius_filter.hpp"
#include "filter/run_summary.hpp"
#include "filter/slope_filter.hpp"
#include "filter/slope_run.hpp"
#include "global_data/allocate.hpp"
#include "global_data/arrays.hpp"
#include "global_data/global_data.hpp"
#include "global_data/handed_out.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/atomic_output.hpp"
#include "platform/console.hpp"
#include "time/time.hpp"

namespace tavro::filter {
namespace {

constexpr std::string_view kTitle = "Tavro Bathymetry Filter";

// "1 water cell", "12 water cells".
std::string CellCount(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " water cell" : " water cells");
}

// How a netCDF IN_BATIM is read: the converter's reading with the options file's keywords, quiet (the
// filter's standard output is defined), its console lines naming the keywords.
netcdf_grid::NetcdfOptions NetcdfReadOptions(const FilterOptions& options) {
  netcdf_grid::NetcdfOptions read;
  read.input = std::string(options.InBatim.substr(0, options.InBatim.find_last_not_of(' ') + 1));
  read.variable = options.Netcdf.variable;
  read.positiveDown = options.Netcdf.positiveDown;
  read.landDepth = options.Netcdf.landDepth;
  read.minDepth = options.Netcdf.minDepth;
  read.region = options.Netcdf.region;
  read.quiet = true;
  read.keepCentres = true;
  read.names.variable = "IN_VARIABLE";
  read.names.positive = "IN_POSITIVE :";
  read.names.region = "<BeginRegion>";
  return read;
}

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
  std::string optionsFile;  // the options file read, for the provenance of a netCDF output
  // IN_BATIM as the grid data file read: the file itself, or the one the converter makes of a netCDF file.
  std::unique_ptr<netcdf_grid::GridDataInput> inputFile;

  void ConstructDomain();
  void AllocateNewBathymetry();
  void Filter();
  void WriteNewBathymetry();
  void WriteNetcdfOutput(std::string_view outFile, const GridDataFields& fields);
  void DeallocateNewBathymetry();
  void KillBathymetryFilter();
};

void Driver::ConstructDomain() {
  PrintProgress("Constructing horizontal grid...");
  // The map is not time-dependent here; it only needs some date.
  SetDate(referenceDate, 2004, 1, 1, 0, 0, 0);
  // Read by the grid, then the field on it: once.
  inputFile = std::make_unique<netcdf_grid::GridDataInput>(
      NetcdfReadOptions(options), "ConstructDomain - TavroBatimFilter - ERR06", true);
  if (!inputFile->netcdf() && !options.Netcdf.firstInputKeyword.empty()) {
    console::ListLine(options.Netcdf.firstInputKeyword, " applies to a netCDF IN_BATIM; ", options.InBatim,
                      " is a grid data file");
    StopWithMessage("ConstructDomain - TavroBatimFilter - ERR07");
  }
  ConstructHorizontalGrid(horizontalGridId, inputFile->path());

  PrintProgress("Constructing bathymetry...");
  GridDataOptions gridDataOptions;
  gridDataOptions.fileName = inputFile->path();
  ConstructGridData(gridDataId, horizontalGridId, gridDataOptions);
  inputFile->ReleaseText();  // read: the rest of the run holds the grid and the field

  PrintProgress("Constructing mapping...");
  ConstructHorizontalMapWater(horizontalMapId, gridDataId, horizontalGridId, referenceDate);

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
  std::int32_t passes = 1;  // the radius filter makes one pass over the grid
  const SlopeModes& modes = options.Modes;
  // With clipping the filters read a clipped copy of the input; the summary still compares with the input.
  Array2D<float> clipped;
  const Array2D<float>& input =
      modes.Clips() ? ClipBeforeFiltering(*bathymetry, *waterPoints2D, workSize, modes, clipped)
                    : *bathymetry;
  const FilterInput filterInput{input, *waterPoints2D, workSize};
  // The grid's own cell areas (derived when it was built), for the volume.
  HandedOut<Array2D<float>> cellArea{UngetHorizontalGrid2D};
  const bool volume = options.SigmaSmooth && modes.volume == SlopeVolume::Area;
  if (volume && cellArea.Take(GetCellArea, horizontalGridId) != STATUS_OK)
    StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR06");
  if (options.SigmaSmooth && !IsPlainSlopeFilter(modes)) {
    passes =
        RunSlopeModes(input, *waterPoints2D, workSize, options, volume ? &*cellArea : nullptr, newBathymetry);
  } else if (options.SigmaSmooth) {
    PassProgress progress;
    const auto printPass = [&](std::int32_t pass, std::int32_t steepCells) {
      PrintPassLine(steepCells);
      progress.Update(pass, steepCells);
    };
    const std::int32_t maxPasses = SlopePassLimit(workSize);
    // The filter allocates its work array (one real over Size) itself: the only allocation it makes.
    SlopeResult result;
    AllocateOrStop(
        [&] {
          result = SlopeSmoothingFilter(filterInput,
                                        {options.SlopeParameter, options.HMin, options.HMax, maxPasses},
                                        newBathymetry, printPass);
        },
        "the slope work array", Array2D<float>::Bytes(size),
        "SlopeSmoothingFilter - TavroBatimFilter - ERR02");
    if (!result.converged) {
      console::ListLine("The slope limiter did not bring every step below SLOPE_PARAMETER in ", maxPasses,
                        " passes; a larger SLOPE_PARAMETER settles sooner");
      StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR01");
    }
    if (result.restoredCells > 0) {
      Warn(CellCount(result.restoredCells) +
           " fell outside the depth window (H_MIN <= depth <= H_MAX) after smoothing and kept the input "
           "depth");
    }
    passes = result.passes;
  } else {
    // Validated before any grid was read: the radius filter has its radius.
    const RadiusResult result = RadiusAverageFilter(
        filterInput, {*options.FilterRadius, options.Factor, options.HMin, options.HMax}, newBathymetry);
    if (result.outOfWindowWaterCells > 0) {
      const bool one = result.outOfWindowWaterCells == 1;
      Warn(CellCount(result.outOfWindowWaterCells) + (one ? " lies" : " lie") +
           " outside the depth window (H_MIN < depth < H_MAX) and " + (one ? "was" : "were") +
           " written as -99, like land");
    }
  }
  if (modes.Clips()) ClipAfterFiltering(newBathymetry, *waterPoints2D, workSize, modes);
  RunSummary summary =
      ComputeRunSummary(*bathymetry, newBathymetry, *waterPoints2D, workSize, volume ? &*cellArea : nullptr);
  summary.slopeFilter = options.SigmaSmooth;
  summary.passes = passes;
  console::ListLine(SummaryText(summary));
  console::Flush();
}

void Driver::WriteNewBathymetry() {
  PrintProgress("Writing new bathymetry...");
  std::string_view outFile = *options.OutBatim;  // validated before any grid was read
  outFile = outFile.substr(0, outFile.find_last_not_of(' ') + 1);
  GridDataFields fields;
  fields.real2D = &newBathymetry;
  if (WritesNetcdf(options))
    WriteNetcdfOutput(outFile, fields);
  else
    WriteGridData_v1(outFile, "Bathymetry filtered by Tavro", "*", horizontalGridId, kNoDepth, true, fields);
  PrintProgress("Done...");
}

void Driver::WriteNetcdfOutput(std::string_view outFile, const GridDataFields& fields) {
  // The grid data file the filter would write, converted back as the converter converts it: the depths are
  // those of its text, so a netCDF output holds the same values as filtering to text and converting back.
  // The text is made in memory (formatted on every core) and read back from there by the same readers.
  platform::ByteBlock text;
  AllocateOrStop(
      [&] {
        text = GridData_v1InMemory("Bathymetry filtered by Tavro", "*", horizontalGridId, kNoDepth, fields);
      },
      "the grid data text of " + std::string(outFile), Array2D<float>::Bytes(size) * 4,
      "WriteNewBathymetry - TavroBatimFilter - ERR01");
  netcdf_grid::Bathymetry out;
  {
    // Read once, by the grid and then the field on it: the grid's load takes the bytes themselves.
    const MemoryText held(std::string(outFile) + " (as a grid data file)", std::move(text), true);
    out = netcdf_grid::ReadGridDataFile(held.name());
  }
  out.comment2.clear();
  // A netCDF input keeps its own coordinates, every digit of them, rather than the 7 digits of the text.
  if (inputFile->netcdf()) {
    const netcdf_grid::Bathymetry& grid = inputFile->grid();
    out.coordinateType = grid.coordinateType;
    out.zone = grid.zone;
    out.curvilinear = grid.curvilinear;
    out.xEdges = grid.xEdges;
    out.yEdges = grid.yEdges;
    out.nodeX = grid.nodeX;
    out.nodeY = grid.nodeY;
    out.xCentres = grid.xCentres;
    out.yCentres = grid.yCentres;
  }
  netcdf_grid::Provenance provenance = FilterProvenance(options, optionsFile);
  // A netCDF input's own history goes on below the run's line.
  if (inputFile->netcdf())
    provenance.priorHistory = netcdf_grid::ReadHistory(NetcdfReadOptions(options).input);
  provenance.source = "TavroBatimFilter, from " + std::string(netcdf_grid::BaseName(options.InBatim));
  netcdf_grid::WriteNetcdfBathymetry(out, options.InBatim, outFile, provenance, true);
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

void RunFilter(std::string_view optionsFile) {
  StartupTavro(kTitle);
  Driver driver;
  driver.optionsFile = std::string(optionsFile);
  driver.options = ReadOptions(optionsFile);
  driver.ConstructDomain();
  driver.AllocateNewBathymetry();
  driver.Filter();
  driver.WriteNewBathymetry();
  driver.DeallocateNewBathymetry();
  driver.KillBathymetryFilter();
  // The logs, the console and every unit are flushed and closed by the program's top once the run returns.
}

}  // namespace

const app::Program& CommandLine() {
  static const app::Program program{
      .name = "TavroBatimFilter",
      .purpose = "smooth the water depths of a gridded bathymetry",
      .about = R"(Smooths the water depths of a gridded bathymetry. Reads the options file
(OPTIONS_FILE, or Filter.dat in the working directory when none is named) and
the input grid data file IN_BATIM, filters the depths of the water cells and
writes them to the grid data file OUT_BATIM, on the same grid. File names are
relative to the working directory. IN_BATIM may also be a netCDF bathymetry
(GEBCO, ETOPO, a GMT grid, a ROMS grid file), recognised by its content and
read as TavroGridConvert reads it; an OUT_BATIM ending in .nc is written as
TavroGridConvert's CF netCDF.)",
      .positionals = {{.name = "OPTIONS_FILE",
                       .help = "the options file; Filter.dat in the working directory when none is named",
                       .required = false}},
      .options = {},
      .notes = R"(The options file holds one "KEYWORD : value" line per option. Keywords are
case-sensitive and the first line of a keyword wins; a later line of a keyword,
and a "WORD : value" line whose WORD is no keyword, are ignored with a warning:
  IN_BATIM         input grid data file, or netCDF bathymetry
  OUT_BATIM        output grid data file, replaced when it exists (required)
  FILTER_RADIUS    half-width of the averaging square, in cells: a whole
                   number, 0 or more (required by the radius filter)
  FACTOR           weight of a cell's own depth, 0 to 1 (default 0.5)
  SIGMA_SMOOTH     0 radius-average filter, 1 slope limiter (default 0)
  SLOPE_PARAMETER  slope limit |d2 - d1| / (h1 + h2) of the slope limiter,
                   0 or more (default 0.2)
  H_MIN, H_MAX     depth window of the filtered cells, H_MIN below H_MAX
                   (default -1e9 and 1e9)
  SLOPE_SCOPE      LIMITER (default) or WHOLE_GRID: every pair of water
                   cells, the outer ring included, on the depths themselves
  SLOPE_METHOD     PAIRWISE (default), DEEPEN or SHOAL (WHOLE_GRID only), or
                   LP: the smallest change of the water depths (weighted by
                   cell area with SLOPE_VOLUME AREA) that brings every pair
                   of water cells within its limit, by linear programming
  LP_SIGN          ANY (default), DEEPEN (depths only grow) or SHOAL (LP only)
  LP_MAX_CHANGE    largest change of a depth allowed (LP only)
  LP_KEEP_VOLUME   1: each water body keeps its volume (LP only; default 0)
  SLOPE_VOLUME     CELLS (default, keeps the sum of depths) or AREA (keeps
                   the volume on the cell areas; WHOLE_GRID only)
  DEPTH_CLIP_MIN, DEPTH_CLIP_MAX  clip the water depths into this range
                   before and after filtering (above 0, MIN below MAX)
A netCDF IN_BATIM takes the converter's options as keywords:
  IN_VARIABLE      the 2D variable to read (--variable)
  IN_POSITIVE      DOWN (depths) or UP (elevations) (--positive)
  IN_LAND_DEPTH    depths at or below it are land, -55 or more (default 0)
  IN_MIN_DEPTH     water shallower than it is raised to it (--min-depth)
  OUT_FORMAT       NETCDF or GRID_DATA (default: NETCDF for an OUT_BATIM
                   ending in .nc, else GRID_DATA)
and a <BeginRegion> ... <EndRegion> block of W E S N (--region), which crops
a regular grid to the cells whose centres lie in the box.
A block of "depth  limit" lines between <BeginSlopeTable> and <EndSlopeTable>
gives each pair of the slope filter the limit at its mean depth instead of
SLOPE_PARAMETER.
Every value is read, whichever filter is chosen: a value that cannot be read
stops the run. Only the range checks of the other filter's keywords are skipped.
Depths are positive downwards, in the units of the input file; -99 marks a
cell without a depth.

A run writes progress lines on standard output, and in the working directory
the message log Error_and_Messages_<n>.log and the used-keywords log
UsedKeyWords_<n>.dat (<n> is 1 unless another running program holds that log).
The output is written under a temporary name and renamed when complete.
See TavroBatimFilter(1) for the grid data file format.)"};
  return program;
}

int Run(const std::vector<std::string>& args) {
  return app::RunProgram(CommandLine(), args, [](const app::Arguments& arguments) {
    RunFilter(arguments.positionals().empty() ? std::string("Filter.dat") : arguments.positionals().front());
    return 0;
  });
}

}  // namespace tavro::filter
