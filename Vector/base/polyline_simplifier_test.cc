#include "Vector/base/polyline_simplifier.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvtcore::vector {
namespace polyline_simplifier_test {

using model::Point2D;
using model::Polyline2D;

Polyline2D Line(std::vector<Point2D> points) {
  return Polyline2D(std::move(points));
}

std::vector<Point2D> PointsOf(const PolylineSimplifier::SimplifyResult& result) {
  return result.polyline.points();
}

// A wandering line with sharp turns and spikes, the same on every run of one seed.
Polyline2D Wander(int count, uint32_t seed = 12345) {
  std::vector<Point2D> points;
  uint32_t state = seed;
  int32_t x = 0;
  int32_t y = 0;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    x += static_cast<int32_t>(state >> 22) - 400;
    state = state * 1664525u + 1013904223u;
    y += static_cast<int32_t>(state >> 22) - 500;
    points.emplace_back(x, y);
  }
  return Polyline2D(std::move(points));
}

// The same simplification told plainly, for the differential test below: each step looks at
// every vertex for the lightest removable one (first in index order on equal weights) and the
// lightest empty span, and every set is a flag. Quadratic, so for lines of a few thousand.
class ReferenceSimplifier {
 public:
  ReferenceSimplifier(const Polyline2D& line, const std::set<int>& kept,
                      const std::map<int, uint32_t>& spans) {
    const int n = static_cast<int>(line.size());
    for (int i = 0; i < n; ++i) {
      Vertex v;
      v.previous = i - 1;
      v.next = i + 1 < n ? i + 1 : -1;
      v.fixed = i == 0 || i == n - 1 || kept.count(i) != 0;
      v.kept = kept.count(i) != 0;
      v.point = line[static_cast<size_t>(i)];
      vertices_.push_back(v);
    }
    bool any = false;
    uint32_t last = 0;
    for (const auto& [index, id] : spans) {
      if (index < 0 || index >= n || (any && id == last)) continue;
      Vertex& v = vertices_[static_cast<size_t>(index)];
      v.span_start = v.ever_span_start = true;
      v.span_id = id;
      any = true;
      last = id;
    }
    for (int i = 0; i < n; ++i) {
      Vertex& v = At(i);
      if (v.fixed) {
        ++fixed_;
      } else if (v.span_start) {
        ++span_starts_;
        if (EmptySpan(i)) Wait(i, &Vertex::collapsable, Distance(i, v.next));
      } else {
        Wait(i, &Vertex::active, Weight(i));
      }
    }
  }

  bool SetThresholds(double point, double span) {
    if (std::isnan(point)) return false;
    const size_t actions = undo_.size();
    if (point > point_threshold_) {
      Simplify(point, span);
    } else if (point < point_threshold_) {
      Complicate([&](const Action& a) { return a.threshold > point; });
    }
    point_threshold_ = point;
    span_threshold_ = span;
    return undo_.size() != actions;
  }

  void SetMaximumThresholdWithMaximumNVertices(int n) {
    if (fixed_ > n) return;
    if (!undo_.empty() && Count() < n) {
      int count = Count();
      Complicate([&](const Action& a) {
        if (count >= n) return false;
        if (!a.collapse) ++count;  // the undo about to be done puts a vertex back
        return true;
      });
      point_threshold_ = undo_.empty() ? -1.0 : undo_.back().threshold;
      return;
    }
    while (Lightest(&Vertex::active) >= 0 && Count() > n) {
      point_threshold_ = At(Lightest(&Vertex::active)).weight;
      Simplify(point_threshold_, span_threshold_);
    }
  }

  int Count() const {
    int active = 0;
    for (const Vertex& v : vertices_) active += v.active;
    return active + fixed_ + span_starts_;
  }
  double point_threshold() const { return point_threshold_; }

