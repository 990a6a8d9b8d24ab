"""Triangles of a polygon with holes, for the fills the service sends the kit ready-made: the kit
fills each loop of a tile polygon alone, so a hole sent to it as a loop is filled, not cut out.

`triangulate(rings)` takes a polygon as its exterior ring and then its holes, each ring a list of
(x, y) without the closing point and wound either way, and answers (i, j, k) triples of indices
into the rings' points taken in order, every triangle wound counter-clockwise (positive area with
y up). Each hole is first joined to the exterior by a bridge (a cut there and back) from its
leftmost point to a point of the exterior that it sees to its left, which leaves one ring; then
ears (a convex corner whose triangle holds no other point of the ring) are cut off that ring
until nothing is left. A ring that goes back on itself (a spike, a point twice in a row, three
points on a line) is straightened first. The input is a polygon of the public vector tile
format, whose rings neither cross nor touch but at single points; should a ring cross itself
all the same, the first convex corner left is cut off, so that the work always ends: each step
removes a point, and each looks at every point once, so a ring of n points costs at most n^2
steps.

`clip(points, triangles, rect)` cuts such triangles to a rectangle (min x, min y, max x, max y)
and answers (points, triangles) in integer units: points at the same place become one, so that
neighbouring triangles stay joined, and a triangle that rounding leaves without area is dropped.
"""

import geometry


class _Node:
    """A point of the ring being cut: its index among the input's points, its place, and its
    neighbours along the ring."""

    __slots__ = ("i", "x", "y", "prev", "next")

    def __init__(self, i, x, y):
        self.i, self.x, self.y = i, x, y
        self.prev = self.next = None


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


def _remove(node):
    node.prev.next = node.next
    node.next.prev = node.prev


def _straighten(start):
    """Removes the points that add nothing to the ring's shape (a point twice in a row, a point
    where the ring goes on straight or turns back); answers a point still in it, or None when
    fewer than three are left."""
    node = end = start
    while node.next is not node.prev:
        if _same(node, node.next) or _cross(node.prev, node, node.next) == 0:
            _remove(node)
            # Its neighbour may now be such a point in turn.
            node = end = node.prev
            continue
        node = node.next
        if node is end:
            return node
    return None


def _inside_triangle(a, b, c, p):
    """Whether p lies in the counter-clockwise triangle a, b, c or on its edges."""
    return _cross(a, b, p) >= 0 and _cross(b, c, p) >= 0 and _cross(c, a, p) >= 0


def _locally_inside(a, b):
    """Whether the segment from a towards b starts into the ring's inside at a."""
    if _cross(a.prev, a, a.next) < 0:
        return _cross(a, b, a.next) < 0 or _cross(a, a.prev, b) < 0
    return _cross(a, b, a.prev) > 0 and _cross(a, a.next, b) > 0


def _bridge_point(hole, outer):
    """The point of the outer ring that the hole's leftmost point `hole` sees to its left."""
    hx, hy = hole.x, hole.y
    # The nearest edge that the line leftwards from the hole's point meets.
    best_x, edge = None, None
    p = outer
    while True:
        q = p.next
        if p.y >= hy >= q.y and p.y != q.y:
            x = p.x + (hy - p.y) * (q.x - p.x) / (q.y - p.y)
            if x <= hx and (best_x is None or x > best_x):
                best_x, edge = x, (p, q)
        p = q
        if p is outer:
            break
    if edge is None:
        return None
    p, q = edge
    if best_x == hx:
        # The hole touches this edge: join it at the edge's end it touches, or its left end.
        for end in (p, q):
            if end.x == hx and end.y == hy:
                return _best_copy(end, hole)
    candidate = p if p.x < q.x else q
    if candidate.y == hy:
        return _best_copy(candidate, hole)
    # A point of the ring inside the triangle (hole, where the line meets the edge, candidate)
    # would hide the candidate: take the one at the smallest angle from the line instead.
    low, high = sorted((hy, candidate.y))
    best, best_slope, best_distance = candidate, None, None
    node = outer
    while True:
        if (node is not candidate and low <= node.y <= high and node.x <= hx and
                (node.x != hx or node.y != hy)):
            a = _Node(-1, hx, hy)
            b = _Node(-1, best_x, hy)
            corners = (a, b, candidate) if candidate.y < hy else (a, candidate, b)
            if _inside_triangle(*corners, node) and _locally_inside(node, a):
                slope = abs(node.y - hy) / (hx - node.x) if node.x != hx else float("inf")
                distance = hx - node.x
                if best_slope is None or (slope, distance) < (best_slope, best_distance):
                    best, best_slope, best_distance = node, slope, distance
        node = node.next
        if node is outer:
            break
    return _best_copy(best, hole)


