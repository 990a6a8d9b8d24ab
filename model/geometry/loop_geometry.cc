#include "model/geometry/loop_geometry.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace kvtcore::model {

int Orientation(const Point2D& a, const Point2D& b, const Point2D& c) {
  const __int128 cross = static_cast<__int128>(int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
                         static_cast<__int128>(int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
  return (cross > 0) - (cross < 0);
}

bool SweepBefore(const Point2D& a, const Point2D& b) {
  return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
}

bool SegmentBelow(const SweepSegment& a, const SweepSegment& b) {
  if (a.id == b.id) return false;
  // Judge on the segment that starts first, at the other's ends: the one that starts later
  // lies within the first's reach of the sweep.
  if (!SweepBefore(b.left, a.left)) {
    if (const int o = Orientation(a.left, a.right, b.left); o != 0) return o > 0;
    if (const int o = Orientation(a.left, a.right, b.right); o != 0) return o > 0;
  } else {
    if (const int o = Orientation(b.left, b.right, a.left); o != 0) return o < 0;
    if (const int o = Orientation(b.left, b.right, a.right); o != 0) return o < 0;
  }
  return a.id < b.id;
}

std::vector<uint32_t> DistinctRing(const Point2D* points, size_t count) {
  std::vector<uint32_t> ring;
  ring.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (ring.empty() || !(points[ring.back()] == points[i])) {
      ring.push_back(static_cast<uint32_t>(i));
    }
  }
  while (ring.size() > 1 && points[ring.back()] == points[ring.front()]) ring.pop_back();
  return ring;
}

namespace {

// Each segment's ends strictly on both sides of the other's line.
bool CrossProperly(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d) {
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  return o1 * o2 < 0 && o3 * o4 < 0;
}

// Whether p, known to be collinear with segment ab, lies on it.
bool OnSegment(const Point2D& a, const Point2D& b, const Point2D& p) {
  return std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x()) &&
         std::min(a.y(), b.y()) <= p.y() && p.y() <= std::max(a.y(), b.y());
}

// Whether the closed segments ab and cd share any point.
bool SegmentsMeet(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d) {
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) ||
         (o3 == 0 && OnSegment(c, d, a)) || (o4 == 0 && OnSegment(c, d, b));
}

// Whether a -> b -> c turns back along itself at b: c lies on the line of ab, on a's side of b.
// Each difference takes 33 bits, so the dot product is taken in 128.
bool FoldsBack(const Point2D& a, const Point2D& b, const Point2D& c) {
  if (Orientation(a, b, c) != 0) return false;
  const __int128 dot = static_cast<__int128>(int64_t{a.x()} - b.x()) * (int64_t{c.x()} - b.x()) +
                       static_cast<__int128>(int64_t{a.y()} - b.y()) * (int64_t{c.y()} - b.y());
  return dot > 0;
}

// Every ring's edges in one list: edge e runs from points[e] to points[next[e]], so edges and
// their starting points share positions. Rings of fewer than two points have no edges.
struct EdgeList {
  std::vector<Point2D> points;
  std::vector<uint32_t> next;
  std::vector<uint32_t> ring_of;

  explicit EdgeList(Rings rings) {
    size_t n = 0;
    for (std::span<const Point2D> ring : rings) n += ring.size();
    points.reserve(n);
    next.reserve(n);
    ring_of.reserve(n);
    for (size_t r = 0; r < rings.size(); ++r) {
      const std::span<const Point2D> ring = rings[r];
      if (ring.size() < 2) continue;
      const auto first = static_cast<uint32_t>(points.size());
      for (size_t i = 0; i < ring.size(); ++i) {
        points.push_back(ring[i]);
        next.push_back(i + 1 == ring.size() ? first : static_cast<uint32_t>(points.size()));
        ring_of.push_back(static_cast<uint32_t>(r));
      }
    }
  }

