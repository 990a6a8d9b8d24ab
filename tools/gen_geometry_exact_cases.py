#!/usr/bin/env python3
"""Writes model/geometry/testdata/exact_cases.inc: random cases of the world-geometry predicates
with their answers worked out here in exact arithmetic, independently of the C++ code.

Integers are Python integers (no overflow); a float (single precision) result is the exact
rational result rounded to the nearest float, ties to even; a double result uses Python's own
IEEE double operations, which round the same way. Coordinates mix a small grid (where touching,
collinear and degenerate cases are common), the full 32-bit range, the neighbourhood of the
32-bit bounds and nearly collinear points far from the origin, where a float evaluation loses
the sign.

Run once with a fixed seed; the output is committed:
    python3 tools/gen_geometry_exact_cases.py > model/geometry/testdata/exact_cases.inc
"""

from fractions import Fraction
import math
import random
import struct

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
FLOAT_MAX_HALF_ULP = Fraction(2**128 - 2**103)  # from here on a float rounds to infinity
CASES = 200


def w32(v):
    """v wrapped into a signed 32-bit integer."""
    return ((v + 2**31) % 2**32) - 2**31


# --- single precision -------------------------------------------------------------------------


def f32(x):
    """The float nearest to x (a Fraction or int), ties to even, as a Python float."""
    x = Fraction(x)
    if x == 0:
        return 0.0
    sign = -1 if x < 0 else 1
    a = abs(x)
    if a >= FLOAT_MAX_HALF_ULP:
        return sign * math.inf
    k = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** k > a:
        k -= 1
    elif Fraction(2) ** (k + 1) <= a:
        k += 1
    quantum = Fraction(2) ** max(k - 23, -149)
    q = a / quantum
    n = q.numerator // q.denominator
    rem = q - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * float(n * quantum)


def f_mul(a, b):
    if math.isfinite(a) and math.isfinite(b):
        return f32(Fraction(a) * Fraction(b))
    return a * b  # infinities and NaN are exact in double


def f_add(a, b):
    if math.isfinite(a) and math.isfinite(b):
        return f32(Fraction(a) + Fraction(b))
    return a + b


def f_sub(a, b):
    return f_add(a, -b)


def f_div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    if math.isfinite(a) and math.isfinite(b):
        return f32(Fraction(a) / Fraction(b))
    return a / b


def f_dot(ax, ay, bx, by):
    return f_add(f_mul(ax, bx), f_mul(ay, by))


# --- double precision -------------------------------------------------------------------------


def trunc_int32(v):
    """Truncation toward zero with saturation; NaN gives 0."""
    if math.isnan(v):
        return 0
    if v <= -2147483648.0:
        return INT32_MIN
    if v >= 2147483648.0:
        return INT32_MAX
    return int(v)


def int32_round(v):
    if math.isnan(v):
        return INT32_MIN
    t = v + (-0.5 if math.copysign(1.0, v) < 0 else 0.5)
    if t >= 2147483647.0:
        return INT32_MAX
    if t <= -2147483648.0:
        return INT32_MIN
    return int(t)


