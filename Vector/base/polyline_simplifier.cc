#include "Vector/base/polyline_simplifier.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {
namespace {

// The weight of `p` between `a` and `c`. A sharp reversal has almost no area yet changes the
// line's look a lot: it weighs half its incoming length squared, scaled by how far it turns
// back. Only a turn past a right angle may be one; what it costs to find out is the caller's to
// choose. A pass along the line takes `kEveryWeight`: it makes both weights and takes one, with
// no branch to mispredict, as a wandering line turns back at every other vertex. A removal's
// neighbours are reweighed one by one, mostly waiting for memory: there a branch keeps the root
// and the division off the path of every removal of a smooth line, which never turns back.
template <bool kEveryWeight>
inline double WeightOf(const model::Point2D& a, const model::Point2D& p, const model::Point2D& c) {
  const double ux = static_cast<double>(p.x()) - a.x();
  const double uy = static_cast<double>(p.y()) - a.y();
  const double vx = static_cast<double>(c.x()) - p.x();
  const double vy = static_cast<double>(c.y()) - p.y();
  const double dot = ux * vx + uy * vy;
  const auto reversal = [&](double* weight) {
    // Where the line goes on, the cosine may be 0 / 0; it is not taken.
    const double u_length_squared = ux * ux + uy * uy;
    const double cosine = dot / std::sqrt(u_length_squared * (vx * vx + vy * vy));
    *weight = u_length_squared * cosine * -0.5;
    return (dot < 0) & (cosine < -0.8);
  };
  const auto area = [&] {
    const double acx = static_cast<double>(c.x()) - a.x();
    const double acy = static_cast<double>(c.y()) - a.y();
    return std::abs(ux * acy - acx * uy);
  };
  double reversal_weight;
  if constexpr (kEveryWeight) {
    const bool reverses = reversal(&reversal_weight);
    const double area_weight = area();
    return reverses ? reversal_weight : area_weight;
  } else {
    if (dot < 0 && reversal(&reversal_weight)) return reversal_weight;
    return area();
  }
}

}  // namespace

PolylineSimplifier::PolylineSimplifier(const model::PolylineSpan2D& polyline,
                                       const std::set<int>& kept_indices,
                                       const std::map<int, uint32_t>& span_ids_by_index,
                                       bool keep_distances)
    : active_(polyline.size()), collapsable_(polyline.size()), keep_distances_(keep_distances) {
  const int32_t count = static_cast<int32_t>(polyline.size());
  if (count == 0) return;
  // One pass makes the vertices, their distances along the line (a step summed as the line's
  // own distances sum it) and their first weights, each an interior vertex's as if it were
  // removable: what is fixed or starts a span is then set apart where it lies, not found by a
  // second pass over the whole array, which a million-point line reads from memory again.
  points_.reserve(static_cast<size_t>(count));
  double along = 0;
  for (int32_t i = 0; i < count; ++i) {
    const model::Point2D& point = polyline[static_cast<size_t>(i)];
    if (keep_distances && i > 0) {
      along += polyline[static_cast<size_t>(i - 1)].shortestDistanceToPoint(point);
    }
    const bool interior = i > 0 && i < count - 1;
    const double weight = interior ? WeightOf<true>(polyline[static_cast<size_t>(i - 1)], point,
                                                    polyline[static_cast<size_t>(i + 1)])
                                   : 0.0;
    points_.push_back(PointData{i - 1, i + 1, point, weight,
                                interior ? kIncluded | kInActive : kIncluded,
                                static_cast<float>(along)});
  }
  // Set apart from the removable ones: a fixed vertex or span start weighs nothing until it is
  // queued otherwise.
  const auto set_apart = [this](PointData& p, uint32_t flag) {
    if (p.flags & kInActive) --active_count_;
    p.flags = (p.flags & ~kInActive) | flag;
    p.weight = 0.0;
  };
  active_count_ = std::max(count - 2, 0);
  set_apart(points_.front(), kFixed);
  set_apart(points_.back(), kFixed);
  for (const int kept : kept_indices) {
    if (PointData* p = PointAt(kept)) set_apart(*p, kFixed | kKept);
  }
  points_.front().previous = -1;
  points_.back().next = -1;

  // Consecutive entries of one id make one span: only a change of id starts a new one.
  bool any_start = false;
  uint32_t last_span_id = 0;
  for (const auto& [index, span_id] : span_ids_by_index) {
    PointData* p = PointAt(index);
    if (p == nullptr) continue;
    if (any_start && span_id == last_span_id) continue;
    set_apart(*p, kSpanStart);
    // The map gives its indices ascending: appended, the starts stay under IndexOrder.
    span_starts_.push_back(index);
    span_ids_.push_back(span_id);
    any_start = true;
    last_span_id = span_id;
  }
  fixed_count_ = count - active_count_;
  // A fixed vertex stays fixed whether or not it starts a span; an empty span waits to collapse
  // under its length, queued in index order.
  for (const int32_t index : span_starts_) {
    PointData& p = points_[static_cast<size_t>(index)];
    if (p.flags & kFixed) continue;
    --fixed_count_;
    ++span_start_count_;
    if (IsEmptySpan(p)) InsertIntoCollapsable(&p, CalculateDistanceSquared(&p, PointAt(p.next)));
  }
  active_.PushAll(ActiveVertices());
  // At most one action a vertex, most of them removals: reserved, not grown by copies.
  undo_.reserve(points_.size());
}

