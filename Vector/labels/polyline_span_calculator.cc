/*
 * Cuts a polyline into the stretches it shares, or does not share, with a set of other polylines.
 * Candidate runs are found by exact vertex equality, using one vertex set per span. In endpoint
 * mode 1 their ends are then refined by sampling points and testing the distance to the spans. Far
 * and near lists hold indices into the spans and their vertex sets, which must stay parallel.
 * CalloutPolylineSpans builds a route's primary and secondary stretches on top of this and
 * switches the calculator's endpoint mode while it works, so calls on one calculator must not
 * overlap.
 */
#include "Vector/labels/polyline_span_calculator.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace {

using model::Point2D;
using model::Polyline2D;
using model::PolylineSpan2D;

// The point `distance` along the segment of the given length, each coordinate offset
// truncated.
Point2D PointOnSegment(const Point2D& a, const Point2D& b, double distance, double length) {
  // `length` must not be zero; the sampling loop handles that case itself. The offset is truncated
  // toward zero, so a sample lies at or slightly before its exact place, on the side of `a`.
  return Point2D(
      a.x() + static_cast<int32_t>((static_cast<double>(b.x()) - a.x()) * distance / length),
      a.y() + static_cast<int32_t>((static_cast<double>(b.y()) - a.y()) * distance / length));
}

// The difference is taken in 64 bits because two distant 32-bit coordinates can overflow. Halving
// truncates toward `a`, so the order of the arguments matters: from 0 to 5 gives 2, from 5 to 0
// gives 3.
Point2D Midpoint(const Point2D& a, const Point2D& b) {
  return Point2D(a.x() + static_cast<int32_t>((int64_t{b.x()} - a.x()) / 2),
                 a.y() + static_cast<int32_t>((int64_t{b.y()} - a.y()) / 2));
}

std::vector<int32_t> AllIndices(size_t count) {
  std::vector<int32_t> indices(count);
  for (size_t i = 0; i < count; ++i) indices[i] = static_cast<int32_t>(i);
  return indices;
}

}  // namespace

// The coordinates become doubles before the subtraction, so distant points cannot overflow an
// integer.
double WorldDistance(const Point2D& a, const Point2D& b) {
  const double dx = static_cast<double>(b.x()) - a.x();
  const double dy = static_cast<double>(b.y()) - a.y();
  return std::sqrt(dx * dx + dy * dy);
}

PolylineVertexSet::PolylineVertexSet(const PolylineSpan2D& span) {
  points_.reserve(span.size());
  for (const Point2D& p : span) points_.insert(p);
}

void PolylineVertexSet::UnionWith(const PolylineVertexSet& other) {
  for (const Point2D& p : other.points_) points_.insert(p);
}

// One loop serves both set operations: kRemoveIfIncluded drops the points that `other` has, and
// the other action drops those it lacks. The iterator is advanced before the erase takes effect,
// because erasing invalidates the iterator to the erased point.
void PolylineVertexSet::FilterByInclusion(const PolylineVertexSet& other, Action action) {
  const bool remove_included = action == kRemoveIfIncluded;
  for (auto it = points_.begin(); it != points_.end();) {
    if (other.Contains(*it) == remove_included) {
      points_.erase(it++);
    } else {
      ++it;
    }
  }
}

bool PolylineSpanCalculator::PointDistancePredicate::IsPointCloseToAnyPolylineAtIndices(
    const Point2D& p, const std::vector<PolylineSpan2D>& spans,
    const std::vector<int32_t>& indices) {
  constexpr float kCloseSquared = kCloseDistance * kCloseDistance;
  for (int32_t index : indices) {
    // Indices outside the list are skipped rather than refused, so callers may pass an index such
    // as -1 that names no span.
    if (index < 0 || static_cast<size_t>(index) >= spans.size()) continue;
    const PolylineSpan2D& span = spans[static_cast<size_t>(index)];
    if (span.size() < 2) continue;
    // Squared distances are compared, which saves a square root. A point exactly at the close
    // distance does not count as close.
    if (span.DistanceSquared(p) < kCloseSquared) return true;
  }
  return false;
}

// An empty near list sets no condition, while a list that has entries needs the point to be close
// to at least one of them. The far list is stricter: being close to a single one of its spans
// rejects the point.
bool PolylineSpanCalculator::PointDistancePredicate::PointMatches(
    const Point2D& p, const std::vector<PolylineSpan2D>& spans) const {
  if (!near_indices.empty() && !IsPointCloseToAnyPolylineAtIndices(p, spans, near_indices)) {
    return false;
  }
  return !IsPointCloseToAnyPolylineAtIndices(p, spans, far_indices);
}