  size_t size() const { return points.size(); }
  const Point2D& from(uint32_t e) const { return points[e]; }
  const Point2D& to(uint32_t e) const { return points[next[e]]; }
  bool Neighbours(uint32_t a, uint32_t b) const { return next[a] == b || next[b] == a; }
  // Whether edge e and the edge after it fold back at their shared vertex.
  bool FoldsBackAt(uint32_t e) const { return FoldsBack(from(e), to(e), to(next[e])); }
  SweepSegment Segment(uint32_t e) const {
    return SweepBefore(from(e), to(e)) ? SweepSegment{from(e), to(e), e}
                                       : SweepSegment{to(e), from(e), e};
  }
};

// A segment's start (`ends` false) or end in sweep order; at one point every segment starts
// before any ends unless `ends_first`, so that segments that only touch there are compared.
struct SweepEvent {
  Point2D at;
  bool ends;
  uint32_t segment;
};

std::vector<SweepEvent> SweepEvents(const std::vector<SweepSegment>& segments, bool ends_first) {
  std::vector<SweepEvent> events;
  events.reserve(2 * segments.size());
  for (const SweepSegment& s : segments) {
    events.push_back({s.left, false, s.id});
    events.push_back({s.right, true, s.id});
  }
  std::sort(events.begin(), events.end(), [ends_first](const SweepEvent& l, const SweepEvent& r) {
    if (!(l.at == r.at)) return SweepBefore(l.at, r.at);
    return ends_first ? l.ends > r.ends : l.ends < r.ends;
  });
  return events;
}

}  // namespace

bool AreSimpleRings(Rings rings) {
  for (std::span<const Point2D> ring : rings) {
    if (ring.size() < 3) return false;
  }
  const EdgeList edges(rings);
  const size_t n = edges.size();
  // Neighbours share a vertex; they fail only by folding back along each other. A point
  // repeated in a row makes an edge of no length, which no sweep can place.
  for (uint32_t e = 0; e < n; ++e) {
    if (edges.from(e) == edges.to(e) || edges.FoldsBackAt(e)) return false;
  }
  std::vector<SweepSegment> segments(n);
  for (uint32_t e = 0; e < n; ++e) segments[e] = edges.Segment(e);
  auto meet = [&](uint32_t i, uint32_t j) {
    if (i == j || edges.Neighbours(i, j)) return false;
    return SegmentsMeet(segments[i].left, segments[i].right, segments[j].left, segments[j].right);
  };
  auto below = [&](uint32_t l, uint32_t r) { return SegmentBelow(segments[l], segments[r]); };
  std::set<uint32_t, decltype(below)> status(below);
  std::vector<std::set<uint32_t, decltype(below)>::iterator> where(n, status.end());
  for (const SweepEvent& event : SweepEvents(segments, false)) {
    if (!event.ends) {
      const auto [it, inserted] = status.insert(event.segment);
      if (!inserted) return false;
      where[event.segment] = it;
      if (it != status.begin() && meet(*std::prev(it), event.segment)) return false;
      if (std::next(it) != status.end() && meet(*std::next(it), event.segment)) return false;
    } else {
      const auto it = where[event.segment];
      if (it == status.end()) return false;
      if (it != status.begin() && std::next(it) != status.end() &&
          meet(*std::prev(it), *std::next(it))) {
        return false;
      }
      status.erase(it);
      where[event.segment] = status.end();
    }
  }
  return true;
}

namespace {

// The points of a ring given by positions of `points`.
std::vector<Point2D> RingPoints(const Point2D* points, const std::vector<uint32_t>& ring) {
  std::vector<Point2D> distinct;
  distinct.reserve(ring.size());
  for (uint32_t i : ring) distinct.push_back(points[i]);
  return distinct;
}

}  // namespace

bool IsSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring) {
  const std::vector<Point2D> distinct = RingPoints(points, ring);
  const std::span<const Point2D> one(distinct);
  return AreSimpleRings({&one, 1});
}

