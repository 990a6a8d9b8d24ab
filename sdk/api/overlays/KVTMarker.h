#pragma once

// KVTMarker: an overlay (type 1) pinning an icon (an image, or a host view that the map
// snapshots) to a coordinate, with an optional info window (title and snippet), drag, tap and
// accessibility support. Position, rotation and opacity are keyed values of the marker's own
// layer (KVTMarkerLayer), so the host animates them with ordinary layer animations; the map
// redraws the marker on every animated frame and reads the shown values through
// effectiveLayer. Everything else lives in the object.
//
// The map view turns a marker into a sticker drawn with the marker's draw style (style(),
// cached until a setter that changes drawing drops it), asks it for its screen frame
// (frameForCamera) and hit-tests it through the tappable-item protocol. A marker may also be
// shown on a panorama view, which is told about every change.
//
// Bad input is kept, not refused: an invalid or NaN position makes a marker that is not drawn
// and has an empty frame; opacities outside [0, 1] are stored and drawn clamped.
//
// Threads: main thread only. The layer's redraw may arrive from elsewhere and is moved to the
// main thread.

#include "Vector/base/KVTEntityUIHandler.h"
#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/quartzcore/layer.h"
#include "platform_messages/zrc_object.h"
#include "renderer/reffed_ptr.h"
#include "sdk/api/overlays/KVTOverlay.h"
#include "sdk/api/overlays/KVTOverlayLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class KVTPanoramaView;
class KVTStickerDrawStyle;
class KVTx_LQVCClientVectorOps;
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector
namespace platform::uikit {
class Color;
class Image;
class View;
}  // namespace platform::uikit

// Where the icon touches the coordinate and where the info window attaches, in unit
// coordinates of the icon ((0, 0) top left).
inline constexpr platform::coregraphics::Point kKVTMarkerDefaultGroundAnchor = {0.5, 1.0};
inline constexpr platform::coregraphics::Point kKVTMarkerDefaultInfoWindowAnchor = {0.5, 0.0};

// Appear animations, played by the stickers provider when the marker first shows.
inline constexpr uint32_t kKVTMarkerAnimationNone = 0;
inline constexpr uint32_t kKVTMarkerAnimationPop = 1;
inline constexpr uint32_t kKVTMarkerAnimationFadeIn = 2;

// The accessibility trait of elements that show an image.
inline constexpr uint64_t kKVTAccessibilityTraitImage = 4;

// What a marker reads of the map view it is on for its accessibility frame: the camera the view
// shows now and the conversion of map-view rectangles into window coordinates. The map view
// implements it beside KVTMapViewOverlay; without it a marker's accessibility frame is empty.
class KVTMarkerMapViewSupport {
 public:
  virtual ~KVTMarkerMapViewSupport() = default;
  // A copy of the camera of the gesture handler view; null before the first frame.
  virtual kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> viewCameraCopy() const = 0;
  virtual platform::coregraphics::Rect
  convertRectFromMapViewToWindow(const platform::coregraphics::Rect& rect) const = 0;
};

// The marker's layer: latitude, longitude, rotation (degrees) and its own opacity are keyed
// values that redraw the marker when they change or animate; rotation and longitude animate the
// short way round. Every marker sets them, so their numbers live in the layer itself rather
// than in its keyed table.
class KVTMarkerLayer : public KVTOverlayLayer {
 public:
  static constexpr char kLatitudeKey[] = "latitude";
  static constexpr char kLongitudeKey[] = "longitude";
  static constexpr char kRotationKey[] = "rotation";
  static constexpr char kOpacityKey[] = "opacity";

  static std::shared_ptr<KVTMarkerLayer> create();

  double latitude() const;
  void setLatitude(double latitude);
  double longitude() const;
  void setLongitude(double longitude);
  // Degrees, as set.
  double rotation() const;
  void setRotation(double rotation);
  float markerOpacity() const;
  void setMarkerOpacity(float opacity);
  // (latitude, longitude) with the longitude reduced into [-180, 180).
  platform::corelocation::LocationCoordinate2D coord() const;

