#pragma once

// KVTPolygon: an overlay (type 5) filling the area inside a closed path, with optional holes
// and an optional outline, drawn straight or along great circles. Its stroke width, stroke
// colour and fill colour live in its layer (KVTPolygonLayer) so the host can animate them; the
// map draws the polygon from its draw style and its planar shape.
//
// KVTCircle: an overlay owning an internal polygon whose path is a ring around a centre. The map
// only ever sees that polygon; taps on it are reported as taps on the circle.
//
// A polygon without a path (a circle whose centre was never set) has an empty shape and draws
// nothing. A hole that is not a path is a misuse: KVTException "NSInvalidArgumentException".
// Coordinates that are no place are left out of their ring, with one logged line naming the
// first; rings that drawn along great circles would pass kvtsdk::DensePointBound of the host's
// points draw nothing, with one logged line naming their point count and the bound. Both are
// said where the shape is made, once for a path, holes and geodesic setting.
//
// Threads: main thread only; a layer's redraw request from another thread is moved there.

#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/quartzcore/layer.h"
#include "sdk/api/overlays/KVTOverlay.h"
#include "sdk/api/overlays/KVTOverlayLayer.h"
#include "sdk/api/overlays/background_shape_making.h"

#include <memory>
#include <optional>
#include <vector>

class KVTPath;
class KVTPolygon2D;
class KVTPolygonDrawStyle;
namespace platform::coregraphics {
class Color;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

using KVTCGColorPtr = std::shared_ptr<const platform::coregraphics::Color>;

// The animatable layer of a polygon: "strokeWidth", "strokeColor" and "fillColor".
class KVTPolygonLayer : public KVTOverlayLayer {
 public:
  static std::shared_ptr<KVTPolygonLayer> create();

  double strokeWidth() const;
  void setStrokeWidth(double width);
  // Null for no colour.
  KVTCGColorPtr strokeColor() const;
  void setStrokeColor(const KVTCGColorPtr& color);
  KVTCGColorPtr fillColor() const;
  void setFillColor(const KVTCGColorPtr& color);

  bool needsDisplayForKey(std::string_view key) const override;
  bool isEqualToLayer(const KVTOverlayLayer& other) const override;
  // Exactly this class.
  bool isEqual(const platform::quartzcore::Layer& other) const override;
  size_t hash() const;
  const KeySet& hintBrokenAnimationKeys() const override;
  bool shouldAddActionForKey(std::string_view key) const override;

 protected:
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;

 private:
  void setDisplayValue(std::string_view key, const platform::quartzcore::LayerValue& value);
};

// The layer values at the last update sent to the map.
class KVTPolygonLayerState {
 public:
  KVTPolygonLayerState(double strokeWidth, KVTCGColorPtr strokeColor, KVTCGColorPtr fillColor)
      : stroke_color_(std::move(strokeColor)), fill_color_(std::move(fillColor)),
        stroke_width_(strokeWidth) {}

  double strokeWidth() const { return stroke_width_; }
  const KVTCGColorPtr& strokeColor() const { return stroke_color_; }
  const KVTCGColorPtr& fillColor() const { return fill_color_; }
  bool isEqualToLayer(const KVTPolygonLayerState& other) const;
  size_t hash() const;

 private:
  KVTCGColorPtr stroke_color_;
  KVTCGColorPtr fill_color_;
  double stroke_width_;
};

class KVTPolygon : public KVTOverlay, public platform::quartzcore::LayerDelegate {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Holes = std::vector<std::shared_ptr<KVTPath>>;

  explicit KVTPolygon(Private);
  ~KVTPolygon() override;

  // No outline, a translucent blue fill.
  static std::shared_ptr<KVTPolygon> init();
  static std::shared_ptr<KVTPolygon> polygonWithPath(const std::shared_ptr<KVTPath>& path);

  uint32_t type() const override { return kKVTOverlayTypePolygon; }

  const std::shared_ptr<KVTPath>& path() const { return path_; }
  void setPath(const std::shared_ptr<KVTPath>& path);
  const std::optional<Holes>& holes() const { return holes_; }
  // Every element must be a path; otherwise the holes stay as they were and KVTException
  // "NSInvalidArgumentException" is thrown.
  void
  setHoles(const std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>>& holes);
  void setHoles(const std::optional<Holes>& holes);
  bool geodesic() const { return geodesic_; }
  void setGeodesic(bool geodesic);

  double strokeWidth() const;
  void setStrokeWidth(double width);
  // Null: no outline.
  std::shared_ptr<platform::uikit::Color> strokeColor() const;
  void setStrokeColor(const std::shared_ptr<platform::uikit::Color>& color);
  // Null: no fill.
  std::shared_ptr<platform::uikit::Color> fillColor() const;
  void setFillColor(const std::shared_ptr<platform::uikit::Color>& color);

