#!/usr/bin/python3
"""Expected pass counts and depths of the slope smoothing filter on the cliff grid of tests/filter/test_filter.cpp.

An independent re-implementation of the pair rule and of the order in which the limiter visits the pairs,
written from their description: the steps in double precision, every stored depth and step rounded to a 32-bit
real (numpy float32), as the filter stores them. Run with /usr/bin/python3 (python3-numpy); it prints the pass
counts and the work window, row i = 1 first, as the test lists them.

    /usr/bin/python3 tests/data/filter/make_cliff_expected.py
"""
import numpy as np

ROWS, COLS = 5, 7          # work window 1..ROWS x 1..COLS, a halo of land around it
LIMIT = np.float32(0.3)    # SLOPE_PARAMETER
MIN_EFFECTIVE = 0.5        # depths at or below 0.5 count as 0.5 in a step
COUNT_MARGIN = float(np.float32(0.001))

# Depths over Size (0..ROWS+1 x 0..COLS+1): water of depth 1, a cliff of 200 in the middle, land in the halo.
depth = np.full((ROWS + 2, COLS + 2), np.float32(-200.0), dtype=np.float32)
depth[1:ROWS + 1, 1:COLS + 1] = np.float32(1.0)
depth[3, 4] = np.float32(200.0)
water = (depth > np.float32(-55.0)).astype(np.int32)


def limit_pair(field, slope, a, b, limit):
    da, db = float(field[a]), float(field[b])
    ha = da if da > MIN_EFFECTIVE else MIN_EFFECTIVE
    hb = db if db > MIN_EFFECTIVE else MIN_EFFECTIVE
    s = abs(db - da) / (ha + hb)
    slope[a] = np.float32(s)
    if s >= float(limit):
        sign = 1.0 if da < db else -1.0
        delta = sign * (s - float(limit)) * 0.5 * (ha + hb)
        field[a] = np.float32(da + delta)
        field[b] = np.float32(db - delta)


def limit_slopes(field, slope, iub, jub, limit):
    for i in range(2, iub):
        for j in list(range(2, jub)) + list(range(jub - 1, 1, -1)):
            if water[i, j] == 1 and water[i, j + 1] == 1:
                limit_pair(field, slope, (i, j), (i, j + 1), limit)
    for j in range(2, jub):
        for i in list(range(2, iub)) + list(range(iub - 1, 1, -1)):
            if water[i, j] == 1 and water[i + 1, j] == 1:
                limit_pair(field, slope, (i, j), (i + 1, j), limit)


def main():
    cells = [(i, j) for j in range(1, COLS + 1) for i in range(1, ROWS + 1) if water[i, j] == 1]
    shallowest = min(depth[c] for c in cells)
    field = depth.copy()
    for c in cells:
        field[c] = np.float32(field[c] - shallowest)
    counts = []
    while True:
        slope = np.zeros_like(field)
        limit_slopes(field, slope, ROWS, COLS, LIMIT)
        count = sum(1 for j in range(2, COLS) for i in range(2, ROWS)
                    if water[i, j] == 1 and float(slope[i, j]) > float(LIMIT) + COUNT_MARGIN)
        counts.append(count)
        if count == 0:
            break
    for c in cells:
        field[c] = np.float32(field[c] + shallowest)
    print("passes:", ", ".join(str(c) for c in counts))
    for i in range(1, ROWS + 1):
        print(", ".join(("%.9g" % float(field[i, j])) + ("f" if field[i, j] != int(field[i, j]) else "")
                        for j in range(1, COLS + 1)) + ",")


if __name__ == "__main__":
    main()
