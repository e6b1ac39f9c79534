// A netCDF input as the grid data file the converter writes from it: the grid, field and map modules read
// grid data files only, and going through the converter's own text is what makes a program's grid the
// converted grid, bit for bit (the shortest texts read back as the same numbers). The text is made in memory
// and handed to those modules as a memory text of the keyword module: they read it as they read the file,
// with no file on disk to write and read back.
#include <string>
#include <string_view>
#include <utility>

#include "enter_data/enter_data.hpp"
#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/grid_text.hpp"
#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {

struct GridDataInput::Held {
  Held(std::string name, platform::ByteBlock bytes, bool once)
      : text(std::move(name), std::move(bytes), once) {}
  MemoryText text;
};

NetcdfOptions DefaultInputOptions(std::string_view input) {
  NetcdfOptions options;
  options.input = std::string(input);
  options.quiet = true;
  options.names.variable = "TavroGridConvert --variable";
  options.names.positive = "TavroGridConvert --positive";
  options.names.region = "TavroGridConvert --region";
  return options;
}

GridDataInput::GridDataInput(const NetcdfOptions& options, std::string_view stopMessage, bool readOnce)
    : m_path(options.input), m_netcdf(LooksLikeNetcdf(options.input)) {
  if (!m_netcdf) return;
  Bathymetry bathymetry = ReadNetcdfBathymetry(options);
  // Refused here with the input's name: the text's would tell the user nothing.
  CheckWritable(bathymetry, "the grid data file made from " + options.input);
  // Named after the input, in words no file name is likely to hold, so that a line about the text points at
  // the file it came from.
  const std::string name = options.input + " (as a grid data file)";
  platform::ByteBlock text;
  AllocateOrStop([&] { text = GridDataFileText(bathymetry); },
                 "the grid data file made from " + options.input, bathymetry.depth.size() * 18, stopMessage);
  m_held = std::make_unique<Held>(name, std::move(text), readOnce);
  m_path = m_held->text.name();
  bathymetry.depth = {};
  m_grid = std::move(bathymetry);
}

GridDataInput::~GridDataInput() = default;

void GridDataInput::ReleaseText() { m_held.reset(); }

}  // namespace tavro::netcdf_grid