bool PolylineSimplifier::SetThresholds(double point_threshold, double span_threshold) {
  if (std::isnan(point_threshold)) return false;
  // Simplifying only records actions and complicating only undoes them.
  const size_t actions = undo_.size();
  if (point_threshold > point_threshold_) {
    SimplifyToThreshold(point_threshold, span_threshold);
  } else if (point_threshold < point_threshold_) {
    ComplicateToThreshold(point_threshold);
  }
  point_threshold_ = point_threshold;
  span_threshold_ = span_threshold;
  return undo_.size() != actions;
}

void PolylineSimplifier::SetMaximumThresholdWithMaximumNVertices(int n) {
  if (fixed_count_ > n) return;
  if (!undo_.empty() && GetPointCount() < n) {
    ComplicateToCount(n);
    return;
  }
  Entry lightest;
  while (GetPointCount() > n && active_.Top(ActiveVertices(), &lightest)) {
    point_threshold_ = lightest.weight;
    SimplifyToThreshold(point_threshold_, span_threshold_);
  }
}

int PolylineSimplifier::GetPointCount() const {
  return active_count_ + fixed_count_ + span_start_count_;
}

PolylineSimplifier::SimplifyResult PolylineSimplifier::GetSimplified() const {
  return Collect(true);
}

PolylineSimplifier::SimplifyResult PolylineSimplifier::GetUnsimplified() const {
  return Collect(false);
}

PolylineSimplifier::SimplifyResult PolylineSimplifier::Collect(bool simplified) const {
  SimplifyResult result;
  if (points_.empty()) return result;
  std::vector<model::Point2D> out;
  out.reserve(simplified ? static_cast<size_t>(GetPointCount()) : points_.size());
  if (keep_distances_) result.distances.reserve(out.capacity());
  auto append = [&](const PointData& p) {
    const int output_index = static_cast<int>(out.size());
    out.push_back(p.point);
    if (p.flags & kKept) result.kept_indices.insert(output_index);
    if (p.flags & kSpanStart) result.span_ids.emplace(output_index, SpanIdOf(p));
    if (keep_distances_) result.distances.push_back(p.distance_along);
  };
  if (simplified) {
    // The links always stay within the array, and removals only ever shorten the chain.
    for (int32_t i = 0; i >= 0; i = points_[static_cast<size_t>(i)].next) {
      append(points_[static_cast<size_t>(i)]);
    }
  } else {
    for (const PointData& p : points_) append(p);
  }
  result.polyline = model::Polyline2D(std::move(out));
  return result;
}

