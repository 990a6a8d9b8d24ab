#pragma once

// KVTPolygon2D: a host polygon (or circle) as the overlay renderer draws it: outer rings and
// holes as contour lists around an integer world origin. The combined area, and the outline
// rings for strokes, are made once on first use: the union of the outer rings minus the holes,
// as boundary contours.
//
// Host rings are outside input. Rings whose edges do not cross (touching or not) are joined and
// triangulated by the kit's ring tessellator at any size, in O(n log n) of their points; rings
// that cross are judged all together before any of them reaches GLU, and a polygon past GLU's
// budgets (model/geometry/loop_geometry.h) is refused with a report and has no area.
//
// The tap question (overlapsContours) is answered from the contours in time linear in them,
// never by tessellating again.
//
// Thread safety: immutable apart from its caches, which fill once under the polygon's own lock;
// read from the main and rendering threads alike.

#include "Vector/base/kvt_contour_list.h"
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point2d.h"
#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class KVTPolyline2D;

// What the maker of a host polygon knows of its rings beyond their points: how many points the
// host gave for the outer ring (0: as many as it has), which a refusal names beside the ring's
// own count when great circles made more of them; and a flag set once the polygon is no longer
// wanted (a newer shape was asked for), which the tessellation reads as it runs.
struct KVTPolygon2DHostShape {
  size_t host_points = 0;
  const std::atomic<bool>* cancelled = nullptr;
};

