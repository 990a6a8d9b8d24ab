#include "Vector/base/polyline_simplifier.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

PolylineSimplifier::PolylineSimplifier(const model::PolylineSpan2D& polyline,
                                       const std::set<int>& kept_indices,
                                       const std::map<int, uint32_t>& span_ids_by_index,
                                       bool keep_distances)
    : active_(polyline.size()), collapsable_(polyline.size()), keep_distances_(keep_distances) {
  const int32_t count = static_cast<int32_t>(polyline.size());
  if (count == 0) return;
  std::vector<float> distances;
  if (keep_distances) distances = polyline.DistancesAlongPoints();

  points_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    points_.push_back(PointData{i - 1, i + 1, polyline[static_cast<size_t>(i)], 0.0, kIncluded,
                                keep_distances && static_cast<size_t>(i) < distances.size()
                                    ? distances[static_cast<size_t>(i)]
                                    : 0.0f});
  }
  for (const int kept : kept_indices) {
    if (PointData* p = PointAt(kept)) p->flags |= kFixed | kKept;
  }
  points_.front().flags |= kFixed;
  points_.front().previous = -1;
  points_.back().flags |= kFixed;
  points_.back().next = -1;

  // Consecutive entries of one id make one span: only a change of id starts a new one.
  bool any_start = false;
  uint32_t last_span_id = 0;
  for (const auto& [index, span_id] : span_ids_by_index) {
    PointData* p = PointAt(index);
    if (p == nullptr) continue;
    if (any_start && span_id == last_span_id) continue;
    p->flags |= kSpanStart;
    span_starts_.push_back(index);
    span_ids_.push_back(span_id);
    any_start = true;
    last_span_id = span_id;
  }

  for (PointData& p : points_) {
    if (p.flags & kFixed) {
      ++fixed_count_;
    } else if (p.flags & kSpanStart) {
      ++span_start_count_;
      if (IsEmptySpan(p)) InsertIntoCollapsable(&p, CalculateDistanceSquared(&p, PointAt(p.next)));
    } else {
      InsertIntoActive(&p, CalculatePointWeight(p));
    }
  }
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
  const auto it = std::lower_bound(span_starts_.begin(), span_starts_.end(), IndexOf(p));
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
  const double ux = static_cast<double>(p.point.x()) - a->point.x();
  const double uy = static_cast<double>(p.point.y()) - a->point.y();
  const double vx = static_cast<double>(c->point.x()) - p.point.x();
  const double vy = static_cast<double>(c->point.y()) - p.point.y();
  const double dot = ux * vx + uy * vy;
  if (dot < 0) {
    // A sharp reversal has almost no area yet changes the line's look a lot: weigh it by the
    // length that leads into it.
    const double u_length_squared = ux * ux + uy * uy;
    const double cosine = dot / std::sqrt(u_length_squared * (vx * vx + vy * vy));
    if (cosine < -0.8) return u_length_squared * cosine * -0.5;
  }
  const double acx = static_cast<double>(c->point.x()) - a->point.x();
  const double acy = static_cast<double>(c->point.y()) - a->point.y();
  return std::abs(ux * acy - acx * uy);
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

PolylineSimplifier::ActionData PolylineSimplifier::RemovePoint(PointData* p,
                                                               double span_threshold) {
  p->flags &= ~kIncluded;
  RemoveFromActive(p);
  ActionData action{p->weight, IndexOf(*p), kRemoval, 0};

  // Endpoints are fixed, so a removable vertex always has both neighbours.
  PointData* a = PointAt(p->previous);
  PointData* c = PointAt(p->next);
  a->next = p->next;
  c->previous = p->previous;

  if (!(a->flags & kFixed)) {
    if (!(a->flags & kSpanStart)) {
      InsertIntoActive(a, std::max(CalculatePointWeight(*a), p->weight));
    } else if (IsEmptySpan(*a)) {
      InsertIntoCollapsable(a, std::max(CalculateDistanceSquared(a, c), span_threshold));
      action.flags = kMadeCollapsable;
    }
  }
  if (!(c->flags & (kFixed | kSpanStart))) {
    InsertIntoActive(c, std::max(CalculatePointWeight(*c), p->weight));
  }
  return action;
}

PolylineSimplifier::ActionData PolylineSimplifier::CollapseSpan(PointData* s, double level) {
  ActionData action{level, IndexOf(*s), kCollapse,
                    static_cast<uint8_t>(s->flags & (kInCollapsable | kFixed))};
  if (PointData* q = PreviousSpanPoint(s); q != nullptr && (q->flags & kInCollapsable)) {
    RemoveFromCollapsable(q);
    action.flags |= kMadeCollapsable;
  }
  RemoveFromCollapsable(s);
  s->flags &= ~kSpanStart;
  if (s->flags & kFixed) return action;
  --span_start_count_;
  s->flags |= kIncluded;
  InsertIntoActive(s, std::max(CalculatePointWeight(*s), level));
  return action;
}