PolylineSimplifier::PointData* PolylineSimplifier::PointAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= points_.size()) return nullptr;
  return &points_[static_cast<size_t>(index)];
}

uint32_t PolylineSimplifier::SpanIdOf(const PointData& p) const {
  // Ids never change: a collapse only takes the start away, and its undo gives it back.
  const auto it =
      std::lower_bound(span_starts_.begin(), span_starts_.end(), IndexOf(p), IndexOrder());
  if (it == span_starts_.end() || *it != IndexOf(p)) return 0;
  return span_ids_[static_cast<size_t>(it - span_starts_.begin())];
}

bool PolylineSimplifier::IsEmptySpan(const PointData& p) {
  if (!(p.flags & kSpanStart)) return false;
  const PointData* next = PointAt(p.next);
  return next != nullptr && (next->flags & kSpanStart);
}

double PolylineSimplifier::CalculateDistanceSquared(const PointData* a, const PointData* b) {
  if (a == nullptr || b == nullptr) return 0.0;
  const double dx = static_cast<double>(b->point.x()) - a->point.x();
  const double dy = static_cast<double>(b->point.y()) - a->point.y();
  return dx * dx + dy * dy;
}

double PolylineSimplifier::CalculatePointWeight(const PointData& p) {
  const PointData* a = PointAt(p.previous);
  const PointData* c = PointAt(p.next);
  if (a == nullptr || c == nullptr) return 0.0;
  return WeightOf<false>(a->point, p.point, c->point);
}

// A new weight is queued anew, which leaves the entry of the old one dead; an unchanged weight
// keeps its entry.
void PolylineSimplifier::InsertIntoActive(PointData* p, double weight) {
  if (p->flags & kInActive) {
    if (p->weight == weight) return;
  } else {
    p->flags |= kInActive;
    ++active_count_;
  }
  p->weight = weight;
  active_.Push(IndexOf(*p), weight);
}

void PolylineSimplifier::RemoveFromActive(PointData* p) {
  if (!(p->flags & kInActive)) return;
  p->flags &= ~kInActive;
  --active_count_;
}

void PolylineSimplifier::InsertIntoCollapsable(PointData* p, double weight) {
  if ((p->flags & kInCollapsable) && p->weight == weight) return;
  p->flags |= kInCollapsable;
  p->weight = weight;
  collapsable_.Push(IndexOf(*p), weight);
}

void PolylineSimplifier::RemoveFromCollapsable(PointData* p) {
  p->flags &= ~kInCollapsable;
}

double PolylineSimplifier::ThresholdOf(int32_t action) const {
  return action == kCollapse ? collapses_.back().level
                             : points_[static_cast<size_t>(action)].weight;
}

void PolylineSimplifier::RemovePoint(PointData* p, double span_threshold) {
  p->flags &= ~kIncluded;
  RemoveFromActive(p);
  InsertUndo(IndexOf(*p));

  // Endpoints are fixed, so a removable vertex always has both neighbours.
  PointData* a = &points_[static_cast<size_t>(p->previous)];
  PointData* c = &points_[static_cast<size_t>(p->next)];
  a->next = p->next;
  c->previous = p->previous;

  // A neighbour that is not fixed is no endpoint: it has both neighbours too.
  if (!(a->flags & kFixed)) {
    if (!(a->flags & kSpanStart)) {
      const double weight =
          WeightOf<false>(points_[static_cast<size_t>(a->previous)].point, a->point, c->point);
      InsertIntoActive(a, std::max(weight, p->weight));
    } else if (IsEmptySpan(*a)) {
      InsertIntoCollapsable(a, std::max(CalculateDistanceSquared(a, c), span_threshold));
    }
  }
  if (!(c->flags & (kFixed | kSpanStart))) {
    const double weight =
        WeightOf<false>(a->point, c->point, points_[static_cast<size_t>(c->next)].point);
    InsertIntoActive(c, std::max(weight, p->weight));
  }
}

