"""The fills of polygons with holes that the service sends ready-made (triangulate.py): what the
triangles cover is the polygon, holes cut out, for shapes made here and for every polygon with
holes of the real cities; cut to a rectangle, they cover the polygon's part inside it."""

import glob
import os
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