PolylineSimplifier::PointData* PolylineSimplifier::PreviousSpanPoint(const PointData* s) {
  auto it = std::lower_bound(span_starts_.begin(), span_starts_.end(), IndexOf(*s));
  if (it == span_starts_.end() || *it != IndexOf(*s)) return nullptr;
  while (it != span_starts_.begin()) {
    PointData* q = PointAt(*--it);
    if ((q->flags & (kIncluded | kSpanStart)) == (kIncluded | kSpanStart)) return q;
  }
  return nullptr;
}

PolylineSimplifier::PointData* PolylineSimplifier::NextSpanPoint(const PointData* s) {
  auto it = std::lower_bound(span_starts_.begin(), span_starts_.end(), IndexOf(*s));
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
      undo_.push_back(RemovePoint(PointAt(lightest.index), span_threshold));
      level = lightest.weight;
    }
    if (!collapsable_.Top(CollapsableVertices(), &lightest) || lightest.weight > span_threshold) {
      return;
    }
    collapsable_.PopTop();
    PointData* s = PointAt(lightest.index);
    undo_.push_back(CollapseSpan(s, level));
    // With the span between them gone, neighbouring spans of one id become one span.
    PointData* q = PreviousSpanPoint(s);
    while (q != nullptr) {
      PointData* r = NextSpanPoint(q);
      if (r == nullptr || SpanIdOf(*r) != SpanIdOf(*q)) break;
      undo_.push_back(CollapseSpan(r, level));
    }
  }
}

void PolylineSimplifier::FetchAhead() const {
  // A removal's time goes to waiting for vertices far apart along the line: those the next few
  // removals read are asked for meanwhile, each step of the walk once the one before it is in.
  constexpr size_t kVertexAhead = 16, kNeighboursAhead = 8, kTheirsAhead = 3;
  const auto fetch = [&](int32_t index) {
    if (index >= 0) __builtin_prefetch(&points_[static_cast<size_t>(index)]);
  };
  if (const Entry* next = active_.Ahead(kVertexAhead)) fetch(next->index);
  if (const Entry* next = active_.Ahead(kNeighboursAhead)) {
    const PointData& p = points_[static_cast<size_t>(next->index)];
    fetch(p.previous);
    fetch(p.next);
  }
  if (const Entry* next = active_.Ahead(kTheirsAhead)) {
    const PointData& p = points_[static_cast<size_t>(next->index)];
    if (p.previous >= 0) fetch(points_[static_cast<size_t>(p.previous)].previous);
    if (p.next >= 0) fetch(points_[static_cast<size_t>(p.next)].next);
  }
}

void PolylineSimplifier::ComplicateToThreshold(double threshold) {
  TouchedList touched;
  while (!undo_.empty() && undo_.back().threshold > threshold) {
    UndoAction(undo_.back(), touched);
    undo_.pop_back();
  }
  InsertSetIntoActive(touched);
}

void PolylineSimplifier::ComplicateToCount(int n) {
  int count = GetPointCount();
  TouchedList touched;
  while (!undo_.empty() && count < n) {
    const ActionData action = undo_.back();
    UndoAction(action, touched);
    undo_.pop_back();
    if (action.type == kRemoval) ++count;
  }
  InsertSetIntoActive(touched);
  point_threshold_ = undo_.empty() ? -1.0 : undo_.back().threshold;
}

void PolylineSimplifier::UndoAction(const ActionData& action, TouchedList& touched) {
  switch (action.type) {
  case kRemoval:
    UndoRemovePoint(action, touched);
    break;
  case kCollapse:
    UndoCollapseSpan(action);
    break;
  }
}

void PolylineSimplifier::UndoRemovePoint(const ActionData& action, TouchedList& touched) {
  PointData* p = PointAt(action.index);
  Touch(p, touched);
  // Back in the chain means back in the line, whether or not it rejoins the active set: a span
  // start whose collapse is undone later in the same pass must still count as a span point.
  p->flags |= kIncluded;
  PointData* c = PointAt(p->next);
  PointData* a = PointAt(p->previous);
  c->previous = action.index;
  a->next = action.index;

  // Neighbours get their plain weights back once every undo of the pass is done.
  auto reweigh_later = [&](PointData* neighbour) {
    if ((neighbour->flags & (kIncluded | kFixed | kSpanStart)) != kIncluded) return;
    neighbour->flags &= ~kIncluded;
    Touch(neighbour, touched);
    RemoveFromActive(neighbour);
  };
  reweigh_later(c);
  if (action.flags & kMadeCollapsable) {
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
