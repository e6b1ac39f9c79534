/*
 * Turns the options of a run into the provenance record of a netCDF output. Each parameter is
 * written in up to two forms side by side: a typed attribute in p.attributes and a KEYWORD=value
 * word for the history. The choice between radius average and slope filter decides which
 * parameters appear, while the depth window, the clips and the input keywords follow for both. The
 * words keep the order in which they are appended and become p.options at the very end.
 */
#include "filter/netcdf_provenance.hpp"

#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "filter/filter_app.hpp"
#include "platform/text_util.hpp"

namespace tavro::filter {
namespace {

// Strips blanks only, not tabs. An empty or all-blank text returns early, so the second search
// always finds a character: "  a.nc " has its first at 2 and last at 5, giving length 4.
std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

const char* ScopeWord(SlopeScope scope) { return scope == SlopeScope::WholeGrid ? "WHOLE_GRID" : "LIMITER"; }

// Any method without a case of its own is recorded as PAIRWISE, so a new SlopeMethod value needs a
// case here.
const char* MethodWord(SlopeMethod method) {
  switch (method) {
    case SlopeMethod::Deepen:
      return "DEEPEN";
    case SlopeMethod::Shoal:
      return "SHOAL";
    case SlopeMethod::Lp:
      return "LP";
    default:
      return "PAIRWISE";
  }
}

const char* VolumeWord(SlopeVolume volume) { return volume == SlopeVolume::Area ? "AREA" : "CELLS"; }

}  // namespace

netcdf_grid::Provenance FilterProvenance(const FilterOptions& o, std::string_view optionsFile) {
  netcdf_grid::Provenance p;
  p.program = std::string(CommandLine().name);
  p.version = std::string(app::ProjectVersion());
  // The history names the options as KEYWORD=value words after the options file, in the order of the
  // options file's table, so that the line reads as what the run did.
  std::vector<std::string> words = {std::string(optionsFile), "IN_BATIM=" + Trimmed(o.InBatim),
                                    "OUT_BATIM=" + Trimmed(o.OutBatim.value_or(""))};
  // Fills the history only; the two lambdas below fill the attributes only. A parameter wanted in
  // both needs a call for each.
  const auto keyword = [&](const char* name, const std::string& value) {
    words.push_back(std::string(name) + "=" + value);
  };
  // The lambda shares its name with the text namespace. Calls such as text::IntText still work,
  // because lookup before :: ignores variables.
  const auto text = [&](const char* name, std::string value) {
    p.attributes.push_back({name, std::move(value)});
  };
  const auto floats = [&](const char* name, std::vector<float> values) {
    p.attributes.push_back({name, std::move(values)});
  };
  const SlopeModes& m = o.Modes;
  // Only the settings of the filter that ran are recorded: a radius run leaves out the slope
  // options even if they hold values.
  if (!o.SigmaSmooth) {
    const std::int32_t radius = o.FilterRadius.value_or(0);
    text("tavro_filter", "radius average");
    p.attributes.push_back({"tavro_filter_radius", std::vector<std::int32_t>{radius}});
    floats("tavro_filter_factor", {o.Factor});
    keyword("FILTER_RADIUS", text::IntText(radius));
    keyword("FACTOR", text::ShortestText(o.Factor));
  } else {
    text("tavro_filter", m.scope == SlopeScope::WholeGrid ? "whole-grid slope filter" : "slope limiter");
    keyword("SIGMA_SMOOTH", "1");
    // A slope table takes the place of the single slope parameter, so just one of the two is
    // recorded.
    if (m.table.empty()) {
      floats("tavro_filter_slope_parameter", {o.SlopeParameter});
      keyword("SLOPE_PARAMETER", text::ShortestText(o.SlopeParameter));
    } else {
      std::vector<float> depths;
      std::vector<float> limits;
      std::string table;
      for (const SlopeTableLine& line : m.table) {
        depths.push_back(line.depth);
        limits.push_back(line.limit);
        // Joins the lines as depth:limit pairs, with a comma before each but the first, such as
        // "12.5:0.2,50.5:0.1".
        table += (table.empty() ? "" : ",") + text::ShortestText(line.depth) + ":" +
                 text::ShortestText(line.limit);
      }
      // Entry k of the depths belongs to entry k of the limits, so both lists must be filled in
      // the same loop.
      floats("tavro_filter_slope_table_depth", depths);
      floats("tavro_filter_slope_table_limit", limits);
      keyword("SLOPE_TABLE", table);
    }
    text("tavro_filter_slope_scope", ScopeWord(m.scope));
    text("tavro_filter_slope_method", MethodWord(m.method));
    text("tavro_filter_slope_volume", VolumeWord(m.volume));
    keyword("SLOPE_SCOPE", ScopeWord(m.scope));
    keyword("SLOPE_METHOD", MethodWord(m.method));
    keyword("SLOPE_VOLUME", VolumeWord(m.volume));
    if (m.method == SlopeMethod::Lp) {
      const char* sign = m.lp.sign == LpSign::Deepen  ? "DEEPEN"
                         : m.lp.sign == LpSign::Shoal ? "SHOAL"
                                                      : "ANY";
      text("tavro_filter_lp_sign", sign);
      keyword("LP_SIGN", sign);
      if (m.lp.maxChange) {
        // Read from the options file as a 32-bit real.
        floats("tavro_filter_lp_max_change", {static_cast<float>(*m.lp.maxChange)});
        // The cast back to float keeps the text short: 0.1 read as a 32-bit real and printed as a
        // double would show as 0.10000000149011612.
        keyword("LP_MAX_CHANGE", text::ShortestText(static_cast<float>(*m.lp.maxChange)));
      }
      // NetCDF attributes have no boolean type, hence an integer 0 or 1.
      p.attributes.push_back(
          {"tavro_filter_lp_keep_volume", std::vector<std::int32_t>{m.lp.keepVolume ? 1 : 0}});
      keyword("LP_KEEP_VOLUME", m.lp.keepVolume ? "1" : "0");
    }
  }
  floats("tavro_filter_depth_window", {o.HMin, o.HMax});
  keyword("H_MIN", text::ShortestText(o.HMin));
  keyword("H_MAX", text::ShortestText(o.HMax));
  if (m.clipMin) {
    floats("tavro_filter_depth_clip_min", {*m.clipMin});
    keyword("DEPTH_CLIP_MIN", text::ShortestText(*m.clipMin));
  }
  if (m.clipMax) {
    floats("tavro_filter_depth_clip_max", {*m.clipMax});
    keyword("DEPTH_CLIP_MAX", text::ShortestText(*m.clipMax));
  }
  // How a netCDF input was read, where the options file said so.
  const NetcdfKeywords& n = o.Netcdf;
  // These go into the history alone; no attribute is written for them.
  if (n.variable) keyword("IN_VARIABLE", *n.variable);
  if (n.positiveDown) keyword("IN_POSITIVE", *n.positiveDown ? "DOWN" : "UP");
  // landDepth is a plain number with no unset state, so a value other than 0 is what puts it in
  // the history.
  if (n.landDepth != 0.0) keyword("IN_LAND_DEPTH", text::ShortestText(n.landDepth));
  if (n.minDepth) keyword("IN_MIN_DEPTH", text::ShortestText(*n.minDepth));
  // The block spans several lines in the options file; here it becomes one word, such as
  // REGION=-10,-5,36,44.
  if (n.region) {
    const auto& r = *n.region;
    keyword("REGION", text::ShortestText(r[0]) + "," + text::ShortestText(r[1]) + "," +
                          text::ShortestText(r[2]) + "," + text::ShortestText(r[3]));
  }
  // Has to stay after the last keyword call, since words added later would not reach p.options.
  p.options = netcdf_grid::ShellWords(words);
  return p;
}

}  // namespace tavro::filter
