#include "model/geometry/simple_loop_triangulator.h"

#include "model/geometry/loop_geometry.h"

#include <algorithm>
#include <set>

namespace kvtcore::model {

namespace {

// The rings' points as positions 0 .. n - 1, one ring after another; `next` and `prev` walk
// each ring with the polygon's inside on the left: the outer ring counter-clockwise, the holes
// clockwise.
struct Loop {
  std::vector<Point2D> points;
  std::vector<uint32_t> after, before;
  const Point2D& point(uint32_t i) const { return points[i]; }
  uint32_t next(uint32_t i) const { return after[i]; }
  uint32_t prev(uint32_t i) const { return before[i]; }
  uint32_t size() const { return static_cast<uint32_t>(points.size()); }
};

void AddTriangle(const Loop& loop, uint32_t a, uint32_t b, uint32_t c,
                 std::vector<uint32_t>* triangles) {
  const int o = Orientation(loop.point(a), loop.point(b), loop.point(c));
  if (o == 0) return;
  if (o < 0) std::swap(b, c);
  triangles->insert(triangles->end(), {a, b, c});
}

// Diagonals that cut the polygon into x-monotone pieces: a left-to-right sweep keeps, for each
// stretch of inside it crosses, the edge below it and the last vertex seen above that edge
// (its helper); a vertex where two stretches meet or one splits is joined to a helper. A hole's
// first vertex splits a stretch, so every hole is joined to the rest.
std::vector<std::pair<uint32_t, uint32_t>> MonotoneDiagonals(const Loop& loop) {
  const uint32_t n = loop.size();
  enum Kind : uint8_t { kStart, kEnd, kSplit, kMerge, kLowerChain, kUpperChain };
  std::vector<Kind> kind(n);
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) {
    order[i] = i;
    const Point2D &p = loop.point(loop.prev(i)), &v = loop.point(i), &q = loop.point(loop.next(i));
    const bool prev_right = SweepBefore(v, p), next_right = SweepBefore(v, q);
    const bool convex = Orientation(p, v, q) >= 0;
    if (prev_right && next_right) {
      kind[i] = convex ? kStart : kSplit;
    } else if (!prev_right && !next_right) {
      kind[i] = convex ? kEnd : kMerge;
    } else {
      kind[i] = next_right ? kLowerChain : kUpperChain;
    }
  }
  std::sort(order.begin(), order.end(),
            [&](uint32_t l, uint32_t r) { return SweepBefore(loop.point(l), loop.point(r)); });

  // Edge i runs from vertex i to the next; only edges with the inside above them (those running
  // rightwards with the inside on their left) enter the status.
  std::vector<SweepSegment> edges(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Point2D &a = loop.point(i), &b = loop.point(loop.next(i));
    edges[i] = SweepBefore(a, b) ? SweepSegment{a, b, i} : SweepSegment{b, a, i};
  }
  struct Below {
    const std::vector<SweepSegment>* edges;
    using is_transparent = void;
    bool operator()(uint32_t l, uint32_t r) const { return SegmentBelow((*edges)[l], (*edges)[r]); }
    // An edge is before a point when the point lies above it.
    bool operator()(uint32_t l, const Point2D& p) const {
      return Orientation((*edges)[l].left, (*edges)[l].right, p) > 0;
    }
    bool operator()(const Point2D& p, uint32_t r) const {
      return Orientation((*edges)[r].left, (*edges)[r].right, p) <= 0;
    }
  };
  std::set<uint32_t, Below> status(Below{&edges});
  std::vector<uint32_t> helper(n, UINT32_MAX);
  std::vector<std::pair<uint32_t, uint32_t>> diagonals;

