#include "model/geometry/ring_tessellator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>
#include <set>
#include <utility>

namespace kvtcore::model {

bool InsideByRule(WindingRule rule, int64_t winding) {
  switch (rule) {
  case WindingRule::kOdd:
    return (winding & 1) != 0;
  case WindingRule::kNonZero:
    return winding != 0;
  case WindingRule::kPositive:
    return winding > 0;
  case WindingRule::kNegative:
    return winding < 0;
  case WindingRule::kAbsGeqTwo:
    return winding >= 2 || winding <= -2;
  }
  return false;
}

namespace {
constexpr size_t kNoTestBudget = SIZE_MAX;
std::atomic<size_t> test_budget{kNoTestBudget};
}  // namespace

size_t RingWorkBudget(size_t points) {
  if (const size_t steps = test_budget.load(std::memory_order_relaxed); steps != kNoTestBudget) {
    return steps;
  }
  return kRingWorkPerPoint * points * (1 + static_cast<size_t>(std::bit_width(points))) +
         kRingWorkSlack;
}

ScopedRingWorkBudgetForTest::ScopedRingWorkBudgetForTest(size_t steps) {
  test_budget.store(steps, std::memory_order_relaxed);
}

ScopedRingWorkBudgetForTest::~ScopedRingWorkBudgetForTest() {
  test_budget.store(kNoTestBudget, std::memory_order_relaxed);
}

namespace ring_tessellator {

constexpr uint32_t kNone = UINT32_MAX;

// Each segment's ends strictly on both sides of the other's line.
bool Cross(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d) {
  return Orientation(a, b, c) * Orientation(a, b, d) < 0 &&
         Orientation(c, d, a) * Orientation(c, d, b) < 0;
}

// Whether direction a comes before direction b counter-clockwise from the positive x axis.
bool AngleBefore(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  const bool a_low = ay < 0 || (ay == 0 && ax < 0);
  const bool b_low = by < 0 || (by == 0 && bx < 0);
  if (a_low != b_low) return b_low;
  return static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx > 0;
}

// An edge between two vertices (left before right in sweep order) that counts every ring edge
// lying along it: `delta` is the winding number above it less the one below.
struct Edge {
  uint32_t left, right;
  int32_t delta;
  int32_t below = 0;  // the winding number below, known once the sweep takes the edge
  // For an edge with the inside above it, the lower edge of a stretch of inside the sweep line
  // crosses: the last vertex seen on that stretch, and whether it was one where two stretches
  // merged (it still needs a diagonal to whatever comes next).
  uint32_t helper = kNone;
  bool merge_helper = false;
  uint32_t next_start = kNone;  // the next edge starting at `left`
};

// An edge of a ring on its line: the line's reduced direction (rightwards in sweep order) and
// its offset, which all edges along that line share.
struct LineEdge {
  int64_t ux, uy;
  __int128 offset;
  uint32_t left, right;
  int32_t delta;
};

class Sweep {
 public:
  Sweep(Rings rings, const std::atomic<bool>* cancelled) : cancelled_(cancelled) {
    size_t n = 0;
    for (std::span<const Point2D> ring : rings) n += ring.size();
    budget_ = RingWorkBudget(n);
    std::vector<Point2D> at;
    at.reserve(n);
    for (std::span<const Point2D> ring : rings) at.insert(at.end(), ring.begin(), ring.end());
    // One vertex per distinct point, numbered in sweep order, named by its first position.
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t l, uint32_t r) {
      Step();
      if (!(at[l] == at[r])) return SweepBefore(at[l], at[r]);
      return l < r;
    });
    std::vector<uint32_t> vertex_of(n);
    for (size_t k = 0; k < n; ++k) {
      if (k == 0 || !(at[order[k]] == at[order[k - 1]])) {
        points_.push_back(at[order[k]]);
        positions_.push_back(order[k]);
      }
      vertex_of[order[k]] = static_cast<uint32_t>(points_.size() - 1);
    }
    // The rings' edges by the line each lies on.
    std::vector<LineEdge> raw;
    raw.reserve(n);
    size_t first = 0;
    for (std::span<const Point2D> ring : rings) {
      for (size_t i = 0; ring.size() > 1 && i < ring.size(); ++i) {
        const uint32_t a = vertex_of[first + i];
        const uint32_t b = vertex_of[first + (i + 1 == ring.size() ? 0 : i + 1)];
        if (a == b) continue;
        const uint32_t left = std::min(a, b), right = std::max(a, b);
        const Point2D &l = points_[left], &r = points_[right];
        // Rightwards in sweep order: dx > 0, or dx == 0 and dy > 0.
        const int64_t dx = int64_t{r.x()} - l.x(), dy = int64_t{r.y()} - l.y();
        const int64_t g = std::gcd(dx, dy);
        const int64_t ux = dx / g, uy = dy / g;
        raw.push_back({ux, uy,
                       static_cast<__int128>(uy) * l.x() - static_cast<__int128>(ux) * l.y(), left,
                       right, a < b ? 1 : -1});
      }
      first += ring.size();
    }
    std::sort(raw.begin(), raw.end(), [&](const LineEdge& l, const LineEdge& r) {
      Step();
      if (l.ux != r.ux) return l.ux < r.ux;
      if (l.uy != r.uy) return l.uy < r.uy;
      return l.offset < r.offset;
    });
    // Along each line, the edges' sum between each two ends of them that follow each other:
    // edges running along each other (folding back, or overlapping in any way) become as many
    // pieces as the line has ends, not one for each edge over each stretch it covers.
    first_start_.assign(points_.size(), kNone);
    std::vector<std::pair<uint32_t, int32_t>> ends;
    for (size_t i = 0; i < raw.size();) {
      size_t j = i;
      ends.clear();
      for (; j < raw.size() && raw[j].ux == raw[i].ux && raw[j].uy == raw[i].uy &&
             raw[j].offset == raw[i].offset;
           ++j) {
        ends.emplace_back(raw[j].left, raw[j].delta);
        ends.emplace_back(raw[j].right, -raw[j].delta);
      }
      i = j;
      // Along a line, sweep order is the order of its points.
      std::sort(ends.begin(), ends.end(), [&](const auto& l, const auto& r) {
        Step();
        return l.first < r.first;
      });
      int32_t sum = 0;
      for (size_t k = 0; k < ends.size(); ++k) {
        sum += ends[k].second;
        if (k + 1 < ends.size() && ends[k + 1].first != ends[k].first && sum != 0) {
          AddStart({ends[k].first, ends[k + 1].first, sum});
        }
      }
    }
  }