def bits_of(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


# --- the predicates ---------------------------------------------------------------------------


def exact_sign(a, b, c):
    left = w32(c[1] - b[1]) * w32(c[0] - a[0])
    right = w32(c[1] - a[1]) * w32(c[0] - b[0])
    return (left > right) - (left < right)


def float_sign(a, b, c):
    u = f32(w32(c[0] - a[0]))
    v = f32(w32(c[1] - a[1]))
    w = f32(w32(c[0] - b[0]))
    z = f32(w32(c[1] - b[1]))
    e = f_sub(f_mul(u, z), f_mul(v, w))
    return (e > 0) - (e < 0)


def between(x, y, z):
    ux, uy = f32(w32(y[0] - x[0])), f32(w32(y[1] - x[1]))
    vx, vy = f32(w32(z[0] - x[0])), f32(w32(z[1] - x[1]))
    dot = f_dot(ux, uy, vx, vy)
    return 0 <= dot <= f_dot(ux, uy, ux, uy)


def segments_intersect(a, b, c, d):
    rx, ry = w32(b[0] - a[0]), w32(b[1] - a[1])
    sx, sy = w32(d[0] - c[0]), w32(d[1] - c[1])
    qx, qy = w32(c[0] - a[0]), w32(c[1] - a[1])
    if sx * ry != sy * rx:
        den = sx * ry - sy * rx
        u = float(qy * rx - qx * ry) / float(den)
        if not (0 <= u <= 1):
            return False
        t = float(qx * sy - qy * sx) / float(-den)
        return 0 <= t <= 1
    if c == a:
        return True
    if qx * ry != qy * rx:
        return False
    if a == b and c == d:
        return False  # two distinct points
    if a == b:
        return between(c, d, a)
    if c == d:
        return between(a, b, c)
    return between(a, b, c) or between(a, b, d) or between(c, d, a) or between(c, d, b)


def line_and_segment(a, b, c, d, unbounded):
    """(hit, point, ratio) with point and ratio None when nothing is written."""
    nx, ny = a[1] - b[1], b[0] - a[0]
    den = (d[0] - c[0]) * nx + (d[1] - c[1]) * ny
    if den != 0:
        num = (a[0] - c[0]) * nx + (a[1] - c[1]) * ny
        t = float(num) / float(den)
        if not unbounded and (t < 0 or t > 1):
            return False, None, None
        px = trunc_int32(float(c[0]) + float(d[0] - c[0]) * t)
        py = trunc_int32(float(c[1]) + float(d[1] - c[1]) * t)
        return True, (px, py), t
    if float_sign(a, b, c) == 0:
        return True, c, 0.0
    if float_sign(a, b, d) == 0:
        return True, d, 1.0
    return False, None, None


def crosses_above(a, b, p):
    if a[1] <= p[1] and b[1] <= p[1]:
        return False
    if (a[0] <= p[0]) == (b[0] <= p[0]):
        return False
    g = (p[0] - a[0]) * (b[1] - a[1])
    h = (p[1] - a[1]) * (b[0] - a[0])
    return g < h if b[0] < a[0] else g > h


def triangle_contains(p0, p1, p2, p):
    def diff(u, v):
        return f32(w32(u[0] - v[0])), f32(w32(u[1] - v[1]))

    bx, by = diff(p1, p0)
    cx, cy = diff(p2, p0)
    vx, vy = diff(p, p0)
    cc, cb, bb = f_dot(cx, cy, cx, cy), f_dot(cx, cy, bx, by), f_dot(bx, by, bx, by)
    cv, bv = f_dot(cx, cy, vx, vy), f_dot(bx, by, vx, vy)
    den = f_sub(f_mul(cc, bb), f_mul(cb, cb))
    inv = f_div(1.0, den)
    u = f_mul(f_sub(f_mul(bb, cv), f_mul(cb, bv)), inv)
    if u < 0:
        return False
    w = f_mul(f_sub(f_mul(cc, bv), f_mul(cb, cv)), inv)
    if w < 0:
        return False
    return f_add(u, w) < 1


# --- inputs -----------------------------------------------------------------------------------


def coordinate(rng, kind):
    if kind == "grid":
        return rng.randint(-4, 4)
    if kind == "bound":
        return rng.choice([INT32_MIN + rng.randint(0, 8), INT32_MAX - rng.randint(0, 8)])
    if kind == "world":
        return rng.randint(-(2**29), 2**29 - 1)
    return rng.randint(INT32_MIN, INT32_MAX)


def point(rng, kind):
    return (coordinate(rng, kind), coordinate(rng, kind))


def points(rng, n):
    """n points of one randomly chosen kind, sometimes nearly collinear."""
    kind = rng.choice(["grid", "grid", "world", "full", "bound", "collinear"])
    if kind != "collinear":
        return [point(rng, kind) for _ in range(n)]
    # Points on a long line far from the origin, moved by a unit or two: the orientation is
    # decided by products near 2^62, where a float evaluation has long lost the last units.
    a = point(rng, "world")
    step = (rng.randint(-(2**20), 2**20), rng.randint(-(2**20), 2**20))
    out = []
    for _ in range(n):
        k = rng.randint(-300, 300)
        out.append(
            (
                max(INT32_MIN, min(INT32_MAX, a[0] + k * step[0] + rng.randint(-1, 1))),
                max(INT32_MIN, min(INT32_MAX, a[1] + k * step[1] + rng.randint(-1, 1))),
            )
        )
    return out


def on_line(rng, a, b):
    """A lattice point of the line through a and b (beyond the ends too), inside int32."""
    g = math.gcd(b[0] - a[0], b[1] - a[1]) or 1
    step = ((b[0] - a[0]) // g, (b[1] - a[1]) // g)
    for _ in range(8):
        k = rng.randint(-2, g + 2)
        p = (a[0] + k * step[0], a[1] + k * step[1])
        if INT32_MIN <= min(p) and max(p) <= INT32_MAX:
            return p
    return a


def random_double(rng):
    kind = rng.randrange(4)
    if kind == 0:  # any bit pattern: NaN, infinities, subnormals, huge values
        return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
    if kind == 1:  # a half, or one unit in the last place beside it
        v = rng.randint(-(2**31) - 4, 2**31 + 4) + 0.5
        return rng.choice([v, math.nextafter(v, math.inf), math.nextafter(v, -math.inf)])
    if kind == 2:  # around the saturation bounds
        return rng.choice([2147483647.0, -2147483648.0, 2147483646.5, -2147483648.5]) + rng.choice(
            [0.0, 0.25, -0.25, 0.5, -0.5, 1.0, -1.0]
        )
    return rng.uniform(-1e4, 1e4)


# --- output -----------------------------------------------------------------------------------


def pt(p):
    return "{%d, %d}" % p


def main():
    rng = random.Random(20240611)
    out = [
        "// Generated by tools/gen_geometry_exact_cases.py. Do not edit.",
        "// Random cases of the geometry predicates, answered in exact arithmetic.",
        "",
        "constexpr SignCase kSignCases[] = {",
    ]
    for _ in range(CASES):
        a, b, c = points(rng, 3)
        out.append(
            "    {%s, %s, %s, %d, %d},"
            % (pt(a), pt(b), pt(c), exact_sign(a, b, c), float_sign(a, b, c))
        )
    out.append("};")
    out.append("")
    out.append("constexpr RoundCase kRoundCases[] = {")
    for _ in range(CASES):
        v = random_double(rng)
        out.append("    {0x%016xull, %d}," % (bits_of(v), int32_round(v)))
    out.append("};")
    out.append("")
    out.append("constexpr SegmentCase kSegmentCases[] = {")
    for _ in range(CASES):
        a, b, c, d = points(rng, 4)
        r = rng.random()
        if r < 0.15:
            c = rng.choice([a, b])  # a shared end
        elif r < 0.3:
            d = rng.choice([a, b])
        elif r < 0.5:
            c, d = on_line(rng, a, b), on_line(rng, a, b)  # collinear: overlapping or apart
        elif r < 0.6:
            c = on_line(rng, a, b)  # one end on the other segment's line
        out.append(
            "    {%s, %s, %s, %s, %s},"
            % (pt(a), pt(b), pt(c), pt(d), "true" if segments_intersect(a, b, c, d) else "false")
        )
    out.append("};")
    out.append("")
    out.append("constexpr LineCase kLineCases[] = {")
    for _ in range(CASES):
        a, b, c, d = points(rng, 4)
        unbounded = rng.random() < 0.3
        hit, p, ratio = line_and_segment(a, b, c, d, unbounded)
        out.append(
            "    {%s, %s, %s, %s, %s, %s, %s, 0x%016xull},"
            % (
                pt(a),
                pt(b),
                pt(c),
                pt(d),
                "true" if unbounded else "false",
                "true" if hit else "false",
                pt(p if hit else (0, 0)),
                bits_of(ratio if hit else 0.0),
            )
        )
    out.append("};")
    out.append("")
    out.append("constexpr CrossesCase kCrossesCases[] = {")
    for _ in range(CASES):
        a, b, p = points(rng, 3)
        r = rng.random()
        if r < 0.3:
            p = on_line(rng, a, b)  # exactly on the segment's line
        elif r < 0.4:
            p = rng.choice([a, b])
        elif r < 0.5:
            p = (rng.choice([a, b])[0], p[1])  # straight above or below an end
        out.append(
            "    {%s, %s, %s, %s},"
            % (pt(a), pt(b), pt(p), "true" if crosses_above(a, b, p) else "false")
        )
    out.append("};")
    out.append("")
    out.append("constexpr TriangleCase kTriangleCases[] = {")
    for _ in range(CASES):
        p0, p1, p2, p = points(rng, 4)
        if rng.random() < 0.5:
            # Corners, edge midpoints and inner points, where the edge rules decide.
            p = rng.choice(
                [
                    p0,
                    p1,
                    p2,
                    ((p0[0] + p1[0]) // 2, (p0[1] + p1[1]) // 2),
                    ((p1[0] + p2[0]) // 2, (p1[1] + p2[1]) // 2),
                    ((p0[0] + p2[0]) // 2, (p0[1] + p2[1]) // 2),
                    ((p0[0] + p1[0] + p2[0]) // 3, (p0[1] + p1[1] + p2[1]) // 3),
                ]
            )
        out.append(
            "    {%s, %s, %s, %s, %s},"
            % (pt(p0), pt(p1), pt(p2), pt(p), "true" if triangle_contains(p0, p1, p2, p) else "false")
        )
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