ContactCount CountContacts(Rings rings, size_t crossing_budget, size_t contact_budget,
                           size_t work_budget) {
  const EdgeList list(rings);
  struct Edge {
    int32_t min_x, max_x, min_y, max_y;
    uint32_t id;
  };
  std::vector<Edge> edges(list.size());
  for (uint32_t e = 0; e < list.size(); ++e) {
    const Point2D &a = list.from(e), &b = list.to(e);
    edges[e] = {std::min(a.x(), b.x()), std::max(a.x(), b.x()), std::min(a.y(), b.y()),
                std::max(a.y(), b.y()), e};
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& l, const Edge& r) { return l.min_x < r.min_x; });
  ContactCount count;
  auto contact = [&](bool crossing) {
    count.crossings += crossing;
    ++count.contacts;
    count.stopped = count.crossings > crossing_budget || count.contacts > contact_budget;
  };
  // Sweep in x: each edge is compared with the earlier edges whose x range still reaches it.
  std::vector<const Edge*> active;
  size_t work = 0;
  for (const Edge& edge : edges) {
    size_t kept = 0;
    for (const Edge* other : active) {
      if (other->max_x < edge.min_x) continue;
      active[kept++] = other;
      if (++work > work_budget) {
        count.stopped = true;
        return count;
      }
      if (other->max_y < edge.min_y || edge.max_y < other->min_y) continue;
      const uint32_t i = edge.id, j = other->id;
      if (list.Neighbours(i, j)) {
        // Two edges of a two-point ring are each other's neighbour both ways: one contact.
        if (list.FoldsBackAt(list.next[i] == j ? i : j)) contact(false);
      } else if (SegmentsMeet(list.from(i), list.to(i), list.from(j), list.to(j))) {
        contact(CrossProperly(list.from(i), list.to(i), list.from(j), list.to(j)));
      }
      if (count.stopped) return count;
    }
    active.resize(kept);
    active.push_back(&edge);
  }
  return count;
}

std::vector<int32_t> EnclosingRings(Rings rings) {
  const EdgeList edges(rings);
  const size_t n = edges.size();
  std::vector<int32_t> enclosing(rings.size(), -1);
  // Each ring's turning sense.
  std::vector<bool> counter_clockwise(rings.size(), false);
  {
    std::vector<__int128> twice_area(rings.size(), 0);
    for (uint32_t e = 0; e < n; ++e) {
      const Point2D &a = edges.from(e), &b = edges.to(e);
      twice_area[edges.ring_of[e]] +=
          static_cast<__int128>(a.x()) * b.y() - static_cast<__int128>(b.x()) * a.y();
    }
    for (size_t r = 0; r < rings.size(); ++r) counter_clockwise[r] = twice_area[r] > 0;
  }
  std::vector<SweepSegment> segments(n);
  for (uint32_t e = 0; e < n; ++e) segments[e] = edges.Segment(e);
  struct Below {
    const std::vector<SweepSegment>* segments;
    using is_transparent = void;
    bool operator()(uint32_t l, uint32_t r) const {
      return SegmentBelow((*segments)[l], (*segments)[r]);
    }
    // An edge comes before a point that lies above it.
    bool operator()(uint32_t l, const Point2D& p) const {
      return Orientation((*segments)[l].left, (*segments)[l].right, p) > 0;
    }
    bool operator()(const Point2D& p, uint32_t r) const {
      return Orientation((*segments)[r].left, (*segments)[r].right, p) <= 0;
    }
  };
  std::set<uint32_t, Below> status(Below{&segments});
  std::vector<std::set<uint32_t, Below>::iterator> where(n, status.end());
  // No two rings share a point: at a ring's first point only its own edges begin, and the
  // edges there before it belong to rings that began earlier.
  std::vector<bool> placed(rings.size(), false);
  for (const SweepEvent& event : SweepEvents(segments, true)) {
    if (event.ends) {
      if (where[event.segment] != status.end()) status.erase(where[event.segment]);
      where[event.segment] = status.end();
      continue;
    }
    const uint32_t r = edges.ring_of[event.segment];
    if (!placed[r]) {
      placed[r] = true;
      const auto above = status.lower_bound(event.at);
      if (above != status.begin()) {
        // The edge right below the point: inside its ring when that ring's inside lies above
        // the edge, else beside it, within what encloses that ring.
        const uint32_t below = *std::prev(above);
        const uint32_t other = edges.ring_of[below];
        const bool rightwards = SweepBefore(edges.from(below), edges.to(below));
        enclosing[r] =
            rightwards == counter_clockwise[other] ? static_cast<int32_t>(other) : enclosing[other];
      }
    }
    where[event.segment] = status.insert(event.segment).first;
  }
  return enclosing;
}

