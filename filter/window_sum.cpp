#include "filter/internal/window_sum.hpp"

namespace tavro::filter::window_sum {

// Van Herk and Gil-Werman: blocks of 2r + 1 aligned at -r, a prefix and a suffix minimum in each, so that
// each window is the minimum of the suffix of one block and the prefix of the next.
void SlidingMin(const std::int8_t* a, std::int64_t n, std::int64_t r, std::int8_t* out, std::int8_t* prefix,
                std::int8_t* suffix) {
  const std::int64_t width = 2 * r + 1;
  const auto blockOf = [&](std::int64_t x) { return (x + r) / width; };
  for (std::int64_t x = 0; x < n; ++x) {
    prefix[x] = (x == 0 || blockOf(x) != blockOf(x - 1)) ? a[x] : std::min(prefix[x - 1], a[x]);
  }
  for (std::int64_t x = n - 1; x >= 0; --x) {
    suffix[x] = (x == n - 1 || blockOf(x) != blockOf(x + 1)) ? a[x] : std::min(suffix[x + 1], a[x]);
  }
  for (std::int64_t x = 0; x < n; ++x) {
    // The window's first cell lies in the first block whenever it is cut at 0, and its suffix then starts at
    // 0.
    const std::int8_t left = suffix[std::max<std::int64_t>(x - r, 0)];
    const std::int64_t t = x + r;
    std::int8_t right = kNeutral;
    if (t < n) {
      right = prefix[t];
    } else if (blockOf(n - 1) == blockOf(t)) {
      right = prefix[n - 1];
    }
    out[x] = std::min(left, right);
  }
}

}  // namespace tavro::filter::window_sum
