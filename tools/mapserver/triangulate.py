"""Triangles of a polygon with holes, for the fills the service sends the kit ready-made: the kit
fills each loop of a tile polygon alone, so a hole sent to it as a loop is filled, not cut out.

`triangulate(rings)` takes a polygon as its exterior ring and then its holes, each ring a list of
(x, y) without the closing point and wound either way, and answers (i, j, k) triples of indices
into the rings' points taken in order, every triangle wound counter-clockwise (positive area with
y up). Each hole is first joined to the exterior by a bridge (a cut there and back) from its
leftmost point to a point of the exterior that it sees to its left, or where that point touches
it, which leaves one ring; then ears (a convex corner whose triangle holds no other point of
the ring) are cut off that ring until nothing is left. A ring that goes back on itself (a
spike, a point twice in a row, three points on a line) is straightened first. The input is a
polygon of the public vector tile format, whose rings neither cross nor touch but at single
points; should a ring cross itself all the same, the first convex corner left is cut off, so
that the work always ends: each step removes a point.

Where rings touch (holes corner to corner, a hole's corner on a side) the ring passes one place
more than once, and the polygon's corners there are paired anew with the ring's points there,
one corner to each; holes that touch all round a piece of the polygon so leave it a loop of its
own, cut alone. A point straightened out of a stretch leaves any other point of the ring at its
place inside the longer edge: an ear along that edge lets such a point be unless the ring goes
on from it into the ear.

Real multipolygons have thousands of holes, so nothing walks the whole ring for one question:
the ring's points and edges stand in square cells of about one point each (_Index), and a
hole's bridge looks only at the edges of the cells to its left until the nearest is certain,
an ear only at the points of the cells under its triangle. With the points spread as a
polygon's are, the cut takes time in proportion to its points (the holes' sort aside).

`clip(points, triangles, rect)` cuts such triangles to a rectangle (min x, min y, max x, max y)
and answers (points, triangles) in integer units: points at the same place become one, so that
neighbouring triangles stay joined, and a triangle that rounding leaves without area is dropped.
"""

import collections
import functools
import math

import geometry


class _Node:
    """A point of the ring being cut: its index among the input's points, its place, its
    neighbours along the ring, and whether it has left the ring."""

    __slots__ = ("i", "x", "y", "prev", "next", "gone")

    def __init__(self, i, x, y):
        self.i, self.x, self.y = i, x, y
        self.prev = self.next = None
        self.gone = False