PolylineSpanCalculator::PolylineSpanCalculator(std::vector<Polyline2D>&& polylines)
    : polylines_(std::move(polylines)) {
  spans_.reserve(polylines_.size());
  // The spans are made from the member polylines_, not from the argument, so polylines_ has to be
  // filled first and left unchanged while the spans are in use.
  for (const Polyline2D& polyline : polylines_) spans_.emplace_back(polyline.points());
  InitializeVertexSets();
}

PolylineSpanCalculator::PolylineSpanCalculator(std::initializer_list<Polyline2D> polylines)
    : PolylineSpanCalculator(std::vector<Polyline2D>(polylines)) {}

PolylineSpanCalculator::PolylineSpanCalculator(std::vector<PolylineSpan2D> spans)
    : spans_(std::move(spans)) {
  InitializeVertexSets();
}

// Must run after spans_ is complete: vertex_sets_[i] belongs to spans_[i], and one index is used
// for both.
void PolylineSpanCalculator::InitializeVertexSets() {
  vertex_sets_.reserve(spans_.size());
  for (const PolylineSpan2D& span : spans_) vertex_sets_.emplace_back(span);
}

PolylineSpanCalculator::PointDistancePredicate
PolylineSpanCalculator::DistantFromAllPolylinesPredicate() const {
  return {AllIndices(spans_.size()), {}};
}

PolylineSpanCalculator::PointDistancePredicate
PolylineSpanCalculator::CloseToAllPolylinesPredicate() const {
  // All indices go into the near list, so a point matches as soon as it is close to one of the
  // spans.
  return {{}, AllIndices(spans_.size())};
}

PolylineSpanCalculator::SpanCalculationResult
PolylineSpanCalculator::CalculateSpansForPolyline(const PolylineSpan2D& span,
                                                  std::vector<int32_t> far_indices,
                                                  std::vector<int32_t> near_indices) const {
  return CalculateSpansForPolyline(
      span, PointDistancePredicate{std::move(far_indices), std::move(near_indices)});
}

// Collects the vertices of `span` that satisfy the predicate by set arithmetic, then walks the
// span and emits a piece for each run of them. A piece also takes in the neighbouring vertex on
// each side where there is one. With members 3 and 4 in a span of 8 vertices, the run is [2, 5].
// An endpoint mode other than 0 or 1 gives an empty result.
PolylineSpanCalculator::SpanCalculationResult
PolylineSpanCalculator::CalculateSpansForPolyline(const PolylineSpan2D& span,
                                                  const PointDistancePredicate& predicate) const {
  SpanCalculationResult result;
  if (endpoint_mode_ != 0 && endpoint_mode_ != 1) return result;

  auto valid = [&](int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < vertex_sets_.size();
  };
  PolylineVertexSet members(span);
  for (int32_t index : predicate.far_indices) {
    if (valid(index)) members.Subtract(vertex_sets_[static_cast<size_t>(index)]);
  }
  // An empty near list must skip this step, because intersecting with an empty set would remove
  // every vertex. A list holding only invalid indices does remove them all, which agrees with
  // PointMatches.
  if (!predicate.near_indices.empty()) {
    PolylineVertexSet near(PolylineSpan2D{});
    for (int32_t index : predicate.near_indices) {
      if (valid(index)) near.UnionWith(vertex_sets_[static_cast<size_t>(index)]);
    }
    members.IntersectWith(near);
  }

  const int32_t count = static_cast<int32_t>(span.size());
  // The product is truncated and used in mode 0 only. With a fraction of 0.25 and 10 vertices it
  // is 2, so a run must cover at least 3 segments to be kept.
  const int32_t minimum_run = static_cast<int32_t>(minimum_run_fraction_ * count);
  float distance = 0;
  bool open = false;
  int32_t start = 0;
  float start_offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) distance += static_cast<float>(WorldDistance(span[i - 1], span[i]));
    const bool member = members.Contains(span[i]);
    if (!open) {
      if (!member) continue;
      open = true;
      start = std::max(i - 1, 0);
      start_offset = distance;
      // A run that opens at the last vertex has no later step to close it, so it falls through and
      // closes at once.
      if (i < count - 1) continue;
    } else if (member && i < count - 1) {
      continue;
    }
    // The run [start, i] closes here, at its first non-member or at the last vertex.
    open = false;
    if (endpoint_mode_ == 1) {
      Polyline2D refined = InterpolatePolylineEndpoints(start, i, span, predicate);
      if (!refined.empty()) {
        result.polylines.push_back(std::move(refined));
        result.start_offsets.push_back(start_offset);
      }
    } else if (i - start > minimum_run) {
      result.polylines.emplace_back(
          std::vector<Point2D>(span.begin() + start, span.begin() + i + 1));
      result.start_offsets.push_back(start_offset);
    }
  }
  return result;
}