  // The simplified line's points, its kept vertices' and its span starts' output indices.
  PolylineSimplifier::SimplifyResult Simplified() const {
    PolylineSimplifier::SimplifyResult result;
    std::vector<Point2D> points;
    for (int i = vertices_.empty() ? -1 : 0; i >= 0; i = vertices_[static_cast<size_t>(i)].next) {
      const Vertex& v = vertices_[static_cast<size_t>(i)];
      const int out = static_cast<int>(points.size());
      if (v.kept) result.kept_indices.insert(out);
      if (v.span_start) result.span_ids[out] = v.span_id;
      points.push_back(v.point);
    }
    result.polyline = Polyline2D(std::move(points));
    return result;
  }

 private:
  struct Vertex {
    int previous, next;
    bool fixed = false, kept = false, included = true, span_start = false, ever_span_start = false;
    bool active = false, collapsable = false;
    uint32_t span_id = 0;
    double weight = 0;
    Point2D point;
  };
  struct Action {
    int index;
    bool collapse;
    bool made_collapsable;  // a removal: its previous span start; a collapse: the one before
    bool was_collapsable;   // a collapse's own span start
    uint32_t span_id;
    double threshold;
  };

  static double X(const Point2D& p) { return static_cast<double>(p.x()); }
  static double Y(const Point2D& p) { return static_cast<double>(p.y()); }
  Vertex& At(int i) { return vertices_[static_cast<size_t>(i)]; }
  const Vertex& At(int i) const { return vertices_[static_cast<size_t>(i)]; }
  void Wait(int i, bool Vertex::* set, double weight) {
    At(i).*set = true;
    At(i).weight = weight;
  }
  int Lightest(bool Vertex::* set) const {
    int lightest = -1;
    for (int i = 0; i < static_cast<int>(vertices_.size()); ++i) {
      if (At(i).*set && (lightest < 0 || At(i).weight < At(lightest).weight)) lightest = i;
    }
    return lightest;
  }
  bool EmptySpan(int i) const {
    return At(i).span_start && At(i).next >= 0 && At(At(i).next).span_start;
  }
  double Distance(int a, int b) const {
    if (a < 0 || b < 0) return 0;
    const double dx = X(At(b).point) - At(a).point.x();
    const double dy = Y(At(b).point) - At(a).point.y();
    return dx * dx + dy * dy;
  }
  // Twice the triangle's area, or for a turn back past cos -0.8 half the incoming length
  // squared scaled by the turn.
  double Weight(int i) const {
    const Vertex& p = At(i);
    if (p.previous < 0 || p.next < 0) return 0;
    const Point2D a = At(p.previous).point, c = At(p.next).point;
    const double ux = X(p.point) - a.x(), uy = Y(p.point) - a.y();
    const double vx = X(c) - p.point.x(), vy = Y(c) - p.point.y();
    if (ux * vx + uy * vy < 0) {
      const double cosine =
          (ux * vx + uy * vy) / std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
      if (cosine < -0.8) return (ux * ux + uy * uy) * cosine * -0.5;
    }
    return std::abs(ux * (Y(c) - a.y()) - (X(c) - a.x()) * uy);
  }
  int SpanPoint(int i, int step) const {
    if (!At(i).ever_span_start) return -1;
    for (int j = i + step; j >= 0 && j < static_cast<int>(vertices_.size()); j += step) {
      if (At(j).included && At(j).span_start) return j;
    }
    return -1;
  }

  void Remove(int i, double span_threshold) {
    Vertex& p = At(i);
    p.included = p.active = false;
    Action action{i, false, false, false, 0, p.weight};
    const int a = p.previous, c = p.next;
    At(a).next = c;
    At(c).previous = a;
    if (!At(a).fixed && !At(a).span_start) {
      Wait(a, &Vertex::active, std::max(Weight(a), p.weight));
    } else if (!At(a).fixed && EmptySpan(a)) {
      Wait(a, &Vertex::collapsable, std::max(Distance(a, c), span_threshold));
      action.made_collapsable = true;
    }
    if (!At(c).fixed && !At(c).span_start) Wait(c, &Vertex::active, std::max(Weight(c), p.weight));
    undo_.push_back(action);
  }

  void Collapse(int i, double level) {
    Vertex& s = At(i);
    Action action{i, true, false, s.collapsable, s.span_id, level};
    const int q = SpanPoint(i, -1);
    if (q >= 0 && At(q).collapsable) {
      At(q).collapsable = false;
      action.made_collapsable = true;
    }
    s.collapsable = s.span_start = false;
    undo_.push_back(action);
    if (s.fixed) return;
    --span_starts_;
    s.included = true;
    Wait(i, &Vertex::active, std::max(Weight(i), level));
  }