void PolylineSimplifier::CollapseSpan(PointData* s, double level) {
  ActionData action{level, IndexOf(*s), static_cast<uint8_t>(s->flags & (kInCollapsable | kFixed))};
  if (PointData* q = PreviousSpanPoint(s); q != nullptr && (q->flags & kInCollapsable)) {
    RemoveFromCollapsable(q);
    action.flags |= kMadeCollapsable;
  }
  InsertUndo(action);
  RemoveFromCollapsable(s);
  s->flags &= ~kSpanStart;
  if (s->flags & kFixed) return;
  --span_start_count_;
  s->flags |= kIncluded;
  InsertIntoActive(s, std::max(CalculatePointWeight(*s), level));
}

void PolylineSimplifier::InsertUndo(int32_t removed) {
  undo_.push_back(removed);
}

void PolylineSimplifier::InsertUndo(const ActionData& collapse) {
  undo_.push_back(kCollapse);
  collapses_.push_back(collapse);
}

PolylineSimplifier::PointData* PolylineSimplifier::CheckForRedundantSpan(const PointData* p) {
  PointData* r = NextSpanPoint(p);
  return r != nullptr && SpanIdOf(*r) == SpanIdOf(*p) ? r : nullptr;
}

PolylineSimplifier::PointData* PolylineSimplifier::PreviousSpanPoint(const PointData* s) {
  auto it = std::lower_bound(span_starts_.begin(), span_starts_.end(), IndexOf(*s), IndexOrder());
  if (it == span_starts_.end() || *it != IndexOf(*s)) return nullptr;
  while (it != span_starts_.begin()) {
    PointData* q = PointAt(*--it);
    if ((q->flags & (kIncluded | kSpanStart)) == (kIncluded | kSpanStart)) return q;
  }
  return nullptr;
}

PolylineSimplifier::PointData* PolylineSimplifier::NextSpanPoint(const PointData* s) {
  auto it = std::lower_bound(span_starts_.begin(), span_starts_.end(), IndexOf(*s), IndexOrder());
  if (it == span_starts_.end() || *it != IndexOf(*s)) return nullptr;
  for (++it; it != span_starts_.end(); ++it) {
    PointData* r = PointAt(*it);
    if ((r->flags & (kIncluded | kSpanStart)) == (kIncluded | kSpanStart)) return r;
  }
  return nullptr;
}

void PolylineSimplifier::SimplifyToThreshold(double threshold, double span_threshold) {
  double level = threshold;
  Entry lightest;
  while (true) {
    while (active_.Top(ActiveVertices(), &lightest) && lightest.weight <= threshold) {
      active_.PopTop();
      FetchAhead();
      RemovePoint(PointAt(lightest.index), span_threshold);
      level = lightest.weight;
    }
    if (!collapsable_.Top(CollapsableVertices(), &lightest) || lightest.weight > span_threshold) {
      return;
    }
    collapsable_.PopTop();
    PointData* s = PointAt(lightest.index);
    CollapseSpan(s, level);
    // With the span between them gone, neighbouring spans of one id become one span.
    if (PointData* q = PreviousSpanPoint(s)) {
      while (PointData* r = CheckForRedundantSpan(q)) CollapseSpan(r, level);
    }
  }
}

void PolylineSimplifier::FetchAhead() const {
  // A removal's time goes to waiting for vertices far apart along the line: those the next few
  // removals read are asked for meanwhile, each step of the walk once the one before it is in.
  constexpr size_t kVertexAhead = 24, kNeighboursAhead = 12, kTheirsAhead = 5;
  const std::span<const Entry> ahead = active_.Ahead();
  const auto at = [&](int32_t index) -> const PointData& {
    return points_[static_cast<size_t>(index)];
  };
  if (ahead.size() > kVertexAhead) __builtin_prefetch(&at(ahead[kVertexAhead].index));
  // A vertex that waits (or waited) to be removed is no endpoint: it has both neighbours.
  if (ahead.size() > kNeighboursAhead) {
    const PointData& p = at(ahead[kNeighboursAhead].index);
    __builtin_prefetch(&at(p.previous));
    __builtin_prefetch(&at(p.next));
  }
  if (ahead.size() > kTheirsAhead) {
    const PointData& p = at(ahead[kTheirsAhead].index);
    if (const int32_t before = at(p.previous).previous; before >= 0)
      __builtin_prefetch(&at(before));
    if (const int32_t after = at(p.next).next; after >= 0) __builtin_prefetch(&at(after));
  }
}

