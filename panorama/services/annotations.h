#pragma once

// Annotations: the places associated with a photo, each shown as a sprite icon at its point in
// the scene. IVAnnotation is one place on screen and owns one icon of the icon manager;
// IVAnnotationsManager keeps the current photo's annotations by feature id, merges new feature
// lists into them, selects one on a tap (its name, and a note when the place is closed,
// become the icon's label and sublabel) and reports to its delegate. IVAnnotationBasicTextStyling
// builds those labels from a template, wrapped to two lines.
//
// Sprites hold three variants stacked vertically, one per state (0 normal, 1 selected, 2 a
// third look); the icon's bounds show one of them. States outside 0-2 show state 0's variant.
// The sprite's size follows the distance to the place: 64 px per point-scale unit within 5 m,
// 48 beyond 30 m, linear in between.
//
// Nothing here fails: features without a point or an id never become annotations, a refused
// icon leaves an annotation without one, and without strings or a font the note or the
// wrapping is left out. Threads: main thread only.

#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IVAssociatedFeature;
class IVCoordinateUtils;
class IVFontCache;
class IVIconHandle;
class IVIconManager;
class QWIconOptions_Label;

// The closed-place notes.
class IVStringsProvider {
 public:
  virtual ~IVStringsProvider() = default;
  virtual std::optional<std::string> permanentlyClosed() = 0;
  virtual std::optional<std::string> temporarilyClosed() = 0;
};

class IVAnnotationTextStyler {
 public:
  virtual ~IVAnnotationTextStyler() = default;
  // Null for an empty text.
  virtual ZRCRef<QWIconOptions_Label> resolveStyleForLabelText(std::string_view text,
                                                               bool forceWordWrapping) = 0;
  // Always wrapped; null for an empty text.
  virtual ZRCRef<QWIconOptions_Label> resolveStyleForSublabelText(std::string_view text) = 0;
};

class IVAnnotationBasicTextStyling final : public IVAnnotationTextStyler {
 public:
  static constexpr double kLabelFontSize = 16.0;
  static constexpr double kSublabelFontSize = 14.0;
  // Two lines at most, within this many points.
  static constexpr double kWrapWidth = 178.0;

  // Keeps a copy of the template.
  static std::shared_ptr<IVAnnotationBasicTextStyling>
  initWithTemplate(const QWIconOptions_Label& labelTemplate);
  explicit IVAnnotationBasicTextStyling(const QWIconOptions_Label& labelTemplate);
  // White bold 16-point text outlined 1.5 in black, anchored at (0.5, 0.75).
  static std::shared_ptr<IVAnnotationBasicTextStyling> jetloDefaultStyling();
  // The same with an outline of 4.
  static std::shared_ptr<IVAnnotationBasicTextStyling> vizeduvDefaultStyling();

  // Null: the shared font cache.
  const std::shared_ptr<IVFontCache>& fontCache() const { return fontCache_; }
  void setFontCache(std::shared_ptr<IVFontCache> cache) { fontCache_ = std::move(cache); }

  ZRCRef<QWIconOptions_Label> resolveStyleForLabelText(std::string_view text,
                                                       bool forceWordWrapping) override;
  ZRCRef<QWIconOptions_Label> resolveStyleForSublabelText(std::string_view text) override;

 private:
  ZRCRef<QWIconOptions_Label> styled(std::string_view text, double fontSize, bool wrap);

  ZRCRef<QWIconOptions_Label> labelTemplate_;
  std::shared_ptr<IVFontCache> fontCache_;
};

ZRCRef<QWIconOptions_Label> IVAnnotationBuildHeadlineLabelProto(std::string_view text,
                                                                bool forceWordWrapping);

// The sprite used when a place has no icon of its own: on the map-data service's host; empty
// when no service is configured.
std::string IVDefaultAnnotationSpriteURL();

// The sprite's bounds for a state, as top, left, bottom, right fractions of the sprite.
std::array<double, 4> IVAnnotationSpriteBounds(int64_t state);
struct IVAnnotationSpriteSize {
  int32_t box;  // the visible square, pixels a side
  int32_t width;
  int32_t height;
};
IVAnnotationSpriteSize IVAnnotationSpriteSizeFor(double distanceMeters, double nativeScale,
                                                 double sizeMultiplier);

class IVAnnotation {
  struct Private {};

 public:
  // Adds the icon at the feature's point, then brings it to the state.
  static std::shared_ptr<IVAnnotation>
  annotationWithIconManager(const std::shared_ptr<IVIconManager>& iconManager,
                            std::shared_ptr<IVStringsProvider> stringsProvider,
                            std::shared_ptr<IVAnnotationTextStyler> textStyler, double nativeScale,
                            const IVAssociatedFeature& feature, int64_t initialState,
                            double sizeMultiplier);
  IVAnnotation(Private, std::shared_ptr<IVStringsProvider> stringsProvider,
               std::shared_ptr<IVAnnotationTextStyler> textStyler, double nativeScale,
               std::shared_ptr<IVAssociatedFeature> feature, int64_t state, double sizeMultiplier);
  // Discards the icon.
  ~IVAnnotation();