  void Simplify(double threshold, double span_threshold) {
    double level = threshold;
    while (true) {
      for (int p = Lightest(&Vertex::active); p >= 0 && At(p).weight <= threshold;
           p = Lightest(&Vertex::active)) {
        Remove(p, span_threshold);
        level = At(p).weight;
      }
      const int s = Lightest(&Vertex::collapsable);
      if (s < 0 || At(s).weight > span_threshold) return;
      Collapse(s, level);
      const int q = SpanPoint(s, -1);
      while (q >= 0) {
        const int r = SpanPoint(q, 1);
        if (r < 0 || At(r).span_id != At(q).span_id) break;
        Collapse(r, level);
      }
    }
  }

  // Undoes actions from the top while `more` says so, then weighs the touched vertices anew.
  template <typename More>
  void Complicate(More more) {
    std::set<int> touched;
    while (!undo_.empty() && more(undo_.back())) {
      const Action action = undo_.back();
      undo_.pop_back();
      Vertex& v = At(action.index);
      if (action.collapse) {
        v.span_start = true;
        v.span_id = action.span_id;
        if (!v.fixed) ++span_starts_, v.active = false;
        if (action.was_collapsable)
          Wait(action.index, &Vertex::collapsable, Distance(action.index, v.next));
        const int q = SpanPoint(action.index, -1);
        if (action.made_collapsable && q >= 0)
          Wait(q, &Vertex::collapsable, Distance(q, At(q).next));
        continue;
      }
      touched.insert(action.index);
      v.included = true;
      At(v.next).previous = action.index;
      At(v.previous).next = action.index;
      const auto later = [&](int n) {
        if (!At(n).included || At(n).fixed || At(n).span_start) return;
        At(n).included = At(n).active = false;
        touched.insert(n);
      };
      later(v.next);
      if (action.made_collapsable) {
        At(v.previous).collapsable = false;
      } else {
        later(v.previous);
      }
    }
    for (const int i : touched) {
      if (At(i).span_start) continue;
      At(i).included = true;
      Wait(i, &Vertex::active, Weight(i));
    }
  }

  std::vector<Vertex> vertices_;
  std::vector<Action> undo_;
  int fixed_ = 0, span_starts_ = 0;
  double point_threshold_ = -1.0, span_threshold_ = -1.0;
};

TEST_CASE("a vertex weighs its triangle's doubled area, a sharp reversal its incoming length") {
  struct Case {
    const char* what;
    Point2D turn;
    double weight;
  };
  // From (0, 0) through (100, 0) to the turn point.
  const Case cases[] = {
      {"a right angle: the doubled triangle", {100, 100}, 10000.0},
      {"back by 135 degrees, above the spike limit: the triangle", {30, 70}, 7000.0},
      // u = (100, 0), v = (-100, 50): cos = -0.894427; 0.5 * 100^2 * 0.894427.
      {"back by 153 degrees: half the incoming length squared, scaled", {0, 50}, 4472.1360},
      // v = (-90, 1): cos = -0.999938; far more than the triangle's 100.
      {"almost straight back", {10, 1}, 4999.6914},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    for (double delta : {-0.01, 0.01}) {
      PolylineSimplifier simplifier(Line({{0, 0}, {100, 0}, c.turn}), {}, {});
      simplifier.SetThresholds(c.weight + delta, -1.0);
      CHECK(simplifier.GetPointCount() == (delta < 0 ? 3 : 2));
    }
  }
}