  // Whether the values the marker last told the map are this layer's own, as the marker marks
  // it. The first change of one of the four keys after that lets the marker (the delegate)
  // keep the old values and clears the mark.
  bool valuesShown() const { return (subclass_flags_ & kValuesShownFlag) != 0; }
  void setValuesShown(bool shown);

  bool needsDisplayForKey(std::string_view key) const override;
  // Latitude, longitude, rotation and opacity all equal.
  bool isEqualToLayer(const KVTOverlayLayer& other) const override;
  bool isEqual(const platform::quartzcore::Layer& other) const override;
  size_t hash() const;
  void executeAnimation(platform::quartzcore::BasicAnimation& animation) override;
  const KeySet& hintBrokenAnimationKeys() const override;
  bool shouldAddActionForKey(std::string_view key) const override;

 protected:
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
  std::optional<platform::quartzcore::LayerValue>
  ownValueForKey(std::string_view key) const override;
  bool setOwnValueForKey(std::string_view key,
                         const platform::quartzcore::LayerValue& value) override;
  void copyOwnValuesFrom(const platform::quartzcore::Layer& model) override;

 private:
  void setDisplayValue(std::string_view key, double value);
  // The number of the key at `index` (latitude, longitude, rotation, opacity), read as the
  // keyed value when it holds none here.
  double number(int index, std::string_view key) const;

  // In the order above; bit i of the flags is set while key i holds a number here.
  static constexpr uint8_t kOwnSetFlags = 0x0f;
  static constexpr uint8_t kValuesShownFlag = 0x10;
  bool ownSet(int index) const { return (subclass_flags_ & (1u << index)) != 0; }
  double own_numbers_[4] = {};
};