  // Whether the work done so far is past the budget.
  bool PastBudget() const { return work_ > budget_; }
  // Whether the caller no longer wants the result.
  bool Cancelled() const {
    return cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed);
  }
  // Thrown out of a step once the caller's flag is set, and caught where the sweep was asked
  // for: the sorts, a third of a large ring's work, can be left no other way.
  struct Stopped {};
  // Counts one step of work, and every 65,536th reads the caller's flag.
  void Step() const {
    if ((++work_ & 0xFFFF) == 0 && Cancelled()) throw Stopped{};
  }
  size_t Work() const { return work_; }

  // Sweeps every vertex in order, until two edges cross or the work is past its budget.
  RingSweep Run(WindingRule rule) {
    std::set<uint32_t, Below> status(Below{this});
    std::vector<uint32_t> ending, starting;
    for (uint32_t v = 0; v < points_.size(); ++v) {
      if (PastBudget()) return RingSweep::kPastWorkBudget;
      if (Cancelled()) return RingSweep::kCancelled;
      const Point2D& p = points_[v];
      // The edges through p are in the status side by side: those that end here, and those that
      // pass through, which end here too and go on as new edges.
      auto lo = status.lower_bound(p);
      auto hi = lo;
      ending.clear();
      while (hi != status.end() && Orientation(Left(*hi), Right(*hi), p) == 0) {
        Step();
        ending.push_back(*hi++);
      }
      const uint32_t below = lo == status.begin() ? kNone : *std::prev(lo);
      const uint32_t above = hi == status.end() ? kNone : *hi;
      status.erase(lo, hi);
      for (uint32_t e : ending) {
        if (edges_[e].right != v) {
          Edge rest{v, edges_[e].right, edges_[e].delta};
          edges_[e].right = v;
          AddStart(rest);
        }
        done_.push_back(e);
      }
      starting.clear();
      for (uint32_t e = first_start_[v]; e != kNone; e = edges_[e].next_start) {
        Step();
        starting.push_back(e);
      }
      SortStarting(v, starting);

      // Edges that cross are side by side somewhere before their crossing: each pair that comes
      // to be is checked once, before anything enters the status.
      if (starting.empty() ? below != kNone && above != kNone && CrossEdges(below, above)
                           : (below != kNone && CrossEdges(below, starting.front())) ||
                                 (above != kNone && CrossEdges(starting.back(), above))) {
        return RingSweep::kCrossing;
      }

      // The winding numbers: below p, and above each edge that ends here.
      const int32_t w0 = below == kNone ? 0 : edges_[below].below + edges_[below].delta;
      const bool inside_below = InsideByRule(rule, w0);
      int32_t w = w0;
      for (size_t i = 0; i < ending.size(); ++i) {
        const uint32_t e = ending[i];
        w += edges_[e].delta;
        // The stretch above e ends here, or (for the topmost) goes on above p.
        if (InsideByRule(rule, w)) ConnectToMergeHelper(e, v);
      }
      if (inside_below && below != kNone) {
        if (ending.empty()) {
          if (!starting.empty()) {
            // p splits the stretch it lies in.
            if (edges_[below].helper != kNone) diagonals_.emplace_back(v, edges_[below].helper);
            edges_[below].helper = v;
            edges_[below].merge_helper = false;
          }
        } else {
          // p is on the stretch's upper side; with nothing going on to the right, the stretch
          // above p merges into it here.
          ConnectToMergeHelper(below, v);
          edges_[below].helper = v;
          edges_[below].merge_helper = starting.empty();
        }
      }
      w = w0;
      for (uint32_t e : starting) {
        edges_[e].below = w;
        w += edges_[e].delta;
        if (InsideByRule(rule, w)) {
          edges_[e].helper = v;
          edges_[e].merge_helper = false;
        }
        status.insert(e);
      }
    }
    return PastBudget() ? RingSweep::kPastWorkBudget : RingSweep::kSwept;
  }

  // The inside's triangles as positions.
  std::vector<uint32_t> Triangles(WindingRule rule) const {
    std::vector<HalfEdge> half_edges;
    half_edges.reserve(2 * (done_.size() + diagonals_.size()));
    for (uint32_t e : done_) {
      const Edge& edge = edges_[e];
      half_edges.push_back({edge.left, edge.right, InsideByRule(rule, edge.below + edge.delta)});
      half_edges.push_back({edge.right, edge.left, InsideByRule(rule, edge.below)});
    }
    for (const auto& [a, b] : diagonals_) {
      half_edges.push_back({a, b, true});
      half_edges.push_back({b, a, true});
    }
    std::vector<uint32_t> triangles;
    WalkInside(half_edges,
               [&](const std::vector<uint32_t>& piece) { TriangulateMonotone(piece, &triangles); });
    for (uint32_t& t : triangles) t = positions_[t];
    return triangles;
  }

  // The inside's boundary contours as positions.
  std::vector<std::vector<uint32_t>> Contours(WindingRule rule) const {
    std::vector<HalfEdge> half_edges;
    for (uint32_t e : done_) {
      const Edge& edge = edges_[e];
      const bool inside_above = InsideByRule(rule, edge.below + edge.delta);
      if (inside_above == InsideByRule(rule, edge.below)) continue;
      half_edges.push_back({edge.left, edge.right, inside_above});
      half_edges.push_back({edge.right, edge.left, !inside_above});
    }
    std::vector<std::vector<uint32_t>> contours;
    WalkInside(half_edges, [&](const std::vector<uint32_t>& walk) {
      contours.emplace_back();
      for (uint32_t vertex : walk) contours.back().push_back(positions_[vertex]);
    });
    return contours;
  }

 private:
  struct HalfEdge {
    uint32_t from, to;
    bool inside_left;
  };

  // Orders the edges the sweep line crosses from bottom to top, and places a point among them.
  struct Below {
    const Sweep* sweep;
    using is_transparent = void;
    bool operator()(uint32_t l, uint32_t r) const {
      sweep->Step();
      return SegmentBelow(sweep->Segment(l), sweep->Segment(r));
    }
    // An edge is before a point that lies above it.
    bool operator()(uint32_t l, const Point2D& p) const {
      sweep->Step();
      return Orientation(sweep->Left(l), sweep->Right(l), p) > 0;
    }
    bool operator()(const Point2D& p, uint32_t r) const {
      sweep->Step();
      return Orientation(sweep->Left(r), sweep->Right(r), p) < 0;
    }
  };

  const Point2D& Left(uint32_t e) const { return points_[edges_[e].left]; }
  const Point2D& Right(uint32_t e) const { return points_[edges_[e].right]; }
  SweepSegment Segment(uint32_t e) const { return {Left(e), Right(e), e}; }
  bool CrossEdges(uint32_t a, uint32_t b) const {
    return Cross(Left(a), Right(a), Left(b), Right(b));
  }

  void AddStart(Edge edge) {
    edge.next_start = first_start_[edge.left];
    first_start_[edge.left] = static_cast<uint32_t>(edges_.size());
    edges_.push_back(edge);
  }

  void ConnectToMergeHelper(uint32_t e, uint32_t v) {
    if (edges_[e].merge_helper) diagonals_.emplace_back(v, edges_[e].helper);
    edges_[e].merge_helper = false;
  }

  // Sorts the edges starting at v from bottom to top. Every edge leaves v rightwards, and no
  // two run along each other: the pieces along a line never overlap, and where the sweep
  // splits one at a point on it, only the piece going on starts there along that line.
  void SortStarting(uint32_t v, std::vector<uint32_t>& starting) const {
    const Point2D& p = points_[v];
    std::sort(starting.begin(), starting.end(), [&](uint32_t l, uint32_t r) {
      Step();
      const int o = Orientation(p, Right(l), Right(r));
      if (o != 0) return o > 0;
      return edges_[l].right < edges_[r].right;
    });
  }

  // Walks each face with the inside on its left (the half-edges that have it there), handing
  // its vertices in order to `visit`. Each half-edge is on one walk, so together they take
  // linear time after sorting the half-edges around their vertices.
  template <typename Visit>
  void WalkInside(const std::vector<HalfEdge>& half_edges, Visit visit) const {
    std::vector<uint32_t> around(half_edges.size());
    std::iota(around.begin(), around.end(), 0u);
    std::sort(around.begin(), around.end(), [&](uint32_t l, uint32_t r) {
      Step();
      const HalfEdge &a = half_edges[l], &b = half_edges[r];
      if (a.from != b.from) return a.from < b.from;
      const Point2D &o = points_[a.from], &p = points_[a.to], &q = points_[b.to];
      return AngleBefore(int64_t{p.x()} - o.x(), int64_t{p.y()} - o.y(), int64_t{q.x()} - o.x(),
                         int64_t{q.y()} - o.y());
    });
    std::vector<uint32_t> first_around(points_.size() + 1, 0), rank(half_edges.size());
    for (uint32_t r = 0; r < around.size(); ++r) {
      rank[around[r]] = r;
      ++first_around[half_edges[around[r]].from + 1];
    }
    for (size_t i = 0; i < points_.size(); ++i) first_around[i + 1] += first_around[i];
    // With the inside on the left, the turn at each vertex is onto the edge just clockwise of
    // the one we came in by. Twins sit side by side (h ^ 1).
    auto next = [&](uint32_t h) {
      const uint32_t twin = h ^ 1;
      const uint32_t v = half_edges[twin].from;
      const uint32_t r = rank[twin];
      return around[r == first_around[v] ? first_around[v + 1] - 1 : r - 1];
    };
    std::vector<bool> walked(half_edges.size(), false);
    for (uint32_t h = 0; h < half_edges.size(); ++h) walked[h] = !half_edges[h].inside_left;
    std::vector<uint32_t> piece;
    for (uint32_t h = 0; h < half_edges.size(); ++h) {
      if (walked[h]) continue;
      // What was walked is dropped: the caller asks again once this returns.
      if (Cancelled()) return;
      piece.clear();
      for (uint32_t e = h; !walked[e]; e = next(e)) {
        Step();
        walked[e] = true;
        piece.push_back(half_edges[e].from);
      }
      visit(piece);
    }
  }

  void AddTriangle(uint32_t a, uint32_t b, uint32_t c, std::vector<uint32_t>* triangles) const {
    const int o = Orientation(points_[a], points_[b], points_[c]);
    if (o == 0) return;
    if (o < 0) std::swap(b, c);
    triangles->insert(triangles->end(), {a, b, c});
  }

  // Triangulates the x-monotone counter-clockwise piece `piece` (vertices) along its two
  // chains, in time linear in its size.
  void TriangulateMonotone(const std::vector<uint32_t>& piece,
                           std::vector<uint32_t>* triangles) const {
    const size_t k = piece.size();
    if (k < 3) return;
    if (k == 3) {
      AddTriangle(piece[0], piece[1], piece[2], triangles);
      return;
    }
    // Vertices are numbered in sweep order.
    size_t first = 0, last = 0;
    for (size_t i = 1; i < k; ++i) {
      if (piece[i] < piece[first]) first = i;
      if (piece[last] < piece[i]) last = i;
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
      if (lower_left && (!upper_left || piece[lower] < piece[upper])) {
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
        work_ += stack.size();
        for (size_t s = 0; s + 1 < stack.size(); ++s) {
          AddTriangle(u.at, stack[s].at, stack[s + 1].at, triangles);
        }
        stack = {sorted[j - 1], u};
        continue;
      }
      Vertex popped = stack.back();
      stack.pop_back();
      while (!stack.empty()) {
        Step();
        const int o = Orientation(points_[stack.back().at], points_[popped.at], points_[u.at]);
        if (u.upper ? o >= 0 : o <= 0) break;
        AddTriangle(u.at, popped.at, stack.back().at, triangles);
        popped = stack.back();
        stack.pop_back();
      }
      stack.push_back(popped);
      stack.push_back(u);
    }
    for (size_t s = 0; s + 1 < stack.size(); ++s) {
      AddTriangle(sorted[k - 1].at, stack[s].at, stack[s + 1].at, triangles);
    }
  }

  std::vector<Point2D> points_;      // by vertex, in sweep order
  std::vector<uint32_t> positions_;  // the first position of each vertex
  std::vector<Edge> edges_;
  std::vector<uint32_t> first_start_;  // by vertex: the first edge starting there
  std::vector<uint32_t> done_;         // the edges the sweep has passed, with their windings
  std::vector<std::pair<uint32_t, uint32_t>> diagonals_;
  // Comparisons and walk steps so far, and how many the points allow.
  mutable size_t work_ = 0;
  size_t budget_ = 0;
  const std::atomic<bool>* const cancelled_;  // null: never
};

}  // namespace ring_tessellator

