"""The fills of polygons with holes that the service sends ready-made (triangulate.py): what the
triangles cover is the polygon, holes cut out, for shapes made here and for every polygon with
holes of the real cities; cut to a rectangle, they cover the polygon's part inside it."""

import collections
import glob
import math
import os
import random
import unittest

import support  # first: it puts the service's modules on the path

import street_tile_format  # noqa: E402
import triangulate  # noqa: E402


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def area(ring):
    return sum(x0 * y1 - x1 * y0
               for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1])) / 2


def inside(point, ring):
    x, y = point
    crossings = False
    for (x0, y0), (x1, y1) in zip(ring, ring[-1:] + ring[:-1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            crossings = not crossings
    return crossings


def triangle_area(points, triangle):
    (ax, ay), (bx, by), (cx, cy) = (points[k] for k in triangle)
    return ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2


# Sample points, SAMPLES to a unit: (i + 1/31) / SAMPLES, (j + 1/37) / SAMPLES. No line through
# two points of the integer grid at most 16 apart (along x and along y) passes through one, so
# each lies inside a triangle or out of it, never on its side.
SAMPLES = 3


def sample(i, j):
    return (i + 1 / 31) / SAMPLES, (j + 1 / 37) / SAMPLES


def samples_between(low, high, offset):
    return range(math.ceil(low * SAMPLES - offset), math.floor(high * SAMPLES - offset) + 1)


def coverage(points, triangles):
    """How many of the (counter-clockwise) triangles hold each sample point, by its (i, j)."""
    counts = collections.Counter()
    for t in triangles:
        (ax, ay), (bx, by), (cx, cy) = (points[k] for k in t)
        for i in samples_between(min(ax, bx, cx), max(ax, bx, cx), 1 / 31):
            for j in samples_between(min(ay, by, cy), max(ay, by, cy), 1 / 37):
                x, y = sample(i, j)
                if ((bx - ax) * (y - ay) > (by - ay) * (x - ax) and
                        (cx - bx) * (y - by) > (cy - by) * (x - bx) and
                        (ax - cx) * (y - cy) > (ay - cy) * (x - cx)):
                    counts[(i, j)] += 1
    return counts


def aligned_holes(rng):
    """A polygon of the unit grid: a square of 6 to 12 units, half of them with a notch in the
    top, and up to 10 rectangular holes up to 4 units a side, in half of the polygons apart
    (one unit at least), in the others touching at corners (each other's or the notch's); and
    the grid's cells it covers."""
    n = rng.randint(6, 12)
    exterior, taken = square(0, 0, n, n), set()
    if rng.random() < 0.5:
        a = rng.randint(1, n - 3)
        b, depth = rng.randint(a + 1, n - 1), rng.randint(1, n - 2)
        exterior = [(0, 0), (n, 0), (n, n), (b, n), (b, n - depth), (a, n - depth), (a, n),
                    (0, n)]
        taken = {(i, j) for i in range(a, b) for j in range(n - depth, n)}
    near = [(0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)]
    if rng.random() < 0.5:
        near += [(1, 1), (1, -1), (-1, 1), (-1, -1)]
    rings = [exterior]
    for _ in range(rng.randint(1, 10)):
        x0, y0 = rng.randint(1, n - 2), rng.randint(1, n - 2)
        x1, y1 = rng.randint(x0 + 1, min(n - 1, x0 + 4)), rng.randint(y0 + 1, min(n - 1, y0 + 4))
        cells = {(i, j) for i in range(x0, x1) for j in range(y0, y1)}
        if any((i + di, j + dj) in taken for i, j in cells for di, dj in near):
            continue
        taken |= cells
        hole = square(x0, y0, x1, y1)
        if rng.random() < 0.5:
            hole.reverse()
        first = rng.randrange(4)
        rings.append(hole[first:] + hole[:first])
    return rings, {(i, j) for i in range(n) for j in range(n)} - taken


class TriangulateTest(unittest.TestCase):

    def assert_covers(self, rings, points, triangles):
        """The triangles, each counter-clockwise, add up to the polygon's area, and each lies in
        it, out of its holes (its centre does: they cannot overlap and still add up)."""
        want = abs(area(rings[0])) - sum(abs(area(hole)) for hole in rings[1:])
        areas = [triangle_area(points, t) for t in triangles]
        self.assertTrue(all(a > 0 for a in areas), areas)
        self.assertAlmostEqual(sum(areas), want, delta=1e-9 * want)
        for t in triangles:
            centre = tuple(sum(points[k][axis] for k in t) / 3 for axis in range(2))
            self.assertTrue(inside(centre, rings[0]), (t, centre))
            self.assertFalse(any(inside(centre, hole) for hole in rings[1:]), (t, centre))

    def assert_fills(self, rings, triangles, solid):
        """Each sample point in the exterior's box lies in one triangle where the polygon is
        solid there (solid(x, y)), in none elsewhere, and no triangle reaches out of the box."""
        points = [p for ring in rings for p in ring]
        counts = coverage(points, triangles)
        xs, ys = [x for x, _ in rings[0]], [y for _, y in rings[0]]
        wrong = []
        for i in samples_between(min(xs), max(xs), 1 / 31):
            for j in samples_between(min(ys), max(ys), 1 / 37):
                want = 1 if solid(*sample(i, j)) else 0
                got = counts.pop((i, j), 0)
                if got != want:
                    wrong.append((sample(i, j), got, want))
        self.assertEqual(wrong[:5], [])
        self.assertEqual(counts, {})

    def test_covers_the_polygon_and_not_its_holes(self):
        outer = square(0, 0, 100, 100)
        comb = [(0, 0), (100, 0), (100, 100), (80, 100), (80, 20), (60, 20), (60, 100),
                (40, 100), (40, 20), (20, 20), (20, 100), (0, 100)]
        cases = [
            ("a square with a hole", [outer, square(40, 40, 60, 60)]),
            ("wound the other way", [outer[::-1], square(40, 40, 60, 60)[::-1]]),
            ("two holes side by side", [outer, square(10, 40, 30, 60), square(60, 40, 90, 60)]),
            ("holes above one another", [outer, square(40, 10, 60, 30), square(40, 60, 60, 90)]),
            ("a hole touching the exterior at a corner",
             [outer, [(0, 50), (30, 40), (30, 60)]]),
            ("a hole touching another",
             [outer, square(20, 20, 50, 50), [(50, 50), (80, 60), (60, 80)]]),
            # Leftwards the hole's point (50, 50) meets the left side, whose lower end (0, 0) it
            # does not see: the notch's corner (25, 30) stands between them, and the bridge
            # must go to that corner instead.
            ("a hole behind a notch",
             [[(0, 0), (10, 0), (25, 30), (40, 0), (100, 0), (100, 100), (0, 100)],
              [(50, 50), (70, 30), (90, 50), (70, 70)]]),
            ("a hole in a comb's back", [comb, square(30, 5, 70, 15)]),
            ("points twice in a row and on a line",
             [[(0, 0), (50, 0), (50, 0), (100, 0), (100, 100), (0, 100), (0, 50)],
              [(40, 40), (40, 40), (60, 40), (60, 60), (50, 60), (40, 60)]]),
            ("a hole of under three points, left out", [outer, [(10, 10), (20, 20)]]),
        ]
        for what, rings in cases:
            with self.subTest(what):
                points = [p for ring in rings for p in ring]
                self.assert_covers([r for r in rings if len(set(r)) >= 3], points,
                                   triangulate.triangulate(rings))

    def test_holes_in_line_or_touching_are_filled_once(self):
        cases = [
            # The bridge from the right hole runs on in line with the left hole's top and its
            # own bottom: the edges left after the points on that line go lie over each other.
            ("holes whose sides are in line",
             [square(0, 0, 6, 6), [(3, 4), (3, 5), (4, 5), (4, 4)], square(1, 2, 2, 4)]),
            # Four holes meet corner to corner round a piece of the polygon, which the ring
            # passes through only at those corners.
            ("holes round a piece, touching at corners",
             [square(0, 0, 9, 9), [(4, 3), (1, 3), (1, 5), (4, 5)],
              [(8, 5), (4, 5), (4, 7), (8, 7)], [(2, 8), (4, 8), (4, 7), (2, 7)],
              square(1, 6, 2, 7)]),
            ("a hole touching the exterior's bottom",
             [square(0, 0, 12, 12), square(3, 4, 5, 7), [(6, 0), (6, 3), (7, 3)]]),
            # The last hole's bridge passes where the other two touch.
            ("a bridge past holes touching",
             [square(0, 0, 6, 6), [(2, 1), (2, 5), (4, 5)], [(1, 1), (2, 1), (1, 4)],
              [(4, 1), (3, 1), (3, 2)]]),
            # A chain of holes round a piece of the polygon, one link a corner on a side.
            ("holes touching in a chain, one at another's side",
             [square(0, 0, 7, 7), square(2, 4, 5, 5), [(5, 2), (3, 2), (3, 4)],
              [(1, 2), (0, 3), (1, 4), (2, 3)], [(5, 0), (5, 1), (7, 1)],
              [(5, 4), (7, 4), (5, 1)], [(3, 2), (2, 2), (2, 3)]]),
        ]
        for what, rings in cases:
            with self.subTest(what):
                triangles = triangulate.triangulate(rings)
                self.assert_covers(rings, [p for ring in rings for p in ring], triangles)
                self.assert_fills(rings, triangles, lambda x, y, rings=rings: inside(
                    (x, y), rings[0]) and not any(inside((x, y), hole) for hole in rings[1:]))

    def test_random_polygons_with_holes_on_a_grid(self):
        rng = random.Random(20270103)
        for case in range(300):
            rings, cells = aligned_holes(rng)
            with self.subTest(case=case, rings=rings):
                triangles = triangulate.triangulate(rings)
                self.assert_covers(rings, [p for ring in rings for p in ring], triangles)
                self.assert_fills(rings, triangles,
                                  lambda x, y: (math.floor(x), math.floor(y)) in cells)

    def test_every_polygon_with_holes_of_the_real_cities(self):
        folder = os.path.join(support.SERVICE_DIR, "..", "..", "data", "city-tiles")
        count = 0
        for path in sorted(glob.glob(os.path.join(folder, "*", "*.mvt"))):
            with open(path, "rb") as f:
                layers = street_tile_format.decode_tile(f.read(), path)
            for layer in layers.values():
                for index, feature in enumerate(layer.features):
                    if feature.kind != street_tile_format.POLYGON:
                        continue
                    for rings in feature.geometry:
                        if len(rings) > 1:
                            count += 1
                            with self.subTest(path=path, layer=layer.name, feature=index):
                                self.assert_covers(rings, [p for r in rings for p in r],
                                                   triangulate.triangulate(rings))
        # Courtyards, islands, plazas' and pitches' holes.
        self.assertGreater(count, 150)

    def test_a_polygon_of_thousands_of_holes_is_cut_whole(self):
        # 4,000 square holes, 5 units on a side, 10 apart in a grid, as a real multipolygon of
        # a forest's clearings has: every triangle inside, out of every hole, adding up. Each
        # triangle's centre is looked up in the grid cell it lies in, the one hole it may meet.
        side, count = 64, 4000
        holes = [square(10 + i * 10, 10 + j * 10, 15 + i * 10, 15 + j * 10)
                 for i in range(side) for j in range(side)][:count]
        rings = [square(0, 0, side * 10 + 10, side * 10 + 10)] + holes
        points = [p for ring in rings for p in ring]
        triangles = triangulate.triangulate(rings)
        areas = [triangle_area(points, t) for t in triangles]
        self.assertTrue(all(a > 0 for a in areas))
        self.assertEqual(sum(areas), (side * 10 + 10) ** 2 - count * 25)
        for t in triangles:
            x, y = (sum(points[k][axis] for k in t) / 3 for axis in range(2))
            i, j = int((x - 10) // 10), int((y - 10) // 10)
            inside_hole = (0 <= i < side and 0 <= j < side and i * side + j < count and
                           10 + i * 10 < x < 15 + i * 10 and 10 + j * 10 < y < 15 + j * 10)
            self.assertFalse(inside_hole, t)

    def test_a_ring_that_crosses_itself_still_ends(self):
        # A figure of eight, and a ring that runs over itself.
        for rings in ([[(0, 0), (10, 10), (10, 0), (0, 10)]],
                      [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0), (10, 0), (10, 10)]],
                      [square(0, 0, 10, 10), [(0, 0), (20, 20), (20, 0)]]):
            with self.subTest(rings=rings):
                triangles = triangulate.triangulate(rings)
                self.assertLessEqual(len(triangles), sum(len(r) for r in rings))

    def test_cut_to_a_rectangle_covers_the_part_inside_it(self):
        rings = [square(0, 0, 100, 100), square(40, 40, 60, 60)]
        points = [p for ring in rings for p in ring]
        triangles = triangulate.triangulate(rings)
        cases = [
            # rectangle, area of the polygon inside it
            ((-10, -10, 110, 110), 100 * 100 - 20 * 20),
            ((50, -10, 110, 110), 50 * 100 - 10 * 20),  # through the hole
            ((45, 45, 55, 55), 0),  # inside the hole
            ((200, 200, 300, 300), 0),
        ]
        for rect, want in cases:
            with self.subTest(rect=rect):
                cut_points, cut = triangulate.clip(points, triangles, rect)
                self.assertEqual(sum(triangle_area(cut_points, t) for t in cut), want)
                # Points at one place are one point: the cut leaves no seam in the fill.
                self.assertEqual(len(set(cut_points)), len(cut_points))
                for x, y in cut_points:
                    self.assertTrue(rect[0] <= x <= rect[2] and rect[1] <= y <= rect[3])


if __name__ == "__main__":
    unittest.main()
