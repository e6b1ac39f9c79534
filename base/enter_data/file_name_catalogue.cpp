// The file-name catalogue "nomfich.dat": modules constructed without a file name look it up here by keyword,
// or build it from the catalogue's root path, a date and an extension.
//
// The catalogue is loaded, read and released within each call, so it may change between calls.
#include <cmath>
#include <string>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

// Looked up in the working directory.
constexpr std::string_view kCatalogueFile = "nomfich.dat";

// Two digits of a date component, as "YYMMDDHH" names carry them. Components of 0..99 are written as they
// are, with a leading zero. A component that does not fit in two columns keeps the last two digits of its
// magnitude (the year 2006 gives "06", a year of exactly 100 gives "00", a day of -3 gives "03"): a built
// name then stays eight digits long and free of signs, at the price of not telling such dates apart.
void AppendTwoDigits(std::string& out, float component) {
  const float lastTwo = std::fabs(std::fmod(std::trunc(component), 100.0f));
  const auto digits = std::isfinite(lastTwo) ? static_cast<int>(lastTwo) : 0;
  out.push_back(static_cast<char>('0' + digits / 10));
  out.push_back(static_cast<char>('0' + digits % 10));
}

}  // namespace

Status ReadFileName(std::string_view keyword, std::string& fileName, std::optional<std::string_view> message,
                    const DateTime* time, std::optional<std::string_view> extension, std::size_t capacity) {
  // The catalogue's instance lives for this call only; a stop in the middle of it kills it on the way up.
  std::int32_t catalogueId = 0;
  const EnterDataScope catalogue(catalogueId);
  ConstructEnterData(catalogueId, kCatalogueFile);

  GetDataOptions options;
  options.searchType = FromFile;
  options.text = message;
  options.keyword = keyword;
  options.capacity = capacity;
  std::int32_t flag = 0;
  GetData(fileName, catalogueId, flag, options);

  Status status = STATUS_OK;
  if (flag != 0) {
    fileName = std::string(text::TrimRight(fileName));
  } else if (time != nullptr && extension.has_value()) {
    // No name for the keyword: build one from the root path, the date and the extension.
    std::string root;
    GetDataOptions rootOptions;
    rootOptions.searchType = FromFile;
    rootOptions.text = "Root path not found in nomfich.";
    rootOptions.keyword = "ROOT";
    GetData(root, catalogueId, flag, rootOptions);
    if (flag == 0) {
      rootOptions.keyword = "RAIZ";
      GetData(root, catalogueId, flag, rootOptions);
    }
    if (flag == 0) {
      console::ListLine();
      console::ListLine("Keyword ROOT not found in nomfich.dat");
      StopWithMessage("SUBROUTINE ReadFileName; Module ModuleEnterData. ERR01");
    }
    CreateName(fileName, capacity, root, *extension, *time);
  } else {
    // The name keeps the twelve asterisks GetData presets; the caller decides what a missing name means.
    status = STATUS_KEYWORD_MISSING;
  }

  if (KillEnterData(catalogueId) != STATUS_OK) StopWithMessage("ReadFileName - ModuleEnterData - ERR02");
  return status;
}

void CreateName(std::string& fileName, std::size_t capacity, std::string_view root,
                std::string_view extension, const DateTime& time) {
  float year = 0.0f;
  float month = 0.0f;
  float day = 0.0f;
  float hour = 0.0f;
  ExtractDate(time, &year, &month, &day, &hour);

  // "YYMMDDHH." : two columns each for year, month, day and hour, then the point.
  std::string stamp;
  stamp.reserve(9);
  for (const float component : {year, month, day, hour}) AppendTwoDigits(stamp, component);
  stamp.push_back('.');

  const std::string_view trimmedRoot = text::TrimRight(root);
  const std::string_view trimmedExtension = text::TrimRight(extension);
  if (capacity < trimmedRoot.size() + stamp.size() + trimmedExtension.size()) {
    console::ListLine();
    console::ListLine("Root too long. ");
    StopWithMessage("SUBROUTINE CreateName; Module ModuleEnterData. ERR01.");
  }

  fileName.assign(trimmedRoot);
  fileName += stamp;
  fileName += trimmedExtension;
}

}  // namespace tavro