class _Index:
    """The ring's points, and its edges by the point they start from, in square cells over the
    polygon's box, about one point to a cell. Points and edges enter as they join the ring (the
    exterior's first, a hole's with its bridge); a point that leaves it is skipped from then
    on. An edge is listed in every cell its line crosses (and one more each side, for
    rounding), so that a horizontal line meets, in a row of cells, every edge it crosses
    there; an edge that a bridge later starts elsewhere keeps its old cells, where it is only
    a needless candidate."""

    def __init__(self, rings):
        xs = [x for ring in rings for x, _ in ring]
        ys = [y for ring in rings for _, y in ring]
        self._x0, self._y0 = min(xs), min(ys)
        width, height = max(xs) - self._x0, max(ys) - self._y0
        count = len(xs)
        # Cells of the box's area shared out among the points, but no more than `count` of them
        # along its longer side (a thin strip's).
        self._size = max(math.sqrt(width * height / count), max(width, height) / count) or 1.0
        self._points = collections.defaultdict(list)
        self._edges = collections.defaultdict(list)

    def _column(self, x):
        return math.floor((x - self._x0) / self._size)

    def _row(self, y):
        return math.floor((y - self._y0) / self._size)

    def add_point(self, node):
        self._points[(self._column(node.x), self._row(node.y))].append(node)

    def add_edge(self, node):
        """The edge from the node to the next one."""
        p, q = node, node.next
        low, high = min(p.y, q.y), max(p.y, q.y)
        for row in range(self._row(low), self._row(high) + 1):
            if p.y == q.y:
                xs = (p.x, q.x)
            else:
                # Where the line enters and leaves the row's band.
                band = (max(low, self._y0 + row * self._size),
                        min(high, self._y0 + (row + 1) * self._size))
                xs = [p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y) for y in band]
            for column in range(self._column(min(xs)) - 1, self._column(max(xs)) + 2):
                self._edges[(column, row)].append(node)

    def points_in(self, left, bottom, right, top):
        """The ring's points in the cells under a box (some outside the box too)."""
        for column in range(self._column(left), self._column(right) + 1):
            for row in range(self._row(bottom), self._row(top) + 1):
                for node in self._points.get((column, row), ()):
                    if not node.gone:
                        yield node

    def same_place(self, point):
        """The ring's other points at a point's place (a bridge leaves two)."""
        for node in self._points.get((self._column(point.x), self._row(point.y)), ()):
            if node is not point and not node.gone and _same(node, point):
                yield node

    def edge_through(self, point):
        """An edge of the ring (by the point it starts from) that passes through a point's place
        between its ends, or None."""
        x, y = point.x, point.y
        for p in self._edges.get((self._column(x), self._row(y)), ()):
            q = p.next
            if (p.gone or (p.x < x and q.x < x) or (p.x > x and q.x > x) or
                    (p.y < y and q.y < y) or (p.y > y and q.y > y)):
                continue
            if (_cross(p, q, point) == 0 and not (p.x == x and p.y == y) and
                    not (q.x == x and q.y == y)):
                return p
        return None

    def first_edge_left(self, x, y):
        """(where, edge) of the nearest edge that the line leftwards from (x, y) meets going
        down, as the ring winds (the exterior counter-clockwise), or None."""
        row = self._row(y)
        best_x, edge = None, None
        for column in range(self._column(x), -2, -1):
            for p in self._edges.get((column, row), ()):
                q = p.next
                if p.gone or not (p.y >= y >= q.y and p.y != q.y):
                    continue
                at = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y)
                if at <= x and (best_x is None or at > best_x):
                    best_x, edge = at, (p, q)
            # Every edge met further left is met left of this column.
            if best_x is not None and best_x >= self._x0 + column * self._size:
                break
        return None if edge is None else (best_x, edge)


def _cross(a, b, c):
    """Twice the signed area of the triangle a, b, c (positive when counter-clockwise)."""
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)


def _same(a, b):
    return a.x == b.x and a.y == b.y


def _ring(points, first_index, counter_clockwise):
    """The points as a circular list wound as asked; None when fewer than three are left."""
    area = 0
    for k, (x0, y0) in enumerate(points):
        x1, y1 = points[(k + 1) % len(points)]
        area += x0 * y1 - x1 * y0
    order = range(len(points))
    if (area > 0) != counter_clockwise:
        order = reversed(order)
    nodes = []
    for k in order:
        node = _Node(first_index + k, *points[k])
        if not nodes or not _same(nodes[-1], node):
            nodes.append(node)
    if len(nodes) > 1 and _same(nodes[0], nodes[-1]):
        nodes.pop()
    if len(nodes) < 3:
        return None
    for a, b in zip(nodes, nodes[1:] + nodes[:1]):
        a.next, b.prev = b, a
    return nodes[0]


def _nodes(start):
    """The ring's points from `start` on, once round."""
    node = start
    while True:
        yield node
        node = node.next
        if node is start:
            return


def _remove(node):
    node.prev.next = node.next
    node.next.prev = node.prev
    node.gone = True


def _adds_nothing(node):
    """Whether a point adds nothing to the ring's shape: it is twice in a row, or the ring goes
    on straight or turns back there."""
    return _same(node, node.next) or _cross(node.prev, node, node.next) == 0


