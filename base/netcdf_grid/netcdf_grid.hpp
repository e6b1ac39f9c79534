// netCDF bathymetries for every program: reading a CF/COARDS grid, a GMT grid or a ROMS grid file (crops,
// seams, packing and fill values included) into a bathymetry on its grid, writing it as the grid data file
// the base library reads, and writing a bathymetry back as a CF netCDF file. TavroGridConvert is built on it,
// and the filter and the companion commands take netCDF inputs through it, so that every program reads a
// netCDF file the same way and builds the same grid from it. The module is the only one besides the
// converter's tests that sees the netCDF-C headers; they stay out of this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "global_data/grid_bounds.hpp"

namespace tavro::netcdf_grid {

// The mark of a cell without a depth in the grid data files the command writes (the filter's own mark).
inline constexpr float kNoDepth = -99.0f;

// The base library counts a cell as water when its depth is above this (depths at or below it are boundary
// or land cells), so a converted water depth must stay above it.
inline constexpr float kWaterAbove = -55.0f;

// How a netCDF bathymetry is read, and where a conversion writes it. The option names are the converter's;
// another program gives its own spellings in `names`, for the console lines that point at an option.
struct NetcdfOptions {
  std::string input;
  std::string output;
  std::optional<std::string> variable;          // --variable: the field to read from a netCDF file
  std::optional<bool> positiveDown;             // --positive down (true) / up (false); guessed when absent
  double landDepth = 0.0;                       // --land-depth: depths at or below it are land (metres, down)
  std::optional<double> minDepth;               // --min-depth: shallower water is raised to it (metres, down)
  std::optional<std::array<double, 4>> region;  // --region W E S N, in the grid's own coordinates
  std::optional<std::string> into;              // --into: the ROMS grid file that receives the depths
  std::optional<std::string> gridFrom;          // --grid-from: the netCDF file the grid came from
  bool force = false;  // --force: an output name whose extension says the other format
  // Whether the lines that say what was read (the sign taken, the size read, the file written) are left out:
  // a program whose standard output is defined keeps them off it. Warnings and the lines before a stop stay.
  bool quiet = false;
  // Whether a regular grid keeps the file's own points as its cell centres (for a netCDF output of the same
  // grid); a conversion to a grid data file has no use for them.
  bool keepCentres = false;
  struct Names {
    std::string variable = "--variable";
    std::string positive = "--positive";
    std::string region = "--region";
  } names;
};

// A bathymetry on its grid, oriented as the grid data file lays it out: row i = 0 has the lowest Y (the
// southmost row of a north-up grid), column j = 0 the lowest X. Geographic coordinates are degrees (east and
// north positive), metric ones metres.
struct Bathymetry {
  std::int32_t coordinateType = 4;  // COORD_TIP: 4 simple geographic, 5 metric, or what a grid data file had
  std::int32_t zone = kIntFill;     // UTM zone of coordinate type 2
  std::size_t rows = 0;
  std::size_t cols = 0;
  // Regular grids: the node columns (cols + 1 values) and node rows (rows + 1 values), the cell edges, in
  // increasing order.
  bool curvilinear = false;
  std::vector<double> xEdges;
  std::vector<double> yEdges;
  // Curvilinear grids: every cell corner, (rows + 1) x (cols + 1) nodes, row by row (column fastest); node
  // (i, j) is the low-i, low-j corner of cell (i, j).
  std::vector<double> nodeX;
  std::vector<double> nodeY;
  // Cell centres written to netCDF in place of the middles of the edges (of the corners, for a curvilinear
  // grid): those of an exactly regular axis or of the source grid. Empty where the middles stand.
  std::vector<double> xCentres;  // regular: cols values; curvilinear: rows x cols, row by row
  std::vector<double> yCentres;
  // How far each coordinate of a grid data file may lie from the number its text stood for (half a unit of
  // the text's last digit): one per value of xEdges/yEdges, or of nodeX/nodeY. Empty for a netCDF source.
  std::vector<double> xPrecision;
  std::vector<double> yPrecision;
  // rows x cols depths, positive down, row by row (column fastest); kNoDepth where the cell has no depth.
  std::vector<float> depth;
  float refLatitude = 0.0f;  // LATITUDE / LONGITUDE of the header: the middle of the grid
  float refLongitude = 0.0f;
  std::string comment1;
  std::string comment2;