// Walks from `from` toward `to`, in either direction, and returns the first sample that matches.
// The number returned with it counts the vertices from `from` to the far end of the sample's
// segment. Going from 7 to 4 with a hit between 6 and 5 gives (6 - 1 - 7) * -1 = 2, so the caller
// continues at vertex 7 - 2 = 5. An offset of -1 means that no point was found.
std::pair<int32_t, Point2D> PolylineSpanCalculator::InterpolatePointAlongPolyline(
    const PolylineSpan2D& span, int32_t from, int32_t to,
    const PointDistancePredicate& predicate) const {
  const int32_t count = static_cast<int32_t>(span.size());
  const std::pair<int32_t, Point2D> none(-1, Point2D(0, 0));
  if (from < 0 || to < 0 || from >= count || to >= count || from == to) return none;
  const int32_t step = to > from ? 1 : -1;
  int samples = 0;
  for (int32_t index = from; index != to; index += step) {
    const Point2D& a = span[index];
    const Point2D& b = span[index + step];
    const double length = WorldDistance(a, b);
    // Samples kCloseDistance apart from the segment's start; a zero-length segment has one.
    for (int j = 0; j * double{kCloseDistance} <= length; ++j) {
      // The limit covers the whole walk and not each segment, so one very long segment can use it
      // up. The callers then fall back to whole vertices.
      if (++samples > kMaxRefinementSteps) return none;
      const Point2D sample = length > 0 ? PointOnSegment(a, b, j * kCloseDistance, length) : a;
      if (predicate.PointMatches(sample, spans_)) {
        return {(index + step - from) * step, sample};
      }
    }
  }
  return none;
}

// Trims the run [first, last] to the part that matches by distance. For the run [2, 5] with
// vertices 3 and 4 matching, the anchors are 2 and 5 and the samples are sought between 2 and 3
// and between 5 and 4. The result is the refined start, vertices 3 and 4, and the refined end.
Polyline2D PolylineSpanCalculator::InterpolatePolylineEndpoints(
    int32_t first, int32_t last, const PolylineSpan2D& span,
    const PointDistancePredicate& predicate) const {
  const int32_t count = static_cast<int32_t>(span.size());
  if (first < 0 || last >= count || first > last) return Polyline2D();
  // The midpoint is tested as well, so a match in the middle of a segment is noticed even when
  // both of its vertices fail.
  auto matches_at = [&](int32_t vertex, int32_t previous) {
    return predicate.PointMatches(span[vertex], spans_) ||
           predicate.PointMatches(Midpoint(span[previous], span[vertex]), spans_);
  };

  // Forward: the anchor is the vertex before the first that (or whose lead-in midpoint)
  // matches.
  int32_t steps = 0;
  int32_t anchor = -1;
  for (int32_t k = 1; first + k <= last && k <= kMaxRefinementSteps; ++k) {
    steps = k;
    if (matches_at(first + k, first + k - 1)) {
      anchor = first + k - 1;
      break;
    }
  }
  // Fewer steps than the limit means the walk reached the end of the run without a match. If the
  // limit stopped it, the rest is unknown, and sampling goes on from the last vertex examined.
  if (anchor < 0) {
    if (steps < kMaxRefinementSteps) return Polyline2D();  // nothing in the run matches
    anchor = first + kMaxRefinementSteps;
  }
  bool has_start = false;
  Point2D refined_start;
  int32_t first_kept = anchor + 1;
  if (const auto [offset, point] = InterpolatePointAlongPolyline(span, anchor, last, predicate);
      offset >= 0) {
    first_kept = anchor + offset;
    refined_start = point;
    has_start = true;
  }

  // Backward, with what the forward walk left of the shared budget.
  const int32_t budget = kMaxRefinementSteps - steps;
  int32_t end_anchor = last;
  // The walk stops at first_kept, so the end cannot move past the refined start. With no budget
  // left the end anchor stays at `last`.
  for (int32_t k = 1; k <= budget && last - k >= first_kept; ++k) {
    if (matches_at(last - k, last - k + 1)) {
      end_anchor = last - k + 1;
      break;
    }
    end_anchor = last - k;
  }
  bool has_end = false;
  Point2D refined_end;
  int32_t last_kept = end_anchor - 1;
  if (const auto [offset, point] =
          InterpolatePointAlongPolyline(span, end_anchor, std::max(first_kept, first), predicate);
      offset >= 0) {
    last_kept = end_anchor - offset;
    refined_end = point;
    has_end = true;
  }

  std::vector<Point2D> points;
  // Both ends can fall within one segment, leaving no whole vertex between them. The piece then
  // consists of the refined points alone.
  const bool keeps_vertices = first_kept <= last_kept && first_kept < count && last_kept >= 0;
  // A sample can coincide with the first kept vertex, and adding both would leave a segment of
  // zero length. The end is handled in the same way below.
  if (has_start && !(keeps_vertices && span[first_kept] == refined_start)) {
    points.push_back(refined_start);
  }
  if (keeps_vertices)
    points.insert(points.end(), span.begin() + first_kept, span.begin() + last_kept + 1);
  if (has_end && !(keeps_vertices && span[last_kept] == refined_end)) {
    points.push_back(refined_end);
  }
  return Polyline2D(std::move(points));
}