  auto join_merge_helper = [&](uint32_t edge, uint32_t v) {
    if (helper[edge] != UINT32_MAX && kind[helper[edge]] == kMerge) {
      diagonals.emplace_back(v, helper[edge]);
    }
  };
  // The edge directly below v, or n when none is (only in rings that are not as required).
  auto edge_below = [&](uint32_t v) -> uint32_t {
    auto it = status.lower_bound(loop.point(v));
    return it == status.begin() ? n : *std::prev(it);
  };
  auto insert = [&](uint32_t edge, uint32_t v) {
    status.insert(edge);
    helper[edge] = v;
  };
  auto erase = [&](uint32_t edge, uint32_t v) {
    join_merge_helper(edge, v);
    status.erase(edge);
  };
  for (uint32_t v : order) {
    const uint32_t before = loop.prev(v);
    switch (kind[v]) {
    case kStart:
      insert(v, v);
      break;
    case kEnd:
      erase(before, v);
      break;
    case kSplit:
      if (const uint32_t e = edge_below(v); e != n) {
        if (helper[e] != UINT32_MAX) diagonals.emplace_back(v, helper[e]);
        helper[e] = v;
      }
      insert(v, v);
      break;
    case kMerge:
      erase(before, v);
      if (const uint32_t e = edge_below(v); e != n) {
        join_merge_helper(e, v);
        helper[e] = v;
      }
      break;
    case kLowerChain:
      erase(before, v);
      insert(v, v);
      break;
    case kUpperChain:
      if (const uint32_t e = edge_below(v); e != n) {
        join_merge_helper(e, v);
        helper[e] = v;
      }
      break;
    }
  }
  return diagonals;
}

// Whether direction a comes before direction b counter-clockwise from the positive x axis.
bool AngleBefore(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  const bool a_low = ay < 0 || (ay == 0 && ax < 0);
  const bool b_low = by < 0 || (by == 0 && bx < 0);
  if (a_low != b_low) return b_low;
  return static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx > 0;
}

// Triangulates the x-monotone counter-clockwise piece `piece` (loop positions) along its two
// chains, in time linear in its size.
void TriangulateMonotone(const Loop& loop, const std::vector<uint32_t>& piece,
                         std::vector<uint32_t>* triangles) {
  const size_t k = piece.size();
  if (k < 3) return;
  if (k == 3) {
    AddTriangle(loop, piece[0], piece[1], piece[2], triangles);
    return;
  }
  auto before = [&](uint32_t l, uint32_t r) { return SweepBefore(loop.point(l), loop.point(r)); };
  size_t first = 0, last = 0;
  for (size_t i = 1; i < k; ++i) {
    if (before(piece[i], piece[first])) first = i;
    if (before(piece[last], piece[i])) last = i;
  }
  // Counter-clockwise from the leftmost vertex runs the lower chain up to the rightmost, and
  // back from it the upper one; merged, the chains give the vertices in sweep order.
  struct Vertex {
    uint32_t at;
    bool upper;
  };
  std::vector<Vertex> sorted;
  sorted.reserve(k);
  sorted.push_back({piece[first], false});
  size_t lower = (first + 1) % k, upper = (first + k - 1) % k;
  for (size_t taken = 2; taken < k; ++taken) {
    const bool lower_left = lower != last;
    const bool upper_left = upper != last;
    if (lower_left && (!upper_left || before(piece[lower], piece[upper]))) {
      sorted.push_back({piece[lower], false});
      lower = (lower + 1) % k;
    } else {
      sorted.push_back({piece[upper], true});
      upper = (upper + k - 1) % k;
    }
  }
  sorted.push_back({piece[last], false});

  std::vector<Vertex> stack = {sorted[0], sorted[1]};
  for (size_t j = 2; j + 1 < k; ++j) {
    const Vertex u = sorted[j];
    if (u.upper != stack.back().upper) {
      for (size_t s = 0; s + 1 < stack.size(); ++s) {
        AddTriangle(loop, u.at, stack[s].at, stack[s + 1].at, triangles);
      }
      stack = {sorted[j - 1], u};
      continue;
    }
    Vertex popped = stack.back();
    stack.pop_back();
    while (!stack.empty()) {
      const int o =
          Orientation(loop.point(stack.back().at), loop.point(popped.at), loop.point(u.at));
      if (u.upper ? o >= 0 : o <= 0) break;
      AddTriangle(loop, u.at, popped.at, stack.back().at, triangles);
      popped = stack.back();
      stack.pop_back();
    }
    stack.push_back(popped);
    stack.push_back(u);
  }
  for (size_t s = 0; s + 1 < stack.size(); ++s) {
    AddTriangle(loop, sorted[k - 1].at, stack[s].at, stack[s + 1].at, triangles);
  }
}

}  // namespace