size_t ContactBudget(size_t vertices) {
  return kContactsPerVertex + kContactWorkSlack / std::max<size_t>(vertices, 1);
}

TessellationBudget JudgeRings(Rings rings, PassedGluBound* passed) {
  using Bound = PassedGluBound::Bound;
  PassedGluBound judged;
  for (std::span<const Point2D> ring : rings) judged.points += ring.size();
  const size_t n = judged.points;
  const auto past = [&](Bound bound, size_t value, TessellationBudget budget) {
    judged.bound = bound;
    judged.value = value;
    if (passed != nullptr) *passed = judged;
    return budget;
  };
  if (n > kGluPoints) {
    return past(Bound::kPointsAndCrossings, kGluPoints, TessellationBudget::kPastSizeBudget);
  }
  const size_t contact_budget = ContactBudget(n);
  const size_t work_budget = kScanWorkPerVertex * n + kScanWorkSlack;
  const ContactCount count = CountContacts(rings, kCrossingsPerLoop, contact_budget, work_budget);
  judged.crossings = count.crossings;
  if (count.stopped) {
    // The scan stops at the first count past its bound.
    if (count.crossings > kCrossingsPerLoop) {
      return past(Bound::kCrossings, kCrossingsPerLoop, TessellationBudget::kPastContactBudget);
    }
    if (count.contacts > contact_budget) {
      return past(Bound::kContacts, contact_budget, TessellationBudget::kPastContactBudget);
    }
    return past(Bound::kComparisons, work_budget, TessellationBudget::kPastContactBudget);
  }
  if (n + count.crossings > kGluPoints) {
    return past(Bound::kPointsAndCrossings, kGluPoints, TessellationBudget::kPastSizeBudget);
  }
  if (passed != nullptr) *passed = judged;
  return TessellationBudget::kWithinBudget;
}

std::string PassedGluBound::Describe() const {
  char line[320];
  switch (bound) {
  case Bound::kNone:
    return {};
  case Bound::kPointsAndCrossings:
    if (crossings == 0) {
      std::snprintf(line, sizeof line,
                    "its edges cross, and its %zu points are past the budget of %zu points and "
                    "crossings for GLU",
                    points, value);
    } else {
      std::snprintf(line, sizeof line,
                    "its edges cross, and its %zu points and %zu crossings are past the budget "
                    "of %zu points and crossings for GLU",
                    points, crossings, value);
    }
    break;
  case Bound::kCrossings:
    std::snprintf(line, sizeof line,
                  "its edges cross more than %zu times, past the budget of %zu crossings", value,
                  value);
    break;
  case Bound::kContacts:
    std::snprintf(line, sizeof line,
                  "its edges cross or touch at more than %zu places, past the budget of %zu "
                  "places where they meet (%zu + %zu / n for its n = %zu points)",
                  value, value, kContactsPerVertex, kContactWorkSlack, points);
    break;
  case Bound::kComparisons:
    std::snprintf(line, sizeof line,
                  "counting where its edges meet took more than %zu comparisons, past the "
                  "budget of %zu (%zu n + %zu for its n = %zu points)",
                  value, value, kScanWorkPerVertex, kScanWorkSlack, points);
    break;
  }
  return line;
}

}  // namespace kvtcore::model