TEST_CASE("collinear vertices weigh nothing and go at threshold 0; endpoints and kept stay") {
  const Polyline2D line = Line({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
  PolylineSimplifier plain(line, {}, {});
  plain.SetThresholds(0.0, -1.0);
  CHECK(PointsOf(plain.GetSimplified()) == std::vector<Point2D>{{0, 0}, {40, 0}});

  PolylineSimplifier kept(Wander(50), {7, 30}, {});
  kept.SetThresholds(1e30, 1e30);
  const auto result = kept.GetSimplified();
  const Polyline2D original = Wander(50);
  CHECK(PointsOf(result) ==
        std::vector<Point2D>{original[0], original[7], original[30], original[49]});
  CHECK(result.kept_indices == std::set<int>{1, 2});

  // Four fixed vertices cannot make a line of three.
  PolylineSimplifier capped(Wander(50), {7, 30}, {});
  capped.SetMaximumThresholdWithMaximumNVertices(3);
  CHECK(capped.GetPointCount() == 50);
}

TEST_CASE("equal weights go in index order, and a neighbour never weighs less than a removed one") {
  // (10, 10) and (20, 0) both weigh 200; whichever goes first leaves the other weighing 400.
  // Each move answers whether the line changed.
  PolylineSimplifier simplifier(Line({{0, 0}, {10, 10}, {20, 0}, {20, -20}}), {}, {});
  CHECK(simplifier.SetThresholds(200.0, -1.0));
  CHECK(PointsOf(simplifier.GetSimplified()) == std::vector<Point2D>{{0, 0}, {20, 0}, {20, -20}});
  CHECK_FALSE(simplifier.SetThresholds(399.0, -1.0));
  CHECK(simplifier.GetPointCount() == 3);
  CHECK(simplifier.SetThresholds(400.0, -1.0));
  CHECK(simplifier.GetPointCount() == 2);
  CHECK_FALSE(simplifier.SetThresholds(401.0, -1.0));
  CHECK_FALSE(simplifier.SetThresholds(400.0, -1.0));
  CHECK(simplifier.SetThresholds(300.0, -1.0));
  CHECK(simplifier.GetPointCount() == 3);

  // (10, 2) weighs 40 and (20, 0) 50; once (10, 2) is gone, (20, 0) would weigh 20 but keeps
  // 40, so it goes in the same step and comes back with it.
  PolylineSimplifier flattened(Line({{0, 0}, {10, 2}, {20, 0}, {40, 1}}), {}, {});
  flattened.SetThresholds(39.9, -1.0);
  CHECK(flattened.GetPointCount() == 4);
  flattened.SetThresholds(40.0, -1.0);
  CHECK(PointsOf(flattened.GetSimplified()) == std::vector<Point2D>{{0, 0}, {40, 1}});
  flattened.SetThresholds(30.0, -1.0);
  CHECK(flattened.GetPointCount() == 4);
}

TEST_CASE("moving the threshold up and back restores the line exactly, spans included") {
  const Polyline2D line = Wander(400);
  std::map<int, uint32_t> spans;
  // Spans of a few ids, some a single vertex long, so that spans empty and merge.
  for (int i = 3; i < 400; i += 1 + (i * 7) % 13) spans[i] = static_cast<uint32_t>(i % 3);
  const std::set<int> kept = {100, 250};
  PolylineSimplifier simplifier(line, kept, spans, true);

  const double thresholds[] = {1e3, 1e4, 1e5, 1e6, 1e7, 1e9};
  std::vector<PolylineSimplifier::SimplifyResult> seen;
  for (double t : thresholds) {
    simplifier.SetThresholds(t, t / 4);
    seen.push_back(simplifier.GetSimplified());
    CHECK(static_cast<size_t>(simplifier.GetPointCount()) == seen.back().polyline.size());
  }
  // Down the same steps: each threshold gives back what it gave on the way up. (Up again may
  // differ: vertices put back get their plain weights, not the raised ones they had.)
  for (int step = static_cast<int>(std::size(thresholds)) - 1; step >= 0; --step) {
    CAPTURE(step);
    simplifier.SetThresholds(thresholds[step], thresholds[step] / 4);
    const auto now = simplifier.GetSimplified();
    CHECK(PointsOf(now) == PointsOf(seen[static_cast<size_t>(step)]));
    CHECK(now.span_ids == seen[static_cast<size_t>(step)].span_ids);
    CHECK(now.kept_indices == seen[static_cast<size_t>(step)].kept_indices);
    CHECK(now.distances == seen[static_cast<size_t>(step)].distances);
  }
  simplifier.SetThresholds(-1.0, -1.0);
  const auto full = simplifier.GetSimplified();
  const auto all = simplifier.GetUnsimplified();
  CHECK(PointsOf(full) == line.points());
  CHECK(full.span_ids == all.span_ids);
  CHECK(full.distances == line.DistancesAlongPoints());
}

TEST_CASE("an emptied span folds into the previous one, which merges with a next of its id") {
  // Spans: id 7 from vertex 1, id 8 from 3 (empty: 4 starts the next), id 7 again from 4.
  const Polyline2D line =
      Line({{0, 0}, {10, 20}, {20, -20}, {30, 20}, {40, -20}, {50, 20}, {60, 0}});
  PolylineSimplifier simplifier(line, {}, {{1, 7}, {3, 8}, {4, 7}});
  CHECK(simplifier.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}, {3, 8}, {4, 7}});

  // A new span threshold alone waits for the point threshold to move.
  simplifier.SetThresholds(-1.0, 1e9);
  CHECK(simplifier.GetSimplified().span_ids.size() == 3);

  // The point threshold removes nothing, yet span 8 collapses and both 7s become one.
  simplifier.SetThresholds(-0.5, 1e9);
  const auto merged = simplifier.GetSimplified();
  CHECK(PointsOf(merged) == line.points());
  CHECK(merged.span_ids == std::map<int, uint32_t>{{1, 7}});

  // A span threshold below the empty span's squared length (100 + 1600) keeps it.
  PolylineSimplifier strict(line, {}, {{1, 7}, {3, 8}, {4, 7}});
  strict.SetThresholds(-0.5, 1699.0);
  CHECK(strict.GetSimplified().span_ids.size() == 3);

  simplifier.SetThresholds(-1.0, 1e9);
  CHECK(simplifier.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}, {3, 8}, {4, 7}});
}

