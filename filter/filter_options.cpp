#include "filter/filter_options.hpp"

#include <optional>
#include <string_view>

#include "enter_data/enter_data.hpp"
#include "filter/progress.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"

namespace tavro::filter {
namespace {

constexpr std::string_view kClientName = "TavroBatimFilter";

GetDataOptions Keyword(std::string_view keyword) {
  GetDataOptions options;
  options.searchType = FromFile;
  options.keyword = keyword;
  options.clientName = kClientName;
  return options;
}

// Reads one option. A missing keyword is no failure (the value takes the default, or keeps the reader's
// preset when there is none); a value that cannot be read is.
template <class T, class Default>
void ReadOption(T& value, std::int32_t enterDataId, std::string_view keyword,
                std::optional<Default> defaultValue, std::string_view failMessage) {
  std::int32_t flag = 0;
  if (GetData(value, enterDataId, flag, Keyword(keyword), defaultValue) != STATUS_OK)
    StopWithMessage(failMessage);
}

}  // namespace

FilterOptions ReadOptions() {
  PrintProgress("Reading options...");
  std::int32_t enterDataId = 0;
  if (ConstructEnterData(enterDataId, kOptionsFile) != STATUS_OK)
    StopWithMessage("ReadOptions - TavroBatimFilter - ERR10");

  FilterOptions options;
  ReadOption(options.InBatim, enterDataId, "IN_BATIM", std::optional<std::string_view>{},
             "ReadOptions - TavroBatimFilter - ERR20");
  ReadOption(options.OutBatim, enterDataId, "OUT_BATIM", std::optional<std::string_view>{},
             "ReadOptions - TavroBatimFilter - ERR30");
  ReadOption(options.FilterRadius, enterDataId, "FILTER_RADIUS", std::optional<std::int32_t>{},
             "ReadOptions - TavroBatimFilter - ERR40");
  ReadOption(options.Factor, enterDataId, "FACTOR", std::optional<float>{0.5f},
             "ReadOptions - TavroBatimFilter - ERR50");
  // Written so that a value that is not a number fails too.
  if (!(options.Factor >= 0.0f && options.Factor <= 1.0f)) {
    console::ListLine("Factor must be defined between 0 and 1");
    StopWithMessage("ReadOptions - TavroBatimFilter - ERR60");
  }
  ReadOption(options.SigmaSmooth, enterDataId, "SIGMA_SMOOTH", std::optional<bool>{false},
             "ReadOptions - TavroBatimFilter - ERR70");
  ReadOption(options.SlopeParameter, enterDataId, "SLOPE_PARAMETER", std::optional<float>{0.2f},
             "ReadOptions - TavroBatimFilter - ERR80");
  ReadOption(options.HMin, enterDataId, "H_MIN", std::optional<float>{-1.0e9f},
             "ReadOptions - TavroBatimFilter - ERR90");
  ReadOption(options.HMax, enterDataId, "H_MAX", std::optional<float>{1.0e9f},
             "ReadOptions - TavroBatimFilter - ERR100");

  if (KillEnterData(enterDataId) != STATUS_OK) StopWithMessage("ReadOptions - TavroBatimFilter - ERR110");

  ValidateOptions(options);
  return options;
}

void ValidateOptions(const FilterOptions& options) {
  if (options.SigmaSmooth) {
    // Below 0 every pair of water cells stays steep and the passes never end. Written so that NaN fails too.
    if (!(options.SlopeParameter >= 0.0f)) {
      console::ListLine("SLOPE_PARAMETER must be a number of 0 or more for the slope filter");
      StopWithMessage("ReadOptions - TavroBatimFilter - ERR85");
    }
  } else {
    // Absent, the radius keeps the reader's preset -999999; a negative radius leaves the square empty and its
    // mean undefined.
    if (options.FilterRadius < 0) {
      console::ListLine(
          "FILTER_RADIUS must be given for the radius filter as a whole number of cells, 0 or more");
      StopWithMessage("ReadOptions - TavroBatimFilter - ERR45");
    }
  }
}

}  // namespace tavro::filter
