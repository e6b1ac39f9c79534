// Terrain-following vertical coordinates: the depths of the w-levels (the level interfaces) of a water
// column of depth h under a free surface at rest (zeta = 0), and the Haney number rx1 that measures how
// steeply those levels cross between two neighbouring columns.
//
// The unit depends on the standard library only, so that the report and, later, the Python package share it.
// Depths h are positive down, in metres; z is the height above the surface at rest, so z runs from -h at the
// bottom (k = 0) to 0 at the surface (k = N). Everything is in double precision.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::vertical {

// The vertical grid of a model: the transformation (1 or 2), the stretching function (1 to 5), its surface
// and bottom parameters theta_s and theta_b, the critical depth hc (m) and the number of levels N.
struct VerticalGrid {
  int transform = 2;
  int stretching = 4;
  double thetaS = 0.0;
  double thetaB = 0.0;
  double hc = 0.0;
  std::int32_t levels = 1;
};

// The most levels accepted: far more than any model uses, small enough that no value makes a run explode.
inline constexpr std::int32_t kMaxLevels = 1000;

// Why `grid` cannot be used, in one line naming the parameter and what it may be; empty when it can.
// Refused: a transformation other than 1 or 2, a stretching other than 1 to 5, N below 1 (below 2 for
// stretching 5, whose levels are not defined for one level) or above kMaxLevels, a theta_s or theta_b that
// is negative or not finite, theta_b above 1 for stretching 1 (its blend of surface and bottom), a negative
// or non-finite hc, and hc = 0 with transformation 2 (the columns would all collapse onto the surface).
std::string CheckVerticalGrid(const VerticalGrid& grid);

// Reads "VTRANSFORM,VSTRETCHING,THETA_S,THETA_B,HC,N" into `grid`; returns the one-line reason when the text
// is not six numbers of the right kinds or the grid fails CheckVerticalGrid, empty otherwise.
std::string ParseVerticalGrid(const std::string& text, VerticalGrid& grid);

// The s coordinate of the N+1 w-levels, k = 0..N: s_0 = -1, s_N = 0.
std::vector<double> SLevels(const VerticalGrid& grid);

// The stretching C(s) of the grid's stretching function; C(-1) = -1 and C(0) = 0.
double Stretching(const VerticalGrid& grid, double s);

// The levels of a vertical grid with s and C(s) computed once, for the depths of many columns.
class WLevels {
 public:
  explicit WLevels(const VerticalGrid& grid);

  std::int32_t levels() const { return m_grid.levels; }
  const std::vector<double>& s() const { return m_s; }
  const std::vector<double>& c() const { return m_c; }

  // z of w-level k (0..N) of a column of depth h (m).
  double Z(double h, std::int32_t k) const {
    const auto n = static_cast<std::size_t>(k);
    if (m_grid.transform == 1) return m_grid.hc * (m_s[n] - m_c[n]) + m_c[n] * h;
    return h * (m_grid.hc * m_s[n] + m_c[n] * h) / (m_grid.hc + h);
  }

  // All N+1 levels of a column into `z`.
  void Column(double h, std::vector<double>& z) const;

 private:
  VerticalGrid m_grid;
  std::vector<double> m_s;
  std::vector<double> m_c;
};

// rx1 of level k (1..N) between columns a and b given their w-level heights:
// |z_a,k - z_b,k + z_a,k-1 - z_b,k-1| / (z_a,k + z_b,k - z_a,k-1 - z_b,k-1). NaN when the two layers'
// thickness sum is not positive (a layer that folds over, as transformation 1 gives where hc exceeds h).
double Rx1Level(double zak, double zbk, double zak1, double zbk1);

// The largest rx1 over the levels of two columns given their N+1 w-level heights each, and the first level k
// (1..N) where it is found. NaN (and k = 0) when any level has none: the vertical grid of the pair is then
// broken, whatever its other levels say.
double Rx1Columns(const double* za, const double* zb, std::int32_t levels, std::int32_t& kAt);

// The same for two columns of depths ha and hb.
double Rx1Pair(const WLevels& levels, double ha, double hb, std::int32_t& kAt);

}  // namespace tavro::vertical
