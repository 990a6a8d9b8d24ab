/*
 * Cuts a polyline to a convex region by passing its points through one half-plane stage per region
 * edge. Clip settles lines that miss the region or lie wholly inside from their bounds and hands
 * the rest to a ClipCalculator, whose Run feeds Push, which recurses through the stages to Output.
 * Each stage remembers only the point it received last, so points must arrive in line order, and a
 * calculator serves a single Run.
 */
#include "model/geometry/clipper2d.h"

#include "model/geometry/point_util2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/region2d.h"

#include <algorithm>
#include <utility>

namespace kvtcore::model {
namespace {

// One clip run: the region's edges as stages, each point pushed through them in turn.
class ClipCalculator {
 public:
  ClipCalculator(const Region2D& region, const PolylineSpan2D& span,
                 const std::vector<int32_t>* source_indices)
      : region_(region), edges_(region.NumberOfVertices()), span_(span),
        source_indices_(source_indices), previous_(edges_) {}

  Clipper2D::ClipResult Run() {
    for (size_t i = 0; i < span_.size(); ++i) {
      // The first point has no segment before it, so it names itself as the segment start.
      Push(0, span_[i], IndexOf(i), IndexOf(i == 0 ? 0 : i - 1), i == 0);
    }
    Clipper2D::ClipResult result;
    for (size_t piece = 0; piece < pieces_in_use_; ++piece) {
      if (points_[piece].size() < 2) continue;
      result.polylines.emplace_back(std::move(points_[piece]));
      result.indices.push_back(std::move(indices_[piece]));
    }
    return result;
  }

 private:
  int32_t IndexOf(size_t i) const {
    if (source_indices_ != nullptr && i < source_indices_->size()) return (*source_indices_)[i];
    return static_cast<int32_t>(i);
  }

  // Tests p against the edge of this stage and sends on what is inside. k is the source index p
  // carries, k0 that of the vertex starting the segment that ends in p, and first says that p
  // begins a piece and is not joined to the stage's previous point. One call may send on nothing,
  // one point, or a crossing followed by p.
  void Push(size_t stage, const Point2D& p, int32_t k, int32_t k0, bool first) {
    if (stage == edges_) {
      Output(p, k, first);
      return;
    }
    const Point2D a = stage == 0 ? region_.LastVertex() : region_.VertexAtIndex(stage - 1);
    const Point2D b = region_.VertexAtIndex(stage);
    const Point2D q = previous_[stage];
    // Stored before the side test, because an outside point is still the start of a segment that
    // may enter next.
    previous_[stage] = p;
    const int side = PointUtil2D::Sign(a, b, p);
    if (side >= 0) {
      // With first set, q is unset or belongs to an earlier piece, so it is not consulted.
      if (first || PointUtil2D::Sign(a, b, q) >= 0) {
        Push(stage + 1, p, k, k0, first);
        return;
      }
      // Entering: the crossing starts a new piece.
      Point2D x;
      if (PointUtil2D::LineAndSegmentIntersect(a, b, p, q, &x, nullptr, false)) {
        // The crossing lies on the segment from k0 and takes that index, unless p is itself on the
        // edge (side 0) and so is the crossing, which then takes k.
        Push(stage + 1, x, side == 0 ? k : k0, k0, true);
        Push(stage + 1, p, k, k0, false);
      } else {
        // With no crossing reported, p opens the piece itself, which keeps it apart from the piece
        // before.
        Push(stage + 1, p, k, k0, true);
      }
      return;
    }
    if (!first && PointUtil2D::Sign(a, b, q) >= 0) {
      // Leaving: the crossing ends the current piece.
      Point2D x;
      if (PointUtil2D::LineAndSegmentIntersect(a, b, p, q, &x, nullptr, false)) {
        // The crossing carries k0: (50, 50) to (150, 50) against a right edge at x = 100 ends in
        // (100, 50) with the index of (50, 50). The outside point p is not sent on.
        Push(stage + 1, x, k0, k0, false);
      }
    }
  }

  void Output(const Point2D& p, int32_t k, bool first) {
    if (first || pieces_in_use_ == 0) {
      if (pieces_in_use_ == points_.size()) {
        points_.emplace_back();
        indices_.emplace_back();
      }
      ++pieces_in_use_;
    }
    std::vector<Point2D>& piece = points_[pieces_in_use_ - 1];
    // A vertex on an edge and the crossing computed there are the same point. The later copy is
    // dropped with its index, so points and indices stay the same length.
    if (!piece.empty() && piece.back() == p) return;
    piece.push_back(p);
    indices_[pieces_in_use_ - 1].push_back(k);
  }

  const Region2D& region_;
  // Must stay declared before previous_, which is sized from it during construction.
  const size_t edges_;
  const PolylineSpan2D& span_;
  const std::vector<int32_t>* source_indices_;
  // Per stage, the point it received last.
  std::vector<Point2D> previous_;
  std::vector<std::vector<Point2D>> points_;
  std::vector<std::vector<int32_t>> indices_;
  size_t pieces_in_use_ = 0;
};

Clipper2D::ClipResult Clip(const Region2D& region, const PolylineSpan2D& span,
                           const std::vector<int32_t>* source_indices) {
  if (span.size() < 2) return {};
  const Rectangle2D bounds = span.Bounds();
  if (!region.IntersectsRegion2D(bounds)) return {};
  if (region.ContainsRegion2D(bounds)) {
    Clipper2D::ClipResult whole;
    whole.polylines.emplace_back(span);
    std::vector<int32_t> indices(span.size());
    for (size_t i = 0; i < span.size(); ++i) {
      indices[i] = source_indices != nullptr && i < source_indices->size()
                       ? (*source_indices)[i]
                       : static_cast<int32_t>(i);
    }
    whole.indices.push_back(std::move(indices));
    return whole;
  }
  // The bounds can meet the region while the line itself misses it; the result is then empty.
  return ClipCalculator(region, span, source_indices).Run();
}

}  // namespace

Clipper2D::ClipResult Clipper2D::ClipPolyline(const Region2D& region, const PolylineSpan2D& span) {
  return Clip(region, span, nullptr);
}

Clipper2D::ClipResult Clipper2D::ClipPolyline(const Region2D& region, const PolylineSpan2D& span,
                                              const std::vector<int32_t>& source_indices) {
  return Clip(region, span, &source_indices);
}

// Walks the source once, with a and length moving forward together, which relies on the pieces'
// first indices not decreasing. For the source (50, 50), (150, 50), (150, 80), (50, 80), a piece
// starting at (100, 80) with index 2 lies at 100 + 30 + 50 = 180.
std::vector<float>
Clipper2D::ClipResult::LengthOffsetsAlongPolyline(const PolylineSpan2D& source) const {
  std::vector<float> offsets;
  offsets.reserve(polylines.size());
  // Has to precede the next line, where size() - 1 would wrap around for an empty source.
  if (source.empty()) return offsets;
  const size_t last = source.size() - 1;
  size_t a = 0;
  float length = 0;
  for (size_t piece = 0; piece < polylines.size(); ++piece) {
    // An empty piece still gets an entry, so that offset i belongs to piece i.
    if (polylines[piece].empty() || indices[piece].empty()) {
      offsets.push_back(length);
      continue;
    }
    // Indices from elsewhere stay within the source.
    const size_t b = static_cast<size_t>(std::clamp<int64_t>(indices[piece][0], 0, last));
    for (; a < b; ++a) length += source[a].distanceToPoint(source[a + 1]);
    a = b;
    offsets.push_back(length + source[b].distanceToPoint(polylines[piece][0]));
  }
  return offsets;
}

}  // namespace kvtcore::model