  std::size_t Cell(std::size_t i, std::size_t j) const { return i * cols + j; }
  std::size_t Node(std::size_t i, std::size_t j) const { return i * (cols + 1) + j; }
  bool Geographic() const { return coordinateType == 1 || coordinateType == 4; }
};

// netCDF file -> bathymetry (regular CF/COARDS/GMT grids and ROMS grid files). Stops on every failure. With
// gridOnly the grid alone is read (no depths, no console lines); a ROMS grid then also gets its rho points
// as the cell centres.
Bathymetry ReadNetcdfBathymetry(const NetcdfOptions& options, bool gridOnly = false);

// The second comment line of a converted file: the sign and land rules used.
std::string RulesComment(std::string_view variable, bool positiveDown, const NetcdfOptions& options);

// Refuses, before anything is read, a grid of rows x cols cells that needs more than the machine's memory at
// `bytesPerCell` (the console line ends with `wayOut`), and warns when the filter could not hold it.
void CheckMemory(std::string_view fileName, std::size_t rows, std::size_t cols, double bytesPerCell,
                 std::string_view wayOut, std::string_view stopMessage);

// Where a netCDF output comes from, for its global attributes: the run's line of the CF `history` (in front
// of the history the data already had: newest first, one line each) and the parameters of the run that made
// the depths, as attributes of their own.
struct Provenance {
  std::string program;       // "TavroGridConvert"
  std::string version;       // the Tavro version
  std::string options;       // the options used, as one text (ShellWords for a command line)
  std::string priorHistory;  // the history of the netCDF file the data came from; "" when none
  std::string source;        // the `source` attribute; "" for the converter's own
  // Named parameters (the filter's tavro_filter_...): a text, 32-bit integers or 32-bit reals, written with
  // the type the program holds them in.
  struct Attribute {
    std::string name;
    std::variant<std::string, std::vector<std::int32_t>, std::vector<float>> value;
  };
  std::vector<Attribute> attributes;
  // The time of the run, seconds since 1970-01-01 UTC. When unset: $SOURCE_DATE_EPOCH when it holds whole
  // seconds (for outputs that must come out the same bytes on every run), else the system clock.
  std::optional<std::int64_t> utcSeconds;
};

// The arguments of a command line as one text a POSIX shell reads back as the same words: a word with a
// character outside letters, digits and "+,-./:=@_" is put in single quotes.
std::string ShellWords(const std::vector<std::string>& words);

// The run's history line: "2026-12-26T01:41:02Z TavroGridConvert 0.1.0: grid.dat grid.nc" (UTC, ISO 8601).
std::string HistoryLine(const Provenance& provenance);

// The `history` attribute: the run's line, then the prior history on the lines after it.
std::string History(const Provenance& provenance);

// The global `history` of a netCDF file; "" when it has none or the file cannot be read as netCDF.
std::string ReadHistory(std::string_view path);

// Copies the ROMS grid file `romsGrid` to `output` with h replaced on the water cells of `bathymetry`.
// The copy's history gets the run's line of `provenance` in front of the ROMS grid file's own.
void WriteIntoRomsGrid(const Bathymetry& bathymetry, std::string_view bathymetryFile,
                       std::string_view romsGrid, std::string_view output, const Provenance& provenance);

// Grid data file <-> bathymetry. The writer renders every value and coordinate with as many digits as it
// takes to read back the same number (the shortest such text), so a conversion loses nothing.
void WriteGridDataFile(const Bathymetry& bathymetry, std::string_view output);
Bathymetry ReadGridDataFile(std::string_view input);

// The text's precision of a number as written (half a unit of its last digit: 5E-06 for "58.00417"); NaN when
// the text is no plain number.
double TextPrecision(std::string_view text);

// A regular axis: when the edges (increasing, each within its precision of the number it stands for) agree
// with one step, they become exactly e0 + k * step, and the centres exactly the middles, where the step is
// within the text's precision of 1/n degree (n up to 3600, or a whole number of degrees) for a longitude or
// latitude axis, of a whole number of metres for a metric one, and e0 a whole multiple of it. Returns
// whether the axis was made regular.
bool MakeRegular(std::vector<double>& edges, const std::vector<double>& precision, bool degrees,
                 std::vector<double>& centres);

// Takes the coordinates of `source` (the netCDF file the grid of `input` came from) for the bathymetry,
// after checking that they match its own within their text's precision.
void TakeGridFrom(Bathymetry& bathymetry, std::string_view input, std::string_view source);

// Refuses a bathymetry that no reader of a grid data file would take: no cells, a coordinate or a depth that
// is not a finite 32-bit number.
void CheckWritable(const Bathymetry& bathymetry, std::string_view output);

// Bathymetry -> CF-1.8 netCDF file, with the history line and the parameters of `provenance`.
// A grid in a projection the base library inverts (UTM north of the equator, the Portuguese military grid,
// the Dutch RD grid) gets a `crs` grid mapping variable with the projection's CF parameters, so that its
// position survives without the grid data file's COORD_TIP.
// With `quiet` the line that says what was written is left out.
void WriteNetcdfBathymetry(const Bathymetry& bathymetry, std::string_view sourceName, std::string_view output,
                           const Provenance& provenance, bool quiet = false);

// Whether the file starts like a netCDF file (classic, 64-bit offset, CDF-5 or netCDF-4/HDF5): programs tell
// a netCDF input from a grid data file by its content, whatever its name.
bool LooksLikeNetcdf(std::string_view path);

// Where the data of a classic-format netCDF file (CDF-1, CDF-2 or CDF-5) ends, read from its first bytes
// `head`: the header gives every variable's offset and size, and the record variables' data repeats once per
// record after the others. 0 when `head` holds no whole classic header (another format, or a header cut or
// damaged), or no data. A file shorter than this lost its end.
std::uint64_t ClassicDataEnd(std::string_view head);

// The type of the first variable of a classic-format header `head` whose external type no file of its kind
// has (a CDF-1 or CDF-2 file holds types 1 to 6, a CDF-5 file 1 to 11), none when every variable read has a
// known type. The netCDF library divides by the size of such a type when it opens the file (a damaged file
// ends the process), so a file with one is refused before the library sees it.
std::optional<std::uint64_t> ClassicUnknownVariableType(std::string_view head);

// The last component of a path, for comments and attributes that name a source file.
std::string_view BaseName(std::string_view path);

// The grid data file a program reads in place of the input it was given: the input itself when it is a grid
// data file, or, when it is a netCDF file (by its content), the grid data file TavroGridConvert would write
// from it with `options`, made in memory and read by the base library's modules under the name path() gives
// (a memory text of the keyword module, which lives as long as the object; no file on disk). The grid and
// the depths a program builds from it are then those of convert and read, bit for bit.
// The options of a program that takes a netCDF input without options of its own for it: the converter's
// defaults, quiet, and console lines that point at the converter's options (convert the file first).
NetcdfOptions DefaultInputOptions(std::string_view input);

class GridDataInput {
 public:
  // `options.input` is the file given. Reading stops as the converter's reading stops; a text that cannot be
  // had in memory stops with `stopMessage`, after a line that says how much was asked for. With `readOnce`
  // the program reads path() once, by the grid and then the field on it (each load taking the lines the one
  // before handed on): the grid's load then takes the text itself rather than a copy (MemoryText's once).
  GridDataInput(const NetcdfOptions& options, std::string_view stopMessage, bool readOnce = false);
  ~GridDataInput();
  GridDataInput(const GridDataInput&) = delete;
  GridDataInput& operator=(const GridDataInput&) = delete;

  // The name to read the grid data file under (for a netCDF input, the memory text's: the base library's
  // readers of grid data files take it; nothing else can open it).
  const std::string& path() const { return m_path; }
  bool netcdf() const { return m_netcdf; }
  // Lets go of the text of a netCDF input once the program has read it (the grid and the field are built):
  // path() then leads nowhere. grid() stays.
  void ReleaseText();
  // The grid of a netCDF input, its coordinates as the file gives them (the depths left out); empty for a
  // grid data file.
  const Bathymetry& grid() const { return m_grid; }

 private:
  struct Held;
  std::string m_path;
  bool m_netcdf = false;
  Bathymetry m_grid;
  std::unique_ptr<Held> m_held;
};

}  // namespace tavro::netcdf_grid