TEST_CASE("a span start put back by undoing its collapse and its removal still merges spans") {
  // Span 7 from vertex 1 is empty (2 starts span 8), span 8 holds vertex 3, span 7 again from 4.
  const Polyline2D line = Line({{0, 0}, {10, 1}, {20, 0}, {25, 5}, {30, 0}, {40, 100}, {50, 0}});
  const std::map<int, uint32_t> spans = {{1, 7}, {2, 8}, {4, 7}};

  // Removing (25, 5), weighing 50, empties span 8 (squared length 100, not above the span
  // threshold), which folds away; the two spans of 7 then meet and merge. Span 7's own empty
  // start (squared length 101) stays.
  PolylineSimplifier fresh(line, {}, spans);
  fresh.SetThresholds(50.0, 100.0);
  CHECK(fresh.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}});

  // The same end point after vertex 1 was folded in, removed, and both undone.
  PolylineSimplifier travelled(line, {}, spans);
  travelled.SetThresholds(30.0, 1000.0);
  CHECK(travelled.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 8}, {3, 7}});
  travelled.SetThresholds(-1.0, 1000.0);
  CHECK(travelled.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}, {2, 8}, {4, 7}});
  travelled.SetThresholds(50.0, 100.0);
  CHECK(travelled.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}});
  CHECK(PointsOf(travelled.GetSimplified()) == PointsOf(fresh.GetSimplified()));
}

TEST_CASE("a vertex budget simplifies down and gives vertices back") {
  const Polyline2D line = Wander(1000);
  PolylineSimplifier simplifier(line, {}, {});
  simplifier.SetMaximumThresholdWithMaximumNVertices(100);
  const auto few = simplifier.GetSimplified();
  CHECK(few.polyline.size() <= 100);
  CHECK(few.polyline.size() >= 90);
  CHECK(simplifier.point_threshold() > 0);

  simplifier.SetMaximumThresholdWithMaximumNVertices(500);
  CHECK(simplifier.GetSimplified().polyline.size() == 500);
  CHECK(simplifier.GetPointCount() == 500);
}