def _straighten(start):
    """Removes every point that adds nothing (_adds_nothing); answers (a point still in the
    ring, its length), or (None, 0) when fewer than three are left."""
    count = sum(1 for _ in _nodes(start))
    node, kept = start, 0
    # Round the ring until as many points in a row as it holds add something.
    while count >= 3 and kept < count:
        if _adds_nothing(node):
            node = node.prev
            _remove(node.next)
            count -= 1
            kept = 0
        else:
            node = node.next
            kept += 1
    return (node, count) if count >= 3 else (None, 0)


def _straighten_near(points, count):
    """As _straighten, once a corner between the given points was cut off: only their corners
    changed, and a removal changes only its neighbours'. Answers (a point still in the ring,
    its length), or (None, 0)."""
    todo = list(points)
    survivor = None
    while todo and count >= 3:
        node = todo.pop()
        if node.gone:
            continue
        if _adds_nothing(node):
            todo += (node.prev, node.next)
            _remove(node)
            count -= 1
        elif survivor is None or survivor.gone:
            # A removal looks at both its neighbours next, so the last point looked at that
            # stays is one that adds something.
            survivor = node
    return (survivor, count) if count >= 3 else (None, 0)


def _inside_triangle(a, b, c, p):
    """Whether p lies in the counter-clockwise triangle a, b, c or on its edges."""
    return _cross(a, b, p) >= 0 and _cross(b, c, p) >= 0 and _cross(c, a, p) >= 0


def _locally_inside(a, b):
    """Whether the segment from a towards b starts into the ring's inside at a."""
    if _cross(a.prev, a, a.next) < 0:
        return _cross(a, b, a.next) < 0 or _cross(a, a.prev, b) < 0
    return _cross(a, b, a.prev) > 0 and _cross(a, a.next, b) > 0


def _bridge_point(hole, index):
    """The point of the ring that the hole's leftmost point `hole` sees to its left."""
    # Where the hole touches the ring it joins it there: a bridge from there would run along
    # the edge it touches, on the polygon's border.
    touched = next(index.same_place(hole), None)
    if touched is not None:
        return _best_copy(touched, hole, index)
    edge = index.edge_through(hole)
    if edge is not None:
        return _split(edge, hole, index)
    hx, hy = hole.x, hole.y
    found = index.first_edge_left(hx, hy)
    if found is None:
        return None
    best_x, (p, q) = found
    candidate = p if p.x < q.x else q
    if candidate.y == hy:
        return _best_copy(candidate, hole, index)
    # A point of the ring inside the triangle (hole, where the line meets the edge, candidate)
    # would hide the candidate: take the one at the smallest angle from the line instead.
    low, high = sorted((hy, candidate.y))
    a = _Node(-1, hx, hy)
    b = _Node(-1, best_x, hy)
    corners = (a, b, candidate) if candidate.y < hy else (a, candidate, b)
    best, best_key = candidate, None
    for node in index.points_in(min(best_x, candidate.x), low, hx, high):
        if (node is not candidate and low <= node.y <= high and node.x <= hx and
                (node.x != hx or node.y != hy)):
            if _inside_triangle(*corners, node):
                slope = abs(node.y - hy) / (hx - node.x) if node.x != hx else float("inf")
                # The input's order settles a tie, so that the answer does not hang on the
                # cells' order.
                key = (slope, hx - node.x, node.i)
                if best_key is None or key < best_key:
                    best, best_key = node, key
    return _best_copy(best, hole, index)


def _best_copy(point, hole, index):
    """Of the ring's points at that place (a bridge leaves two), the one whose corner the
    hole's point lies in."""
    for node in (point, *index.same_place(point)):
        if _locally_inside(node, hole):
            return node
    return point


def _split(edge, point, index):
    """Puts a copy of a point into the edge from `edge`, which passes through its place, and
    answers it."""
    node = _Node(point.i, point.x, point.y)
    node.prev, node.next = edge, edge.next
    edge.next.prev = node
    edge.next = node
    index.add_point(node)
    index.add_edge(node)
    return node