class KVTMarker : public KVTOverlay,
                  public platform::quartzcore::LayerDelegate,
                  public KVTEntityTappableUIItem {
  friend class KVTMarkerLayer;

 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;
  using ViewPtr = std::shared_ptr<platform::uikit::View>;
  using EngineCameraRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>;

  explicit KVTMarker(Private);
  ~KVTMarker() override;

  // No position (the invalid coordinate), default anchors and tap padding, tappable, opacity 1,
  // tracking view changes, the next placeholder number.
  static std::shared_ptr<KVTMarker> init();
  static std::shared_ptr<KVTMarker> markerWithPosition(Coordinate position);

  // The default marker image tinted with the colour (its own alpha kept); the default image
  // itself for no colour.
  static ImagePtr markerImageWithColor(const std::shared_ptr<const platform::uikit::Color>& color);
  // The kit's "default_marker" image, kept once loaded.
  static ImagePtr defaultMarker();

  uint32_t type() const override { return kKVTOverlayTypeMarker; }

  // --- Public properties ---

  // The model layer's coordinate. Setting the first valid position never animates from the
  // invalid one.
  Coordinate position() const;
  void setPosition(Coordinate position);
  const std::optional<std::string>& snippet() const { return rare().snippet; }
  void setSnippet(std::optional<std::string> snippet);
  // Null draws the default marker image.
  const ImagePtr& icon() const { return icon_; }
  void setIcon(ImagePtr icon);
  virtual ViewPtr iconView() const { return rare().icon_view; }
  virtual void setIconView(ViewPtr view);
  platform::coregraphics::Point groundAnchor() const { return rare().ground_anchor; }
  void setGroundAnchor(platform::coregraphics::Point anchor);
  platform::coregraphics::Point infoWindowAnchor() const { return rare().info_window_anchor; }
  void setInfoWindowAnchor(platform::coregraphics::Point anchor);
  bool isFlat() const { return flat_; }
  void setFlat(bool flat);
  // Degrees; reads back normalised into [0, 360).
  double rotation() const;
  void setRotation(double rotation);
  // As set (drawn clamped into [0, 1]).
  float opacity() const;
  void setOpacity(float opacity);
  bool tracksViewChanges() const { return tracks_view_changes_; }
  void setTracksViewChanges(bool tracks);
  bool tracksInfoWindowChanges() const { return tracks_info_window_changes_; }
  void setTracksInfoWindowChanges(bool tracks);
  uint32_t appearAnimation() const {
    return appear_animation_ == kAppearAnimationInRare ? rare().appear_animation
                                                       : appear_animation_;
  }
  void setAppearAnimation(uint32_t animation);
  bool isDraggable() const { return draggable_; }
  void setDraggable(bool draggable);
  // Re-registers a tappable marker for taps when the z-index changes.
  void setZIndex(int32_t zIndex) override;
  // The accessibility traits follow: a button when tappable, an image otherwise.
  void setTappable(bool tappable) override;
  std::shared_ptr<KVTPanoramaView> panoramaView() const { return rare().panorama_view.lock(); }
  virtual void setPanoramaView(const std::shared_ptr<KVTPanoramaView>& view);
  const std::shared_ptr<KVTMarkerLayer>& layer() const { return layer_; }

  // --- What the map view and the providers use ---

  // `sizeMayHaveChanged`: the icon's size, the anchor or the flatness may have changed.
  // Nothing for plain markers.
  virtual void preUpdateOnMap(bool sizeMayHaveChanged);
  // The map, then the panorama view, then remembers the layer values it told them.
  void updateOnMap() override;
  // The presentation layer, else the model layer when it runs no animation, else null.
  std::shared_ptr<platform::quartzcore::Layer> effectiveLayer() const override;
  // Cached until dropped.
  std::shared_ptr<const KVTStickerDrawStyle> style();
  void resetStyle() { style_ = nullptr; }
  virtual std::shared_ptr<const KVTStickerDrawStyle>
  calculateStyleWithLayer(const KVTMarkerLayer& layer);
  // In points; zero when the marker has no valid position or lies too far from the camera.
  virtual platform::coregraphics::Rect frameForCamera(const kvtcore::vector::Camera& camera);
  bool isHitByTapAt(platform::coregraphics::Point point, const kvtcore::vector::Camera& camera);
  void updateZOrderForCamera(const kvtcore::vector::Camera& camera);

  void setTapOrdering(const KVTEntityTapOrdering& ordering);
  platform::coregraphics::Size tapPadding() const { return rare().tap_padding; }
  void setTapPadding(platform::coregraphics::Size padding);
  // Set by the map view while the marker is shown as a sticker.
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  // The label operations of an advanced marker; null for plain markers.
  const ZRCRef<KVTx_LQVCClientVectorOps>& clientVectorOps() const {
    return rare().client_vector_ops;
  }
  void setClientVectorOps(ZRCRef<KVTx_LQVCClientVectorOps> ops);
  // Unique in the process, from 1 upwards in creation order (copies included).
  uint64_t placeholderId() const { return placeholder_id_; }

  // KVTEntityTappableUIItem.
  KVTEntityTapOrdering tapOrdering() const override;
  bool shouldMoveToEndOnTap() const override { return true; }
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;
  // Tells the map (didTapMarker).
  void wasTapped() override;
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override;

  // LayerDelegate: redraws (on the main thread) when the shown values moved since the last
  // update.
  bool displayLayer(platform::quartzcore::Layer& layer) override;

  // Those the host set last, else those setTappable gave (none before it).
  uint64_t accessibilityTraits() const override;
  void setAccessibilityTraits(uint64_t traits);
  // The frame for the map view's current camera, in window coordinates; zero without a map.
  platform::coregraphics::Rect accessibilityFrame() const override;

  // "<overlay description> (lat, lng), <icon view>, <icon>".
  std::string description() const override;
  // Everything but the panorama view, the visibility and the label operations, on a new layer.
  std::shared_ptr<KVTOverlay> copy() const override;

 protected:
  // The layer's opacity as drawn: clamped into [0, 1], NaN as opaque.
  static float drawnOpacity(const KVTMarkerLayer& layer);
  // Copies this marker's properties into `copy` (a new marker of the caller's kind).
  void copyMarkerPropertiesTo(KVTMarker& copy) const;
  // The redraw of displayLayer, on the main thread.
  void redrawFromLayer();
  // Stores the view without the side effects of setIconView.
  void storeIconView(ViewPtr view);

 private:
  // What few markers set, in one record made on its first set to other than the default (a
  // host may hold a hundred thousand markers).
  struct Rare {
    Rare();
    std::optional<std::string> snippet;
    ViewPtr icon_view;
    std::weak_ptr<KVTPanoramaView> panorama_view;
    ZRCRef<KVTx_LQVCClientVectorOps> client_vector_ops;
    platform::coregraphics::Point ground_anchor;
    platform::coregraphics::Point info_window_anchor;
    platform::coregraphics::Size tap_padding;
    uint64_t accessibility_traits = 0;                    // while accessibility_traits_set_
    uint32_t appear_animation = kKVTMarkerAnimationNone;  // while kAppearAnimationInRare
    // The tap ordering's parts that only setTapOrdering changes from a marker's own.
    KVTEntityTapPriority tap_priority;
    int16_t tap_rank = 0;
  };
  // The record, or empty defaults before the first set.
  const Rare& rare() const;
  Rare& mutableRare();

  // The layer values last told to the map, when they are not the model layer's own (see
  // valuesShown): taken from an animating layer, or kept when the model layer changed since.
  // Only markers that move or animate have them, and only until they settle: they live in a
  // table beside the markers, keyed by marker, under a flag of the marker.
  struct ShownValues {
    Coordinate position;
    double rotation;
    float opacity;
  };
  // Hashed by the address as a number: a lookup on every redraw of a moving marker.
  struct AddressHash {
    size_t operator()(const KVTMarker* marker) const {
      return std::hash<uintptr_t>()(reinterpret_cast<uintptr_t>(marker));
    }
  };
  using ShownValuesTable = std::unordered_map<const KVTMarker*, ShownValues, AddressHash>;
  static ShownValuesTable& shownValuesTable();
  // This marker's values, or null.
  ShownValues* shownValues() const;
  ShownValues& makeShownValues();
  void dropShownValues();
  void captureLayerValues();
  // The model layer is about to change the values it showed.
  void layerValuesWillChange();
  const KVTMarkerLayer*
  effectiveMarkerLayer(std::shared_ptr<platform::quartzcore::Layer>& keep) const;

  // The traits setTappable gives, or none before it.
  uint64_t tappableTraits() const;

  // The appear animations the kit plays keep their number in the word below; any other number
  // a host sets is kept in the record and read back from there.
  static constexpr uint32_t kAppearAnimationInRare = 3;

  // Ordered so that the fields pack without holes. The tap ordering's z order (the z-index it
  // was registered under and the depth under the last camera); its other parts in the record.
  int32_t tap_z_index_ = 0;
  uint32_t tap_depth_ = 0;
  std::shared_ptr<const KVTStickerDrawStyle> style_;
  ImagePtr icon_;
  std::shared_ptr<KVTMarkerLayer> layer_;
  std::unique_ptr<Rare> rare_;
  // One word: the placeholder number in 48 bits (far more markers than a process makes), the
  // flags and the appear animation in the rest.
  uint64_t placeholder_id_ : 48 = 0;
  bool last_layer_captured_ : 1 = false;
  bool tracks_view_changes_ : 1 = true;
  bool tracks_info_window_changes_ : 1 = false;
  bool draggable_ : 1 = false;
  bool flat_ : 1 = false;
  bool visible_ : 1 = false;
  bool traits_from_tappable_ : 1 = false;
  bool accessibility_traits_set_ : 1 = false;
  bool has_shown_values_ : 1 = false;
  uint32_t appear_animation_ : 2 = kKVTMarkerAnimationNone;
};