def _best_copy(point, hole):
    """Of the ring's points at that place (a bridge leaves two), the one whose corner the
    hole's point lies in."""
    node = point
    while True:
        if _same(node, point) and _locally_inside(node, hole):
            return node
        node = node.next
        if node is point:
            return point


def _join(outer_point, hole_point):
    """Bridges the hole into the ring: outer point, the hole all round, its point again, the
    outer point again, and on along the ring."""
    outer_copy = _Node(outer_point.i, outer_point.x, outer_point.y)
    hole_copy = _Node(hole_point.i, hole_point.x, hole_point.y)
    after, before = outer_point.next, hole_point.prev
    outer_point.next, hole_point.prev = hole_point, outer_point
    before.next, hole_copy.prev = hole_copy, before
    hole_copy.next, outer_copy.prev = outer_copy, hole_copy
    outer_copy.next, after.prev = after, outer_copy


def _is_ear(b):
    a, c = b.prev, b.next
    if _cross(a, b, c) <= 0:
        return False
    left, right = min(a.x, b.x, c.x), max(a.x, b.x, c.x)
    bottom, top = min(a.y, b.y, c.y), max(a.y, b.y, c.y)
    p = c.next
    while p is not a:
        if (left <= p.x <= right and bottom <= p.y <= top and not _same(p, a) and
                not _same(p, b) and not _same(p, c) and _inside_triangle(a, b, c, p)):
            return False
        p = p.next
    return True


def _cut_ears(node, out):
    """Cuts the ring into triangles, appending their index triples to `out`."""
    left = _length(node) if node is not None else 0
    tries = 0
    while node is not None and node.next is not node.prev:
        if tries <= left and not _is_ear(node):
            node = node.next
            tries += 1
            continue
        if tries > left:
            # No ear anywhere: the ring crosses itself. Cut off a convex corner all the same,
            # and stop when there is none.
            for _ in range(left):
                if _cross(node.prev, node, node.next) > 0:
                    break
                node = node.next
            else:
                return
        out.append((node.prev.i, node.i, node.next.i))
        _remove(node)
        node = _straighten(node.next)
        left = _length(node) if node is not None else 0
        tries = 0


def _length(node):
    count, p = 1, node.next
    while p is not node:
        count, p = count + 1, p.next
    return count


def triangulate(rings):
    """Index triples of counter-clockwise triangles that cover the polygon (see the module)."""
    outer = _ring(rings[0], 0, True) if rings else None
    if outer is None:
        return []
    holes = []
    first = len(rings[0])
    for ring in rings[1:]:
        hole = _ring(ring, first, False)
        first += len(ring)
        if hole is not None:
            leftmost, node = hole, hole.next
            while node is not hole:
                if (node.x, node.y) < (leftmost.x, leftmost.y):
                    leftmost = node
                node = node.next
            holes.append(leftmost)
    # Left to right: a hole's bridge then meets the outer ring or holes already joined to it.
    for hole in sorted(holes, key=lambda h: (h.x, h.y)):
        point = _bridge_point(hole, outer)
        if point is not None:
            _join(point, hole)
    triangles = []
    _cut_ears(_straighten(outer), triangles)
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
