#include "model/geometry/loop_geometry.h"

#include <algorithm>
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

}  // namespace

bool IsSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring) {
  const size_t n = ring.size();
  if (n < 3) return false;
  auto at = [&](size_t i) -> const Point2D& { return points[ring[i % n]]; };
  // Neighbours share a vertex; they fail only by folding back along each other.
  for (size_t i = 0; i < n; ++i) {
    const Point2D &a = at(i), &b = at(i + 1), &c = at(i + 2);
    if (Orientation(a, b, c) == 0 && (int64_t{a.x()} - b.x()) * (int64_t{c.x()} - b.x()) +
                                             (int64_t{a.y()} - b.y()) * (int64_t{c.y()} - b.y()) >
                                         0) {
      return false;
    }
  }
  std::vector<SweepSegment> segments(n);
  for (size_t i = 0; i < n; ++i) {
    const Point2D &a = at(i), &b = at(i + 1);
    segments[i] = SweepBefore(a, b) ? SweepSegment{a, b, static_cast<uint32_t>(i)}
                                    : SweepSegment{b, a, static_cast<uint32_t>(i)};
  }
  auto meet = [&](uint32_t i, uint32_t j) {
    if (i == j || (i + 1) % n == j || (j + 1) % n == i) return false;
    return SegmentsMeet(segments[i].left, segments[i].right, segments[j].left, segments[j].right);
  };
  // Events in sweep order; at one point every segment starts before any ends, so segments
  // that only touch there are still compared.
  struct Event {
    Point2D at;
    bool ends;
    uint32_t segment;
  };
  std::vector<Event> events;
  events.reserve(2 * n);
  for (const SweepSegment& s : segments) {
    events.push_back({s.left, false, s.id});
    events.push_back({s.right, true, s.id});
  }
  std::sort(events.begin(), events.end(), [](const Event& l, const Event& r) {
    if (!(l.at == r.at)) return SweepBefore(l.at, r.at);
    return l.ends < r.ends;
  });
  auto below = [&](uint32_t l, uint32_t r) { return SegmentBelow(segments[l], segments[r]); };
  std::set<uint32_t, decltype(below)> status(below);
  std::vector<std::set<uint32_t, decltype(below)>::iterator> where(n, status.end());
  for (const Event& event : events) {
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

bool CrossingsWithinBudget(const Point2D* points, size_t count, size_t budget, size_t work_budget) {
  if (count < 4) return true;
  struct Edge {
    int32_t min_x, max_x, min_y, max_y;
    size_t from;
  };
  std::vector<Edge> edges(count);
  for (size_t i = 0; i < count; ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[(i + 1) % count];
    edges[i] = {std::min(a.x(), b.x()), std::max(a.x(), b.x()), std::min(a.y(), b.y()),
                std::max(a.y(), b.y()), i};
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& l, const Edge& r) { return l.min_x < r.min_x; });
  // Sweep in x: each edge is compared with the earlier edges whose x range still reaches it.
  std::vector<const Edge*> active;
  size_t crossings = 0, work = 0;
  for (const Edge& edge : edges) {
    size_t kept = 0;
    for (const Edge* other : active) {
      if (other->max_x < edge.min_x) continue;
      active[kept++] = other;
      if (++work > work_budget) return false;
      if (other->max_y < edge.min_y || edge.max_y < other->min_y) continue;
      const size_t i = edge.from, j = other->from;
      if (CrossProperly(points[i], points[(i + 1) % count], points[j], points[(j + 1) % count]) &&
          ++crossings > budget) {
        return false;
      }
    }
    active.resize(kept);
    active.push_back(&edge);
  }
  return true;
}

size_t SweepWork(std::span<const std::span<const Point2D>> loops) {
  std::vector<int32_t> starts, ends;
  for (std::span<const Point2D> loop : loops) {
    for (size_t i = 0; i < loop.size(); ++i) {
      const Point2D& a = loop[i];
      const Point2D& b = loop[(i + 1) % loop.size()];
      starts.push_back(std::min(a.x(), b.x()));
      ends.push_back(std::max(a.x(), b.x()));
    }
  }
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  // Edges the line x = v.x crosses or ends on: begun left of it, less those ended left of it.
  size_t work = 0;
  for (std::span<const Point2D> loop : loops) {
    for (const Point2D& v : loop) {
      work += static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), v.x()) -
                                  starts.begin()) -
              static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), v.x()) - ends.begin());
    }
  }
  return work;
}

bool SweepWorkWithinBudget(size_t work, size_t vertices) {
  return work <= kSweepWorkPerVertex * vertices + kSweepWorkSlack;
}

TessellationBudget JudgeLoop(const Point2D* points, size_t count,
                             const std::vector<uint32_t>& ring) {
  const std::span<const Point2D> loop(points, count);
  const bool sweep_in_budget = SweepWorkWithinBudget(SweepWork({&loop, 1}), count);
  if (IsSimpleLoop(points, ring)) {
    return sweep_in_budget ? TessellationBudget::kWithinBudget
                           : TessellationBudget::kSimplePastSweepBudget;
  }
  if (sweep_in_budget && CrossingsWithinBudget(points, count, kCrossingsPerLoop,
                                               kScanWorkPerVertex * count + kScanWorkSlack)) {
    return TessellationBudget::kWithinBudget;
  }
  return TessellationBudget::kPastBudget;
}

}  // namespace kvtcore::model