def _join(outer_point, hole_point, index):
    """Bridges the hole into the ring: outer point, the hole all round, its point again, the
    outer point again, and on along the ring."""
    for node in _nodes(hole_point):
        index.add_point(node)
        index.add_edge(node)
    outer_copy = _Node(outer_point.i, outer_point.x, outer_point.y)
    hole_copy = _Node(hole_point.i, hole_point.x, hole_point.y)
    after, before = outer_point.next, hole_point.prev
    outer_point.next, hole_point.prev = hole_point, outer_point
    before.next, hole_copy.prev = hole_copy, before
    hole_copy.next, outer_copy.prev = outer_copy, hole_copy
    outer_copy.next, after.prev = after, outer_copy
    for node in (outer_copy, hole_copy):
        index.add_point(node)
    for node in (outer_point, hole_copy, outer_copy):
        index.add_edge(node)


def _direction_order(first, second):
    """Compares two ends at one place by their direction, counter-clockwise from the right;
    where they point the same way, the one arriving comes first (see _pair_corners)."""
    (dx0, dy0), (dx1, dy1) = first[0], second[0]
    half0 = 0 if dy0 > 0 or (dy0 == 0 and dx0 > 0) else 1
    half1 = 0 if dy1 > 0 or (dy1 == 0 and dx1 > 0) else 1
    if half0 != half1:
        return half0 - half1
    turn = dx0 * dy1 - dy0 * dx1
    if turn != 0:
        return -1 if turn > 0 else 1
    return first[1] - second[1]


def _pair_corners(copies):
    """Gives each of the ring's points at one place the corner it bounds: the ring's edges
    there, round the place, leave and arrive by turns, the polygon's inside lying
    counter-clockwise from each leaving edge to the arriving one next to it. Holes that touch
    where the ring also passes (a corner shared by two holes, one of them joined elsewhere)
    leave each point with the edges of one ring, whose corners overlap, and an ear would then
    cut over a hole; paired by place, the ring falls into loops that each bound a piece of the
    polygon. A bridge's two edges point the same way: the one arriving ends the corner below
    it, the one leaving starts the corner above, so arriving sorts first."""
    ends = []
    for node in copies:
        ends.append(((node.prev.x - node.x, node.prev.y - node.y), 0, node))
        ends.append(((node.next.x - node.x, node.next.y - node.y), 1, node))
    ends.sort(key=functools.cmp_to_key(_direction_order))
    if any(ends[k][1] == ends[k - 1][1] for k in range(len(ends))):
        return  # the ring crosses itself here: no pairing is right, leave it be
    before = {node: node.prev for node in copies}
    for k, (_, leaving, node) in enumerate(ends):
        if leaving:
            arriving = ends[(k + 1) % len(ends)][2]
            node.prev, before[arriving].next = before[arriving], node


def _untangle(start):
    """Pairs the ring's points at each place where it meets itself (_pair_corners); answers a
    point of each loop that leaves."""
    nodes = list(_nodes(start))
    # A hole joined where it touches the ring leaves points twice in a row, which point no way.
    for node in nodes:
        if node.next is not node and _same(node, node.next):
            _remove(node)
    places = collections.defaultdict(list)
    for node in nodes:
        if not node.gone:
            places[(node.x, node.y)].append(node)
    for copies in places.values():
        if len(copies) > 1:
            _pair_corners(copies)
    seen, starts = set(), []
    for node in nodes:
        if not node.gone and node not in seen:
            seen.update(_nodes(node))
            starts.append(node)
    return starts