void TriangulateSimpleRings(Rings rings, std::vector<uint32_t>* triangles) {
  if (rings.empty() || rings[0].size() < 3) return;
  Loop loop;
  // Output positions count every ring's points, those of rings too small to bound anything too.
  std::vector<uint32_t> position;
  uint32_t counted = 0;
  for (size_t r = 0; r < rings.size(); ++r) {
    const std::span<const Point2D> ring = rings[r];
    if (ring.size() < 3) {
      counted += static_cast<uint32_t>(ring.size());
      continue;
    }
    const auto first = loop.size();
    const auto last = static_cast<uint32_t>(first + ring.size() - 1);
    __int128 twice_area = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
      twice_area += static_cast<__int128>(a.x()) * b.y() - static_cast<__int128>(b.x()) * a.y();
    }
    if (r == 0 && twice_area == 0) return;
    // The outer ring turns counter-clockwise, the holes clockwise.
    const bool reversed = r == 0 ? twice_area < 0 : twice_area > 0;
    for (uint32_t i = first; i <= last; ++i) {
      loop.points.push_back(ring[i - first]);
      position.push_back(counted++);
      const uint32_t forward = i == last ? first : i + 1, back = i == first ? last : i - 1;
      loop.after.push_back(reversed ? back : forward);
      loop.before.push_back(reversed ? forward : back);
    }
  }
  const uint32_t n = loop.size();
  const size_t first_triangle = triangles->size();

  // Half-edges: the loop's edges both ways and each diagonal both ways, grouped by origin in
  // counter-clockwise order around it.
  struct HalfEdge {
    uint32_t from, to;
  };
  std::vector<HalfEdge> half_edges;
  const auto diagonals = MonotoneDiagonals(loop);
  half_edges.reserve(2 * (n + diagonals.size()));
  for (uint32_t i = 0; i < n; ++i) {
    half_edges.push_back({i, loop.next(i)});
    half_edges.push_back({loop.next(i), i});
  }
  for (const auto& [a, b] : diagonals) {
    half_edges.push_back({a, b});
    half_edges.push_back({b, a});
  }
  std::vector<uint32_t> around(half_edges.size());
  for (uint32_t h = 0; h < around.size(); ++h) around[h] = h;
  std::sort(around.begin(), around.end(), [&](uint32_t l, uint32_t r) {
    const HalfEdge &a = half_edges[l], &b = half_edges[r];
    if (a.from != b.from) return a.from < b.from;
    const Point2D &o = loop.point(a.from), &p = loop.point(a.to), &q = loop.point(b.to);
    return AngleBefore(int64_t{p.x()} - o.x(), int64_t{p.y()} - o.y(), int64_t{q.x()} - o.x(),
                       int64_t{q.y()} - o.y());
  });
  std::vector<uint32_t> first_around(n + 1, 0), rank(half_edges.size());
  for (uint32_t r = 0; r < around.size(); ++r) {
    rank[around[r]] = r;
    ++first_around[half_edges[around[r]].from + 1];
  }
  for (size_t i = 0; i < n; ++i) first_around[i + 1] += first_around[i];
  // Walking a piece with its inside on the left, the turn at each vertex is onto the edge just
  // clockwise of the one we came in by. Twins sit side by side (h ^ 1).
  auto next_half_edge = [&](uint32_t h) {
    const uint32_t twin = h ^ 1;
    const uint32_t v = half_edges[twin].from;
    const uint32_t r = rank[twin];
    return around[r == first_around[v] ? first_around[v + 1] - 1 : r - 1];
  };
  std::vector<bool> walked(half_edges.size(), false);
  // The rings' edges backwards bound the outside, and the insides of the holes.
  for (uint32_t i = 0; i < n; ++i) walked[2 * i + 1] = true;
  std::vector<uint32_t> piece;
  for (uint32_t h = 0; h < half_edges.size(); ++h) {
    if (walked[h]) continue;
    piece.clear();
    // Each half-edge lies on exactly one piece, so the walks together take linear time.
    for (uint32_t e = h; !walked[e]; e = next_half_edge(e)) {
      walked[e] = true;
      piece.push_back(half_edges[e].from);
    }
    TriangulateMonotone(loop, piece, triangles);
  }
  for (size_t t = first_triangle; t < triangles->size(); ++t) {
    (*triangles)[t] = position[(*triangles)[t]];
  }
}

void TriangulateSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring,
                           std::vector<uint32_t>* triangles) {
  std::vector<Point2D> distinct;
  distinct.reserve(ring.size());
  for (uint32_t i : ring) distinct.push_back(points[i]);
  const std::span<const Point2D> one(distinct);
  const size_t first_triangle = triangles->size();
  TriangulateSimpleRings({&one, 1}, triangles);
  for (size_t t = first_triangle; t < triangles->size(); ++t) {
    (*triangles)[t] = ring[(*triangles)[t]];
  }
}

}  // namespace kvtcore::model
