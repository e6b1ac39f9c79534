// The provenance of a netCDF output. CF asks a program that writes or modifies a file to put a line in the
// global `history` with the time, its name and its arguments, newest first; readers show that attribute as
// the file's audit trail, so the line is written so that the run could be repeated from it.
#include "netcdf_grid/internal/provenance.hpp"

#include <netcdf.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "netcdf_grid/internal/netcdf_file.hpp"
#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {
namespace {

bool PlainShellCharacter(char c) {
  const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return letterOrDigit || std::string_view("+,-./:=@_").find(c) != std::string_view::npos;
}

// The UTC time as ISO 8601 to the second ("2026-12-26T01:41:02Z").
std::string UtcText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (gmtime_r(&time, &utc) == nullptr) return "unknown time";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

// SOURCE_DATE_EPOCH, the reproducible-builds convention for "the time to write in place of now": a script
// that sets it gets the same bytes from the same inputs (the fuzz targets compare two runs byte for byte).
// Only plain decimal seconds count; anything else is ignored.
std::optional<std::int64_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::int64_t seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, seconds);
  if (ec != std::errc() || ptr != end || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::string ShellWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    bool plain = !word.empty();
    for (const char c : word) plain = plain && PlainShellCharacter(c);
    if (plain) {
      text += word;
      continue;
    }
    // Inside single quotes every character stands for itself but the quote, written as '\''.
    text += '\'';
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

std::string HistoryLine(const Provenance& p) {
  std::optional<std::int64_t> seconds = p.utcSeconds;
  if (!seconds) seconds = SourceDateEpoch();
  if (!seconds) seconds = static_cast<std::int64_t>(std::time(nullptr));
  std::string line = UtcText(*seconds) + " " + p.program + " " + p.version;
  if (!p.options.empty()) line += ": " + p.options;
  return line;
}

std::string History(const Provenance& p) {
  std::string history = HistoryLine(p);
  if (!p.priorHistory.empty()) history += "\n" + p.priorHistory;
  return history;
}

std::string ReadHistory(std::string_view path) {
  int ncid = -1;
  if (nc_open(std::string(path).c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return {};
  std::string history = TextAttribute(ncid, NC_GLOBAL, "history").value_or("");
  // A netCDF-4 writer may have stored it as a string attribute rather than characters.
  nc_type type = NC_NAT;
  std::size_t length = 0;
  if (nc_inq_att(ncid, NC_GLOBAL, "history", &type, &length) == NC_NOERR && type == NC_STRING && length > 0) {
    std::vector<char*> lines(length, nullptr);
    if (nc_get_att_string(ncid, NC_GLOBAL, "history", lines.data()) == NC_NOERR) {
      for (std::size_t k = 0; k < length; ++k) {
        if (lines[k] == nullptr) continue;
        if (!history.empty()) history += '\n';
        history += lines[k];
      }
      nc_free_string(length, lines.data());
    }
  }
  nc_close(ncid);
  // A history read back keeps its lines, without the line ends readers trim anyway.
  while (!history.empty() && (history.back() == '\n' || history.back() == '\r')) history.pop_back();
  return history;
}

void PutProvenance(int ncid, const Provenance& p, std::string_view fileName, std::string_view stopMessage) {
  const auto check = [&](int status, const std::string& name) {
    CheckNc(status, fileName, "cannot write the attribute " + name, stopMessage);
  };
  const std::string history = History(p);
  check(nc_put_att_text(ncid, NC_GLOBAL, "history", history.size(), history.data()), "history");
  for (const Provenance::Attribute& a : p.attributes) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>)
            check(nc_put_att_text(ncid, NC_GLOBAL, a.name.c_str(), value.size(), value.data()), a.name);
          else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>)
            check(nc_put_att_int(ncid, NC_GLOBAL, a.name.c_str(), NC_INT, value.size(), value.data()),
                  a.name);
          else
            check(nc_put_att_float(ncid, NC_GLOBAL, a.name.c_str(), NC_FLOAT, value.size(), value.data()),
                  a.name);
        },
        a.value);
  }
}

}  // namespace tavro::netcdf_grid
