#!/usr/bin/python3
"""Write rx1_table.txt: the Haney number rx1 of pairs of water columns, level by level, for every
transformation (1, 2) and stretching (1 to 5) of a terrain-following vertical grid, as an independent
reference for the report's vertical coordinates (tests/tools/bathy_report/test_vertical.cpp).

    /usr/bin/python3 tests/data/vertical/make_rx1_table.py > tests/data/vertical/rx1_table.txt

Plain Python floats (IEEE double) and the math module; the formulas are written out here from their
published definitions (free surface at rest, w-levels k = 0..N):

  s_k = (k - N) / N, or for stretching 5 the quadratic -(k^2 - 2kN + k + N^2 - N) / (N^2 - N)
        - 0.01 (k^2 - kN) / (1 - N) with s_0 = -1;
  z   = hc (s - C) + C h                       (transformation 1)
  z   = h (hc s + C h) / (hc + h)              (transformation 2)
  rx1 = |z_a,k - z_b,k + z_a,k-1 - z_b,k-1| / (z_a,k + z_b,k - z_a,k-1 - z_b,k-1).

Each line: VTRANSFORM VSTRETCHING THETA_S THETA_B HC N H_A H_B K RX1 (RX1 with 17 significant digits).
"""

import math


def s_levels(stretching, n):
    if stretching == 5:
        s = [-(k * k - 2 * k * n + k + n * n - n) / (n * n - n) - 0.01 * (k * k - k * n) / (1 - n)
             for k in range(n + 1)]
        s[0] = -1.0
        return s
    return [(k - n) / n for k in range(n + 1)]


def stretch(stretching, ts, tb, s):
    if stretching == 1:
        if ts == 0:
            return s
        return ((1 - tb) * math.sinh(ts * s) / math.sinh(ts)
                + tb * (math.tanh(ts * (s + 0.5)) / (2 * math.tanh(0.5 * ts)) - 0.5))
    if stretching == 2:
        if ts == 0:
            return s
        csur = (1 - math.cosh(ts * s)) / (math.cosh(ts) - 1)
        if tb == 0:
            return csur
        cbot = -1 + math.sinh(tb * (s + 1)) / math.sinh(tb)
        alpha = beta = 1.0
        mu = (s + 1) ** alpha * (1 + (alpha / beta) * (1 - (s + 1) ** beta))
        return mu * csur + (1 - mu) * cbot
    if stretching == 3:
        if ts == 0:
            return s
        a = 3.0
        cbot = math.log(math.cosh(a * (s + 1) ** tb)) / math.log(math.cosh(a)) - 1
        csur = -math.log(math.cosh(a * abs(s) ** ts)) / math.log(math.cosh(a))
        mu = 0.5 * (1 - math.tanh(a * (s + 0.5)))
        return mu * cbot + (1 - mu) * csur
    csur = (1 - math.cosh(ts * s)) / (math.cosh(ts) - 1) if ts > 0 else -s * s
    if tb > 0:
        return (math.exp(tb * csur) - 1) / (1 - math.exp(-tb))
    return csur


def z_levels(vt, vs, ts, tb, hc, n, h):
    z = []
    for s in s_levels(vs, n):
        c = stretch(vs, ts, tb, s)
        z.append(hc * (s - c) + c * h if vt == 1 else h * (hc * s + c * h) / (hc + h))
    return z


THETAS = {1: [(5.0, 0.4), (0.0, 0.0)], 2: [(3.0, 1.0), (4.0, 0.0)], 3: [(1.0, 3.0), (0.65, 2.0)],
          4: [(7.0, 2.0), (0.0, 0.0)], 5: [(7.0, 2.0), (6.0, 0.0)]}
PAIRS = [(50.0, 80.0), (300.0, 3000.0), (12.5, 4800.0)]


def main():
    for vt in (1, 2):
        hc = 5.0 if vt == 1 else 250.0
        for vs in range(1, 6):
            for ts, tb in THETAS[vs]:
                for n in (3, 10):
                    for ha, hb in PAIRS:
                        za = z_levels(vt, vs, ts, tb, hc, n, ha)
                        zb = z_levels(vt, vs, ts, tb, hc, n, hb)
                        for k in range(1, n + 1):
                            rx1 = abs(za[k] - zb[k] + za[k - 1] - zb[k - 1]) / (
                                za[k] + zb[k] - za[k - 1] - zb[k - 1])
                            print(f"{vt} {vs} {ts!r} {tb!r} {hc!r} {n} {ha!r} {hb!r} {k} {rx1:.17g}")


if __name__ == "__main__":
    main()
