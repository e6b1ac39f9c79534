#include "filter/filter_app.hpp"

#include <cstdint>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"

namespace tavro::filter {
namespace {

void Progress(const char* text) {
  console::ListLine();
  console::ListLine(text);
  console::ListLine();
}

void ReadOptions() {
  Progress("Reading options...");
  std::int32_t enterDataId = 0;
  if (ConstructEnterData(enterDataId, "Filter.dat") != STATUS_OK)
    StopWithMessage("ReadOptions - TavroBatimFilter - ERR10");
  if (KillEnterData(enterDataId) != STATUS_OK) StopWithMessage("ReadOptions - TavroBatimFilter - ERR110");
}

}  // namespace

int Run() {
  StartupTavro("Tavro Bathymetry Filter");
  ReadOptions();
  return 0;
}

}  // namespace tavro::filter