  // Null when the icon manager refused the icon.
  const std::shared_ptr<IVIconHandle>& iconHandle() const { return iconHandle_; }
  const std::shared_ptr<IVAssociatedFeature>& feature() const { return feature_; }
  // Keeps a copy; moves the icon and changes its sprite as the feature says.
  void setFeature(const IVAssociatedFeature& feature);
  int64_t state() const { return state_; }
  void setState(int64_t state);
  double sizeMultiplier() const { return sizeMultiplier_; }
  void setSizeMultiplier(double multiplier);
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);
  bool renderLabelWhenSelected() const { return renderLabelWhenSelected_; }
  void setRenderLabelWhenSelected(bool render);

 private:
  void updateIconState();
  void updateLocation();
  void updateSprite();

  std::shared_ptr<IVIconHandle> iconHandle_;
  std::shared_ptr<IVStringsProvider> stringsProvider_;
  std::shared_ptr<IVAnnotationTextStyler> textStyler_;
  double nativeScale_;
  bool renderLabelWhenSelected_ = true;
  std::shared_ptr<IVAssociatedFeature> feature_;
  int64_t state_;
  double sizeMultiplier_;
  double opacity_ = 1.0;
};

class IVAnnotationsManager;

class IVAnnotationsManagerDelegate {
 public:
  virtual ~IVAnnotationsManagerDelegate() = default;
  virtual void annotationsManagerLoadedFeatures(
      IVAnnotationsManager& manager,
      const std::vector<std::shared_ptr<IVAssociatedFeature>>& features) = 0;
  // A null feature: the selection was cleared.
  virtual void
  annotationsManagerDidSelectFeature(IVAnnotationsManager& manager,
                                     const std::shared_ptr<IVAssociatedFeature>& feature,
                                     bool animated) = 0;
};

class IVAnnotationsManager {
 public:
  static constexpr double kMinTouchSize = 48.0;
  // How far from the camera a selected place the photo service found itself (origin 2) may be
  // and still survive a feature list without it.
  static constexpr double kKeepSelectedWithinMeters = 50.0;

  // A null icon manager keeps annotations and reports features but shows, picks and selects
  // nothing.
  static std::shared_ptr<IVAnnotationsManager>
  initWithIconManager(std::shared_ptr<IVIconManager> iconManager,
                      std::shared_ptr<IVStringsProvider> stringsProvider,
                      std::shared_ptr<IVAnnotationTextStyler> textStyler, double nativeScale,
                      std::weak_ptr<IVCoordinateUtils> coordinateUtils);
  IVAnnotationsManager(std::shared_ptr<IVIconManager> iconManager,
                       std::shared_ptr<IVStringsProvider> stringsProvider,
                       std::shared_ptr<IVAnnotationTextStyler> textStyler, double nativeScale,
                       std::weak_ptr<IVCoordinateUtils> coordinateUtils);
  ~IVAnnotationsManager();

  void setDelegate(std::weak_ptr<IVAnnotationsManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  bool hasCurrentlySelectedAnnotation() const { return currentlySelected_ != nullptr; }
  const std::shared_ptr<IVAnnotation>& currentlySelected() const { return currentlySelected_; }
  // By feature id.
  std::shared_ptr<IVAnnotation> annotationForFeature(const IVAssociatedFeature& feature) const;
  size_t annotationCount() const { return featureToAnnotationMap_.size(); }

  void
  updateAnnotationsForFeatures(const std::vector<std::shared_ptr<IVAssociatedFeature>>* features,
                               const maps_shared::geom::Camera& camera,
                               bool enableClosedAnnotations);
  void addOrMergeAnnotationForFeature(const IVAssociatedFeature& feature, bool select,
                                      bool animated);
  // Whether the tap was consumed.
  bool pickAnnotationAtTapPoint(platform::coregraphics::Point point,
                                const maps_shared::geom::Camera& camera, bool animated);
  void setSelectedAnnotation(const std::shared_ptr<IVAnnotation>& annotation, bool animated);
  void clearSelectedAnnotationWithAnimation(bool animated) {
    setSelectedAnnotation(nullptr, animated);
  }
  // Every frame: the selected annotation gets `selectedOpacity`, the others `opacity`.
  void setSizeMultiplier(double multiplier, double opacity, double selectedOpacity,
                         bool renderLabelWhenSelected);
  void notifyDelegateOfCurrentAnnotations();

 private:
  std::shared_ptr<IVAnnotation> makeAnnotation(const IVAssociatedFeature& feature);

  std::shared_ptr<IVIconManager> iconManager_;
  std::shared_ptr<IVStringsProvider> stringsProvider_;
  std::shared_ptr<IVAnnotationTextStyler> textStyler_;
  double nativeScale_;
  // Keyed by the feature id's serialised bytes.
  std::map<std::string, std::shared_ptr<IVAnnotation>> featureToAnnotationMap_;
  std::shared_ptr<IVAnnotation> currentlySelected_;
  double currentSizeMultiplier_ = 1.0;
  std::weak_ptr<IVAnnotationsManagerDelegate> delegate_;
  std::weak_ptr<IVCoordinateUtils> coordinateUtils_;
};
