// A netCDF input as the grid data file the converter writes from it: the grid, field and map modules read
// grid data files only, and going through the converter's own writer is what makes a program's grid the
// converted grid, bit for bit (the shortest texts read back as the same numbers).
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "global_data/global_data.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/atomic_output.hpp"
#include "platform/console.hpp"

namespace tavro::netcdf_grid {

// The temporary file is an uncommitted atomic output: it has the signal clean-up of every output, and it is
// removed when discarded; nothing is ever published.
struct GridDataInput::Temporary {
  platform::AtomicOutput output;
};

namespace {

std::string TemporaryTarget() {
  const char* directory = std::getenv("TMPDIR");
  std::string name = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  if (name.back() != '/') name += '/';
  return name + "tavro-" + std::to_string(static_cast<long long>(::getpid())) + "-input.dat";
}

}  // namespace

NetcdfOptions DefaultInputOptions(std::string_view input) {
  NetcdfOptions options;
  options.input = std::string(input);
  options.quiet = true;
  options.names.variable = "TavroGridConvert --variable";
  options.names.positive = "TavroGridConvert --positive";
  options.names.region = "TavroGridConvert --region";
  return options;
}

GridDataInput::GridDataInput(const NetcdfOptions& options, std::string_view stopMessage)
    : m_path(options.input), m_netcdf(LooksLikeNetcdf(options.input)) {
  if (!m_netcdf) return;
  Bathymetry bathymetry = ReadNetcdfBathymetry(options);
  // Refused here with the input's name: the temporary file's would tell the user nothing.
  CheckWritable(bathymetry, "the grid data file made from " + options.input);
  m_temporary = std::make_unique<Temporary>();
  const std::string target = TemporaryTarget();
  int error = 0;
  if (!m_temporary->output.OpenNamed(target, error)) {
    console::ListLine(platform::CannotWriteText(target, error), " (the grid data file made from ",
                      options.input, ")");
    StopWithMessage(stopMessage);
  }
  m_path = m_temporary->output.temporaryName();
  WriteGridDataFile(bathymetry, m_path);
  bathymetry.depth = {};
  m_grid = std::move(bathymetry);
}

GridDataInput::~GridDataInput() {
  if (m_temporary) m_temporary->output.Discard();
}

}  // namespace tavro::netcdf_grid