def _is_ear(b, index):
    """Whether the convex corner b is an ear: no point of the ring in its triangle, or on its
    sides but for points at a corner's place and points inside the sides a and b, b and c
    (edges of the ring, a straight stretch's) from which the ring does not go into the
    triangle."""
    a, c = b.prev, b.next
    if _cross(a, b, c) <= 0:
        return False
    left, right = min(a.x, b.x, c.x), max(a.x, b.x, c.x)
    bottom, top = min(a.y, b.y, c.y), max(a.y, b.y, c.y)
    for p in index.points_in(left, bottom, right, top):
        if (not (left <= p.x <= right and bottom <= p.y <= top) or _same(p, a) or
                _same(p, b) or _same(p, c)):
            continue
        on_ab, on_bc, on_ca = _cross(a, b, p), _cross(b, c, p), _cross(c, a, p)
        if on_ab < 0 or on_bc < 0 or on_ca < 0:
            continue
        if on_ab == 0:
            if _cross(a, b, p.prev) > 0 or _cross(a, b, p.next) > 0:
                return False
        elif on_bc == 0:
            if _cross(b, c, p.prev) > 0 or _cross(b, c, p.next) > 0:
                return False
        else:
            return False
    return True


def _cut_ears(node, count, index, out):
    """Cuts the ring of `count` points into triangles, appending their index triples to
    `out`."""
    tries = 0
    while node is not None:
        if tries <= count and not _is_ear(node, index):
            node = node.next
            tries += 1
            continue
        if tries > count:
            # No ear anywhere: the ring crosses itself. Cut off a convex corner all the same,
            # and stop when there is none.
            for _ in range(count):
                if _cross(node.prev, node, node.next) > 0:
                    break
                node = node.next
            else:
                return
        out.append((node.prev.i, node.i, node.next.i))
        # The search goes on from the next corner (_straighten_near looks at the last first):
        # going back from each ear cuts fans of long triangles instead, whose boxes each hold a
        # row of the ring's points.
        neighbours = (node.prev, node.next)
        _remove(node)
        node, count = _straighten_near(neighbours, count - 1)
        tries = 0


def triangulate(rings):
    """Index triples of counter-clockwise triangles that cover the polygon (see the module)."""
    outer = _ring(rings[0], 0, True) if rings else None
    if outer is None:
        return []
    index = _Index(rings)
    for node in _nodes(outer):
        index.add_point(node)
        index.add_edge(node)
    holes = []
    first = len(rings[0])
    for ring in rings[1:]:
        hole = _ring(ring, first, False)
        first += len(ring)
        if hole is not None:
            holes.append(min(_nodes(hole), key=lambda node: (node.x, node.y)))
    # Left to right: a hole's bridge then meets the outer ring or holes already joined to it.
    for hole in sorted(holes, key=lambda h: (h.x, h.y)):
        point = _bridge_point(hole, index)
        if point is not None:
            _join(point, hole, index)
    # A point of one ring on another's edge is where the two touch: with a copy of it in the
    # edge, every touch is a place the ring passes more than once (see _pair_corners).
    for node in list(_nodes(outer)):
        edge = index.edge_through(node)
        if edge is not None:
            _split(edge, node, index)
    triangles = []
    for start in _untangle(outer):
        node, count = _straighten(start)
        _cut_ears(node, count, index, triangles)
    return triangles


def clip(points, triangles, rect):
    """The triangles cut to the rectangle, in integer units (see the module)."""
    out_points, out_triangles, index = [], [], {}

    def point_index(p):
        p = (int(round(p[0])), int(round(p[1])))
        found = index.get(p)
        if found is None:
            found = index[p] = len(out_points)
            out_points.append(p)
        return found

    x0, y0, x1, y1 = rect
    for triangle in triangles:
        corners = [points[k] for k in triangle]
        xs = [p[0] for p in corners]
        ys = [p[1] for p in corners]
        if max(xs) < x0 or min(xs) > x1 or max(ys) < y0 or min(ys) > y1:
            continue
        if not (x0 <= min(xs) and max(xs) <= x1 and y0 <= min(ys) and max(ys) <= y1):
            corners = geometry.clip_polygon(corners, rect)
        ring = [point_index(p) for p in corners]
        for k in range(1, len(ring) - 1):
            a, b, c = out_points[ring[0]], out_points[ring[k]], out_points[ring[k + 1]]
            if (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) > 0:
                out_triangles.append((ring[0], ring[k], ring[k + 1]))
    return out_points, out_triangles
