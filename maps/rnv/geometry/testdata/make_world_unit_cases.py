#!/usr/bin/env python3
"""Writes world_unit_cases.txt: world-unit conversions of a seeded random sample, computed
step by step with Python's math module in the order the conversions fix, as the oracle the
tests compare with bit for bit.

Each line is a function name, its arguments and its results, separated by spaces; doubles are
written as Python's float.hex() (which strtod reads back exactly), integers in decimal.

Run: python3 make_world_unit_cases.py > world_unit_cases.txt
"""

import math
import random

TWO_PI = 6.283185307179586
QUARTER_PI = 0.7853981633974483
RAD_TO_DEG = 57.29577951308232
DEG_TO_RAD = 0.017453292519943295
DEG_PER_UNIT = 3.3527612686157227e-07
UNITS_PER_DEG = 2982616.177777778
UNITS_PER_RAD = 170891318.8941079
HALF_EARTH = 20015118.21194711
LN2 = 0.6931471805599453


def i32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def lat_from_y(y):
    return (math.atan(math.exp(float(y) * TWO_PI * 2.0**-30)) + (-QUARTER_PI)) * 2.0 * RAD_TO_DEG


def lng_from_x(x):
    lng = float(x) * DEG_PER_UNIT
    while lng > 180:
        lng -= 360
    while lng < -180:
        lng += 360
    return lng


def per_meter_at_lat(lat):
    return 536870912.0 / (math.cos(lat * DEG_TO_RAD) * HALF_EARTH)


def dbl_point(lat, lng):
    x = lng * UNITS_PER_DEG
    t = math.tan(lat * DEG_TO_RAD * 0.5 + QUARTER_PI)
    y = -math.inf if t == 0 else math.log(t) * UNITS_PER_RAD
    y = min(max(y, -2147483648.0), 2147483647.0)
    return x, y


def int_point(lat, lng):
    x, y = dbl_point(lat, lng)
    return i32(round(x)), i32(round(y))  # round(): ties to even


def main():
    rng = random.Random(31106)
    h = float.hex
    out = []
    ints = [0, 1, -1, 1 << 29, -(1 << 29), (1 << 29) + 1, 2147483647, -2147483648]
    ints += [rng.randint(-(1 << 31), (1 << 31) - 1) for _ in range(24)]
    ints += [rng.randint(-(1 << 29), 1 << 29) for _ in range(24)]
    for y in ints:
        lat = lat_from_y(y)
        out.append(f"lat_from_y {y} {h(lat)} {int(lat * 100000.0)} {int(lat * 10000000.0)}")
        out.append(f"per_meter_at_y {y} {h(per_meter_at_lat(lat))}")
    for _ in range(24):
        y = rng.uniform(-(2.0**29), 2.0**29)
        out.append(f"lat_from_dbl_y {h(y)} {h(lat_from_y(y))}")
        x = rng.uniform(-(2.0**33), 2.0**33)
        out.append(f"lng_from_dbl_x {h(x)} {h(lng_from_x(x))}")
    for x in ints:
        lng = lng_from_x(x)
        out.append(f"lng_from_x {x} {h(lng)} {int(lng * 100000.0)} {int(lng * 10000000.0)}")
    for _ in range(24):
        y1, y2 = rng.choice(ints), rng.choice(ints)
        mid = math.trunc(i32(y1 + y2) / 2)
        out.append(f"per_meter_at_ys {y1} {y2} {h(per_meter_at_lat(lat_from_y(mid)))}")
    lats = [0.0, 90.0, 85.0511287798066, -85.05112877980659, 45.0, -45.0]
    lats += [rng.uniform(-90, 90) for _ in range(30)]
    for lat in lats:
        lng = rng.uniform(-180, 180)
        x, y = dbl_point(lat, lng)
        px, py = int_point(lat, lng)
        out.append(f"point {h(lat)} {h(lng)} {h(x)} {h(y)} {px} {py}")
        out.append(f"per_meter_at_lat {h(lat)} {h(per_meter_at_lat(lat))}")
    for _ in range(30):
        lat_e5, lng_e5 = rng.randint(-9000000, 9000000), rng.randint(-18000000, 18000000)
        px, py = int_point(lat_e5 * 1e-05, lng_e5 * 1e-05)
        out.append(f"point_e5 {lat_e5} {lng_e5} {px} {py}")
        lat_e7, lng_e7 = rng.randint(-900000000, 900000000), rng.randint(-1800000000, 1800000000)
        px, py = int_point(lat_e7 * 1e-07, lng_e7 * 1e-07)
        out.append(f"point_e7 {lat_e7} {lng_e7} {px} {py}")
    for _ in range(30):
        x, y = rng.randint(-(1 << 29), 1 << 29), rng.randint(-(1 << 29), 1 << 29)
        z = rng.randint(0, 30)
        shift = 30 - z
        tx, ty = i32(x + (1 << 29)) >> shift, i32((1 << 29) - y) >> shift
        size = float(1 << shift)
        rx, ry = (x + 536870912.0) / size, (float(i32(-y)) + 536870912.0) / size
        out.append(f"tile {x} {y} {z} {tx} {ty} {h(rx)} {h(ry)}")
    for _ in range(20):
        r = 2.0 ** rng.uniform(0, 31)
        out.append(f"zoom_from_ratio {h(r)} {h(math.log(r) / (-LN2) + 30)}")
        z = rng.uniform(0, 30)
        out.append(f"ratio_from_zoom {h(z)} {h(math.exp2(30 - z))}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
