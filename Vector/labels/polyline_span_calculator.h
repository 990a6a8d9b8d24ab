#pragma once

// kvtcore::vector::PolylineSpanCalculator: where along one route a label may go, given a set of
// routes: the stretches (spans) of the route whose vertices are shared with these routes and
// not with those, each with the distance along the route at which it starts. Vertices are
// compared exactly, as routes that share a stretch share its vertices; refining a span's ends
// (endpoint mode 1) measures distances instead, 500 world units counting as close.
//
// CalloutPolylineSpans packages one route's spans for route callouts: the stretches it has to
// itself (primary), the stretches it shares with later routes only (secondary), and both again
// with excluded stretches cut out.
//
// Both are reference counted and, once built, only read, so they may be shared between threads;
// a calculator built from spans does not own their points, which must outlive it.

#include "corelib/container/flat_hash_set.h"
#include "model/geometry/point2d.h"
#include "model/geometry/polyline2d.h"
#include "model/geometry/polyline_span2d.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kvtcore::vector {

// The straight distance between two world points, in world units, without overflow.
double WorldDistance(const model::Point2D& a, const model::Point2D& b);

// The distinct vertices of one polyline.
class PolylineVertexSet {
 public:
  explicit PolylineVertexSet(const model::PolylineSpan2D& span);

  void Subtract(const PolylineVertexSet& other) { FilterByInclusion(other, kRemoveIfIncluded); }
  void IntersectWith(const PolylineVertexSet& other) {
    FilterByInclusion(other, kRemoveIfNotIncluded);
  }
  void UnionWith(const PolylineVertexSet& other);
  bool Contains(const model::Point2D& p) const { return points_.contains(p); }
  size_t size() const { return points_.size(); }

 private:
  enum Action { kRemoveIfIncluded, kRemoveIfNotIncluded };
  struct PointHash {
    size_t operator()(const model::Point2D& p) const { return p.hash(); }
  };
  void FilterByInclusion(const PolylineVertexSet& other, Action action);

  KVTx_corex::flat_hash_set<model::Point2D, PointHash> points_;
};

class PolylineSpanCalculator : public KVTx_base::ReferenceCounted {
 public:
  // Points within this distance (world units) of a polyline's segment are close to it.
  static constexpr float kCloseDistance = 500;
  // Endpoint refinement walks at most this many vertices (both ends together) and takes at
  // most this many samples per point search, so a long route cannot stall a labeling pass.
  static constexpr int kMaxRefinementSteps = 100;

  // A point matches when it is close to at least one near polyline (or there are none) and
  // close to no far polyline; indices name the calculator's polylines.
  struct PointDistancePredicate {
    std::vector<int32_t> far_indices;
    std::vector<int32_t> near_indices;

    bool PointMatches(const model::Point2D& p,
                      const std::vector<model::PolylineSpan2D>& spans) const;
    static bool IsPointCloseToAnyPolylineAtIndices(const model::Point2D& p,
                                                   const std::vector<model::PolylineSpan2D>& spans,
                                                   const std::vector<int32_t>& indices);
  };

  struct SpanCalculationResult {
    std::vector<model::Polyline2D> polylines;
    // Per polyline, the distance along the source polyline at which it starts.
    std::vector<float> start_offsets;
  };

  explicit PolylineSpanCalculator(std::vector<model::Polyline2D>&& polylines);
  explicit PolylineSpanCalculator(std::initializer_list<model::Polyline2D> polylines);
  explicit PolylineSpanCalculator(std::vector<model::PolylineSpan2D> spans);

  const std::vector<model::PolylineSpan2D>& spans() const { return spans_; }
  size_t size() const { return spans_.size(); }

  // 0 keeps runs of vertices as they are, 1 moves their ends to where the predicate starts to
  // hold; any other mode yields no spans.
  int32_t endpoint_mode() const { return endpoint_mode_; }
  void set_endpoint_mode(int32_t mode) { endpoint_mode_ = mode; }

  SpanCalculationResult CalculateSpansForPolyline(const model::PolylineSpan2D& span,
                                                  const PointDistancePredicate& predicate) const;
  SpanCalculationResult CalculateSpansForPolyline(const model::PolylineSpan2D& span,
                                                  std::vector<int32_t> far_indices,
                                                  std::vector<int32_t> near_indices) const;
  PointDistancePredicate DistantFromAllPolylinesPredicate() const;
  PointDistancePredicate CloseToAllPolylinesPredicate() const;

  // The vertices first..last of `span` with both ends moved to where the predicate begins to
  // hold; empty when it holds nowhere in the run.
  model::Polyline2D InterpolatePolylineEndpoints(int32_t first, int32_t last,
                                                 const model::PolylineSpan2D& span,
                                                 const PointDistancePredicate& predicate) const;
  // The first point sampled every 500 units along `span` from vertex `from` towards `to` that
  // matches, with the offset (from `from`) of the far vertex of its segment; (-1, (0, 0)) when
  // none of the first 100 samples does. `to` may lie before `from`.
  std::pair<int32_t, model::Point2D>
  InterpolatePointAlongPolyline(const model::PolylineSpan2D& span, int32_t from, int32_t to,
                                const PointDistancePredicate& predicate) const;

 private:
  void InitializeVertexSets();

  std::vector<model::Polyline2D> polylines_;
  std::vector<model::PolylineSpan2D> spans_;
  std::vector<PolylineVertexSet> vertex_sets_;
  int32_t endpoint_mode_ = 0;
  float minimum_run_fraction_ = 0.01f;
};

class CalloutPolylineSpans : public KVTx_base::ReferenceCounted {
 public:
  using Result = PolylineSpanCalculator::SpanCalculationResult;

  CalloutPolylineSpans(Result primary, Result secondary)
      : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

  // The whole polyline as the one primary span, starting at `offset`.
  static KVTx_base::reffed_ptr<CalloutPolylineSpans> SpansForPolyline(model::Polyline2D&& polyline,
                                                                      float offset);
  // Route `index` of the calculator against the others: primary where it runs alone, secondary
  // where it runs with later routes but neither with the main route nor earlier ones. An index
  // outside the calculator gives no spans.
  static KVTx_base::reffed_ptr<CalloutPolylineSpans>
  SpansForPolylineAtIndex(PolylineSpanCalculator& calculator, int32_t index, int32_t main_index);

  // Recomputes both excluded-free results: the spans with every vertex shared with `excluded`
  // cut out. No excluded spans leave them empty.
  void SetExcludedSpans(std::vector<model::PolylineSpan2D> excluded);

  const Result& primary() const { return primary_; }
  const Result& secondary() const { return secondary_; }
  const Result& primary_without_excluded() const { return primary_without_excluded_; }
  const Result& secondary_without_excluded() const { return secondary_without_excluded_; }

 private:
  Result primary_;
  Result secondary_;
  Result primary_without_excluded_;
  Result secondary_without_excluded_;
};

}  // namespace kvtcore::vector