namespace {

RingTessellation Tessellate(Rings rings, WindingRule rule, unsigned parts,
                            const std::atomic<bool>* cancelled) {
  ring_tessellator::Sweep sweep(rings, cancelled);
  RingTessellation made;
  made.sweep = sweep.PastBudget()  ? RingSweep::kPastWorkBudget
               : sweep.Cancelled() ? RingSweep::kCancelled
                                   : sweep.Run(rule);
  if (made.sweep == RingSweep::kSwept && (parts & kRingTriangles)) {
    made.area.triangles = sweep.Triangles(rule);
  }
  if (made.sweep == RingSweep::kSwept && !sweep.PastBudget() && !sweep.Cancelled() &&
      (parts & kRingContours)) {
    made.area.contours = sweep.Contours(rule);
  }
  if (sweep.PastBudget()) {
    made = {RingSweep::kPastWorkBudget, {}, 0};
  } else if (sweep.Cancelled()) {
    made = {RingSweep::kCancelled, {}, 0};
  }
  made.work = sweep.Work();
  return made;
}

}  // namespace

RingTessellation TessellateRings(Rings rings, WindingRule rule, unsigned parts,
                                 const std::atomic<bool>* cancelled) {
  try {
    return Tessellate(rings, rule, parts, cancelled);
  } catch (const ring_tessellator::Sweep::Stopped&) {
    return {RingSweep::kCancelled, {}, 0};
  }
}

RingSweep SweepRings(Rings rings, const std::atomic<bool>* cancelled) {
  try {
    ring_tessellator::Sweep sweep(rings, cancelled);
    if (sweep.PastBudget()) return RingSweep::kPastWorkBudget;
    if (sweep.Cancelled()) return RingSweep::kCancelled;
    return sweep.Run(WindingRule::kOdd);
  } catch (const ring_tessellator::Sweep::Stopped&) {
    return RingSweep::kCancelled;
  }
}

}  // namespace kvtcore::model