KVTx_base::reffed_ptr<CalloutPolylineSpans>
CalloutPolylineSpans::SpansForPolyline(Polyline2D&& polyline, float offset) {
  Result primary;
  primary.polylines.push_back(std::move(polyline));
  primary.start_offsets.push_back(offset);
  return KVTx_base::reffed_ptr<CalloutPolylineSpans>(
      new CalloutPolylineSpans(std::move(primary), {}), KVTx_base::kAdoptReference);
}

// Primary stretches are those the route shares with no other route. Secondary ones are shared with
// a later route but not with the main or an earlier one, so the lower index claims a common
// stretch. For index 1 of 4 with main 0, `others` is {0, 2, 3} and `later` is {2, 3}. The main
// route is returned whole.
KVTx_base::reffed_ptr<CalloutPolylineSpans>
CalloutPolylineSpans::SpansForPolylineAtIndex(PolylineSpanCalculator& calculator, int32_t index,
                                              int32_t main_index) {
  const int32_t count = static_cast<int32_t>(calculator.size());
  if (index < 0 || index >= count) {
    return KVTx_base::reffed_ptr<CalloutPolylineSpans>(new CalloutPolylineSpans({}, {}),
                                                       KVTx_base::kAdoptReference);
  }
  const PolylineSpan2D& route = calculator.spans()[static_cast<size_t>(index)];
  if (index == main_index) return SpansForPolyline(Polyline2D(route), 0);

  // The main index can be entered twice, here and in the loop. That is harmless, since removing
  // the same vertices again changes nothing.
  std::vector<int32_t> main_or_earlier{main_index};
  std::vector<int32_t> later;
  std::vector<int32_t> others;
  for (int32_t i = 0; i < count; ++i) {
    if (i < index) main_or_earlier.push_back(i);
    if (i > index && i != main_index) later.push_back(i);
    if (i != index) others.push_back(i);
  }

  // Only the primary stretches need refined ends. The caller's mode is put back before the
  // secondary ones are calculated, so those follow whatever mode the calculator came with.
  const int32_t mode = calculator.endpoint_mode();
  calculator.set_endpoint_mode(1);
  Result primary = calculator.CalculateSpansForPolyline(route, std::move(others), {});
  calculator.set_endpoint_mode(mode);
  Result secondary;
  if (!later.empty()) {
    secondary =
        calculator.CalculateSpansForPolyline(route, std::move(main_or_earlier), std::move(later));
  }
  return KVTx_base::reffed_ptr<CalloutPolylineSpans>(
      new CalloutPolylineSpans(std::move(primary), std::move(secondary)),
      KVTx_base::kAdoptReference);
}

// Filters from the untouched primary_ and secondary_ each time, so a new call replaces the
// previous exclusions and does not add to them. An empty list leaves both filtered results empty;
// they are not filled with copies of the originals.
void CalloutPolylineSpans::SetExcludedSpans(std::vector<PolylineSpan2D> excluded) {
  primary_without_excluded_ = {};
  secondary_without_excluded_ = {};
  if (excluded.empty()) return;
  const KVTx_base::reffed_ptr<PolylineSpanCalculator> calculator(
      new PolylineSpanCalculator(std::move(excluded)), KVTx_base::kAdoptReference);
  const PolylineSpanCalculator::PointDistancePredicate predicate =
      calculator->DistantFromAllPolylinesPredicate();
  auto append_without_excluded = [&](const Result& from, Result& to) {
    for (size_t i = 0; i < from.polylines.size(); ++i) {
      Result part = calculator->CalculateSpansForPolyline(from.polylines[i], predicate);
      for (size_t j = 0; j < part.polylines.size(); ++j) {
        to.polylines.push_back(std::move(part.polylines[j]));
        // A part's offset is measured from the start of the piece it was cut from, so the piece's
        // own offset is added. A part 30 into a piece that begins at 100 gets 130.
        to.start_offsets.push_back(part.start_offsets[j] + from.start_offsets[i]);
      }
    }
  };
  append_without_excluded(primary_, primary_without_excluded_);
  append_without_excluded(secondary_, secondary_without_excluded_);
}

}  // namespace kvtcore::vector
