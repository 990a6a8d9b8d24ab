#pragma once

// Tap items of host overlays: what the map's tappable-item queue hit-tests for a polyline,
// several polylines, a polygon (or circle) and a ground overlay. A hit only answers the test;
// the queue chooses among hit items and calls wasTapped on the chosen one, which tells the
// provider (held weakly), which tells its tap target.
//
// Hits: a polyline is hit when the tap area holds one of its vertices or one of its segments
// crosses an edge of the area, so a line through the tap square is hit without a vertex in it.
// A polygon is hit when it shares area with the tap area in one of three world copies (so one
// across the antimeridian is hit from either side), never when the tap point is above the
// horizon; each copy is a question to the polygon's contours answered in time linear in them
// (KVTPolygon2D::overlapsContours), never by tessellating. A ground overlay at a point is hit
// exactly when its anchor is in the area; one with bounds when its rectangle, turned by the
// bearing about the anchor, meets the area.
//
// Thread safety: main thread only; the geometry is immutable.

#include "Vector/base/KVTEntityUIHandler.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/wrapped_rectangle2d.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTIconDrawStyle;
class KVTMarkupProvider;
class KVTPolygon2D;
class KVTPolyline2D;

class KVTMarkupTapItem : public KVTEntityTappableUIItem {
 public:
  KVTMarkupTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                   KVTEntityTapPriority tapPriority);

  uint64_t itemID() const { return item_id_; }

  // KVTEntityTappableUIItem
  KVTEntityTapOrdering tapOrdering() const override { return tap_ordering_; }
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& area,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override {
    return false;
  }
  void wasTapped() override;
  bool shouldMoveToEndOnTap() const override { return true; }
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override {
    return &other == this;
  }
  bool implementsIsEnabled() const override { return true; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // Whether the polygon shares area with the tap area in the world copies one world west,
  // the same, and one world east.
  static bool polygonOverlapsFrustum(const KVTPolygon2D& polygon,
                                     const kvtcore::model::WrappedFrustum2D& area);

 private:
  const uint64_t item_id_;
  const std::weak_ptr<KVTMarkupProvider> provider_;
  const KVTEntityTapOrdering tap_ordering_;
  bool enabled_ = true;
};

class KVTMarkupPolylineTapItem final : public KVTMarkupTapItem {
 public:
  KVTMarkupPolylineTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                           KVTEntityTapPriority tapPriority,
                           std::shared_ptr<KVTPolyline2D> polyline);
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& area,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;

  // Step 1 of every polyline test, shared with the multi-polyline item.
  static bool PolylineHit(const KVTPolyline2D* polyline, const kvtcore::model::Rectangle2D& bounds,
                          const kvtcore::model::WrappedFrustum2D& area);

 private:
  const std::shared_ptr<KVTPolyline2D> polyline_;
  const kvtcore::model::Rectangle2D bounds_;
};

class KVTMarkupPolylinesTapItem final : public KVTMarkupTapItem {
 public:
  KVTMarkupPolylinesTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                            KVTEntityTapPriority tapPriority,
                            std::vector<std::shared_ptr<KVTPolyline2D>> polylines);
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& area,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;

 private:
  const std::vector<std::shared_ptr<KVTPolyline2D>> polylines_;
  std::vector<kvtcore::model::Rectangle2D> polyline_bounds_;
  kvtcore::model::Rectangle2D overall_bounds_;
};

class KVTMarkupPolygonTapItem final : public KVTMarkupTapItem {
 public:
  KVTMarkupPolygonTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                          KVTEntityTapPriority tapPriority, std::shared_ptr<KVTPolygon2D> polygon);
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& area,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;

 private:
  const std::shared_ptr<KVTPolygon2D> polygon_;
};

class KVTMarkupGroundOverlayTapItem final : public KVTMarkupTapItem {
 public:
  // Placement by bounds.
  KVTMarkupGroundOverlayTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                                KVTEntityTapPriority tapPriority,
                                const kvtcore::model::WrappedRectangle2D& bounds,
                                std::shared_ptr<const KVTIconDrawStyle> style);
  // Placement at a point.
  KVTMarkupGroundOverlayTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                                KVTEntityTapPriority tapPriority,
                                const kvtcore::model::Point2D& coordinate,
                                std::shared_ptr<const KVTIconDrawStyle> style);
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& area,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;

 private:
  const std::optional<kvtcore::model::WrappedRectangle2D> bounds_;
  const kvtcore::model::Point2D coordinate_;
  const std::shared_ptr<const KVTIconDrawStyle> style_;
};
