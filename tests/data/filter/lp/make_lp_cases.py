#!/usr/bin/python3
"""Writes lp_cases.txt: small grids for the linear-programming slope method, each with the optimum of its
program solved independently here with scipy's HiGHS (linprog), so that the filter's solver is held against
another one.

Grids (up to 40 x 40): random depths, a coast (shallow shelf to deep water with land on one side) and a sea
with islands; limits 0.05 to 0.3, a depth-dependent table, cell areas, each sign bound, a change bound and a
kept volume, and a depth window that fixes some water cells. Land is -99. A case the program has no answer for is marked infeasible. The program: minimise
sum of w |x - h| over the water cells inside the window [hmin, hmax], x = h + p - n with p, n >= 0, subject to
x_a (1 - r) <= x_b (1 + r) and x_b (1 - r) <= x_a (1 + r) for every pair of adjacent water cells (a fixed cell's
depth is a constant), r at the pair's mean input depth; each water component of the changing cells keeps
sum of w (x - h) = 0 when the volume is kept.

Run: /usr/bin/python3 make_lp_cases.py > lp_cases.txt
"""
import numpy as np
from scipy.optimize import linprog
from scipy.ndimage import label
from scipy.sparse import coo_matrix


def f32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def random_grid(rng, rows, cols):
    h = rng.uniform(5.0, 400.0, (rows, cols))
    h[rng.uniform(size=(rows, cols)) < 0.15] = -99.0
    return h


def coastal_grid(rng, rows, cols):
    j = np.arange(cols)[None, :]
    h = 2.0 + 3000.0 / (1.0 + np.exp(-(j - cols / 2.0) / 1.5)) + rng.normal(0.0, 20.0, (rows, cols))
    h = np.maximum(h, 1.0)
    coast = (np.arange(rows)[:, None] * 0 + 2 + rng.integers(0, 3, (rows, 1))) > j
    h[coast] = -99.0
    return h


def island_grid(rng, rows, cols):
    i, j = np.mgrid[0:rows, 0:cols]
    h = 800.0 + rng.normal(0.0, 50.0, (rows, cols))
    for _ in range(4):
        ci, cj, rad = rng.uniform(0, rows), rng.uniform(0, cols), rng.uniform(1.5, 5.0)
        d = np.hypot(i - ci, j - cj)
        h = np.minimum(h, 5.0 + 200.0 * np.maximum(d - rad, 0.0))
        h[d < rad] = -99.0
    return h


def limit_at(mean, limit, table):
    if table is None:
        return np.full_like(mean, limit)
    depths, limits = zip(*table)
    return np.interp(mean, f32(depths), f32(limits))


def solve(h, area, limit, table, sign, max_change, keep_volume, hmin, hmax):
    rows, cols = h.shape
    water = h > -55.0
    free = water & (h >= hmin) & (h <= hmax)
    index = -np.ones(h.shape, dtype=int)
    index[free] = np.arange(free.sum())
    n = int(free.sum())
    w = np.abs(area[free]) if area is not None else np.ones(n)
    cost = np.concatenate([w, w])
    r_i, c_i, v_i, rhs = [], [], [], []

    def add(row, cell, coefficient):
        r_i.extend([row, row])
        c_i.extend([cell, n + cell])
        v_i.extend([coefficient, -coefficient])

    for a_i in range(rows):
        for a_j in range(cols):
            for b_i, b_j in ((a_i + 1, a_j), (a_i, a_j + 1)):
                if b_i >= rows or b_j >= cols or not (water[a_i, a_j] and water[b_i, b_j]):
                    continue
                ha, hb = h[a_i, a_j], h[b_i, b_j]
                if not (free[a_i, a_j] or free[b_i, b_j]):
                    continue
                r = limit_at(np.array([0.5 * (ha + hb)]), limit, table)[0]
                for (h1, f1, k1), (h2, f2, k2) in (
                    ((ha, free[a_i, a_j], index[a_i, a_j]), (hb, free[b_i, b_j], index[b_i, b_j])),
                    ((hb, free[b_i, b_j], index[b_i, b_j]), (ha, free[a_i, a_j], index[a_i, a_j])),
                ):
                    # x1 (1 - r) - x2 (1 + r) <= 0 on the changes
                    row = len(rhs)
                    if f1:
                        add(row, k1, 1.0 - r)
                    if f2:
                        add(row, k2, -(1.0 + r))
                    rhs.append(h2 * (1.0 + r) - h1 * (1.0 - r))
    a_ub = coo_matrix((v_i, (r_i, c_i)), shape=(len(rhs), 2 * n)).tocsr()
    a_eq = b_eq = None
    if keep_volume:
        labels, count = label(free)
        comp = labels[free] - 1
        er, ec, ev = [], [], []
        for k in range(n):
            er += [comp[k], comp[k]]
            ec += [k, n + k]
            ev += [w[k], -w[k]]
        a_eq = coo_matrix((ev, (er, ec)), shape=(count, 2 * n)).tocsr()
        b_eq = np.zeros(count)
    up = np.inf if max_change is None else max_change
    bounds = [(0.0, 0.0 if sign == "SHOAL" else up)] * n + [(0.0, 0.0 if sign == "DEEPEN" else up)] * n
    res = linprog(cost, A_ub=a_ub, b_ub=np.array(rhs), A_eq=a_eq, b_eq=b_eq, bounds=bounds, method="highs")
    if res.status == 2:
        return None  # infeasible: the filter must refuse it
    assert res.status == 0, res.message
    return res.fun


