#include "Vector/base/polyline_simplifier.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

PolylineSimplifier::PolylineSimplifier(const model::PolylineSpan2D& polyline,
                                       const std::set<int>& kept_indices,
                                       const std::map<int, uint32_t>& span_ids_by_index,
                                       bool keep_distances)
    : keep_distances_(keep_distances) {
  const int32_t count = static_cast<int32_t>(polyline.size());
  if (count == 0) return;
  std::vector<float> distances;
  if (keep_distances) distances = polyline.DistancesAlongPoints();

  points_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const bool kept = kept_indices.count(i) != 0;
    points_.push_back(PointData{i - 1, i, i + 1, kept ? (kIncluded | kFixed | kKept) : kIncluded, 0,
                                0.0, polyline[static_cast<size_t>(i)],
                                keep_distances && static_cast<size_t>(i) < distances.size()
                                    ? distances[static_cast<size_t>(i)]
                                    : 0.0f});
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
    p->span_id = span_id;
    span_starts_.insert(p);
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
  while (!active_.empty() && GetPointCount() > n) {
    point_threshold_ = (*active_.begin())->weight;
    SimplifyToThreshold(point_threshold_, span_threshold_);
  }
}

int PolylineSimplifier::GetPointCount() const {
  return static_cast<int>(active_.size()) + fixed_count_ + span_start_count_;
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
    if (p.flags & kSpanStart) result.span_ids.emplace(output_index, p.span_id);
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

void PolylineSimplifier::InsertIntoActive(PointData* p, double weight) {
  RemoveFromActive(p);
  p->flags |= kInActive;
  p->weight = weight;
  active_.insert(p);
}

void PolylineSimplifier::RemoveFromActive(PointData* p) {
  if (!(p->flags & kInActive)) return;
  active_.erase(p);
  p->flags &= ~kInActive;
}

void PolylineSimplifier::InsertIntoCollapsable(PointData* p, double weight) {
  RemoveFromCollapsable(p);
  p->flags |= kInCollapsable;
  p->weight = weight;
  collapsable_.insert(p);
}

void PolylineSimplifier::RemoveFromCollapsable(PointData* p) {
  if (!(p->flags & kInCollapsable)) return;
  collapsable_.erase(p);
  p->flags &= ~kInCollapsable;
}

PolylineSimplifier::ActionData PolylineSimplifier::RemovePoint(PointData* p,
                                                               double span_threshold) {
  p->flags &= ~kIncluded;
  RemoveFromActive(p);
  ActionData action{p->index, 0, 0, kRemoval, p->weight};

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
  ActionData action{s->index, s->flags & (kInCollapsable | kFixed), s->span_id, kCollapse, level};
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
  auto it = span_starts_.find(const_cast<PointData*>(s));
  if (it == span_starts_.end()) return nullptr;
  while (it != span_starts_.begin()) {
    --it;
    if (((*it)->flags & (kIncluded | kSpanStart)) == (kIncluded | kSpanStart)) return *it;
  }
  return nullptr;
}

PolylineSimplifier::PointData* PolylineSimplifier::NextSpanPoint(const PointData* s) {
  auto it = span_starts_.find(const_cast<PointData*>(s));
  if (it == span_starts_.end()) return nullptr;
  for (++it; it != span_starts_.end(); ++it) {
    if (((*it)->flags & (kIncluded | kSpanStart)) == (kIncluded | kSpanStart)) return *it;
  }
  return nullptr;
}

void PolylineSimplifier::SimplifyToThreshold(double threshold, double span_threshold) {
  double level = threshold;
  while (true) {
    while (!active_.empty() && (*active_.begin())->weight <= threshold) {
      PointData* p = *active_.begin();
      undo_.push_back(RemovePoint(p, span_threshold));
      level = p->weight;
    }
    if (collapsable_.empty() || (*collapsable_.begin())->weight > span_threshold) return;
    PointData* s = *collapsable_.begin();
    undo_.push_back(CollapseSpan(s, level));
    // With the span between them gone, neighbouring spans of one id become one span.
    PointData* q = PreviousSpanPoint(s);
    while (q != nullptr) {
      PointData* r = NextSpanPoint(q);
      if (r == nullptr || r->span_id != q->span_id) break;
      undo_.push_back(CollapseSpan(r, level));
    }
  }
}

void PolylineSimplifier::ComplicateToThreshold(double threshold) {
  TouchedSet touched;
  while (!undo_.empty() && undo_.back().threshold > threshold) {
    UndoAction(undo_.back(), touched);
    undo_.pop_back();
  }
  InsertSetIntoActive(touched);
}

void PolylineSimplifier::ComplicateToCount(int n) {
  int count = GetPointCount();
  TouchedSet touched;
  while (!undo_.empty() && count < n) {
    const ActionData action = undo_.back();
    UndoAction(action, touched);
    undo_.pop_back();
    if (action.type == kRemoval) ++count;
  }
  InsertSetIntoActive(touched);
  point_threshold_ = undo_.empty() ? -1.0 : undo_.back().threshold;
}

void PolylineSimplifier::UndoAction(const ActionData& action, TouchedSet& touched) {
  switch (action.type) {
  case kRemoval:
    UndoRemovePoint(action, touched);
    break;
  case kCollapse:
    UndoCollapseSpan(action);
    break;
  }
}

void PolylineSimplifier::UndoRemovePoint(const ActionData& action, TouchedSet& touched) {
  PointData* p = PointAt(action.index);
  touched.insert(p);
  // Back in the chain means back in the line, whether or not it rejoins the active set: a span
  // start whose collapse is undone later in the same pass must still count as a span point.
  p->flags |= kIncluded;
  PointData* c = PointAt(p->next);
  PointData* a = PointAt(p->previous);
  c->previous = p->index;
  a->next = p->index;

  // Neighbours get their plain weights back once every undo of the pass is done.
  auto reweigh_later = [&](PointData* neighbour) {
    if ((neighbour->flags & (kIncluded | kFixed | kSpanStart)) != kIncluded) return;
    neighbour->flags &= ~kIncluded;
    touched.insert(neighbour);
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
  s->span_id = action.span_id;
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

void PolylineSimplifier::InsertSetIntoActive(const TouchedSet& touched) {
  for (PointData* p : touched) {
    if (p->flags & kSpanStart) continue;
    p->flags |= kIncluded;
    InsertIntoActive(p, CalculatePointWeight(*p));
  }
}

}  // namespace kvtcore::vector
