/*
 * Turns the six parameters of a vertical grid into w-level heights and measures how steeply those
 * levels cross between two columns. Text goes through ParseVerticalGrid, which ends in
 * CheckVerticalGrid; the functions after it repeat none of those checks and rely on a grid that
 * passed. WLevels evaluates SLevels and Stretching once at construction, so a further column costs
 * just the arithmetic of Z. Rx1Pair builds two such columns and hands them to Rx1Columns, which
 * takes the largest Rx1Level. Bad parameters come back as a message, a folded layer as NaN.
 */
#include "tools/bathy_report/vertical.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "platform/text_util.hpp"

namespace tavro::vertical {
namespace {

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict on "literal" + std::string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

template <class T>
bool ReadWhole(std::string_view text, T& value) {
  // from_chars ignores the locale and stops at the first character it cannot use, so the end
  // pointer has to be compared: "1.5" read as an int stops at the point and is refused. It also
  // accepts "inf" and "nan" for a double; CheckVerticalGrid turns those away.
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The surface stretching shared by stretchings 4 and 5: a cosh profile, or -s^2 without surface refinement.
double SurfaceCosh(double thetaS, double s) {
  // At thetaS = 0 the quotient would be 0/0; -s^2 is its limit as thetaS goes to 0, so the profile
  // stays continuous there.
  if (thetaS > 0.0) return (1.0 - std::cosh(thetaS * s)) / (std::cosh(thetaS) - 1.0);
  return -s * s;
}

}  // namespace

// The first rule broken decides the message, so a grid with several faults reports one at a time.
std::string CheckVerticalGrid(const VerticalGrid& grid) {
  if (grid.transform != 1 && grid.transform != 2)
    return "VTRANSFORM must be 1 or 2, not " + std::to_string(grid.transform);
  if (grid.stretching < 1 || grid.stretching > 5)
    return "VSTRETCHING must be 1, 2, 3, 4 or 5, not " + std::to_string(grid.stretching);
  if (!std::isfinite(grid.thetaS) || grid.thetaS < 0.0)
    return "THETA_S must be a number, 0 or more, not " + text::ShortestText(grid.thetaS, 'e');
  if (!std::isfinite(grid.thetaB) || grid.thetaB < 0.0)
    return "THETA_B must be a number, 0 or more, not " + text::ShortestText(grid.thetaB, 'e');
  // Stretching 1 blends a surface and a bottom profile with weight theta_b.
  if (grid.stretching == 1 && grid.thetaB > 1.0)
    return "THETA_B must be from 0 to 1 with VSTRETCHING 1, not " + text::ShortestText(grid.thetaB, 'e');
  if (!std::isfinite(grid.hc) || grid.hc < 0.0)
    return "HC must be a number, 0 or more, not " + text::ShortestText(grid.hc, 'e');
  // Z divides by hc + h under transformation 2; hc above 0 keeps that sum positive for a column of
  // depth 0 too.
  if (grid.transform == 2 && !(grid.hc > 0.0)) return "HC must be above 0 with VTRANSFORM 2, not 0";
  if (grid.levels < 1 || grid.levels > kMaxLevels)
    return "N must be a whole number from 1 to " + std::to_string(kMaxLevels) + ", not " +
           std::to_string(grid.levels);
  // The s levels of stretching 5 divide by N^2 - N.
  if (grid.stretching == 5 && grid.levels < 2) return "N must be 2 or more with VSTRETCHING 5, not 1";
  return {};
}

std::string ParseVerticalGrid(const std::string& text, VerticalGrid& grid) {
  std::vector<std::string_view> fields;
  std::string_view rest = text;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Empty fields are kept, so a trailing comma after six values makes seven fields and is
    // refused by the count; an empty text gives one empty field.
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (fields.size() != 6)
    return "needs six values VTRANSFORM,VSTRETCHING,THETA_S,THETA_B,HC,N separated by commas, not " +
           Quoted(text);
  // Parsed into a local, so the caller's grid stays as it was unless all six values are read and
  // accepted.
  VerticalGrid parsed;
  if (!ReadWhole(fields[0], parsed.transform)) return "VTRANSFORM must be 1 or 2, not " + Quoted(fields[0]);
  if (!ReadWhole(fields[1], parsed.stretching))
    return "VSTRETCHING must be 1, 2, 3, 4 or 5, not " + Quoted(fields[1]);
  if (!ReadWhole(fields[2], parsed.thetaS))
    return "THETA_S must be a number, 0 or more, not " + Quoted(fields[2]);
  if (!ReadWhole(fields[3], parsed.thetaB))
    return "THETA_B must be a number, 0 or more, not " + Quoted(fields[3]);
  if (!ReadWhole(fields[4], parsed.hc)) return "HC must be a number, 0 or more, not " + Quoted(fields[4]);
  if (!ReadWhole(fields[5], parsed.levels))
    return "N must be a whole number from 1 to " + std::to_string(kMaxLevels) + ", not " + Quoted(fields[5]);
  std::string why = CheckVerticalGrid(parsed);
  if (why.empty()) grid = parsed;
  return why;
}

std::vector<double> SLevels(const VerticalGrid& grid) {
  const auto n = static_cast<std::size_t>(grid.levels);
  std::vector<double> s(n + 1);
  const double N = grid.levels;
  for (std::size_t k = 0; k <= n; ++k) {
    const double K = static_cast<double>(k);
    // With N = 3 the formula gives s_1 = -0.333 - 0.01 = -0.343 and s_2 = 0 - 0.01 = -0.01.
    if (grid.stretching == 5) {
      // A quadratic in k that refines the levels near both ends.
      s[k] = -(K * K - 2.0 * K * N + K + N * N - N) / (N * N - N) - 0.01 * (K * K - K * N) / (1.0 - N);
    } else {
      s[k] = (K - N) / N;
    }
  }
  // Both ends exactly, whatever the rounding of the formula.
  s[0] = -1.0;
  s[n] = 0.0;
  return s;
}

double Stretching(const VerticalGrid& grid, double s) {
  const double ts = grid.thetaS;
  const double tb = grid.thetaB;
  switch (grid.stretching) {
    case 1: {
      // Without surface stretching both quotients below would be 0/0; s itself gives evenly spread
      // levels.
      if (!(ts > 0.0)) return s;
      return (1.0 - tb) * std::sinh(ts * s) / std::sinh(ts) +
             tb * (std::tanh(ts * (s + 0.5)) / (2.0 * std::tanh(0.5 * ts)) - 0.5);
    }
    case 2: {
      if (!(ts > 0.0)) return s;
      const double surface = (1.0 - std::cosh(ts * s)) / (std::cosh(ts) - 1.0);
      if (!(tb > 0.0)) return surface;
      const double bottom = -1.0 + std::sinh(tb * (s + 1.0)) / std::sinh(tb);
      // The weight with alpha = beta = 1: (s + 1) (1 + (1 - (s + 1))).
      const double mu = (s + 1.0) * (1.0 + (1.0 - (s + 1.0)));
      // mu is 0 at the bottom, 0.75 at s = -0.5 and 1 at the surface, so here it weighs the
      // surface profile.
      return mu * surface + (1.0 - mu) * bottom;
    }
    case 3: {
      if (!(ts > 0.0)) return s;
      constexpr double a = 3.0;
      const double logCoshA = std::log(std::cosh(a));
      const double bottom = std::log(std::cosh(a * std::pow(s + 1.0, tb))) / logCoshA - 1.0;
      const double surface = -std::log(std::cosh(a * std::pow(std::fabs(s), ts))) / logCoshA;
      // This weight runs the other way from case 2: about 0.95 at s = -1 and 0.05 at s = 0, so it
      // multiplies the bottom profile.
      const double mu = 0.5 * (1.0 - std::tanh(a * (s + 0.5)));
      return mu * bottom + (1.0 - mu) * surface;
    }
    default: {  // 4 and 5
      const double surface = SurfaceCosh(ts, s);
      // At tb = 0 the formula below is 0/0, and the surface profile is its limit. For tb above 0
      // it maps a surface value of -1 to -1 and 0 to 0.
      if (!(tb > 0.0)) return surface;
      return (std::exp(tb * surface) - 1.0) / (1.0 - std::exp(-tb));
    }
  }
}

WLevels::WLevels(const VerticalGrid& grid) : m_grid(grid), m_s(SLevels(grid)) {
  m_c.resize(m_s.size());
  for (std::size_t k = 0; k < m_s.size(); ++k) m_c[k] = Stretching(grid, m_s[k]);
  // Every stretching runs from -1 at the bottom to 0 at the surface; set the ends exactly, so that z_0 = -h
  // and z_N = 0 hold whatever the rounding of sinh, cosh and log.
  m_c.front() = -1.0;
  m_c.back() = 0.0;
}

// For transformation 1, stretching 4, both thetas 0, hc = 10 and N = 2, the middle level has s =
// -0.5 and C = -0.25; h = 50 gives z = -50, -15, 0.
void WLevels::Column(double h, std::vector<double>& z) const {
  z.resize(m_s.size());
  for (std::int32_t k = 0; k <= m_grid.levels; ++k) z[static_cast<std::size_t>(k)] = Z(h, k);
}

double Rx1Level(double zak, double zbk, double zak1, double zbk1) {
  const double thickness = zak + zbk - zak1 - zbk1;
  // Written as a negation so that a NaN height is caught as well as a zero or negative thickness.
  if (!(thickness > 0.0)) return std::nan("");
  return std::fabs(zak - zbk + zak1 - zbk1) / thickness;
}

double Rx1Columns(const double* za, const double* zb, std::int32_t levels, std::int32_t& kAt) {
  double largest = std::nan("");
  kAt = 0;
  for (std::int32_t k = 1; k <= levels; ++k) {
    const double rx1 = Rx1Level(za[k], zb[k], za[k - 1], zb[k - 1]);
    // A NaN would lose the comparison below and be skipped silently, so it ends the search here
    // and drops the maximum found so far.
    if (std::isnan(rx1)) {
      kAt = 0;
      return std::nan("");
    }
    // The strict comparison keeps the lowest k on a tie; two equal columns with sound layers give
    // 0 at k = 1.
    if (std::isnan(largest) || rx1 > largest) {
      largest = rx1;
      kAt = k;
    }
  }
  return largest;
}

double Rx1Pair(const WLevels& levels, double ha, double hb, std::int32_t& kAt) {
  std::vector<double> za;
  std::vector<double> zb;
  levels.Column(ha, za);
  levels.Column(hb, zb);
  return Rx1Columns(za.data(), zb.data(), levels.levels(), kAt);
}

}  // namespace tavro::vertical