def main():
    rng = np.random.default_rng(23)
    table = [(10.0, 0.3), (500.0, 0.15), (2000.0, 0.08)]
    cases = [
        ("random_8x6", random_grid, 8, 6, 0.2, None, "ANY", None, False, False, -1e9, 1e9),
        ("random_20x20_tight", random_grid, 20, 20, 0.05, None, "ANY", None, False, False, -1e9, 1e9),
        ("random_40x40", random_grid, 40, 40, 0.1, None, "ANY", None, False, False, -1e9, 1e9),
        ("random_15x25_area", random_grid, 15, 25, 0.1, None, "ANY", None, False, True, -1e9, 1e9),
        ("random_12x12_deepen", random_grid, 12, 12, 0.1, None, "DEEPEN", None, False, False, -1e9, 1e9),
        ("random_12x12_shoal", random_grid, 12, 12, 0.1, None, "SHOAL", None, False, False, -1e9, 1e9),
        ("random_18x14_volume", random_grid, 18, 14, 0.1, None, "ANY", None, True, False, -1e9, 1e9),
        ("random_18x14_volume_area", random_grid, 18, 14, 0.15, None, "ANY", None, True, True, -1e9, 1e9),
        ("random_16x16_window", random_grid, 16, 16, 0.1, None, "ANY", None, False, False, 50.0, 300.0),
        ("random_16x16_window_wide", random_grid, 16, 16, 0.3, None, "ANY", None, False, False, 20.0, 1000.0),
        ("coastal_30x30", coastal_grid, 30, 30, 0.2, None, "ANY", None, False, False, -1e9, 1e9),
        ("coastal_40x24_change", coastal_grid, 40, 24, 0.2, None, "ANY", 600.0, False, False, -1e9, 1e9),
        ("coastal_20x20_deepen_change", coastal_grid, 20, 20, 0.05, None, "DEEPEN", 5.0, False, False, -1e9, 1e9),
        ("coastal_40x40_table", coastal_grid, 40, 40, 0.2, table, "ANY", None, False, True, -1e9, 1e9),
        ("islands_40x40", island_grid, 40, 40, 0.1, None, "ANY", None, False, False, -1e9, 1e9),
        ("islands_36x30_deepen_area", island_grid, 36, 30, 0.3, None, "DEEPEN", None, False, True, -1e9, 1e9),
        ("islands_30x30_volume", island_grid, 30, 30, 0.05, None, "ANY", None, True, False, -1e9, 1e9),
    ]
    print("# Generated by make_lp_cases.py; each case: its options, the depths row by row (-99 land),")
    print("# the cell areas when weighted, and the optimum found by scipy's HiGHS.")
    for name, make, rows, cols, limit, tab, sign, max_change, keep, weighted, hmin, hmax in cases:
        h = f32(make(rng, rows, cols))
        area = f32(rng.uniform(0.5e6, 2.0e6, (rows, cols))) if weighted else None
        objective = solve(h, area, f32(limit), tab, sign, max_change, keep, hmin, hmax)
        print(f"case {name} {rows} {cols} {limit:.9g} {sign} {max_change if max_change is not None else -1:.9g} "
              f"{int(keep)} {int(weighted)} {hmin:.9g} {hmax:.9g} {len(tab) if tab else 0}")
        for d, lim in tab or []:
            print(f"{d:.9g} {lim:.9g}")
        for row in h:
            print(" ".join(f"{v:.9g}" for v in row))
        if weighted:
            for row in area:
                print(" ".join(f"{v:.9g}" for v in row))
        print("objective infeasible" if objective is None else f"objective {objective:.17g}")


if __name__ == "__main__":
    main()