class KVTPolygon2D : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The origin is the centre of the points' bounding box; every ring is normalised, holes
  // reversed.
  static std::shared_ptr<KVTPolygon2D> polygonForPoints(const KVTPoint2D* points, size_t count);
  using HostShape = KVTPolygon2DHostShape;
  // `seam_points` are world points the caller added to close a ring (over a pole, say): an
  // edge that meets one is part of the area but no edge of the shape, and is never stroked.
  // Null only once `host.cancelled` is set, and then nothing is said.
  static std::shared_ptr<KVTPolygon2D>
  polygonForPoints(const KVTPoint2D* points, size_t count,
                   const std::vector<std::vector<KVTPoint2D>>& holes,
                   const std::vector<KVTPoint2D>& seam_points = {}, const HostShape& host = {});
  // Takes over both lists, relative to `origin`.
  static std::shared_ptr<KVTPolygon2D>
  initWithPositiveContours(kvtcore::vector::KVTContourList positive,
                           kvtcore::vector::KVTContourList negative, KVTPoint2D origin);

  KVTPolygon2D(Private, kvtcore::vector::KVTContourList positive,
               kvtcore::vector::KVTContourList negative, KVTPoint2D origin);

  KVTPoint2D origin() const { return origin_; }
  // The outer rings minus the holes, relative to the origin.
  const kvtcore::vector::KVTContourList& contourList() const;
  // One closed world ring per contour of more than one vertex; a contour with seam edges gives
  // an open line for each run of its other edges instead.
  const std::vector<std::shared_ptr<KVTPolyline2D>>& strokePolylines() const;
  // The same lines for the GL stroke, whose closed rings start and end a tenth of the way into
  // the closing edge so that its caps do not show at the seam.
  const std::vector<std::shared_ptr<KVTPolyline2D>>& strokePolylinesGL() const;
  // strokePolylines as kept once made, or else made afresh and not kept: a GL map strokes the GL
  // set, and needs these only while it places the polygon, so they need not live on with it.
  std::vector<std::shared_ptr<KVTPolyline2D>> strokePolylinesKeptOrMade() const;
  // True when the two areas share some area (contours relative to the same origin, their
  // vertices taken to the nearest world unit). Each contour of `other` is taken as convex, as a
  // tap area is; linear in this polygon's vertices for each of them.
  bool overlapsContours(const kvtcore::vector::KVTContourList& other) const;
  // The same question for one convex ring of world points relative to the origin, either turn,
  // answered exactly: a tap a few units across on a polygon half the world wide (vertices and
  // tap far beyond single precision's 24 bits from the origin) is told apart from its edges at
  // any zoom. A ring without area shares none.
  bool overlapsRing(std::span<const kvtcore::model::Point2D> ring) const;

  // The fill's triangles (KVTContourList::Triangulate) of the area moved by minus `shift`, in
  // pieces that 16-bit indices reach; `filled` false when the area was refused. Made once and
  // kept for the last shift asked for: a polygon drawn again (a new colour, width or z-index)
  // is not tessellated again.
  struct FillTriangles {
    kvtcore::model::Point2D shift;
    bool filled = false;
    std::vector<kvtcore::vector::KVTFillPiece> pieces;
  };
  std::shared_ptr<const FillTriangles> fillTriangles(const kvtcore::model::Point2D& shift) const;

  // Fills every cache the map's first draw of this polygon reads (the combined area, the
  // outline lines with their bounds and lengths, the fill triangles for the shift of an overlay
  // instance placed at the first outline vertex), so that a polygon prepared off the main
  // thread costs the main thread little more than look-ups. A Metal map strokes the plain
  // lines, and the GL set is not made for it; with `gl_outlines` the GL set is kept, and the
  // plain one too past kPlainOutlinesMadeAgain vertices. Stops between its steps once
  // `cancelled` is set, and answers whether it filled them all.
  bool prepare(bool gl_outlines = true, const std::atomic<bool>* cancelled = nullptr) const;
  // The contour vertices up to which a GL map's plain outline lines are made again where they
  // are read rather than kept (a few milliseconds of the drawing thread at most).
  static constexpr size_t kPlainOutlinesMadeAgain = 4096;

 private:
  // Rings (distinct points, relative to `origin`) whose edges do not cross: their area and its
  // triangles made at once by the ring tessellator on the exact points, without GLU; null
  // when its work passes its budget or `cancelled` is set.
  static std::shared_ptr<KVTPolygon2D>
  sweptPolygon(const std::vector<std::vector<kvtcore::model::Point2D>>& rings, KVTPoint2D origin,
               const std::atomic<bool>* cancelled);

  void AppendAllStrokeLines(const kvtcore::vector::KVTContourList& contours, bool lead_in,
                            std::vector<std::shared_ptr<KVTPolyline2D>>& out) const;

  mutable std::mutex mutex_;
  mutable kvtcore::vector::KVTContourList positive_contours_;
  mutable kvtcore::vector::KVTContourList negative_contours_;
  mutable kvtcore::vector::KVTContourList all_contours_;
  mutable std::atomic<bool> contours_unioned_{false};
  mutable std::vector<std::shared_ptr<KVTPolyline2D>> stroke_polylines_;
  mutable std::atomic<bool> stroke_polylines_made_{false};
  mutable std::vector<std::shared_ptr<KVTPolyline2D>> stroke_polylines_gl_;
  mutable std::atomic<bool> stroke_polylines_gl_made_{false};
  mutable std::shared_ptr<const FillTriangles> fill_triangles_;  // under mutex_
  // The combined area's contours in whole world units, for taps: the rings' own points when
  // the ring tessellator made the area; GLU's contours (of rings that cross) rounded to the unit.
  // Made with all_contours_.
  struct TapContours {
    std::vector<kvtcore::model::Point2D> vertices;
    std::vector<uint32_t> starts;  // the first vertex of each contour

    void Add(std::span<const kvtcore::model::Point2D> ring);
    static TapContours Rounded(const kvtcore::vector::KVTContourList& contours);
    // Calls edge(from, to) for each edge, the closing ones included, until it answers true.
    template <typename EdgeFn>
    bool AnyEdge(EdgeFn&& edge) const;
    // Whether (x / scale, y / scale) is inside: an odd number of edges cross the ray to its
    // right. Exact, in units scaled by `scale` (so a centre of `scale` points is a point).
    bool Contains(int64_t x, int64_t y, int64_t scale) const;
  };
  mutable TapContours tap_contours_;
  // Whether sweptPolygon made the polygon, with its triangles over the vertices of its contours
  // (GLU joins and triangulates the contours of any other), kept until the fill first takes
  // them (under mutex_).
  bool swept_ = false;
  mutable std::optional<std::vector<uint32_t>> simple_triangles_;
  // Seam points relative to the origin, as the contours hold them.
  std::vector<kvtcore::math::Vector2f> seam_points_;
  const KVTPoint2D origin_;
};