TEST_CASE("removes and restores the same vertices in the same order as the plain reference") {
  struct Input {
    const char* what;
    Polyline2D line;
    int kept;   // random vertices the caller keeps
    int spans;  // random span starts, of three ids
  };
  std::vector<Point2D> steps, ring, zigzag;
  // A staircase and a zigzag: runs of equal weights, where only the index decides.
  for (int i = 0; i < 1200; ++i) steps.emplace_back((i + 1) / 2 * 10, i / 2 * 10);
  for (int i = 0; i < 1200; ++i) zigzag.emplace_back(i * 7, (i % 2) * 5 + (i % 9 == 0) * 40);
  // A circle rounded to integer points, with collinear stretches, and a spike every so often.
  for (int i = 0; i < 1500; ++i) {
    const double a = 2 * M_PI * i / 1500;
    const double r = i % 97 == 0 ? 9000 : 3000;
    ring.emplace_back(static_cast<int32_t>(std::lround(r * std::cos(a))),
                      static_cast<int32_t>(std::lround(r * std::sin(a))));
  }
  const Input inputs[] = {
      {"a wander", Wander(1500, 7), 0, 0},
      {"a wander with kept vertices and spans", Wander(1500, 99), 20, 200},
      {"a staircase with spans", Line(steps), 5, 300},
      {"a zigzag", Line(zigzag), 0, 40},
      {"a rounded circle with spikes", Line(ring), 3, 60},
      {"a short wander, spans everywhere", Wander(60, 3), 2, 50},
  };
  for (const Input& input : inputs) {
    CAPTURE(std::string(input.what));
    const int n = static_cast<int>(input.line.size());
    uint32_t state = 2024u + static_cast<uint32_t>(n);
    const auto next = [&](uint32_t bound) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % bound;
    };
    std::set<int> kept;
    std::map<int, uint32_t> spans;
    for (int i = 0; i < input.kept; ++i) kept.insert(static_cast<int>(next(n)));
    for (int i = 0; i < input.spans; ++i) spans[static_cast<int>(next(n))] = next(3);
    PolylineSimplifier simplifier(input.line, kept, spans, true);
    ReferenceSimplifier reference(input.line, kept, spans);
    // Thresholds up and down over twelve decades, now and then a vertex budget instead.
    for (int step = 0; step < 40; ++step) {
      CAPTURE(step);
      if (next(5) == 0) {
        const int budget = static_cast<int>(next(static_cast<uint32_t>(n) + 2));
        simplifier.SetMaximumThresholdWithMaximumNVertices(budget);
        reference.SetMaximumThresholdWithMaximumNVertices(budget);
      } else {
        const double point = std::pow(10.0, next(1300) / 100.0) - 2.0;
        const double span = std::pow(10.0, next(1100) / 100.0) - 1.0;
        CHECK(simplifier.SetThresholds(point, span) == reference.SetThresholds(point, span));
      }
      CHECK(simplifier.point_threshold() == reference.point_threshold());
      REQUIRE(simplifier.GetPointCount() == reference.Count());
      const auto got = simplifier.GetSimplified();
      const auto expected = reference.Simplified();
      REQUIRE(PointsOf(got) == PointsOf(expected));
      CHECK(got.kept_indices == expected.kept_indices);
      CHECK(got.span_ids == expected.span_ids);
    }
  }
}

TEST_CASE("empty and one-point lines are inert") {
  PolylineSimplifier empty(Line({}), {0, 3}, {{0, 1}}, true);
  empty.SetThresholds(10.0, 10.0);
  empty.SetMaximumThresholdWithMaximumNVertices(0);
  CHECK(empty.GetPointCount() == 0);
  CHECK(empty.GetSimplified().polyline.size() == 0);
  CHECK(empty.GetUnsimplified().polyline.size() == 0);

  PolylineSimplifier single(Line({{5, 5}}), {-1, 9}, {{-3, 1}, {0, 2}, {8, 3}});
  single.SetThresholds(1e9, 1e9);
  const auto result = single.GetSimplified();
  CHECK(PointsOf(result) == std::vector<Point2D>{{5, 5}});
  CHECK(result.span_ids == std::map<int, uint32_t>{{0, 2}});
  CHECK(result.kept_indices.empty());
}

}  // namespace polyline_simplifier_test
}  // namespace kvtcore::vector