  // The fill, and an outline only for a positive width with a stroke colour; kept until a
  // colour or width changes.
  std::shared_ptr<const KVTPolygonDrawStyle> style();
  // The outer ring and the holes in world points, each closed implicitly; the same object
  // until the path, the holes or geodesic change. Made on the calling thread, or, while a
  // background preparation of the same shape is making it, waited for: a shape is made (and
  // says what it left out or refused) once.
  std::shared_ptr<KVTPolygon2D> polygon2D() const;
  // Main thread: the same polygon, ready to draw, or null while it is being made. A polygon of
  // up to kPointsMadeAtOnce points (the host's, then those great circles add) is made at once;
  // a larger one on a background queue, and the map is told again (updateOnMap) when it is
  // ready. Only the newest path, holes and geodesic setting are made: a change, and the
  // polygon's leaving its map, cancel the making under way (kvtsdk::BackgroundShapeMaking),
  // and the next ask starts it again. `gl_outlines`: the map strokes with GL, which takes
  // outline lines of its own (KVTPolygon2D::prepare).
  std::shared_ptr<KVTPolygon2D> preparedPolygon2D(bool gl_outlines = true);
  // Small enough that its whole tessellation stays well below a frame on the main thread.
  static constexpr size_t kPointsMadeAtOnce = 1000;

  // The presentation layer (values on screen), else the model layer when it runs no animation.
  std::shared_ptr<platform::quartzcore::Layer> effectiveLayer() const override;
  // Tells the map, then remembers the layer values it was told about.
  void updateOnMap() override;
  // Leaving a map cancels the making of the shape under way.
  void setMap(const std::shared_ptr<KVTMapViewOverlay>& map) override;

  const std::shared_ptr<KVTPolygonLayer>& layer() const { return layer_; }
  void setLayer(std::shared_ptr<KVTPolygonLayer> layer);
  const std::shared_ptr<KVTPolygonLayerState>& capturedLayerState() const {
    return captured_layer_state_;
  }
  void setCapturedLayerState(std::shared_ptr<KVTPolygonLayerState> state) {
    captured_layer_state_ = std::move(state);
  }

  // LayerDelegate: a redraw only when the layer's values moved since the last update.
  bool displayLayer(platform::quartzcore::Layer& layer) override;

  platform::coregraphics::Rect accessibilityFrame() const override;
  std::string description() const override;
  std::shared_ptr<KVTOverlay> copy() const override;

 private:
  // The making of the shape of the current path, holes and geodesic setting.
  struct Making;

  std::shared_ptr<KVTPolygonLayerState> stateOfEffectiveLayer() const;
  void redrawFromLayer();
  std::shared_ptr<Making> making() const;
  std::shared_ptr<KVTPolygon2D> makePolygon2D() const;
  // The path, the holes or geodesic changed: what was made from them no longer counts.
  void dropPolygon2D();

  std::shared_ptr<const KVTPolygonDrawStyle> style_;
  bool geodesic_ = false;
  std::shared_ptr<KVTPath> path_;
  std::optional<Holes> holes_;
  mutable std::shared_ptr<KVTPolygon2D> polygon2D_;  // made from the three above on demand
  // Shared by polygon2D() and a background preparation of the same shape: whichever asks first
  // makes it and the other waits for it, so that the shape, and what it says of the host's
  // rings, is made once.
  mutable std::shared_ptr<Making> making_;
  // Counts changes of the three above: the background making is of one count.
  uint64_t shapeGeneration_ = 0;
  kvtsdk::BackgroundShapeMaking backgroundMaking_;
  std::shared_ptr<KVTPolygonLayer> layer_;
  std::shared_ptr<KVTPolygonLayerState> captured_layer_state_;
};

class KVTCircle : public KVTOverlay {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;

  explicit KVTCircle(Private);

  // A black 1-point outline, no fill, no centre yet.
  static std::shared_ptr<KVTCircle> init();
  static std::shared_ptr<KVTCircle> circleWithPosition(Coordinate position, double radius);

  Coordinate position() const { return position_; }
  // An invalid coordinate is reported and changes nothing.
  void setPosition(Coordinate position);
  double radius() const { return radius_; }
  // Not checked: a negative radius gives no ring, so nothing is drawn.
  void setRadius(double radius);

  // Forwarded to the internal polygon (setters set both, so either answers alike).
  double strokeWidth() const;
  void setStrokeWidth(double width);
  std::shared_ptr<platform::uikit::Color> strokeColor() const;
  void setStrokeColor(const std::shared_ptr<platform::uikit::Color>& color);
  std::shared_ptr<platform::uikit::Color> fillColor() const;
  void setFillColor(const std::shared_ptr<platform::uikit::Color>& color);
  void setTitle(std::optional<std::string> title) override;
  void setZIndex(int32_t zIndex) override;
  std::shared_ptr<KVTMapViewOverlay> map() const override;
  // Attaches the polygon and registers the circle as the one its taps name.
  void setMap(const std::shared_ptr<KVTMapViewOverlay>& map) override;
  void setTappable(bool tappable) override;
  void setAccessibilityHint(std::optional<std::string> hint) override;
  void setAccessibilityLabel(std::optional<std::string> label) override;
  void setAccessibilityLanguage(std::optional<std::string> language) override;
  void setAccessibilityValue(std::optional<std::string> value) override;
  void accessibilityElementDidBecomeFocused() override;
  void accessibilityElementDidLoseFocus() override;

  const std::shared_ptr<KVTPolygon>& polygon() const { return polygon_; }

  std::string description() const override;
  std::shared_ptr<KVTOverlay> copy() const override;

 private:
  void rebuildPath();

  std::shared_ptr<KVTPolygon> polygon_;
  double radius_ = 0;
  Coordinate position_ = {-180, -180};
};