void PolylineSimplifier::ComplicateToThreshold(double threshold) {
  TouchedList touched;
  while (!undo_.empty() && ThresholdOf(undo_.back()) > threshold) UndoAction(touched);
  InsertSetIntoActive(touched);
}

void PolylineSimplifier::ComplicateToCount(int n) {
  int count = GetPointCount();
  TouchedList touched;
  while (!undo_.empty() && count < n) {
    if (UndoAction(touched)) ++count;
  }
  InsertSetIntoActive(touched);
  point_threshold_ = undo_.empty() ? -1.0 : ThresholdOf(undo_.back());
}

bool PolylineSimplifier::UndoAction(TouchedList& touched) {
  const int32_t action = undo_.back();
  undo_.pop_back();
  if (action == kCollapse) {
    UndoCollapseSpan(collapses_.back());
    collapses_.pop_back();
    return false;
  }
  UndoRemovePoint(action, touched);
  return true;
}

void PolylineSimplifier::UndoRemovePoint(int32_t index, TouchedList& touched) {
  PointData* p = &points_[static_cast<size_t>(index)];
  Touch(p, touched);
  // Back in the chain means back in the line, whether or not it rejoins the active set: a span
  // start whose collapse is undone later in the same pass must still count as a span point.
  p->flags |= kIncluded;
  PointData* c = &points_[static_cast<size_t>(p->next)];
  PointData* a = &points_[static_cast<size_t>(p->previous)];
  // The removal left `a` collapsable exactly when `a` is a span start that is not fixed and `c`
  // starts a span too: its span then held no vertex but `p`.
  const bool made_collapsable =
      (a->flags & (kFixed | kSpanStart)) == kSpanStart && (c->flags & kSpanStart);
  c->previous = index;
  a->next = index;

  // Neighbours get their plain weights back once every undo of the pass is done.
  auto reweigh_later = [&](PointData* neighbour) {
    if ((neighbour->flags & (kIncluded | kFixed | kSpanStart)) != kIncluded) return;
    neighbour->flags &= ~kIncluded;
    Touch(neighbour, touched);
    RemoveFromActive(neighbour);
  };
  reweigh_later(c);
  if (made_collapsable) {
    RemoveFromCollapsable(a);
  } else {
    reweigh_later(a);
  }
}

void PolylineSimplifier::UndoCollapseSpan(const ActionData& action) {
  PointData* s = PointAt(action.index);
  s->flags |= kSpanStart;
  if (!(s->flags & kFixed)) {
    ++span_start_count_;
    RemoveFromActive(s);
  }
  if (action.flags & kInCollapsable) {
    InsertIntoCollapsable(s, CalculateDistanceSquared(s, PointAt(s->next)));
  }
  if (action.flags & kMadeCollapsable) {
    if (PointData* q = PreviousSpanPoint(s); q != nullptr) {
      InsertIntoCollapsable(q, CalculateDistanceSquared(q, PointAt(q->next)));
    }
  }
}

void PolylineSimplifier::Touch(PointData* p, TouchedList& touched) {
  if (p->flags & kTouched) return;
  p->flags |= kTouched;
  touched.push_back(IndexOf(*p));
}

void PolylineSimplifier::InsertSetIntoActive(const TouchedList& touched) {
  // A weight depends on the links alone, all final by now, so the order of the list is free.
  for (const int32_t index : touched) {
    PointData* p = PointAt(index);
    p->flags &= ~kTouched;
    if (p->flags & kSpanStart) continue;
    p->flags |= kIncluded;
    InsertIntoActive(p, CalculatePointWeight(*p));
  }
}

}  // namespace kvtcore::vector
