#!/usr/bin/env python3
"""gen_lakes.py on shorelines a stand-in `gmt` dumps: the pieces it joins into lakes and
islands, the lakes it keeps, names and leaves out, the file the service reads back; and dumps
it refuses."""

import contextlib
import io
import json
import os
import stat
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_lakes  # noqa: E402
import geometry  # noqa: E402  (gen_lakes puts the service's modules on the path)


def piece(level, points):
    return f"> Shore Bin # 1, Level {level}\n" + "".join(f"{x}\t{y}\n" for x, y in points)


def square(level, x, y, side):
    return piece(level, [(x, y), (x, y + side), (x + side, y + side), (x + side, y), (x, y)])


# A lake a degree square cut in two at a bin's edge (10.5° E), the halves in the dump's order
# (east half first); islands in it, closed in one bin: one of 490 km², one of 4.9 km² (about 14
# pixels at zoom 8 there) and one of 1.2 km² (3.4 pixels, under what the map shows); a pond too
# small to keep; and water the atlas holds as sea.
LAKE_EAST = piece(2, [(10.5, 10), (11, 10), (11, 11), (10.5, 11)])
LAKE_WEST = piece(2, [(10.5, 11), (10, 11), (10, 10), (10.5, 10)])
ISLAND = square(3, 10.4, 10.4, 0.2)
ISLET = square(3, 10.8, 10.8, 0.02)
SPECK = square(3, 10.2, 10.8, 0.01)
POND = square(2, 20, 20, 0.05)
SEA = square(2, 50, 40, 1)
DUMP = LAKE_EAST + ISLAND + ISLET + SPECK + POND + SEA + LAKE_WEST

# A stand-in for `gmt coast -A<area>/<level>/<level> ...`: the dump's pieces but those of the
# other level of shore, 2 or 3, that the call did not ask for.
FAKE_GMT = """#!/usr/bin/env python3
import sys
level = next(a for a in sys.argv if a.startswith("-A")).split("/")[1]
other = {"2": "3", "3": "2"}[level]
keep = True
for line in open(sys.argv[0] + ".txt"):
    if line.startswith(">"):
        keep = not line.rstrip().endswith("Level " + other)
    if keep:
        sys.stdout.write(line)
sys.exit(%d)
"""


class GenLakesTest(unittest.TestCase):

    def run_tool(self, dump, names=(("Square Lake", 10.2, 10.2),), status=0):
        """(the file written or None, what the tool printed) with a `gmt` that prints `dump`
        and exits with `status`."""
        with tempfile.TemporaryDirectory() as folder:
            gmt = os.path.join(folder, "gmt")
            with open(gmt + ".txt", "w") as f:
                f.write(dump)
            with open(gmt, "w") as f:
                f.write(FAKE_GMT % status if status == 0 else
                        f"#!/bin/sh\necho 'gmt: broken' >&2\nexit {status}\n")
            os.chmod(gmt, os.stat(gmt).st_mode | stat.S_IXUSR)
            out = os.path.join(folder, "lakes.json")
            printed = io.StringIO()
            with mock.patch.dict(os.environ, {"PATH": folder + os.pathsep + os.environ["PATH"]}), \
                    mock.patch.object(gen_lakes, "LAKE_NAMES", list(names)), \
                    mock.patch.object(gen_lakes, "SEA_IN_ATLAS", [("Sea", 50.5, 40.5)]), \
                    mock.patch.object(sys, "argv", ["gen_lakes.py", "--min-area", "100",
                                                    "--out", out]), \
                    contextlib.redirect_stdout(printed):
                gen_lakes.main()
            with open(out, encoding="utf-8") as f:
                document = json.load(f)
            return document, geometry.Lakes(out), printed.getvalue()

    def test_pieces_join_into_a_lake_round_its_island_named_and_read_back(self):
        document, lakes, printed = self.run_tool(DUMP)
        (lake,) = document["lakes"]  # the pond too small, the sea left out
        # The islands a reader sees, largest first; the speck is water.
        outer, island, islet = lake["rings"]
        self.assertEqual(lake["names"], [{"name": "Square Lake", "point": [102000, 102000]}])
        self.assertAlmostEqual(lake["area_km2"], 12100, delta=150)
        # The first point whole, the rest as steps; the outer ring counter-clockwise, the
        # island clockwise.
        def points(ring):
            out = [tuple(ring[:2])]
            for i in range(2, len(ring), 2):
                out.append((out[-1][0] + ring[i], out[-1][1] + ring[i + 1]))
            return out

        # The halves' joins at the bin's edge lie on a straight shore: simplified away.
        self.assertEqual(sorted(points(outer)), [(100000, 100000), (100000, 110000),
                                                 (110000, 100000), (110000, 110000)])
        self.assertGreater(gen_lakes.area_km2([(x / 1e4, y / 1e4) for x, y in points(outer)]), 0)
        self.assertLess(gen_lakes.area_km2([(x / 1e4, y / 1e4) for x, y in points(island)]), 0)
        self.assertEqual(min(points(islet)), (108000, 108000))
        (name, point, area, _), = lakes.names
        self.assertEqual((name, area), ("Square Lake", lake["area_km2"]))
        self.assertIn("1 lakes", printed)

    def test_broken_dumps_and_misplaced_names_are_refused(self):
        cases = (
            (LAKE_EAST + ISLAND, (), 0, "a level 2 shoreline stops at"),
            (DUMP.replace("Level 3", "Level 7"), (), 0, "a piece of shoreline of no level 2"),
            (DUMP, (("Dry Lake", 30.0, 30.0), ("Islet Lake", 10.5, 10.5)), 0,
             r"Dry Lake \(30.0, 30.0\) lies in 0 lakes.*Islet Lake \(10.5, 10.5\) lies in 0"),
            (DUMP, (), 1, "failed: gmt: broken"),
        )
        for dump, names, status, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(SystemExit, message):
                    self.run_tool(dump, names, status)

    def test_simplification_keeps_what_strays_and_four_corners(self):
        # A square with points along its edges and one corner pushed out by 2 units.
        ring = [(0, 0), (5, 0), (10, 0), (10, 5), (12, 12), (5, 10), (0, 10), (0, 5)]
        self.assertEqual(gen_lakes.simplify_ring(ring, 1), [(0, 0), (10, 0), (12, 12), (0, 10)])
        self.assertEqual(len(gen_lakes.simplify_ring(ring, 100)), 4)


if __name__ == "__main__":
    unittest.main()
