#pragma once

// The my-location dot's drawing: the per-frame behaviour that keeps one of several sprite sets
// (a blue dot with a heading pointer or arrow, a grey stale dot, an incognito dot, a day or
// night navigation chevron) and an accuracy circle in the map plane at the device's location,
// at a constant size on screen. Location indicators pushed by other components may take the
// drawing over: the last one that accepts the dot mode is active and hides the own sprites.
//
// The provider changes the behaviour's fields only through one-shot block behaviours that run
// on the rendering thread between frames, so everything here is rendering-thread state.
//
// Dot modes: 0 day navigation chevron, 1 night chevron, 2 blue dot (pointer when the heading is
// uncalibrated, arrow when calibrated, pointer or arrow hidden while either is not yet shown),
// 3 blue dot with pointer, 4 grey stale dot, 5 incognito dot; above 5 nothing changes. Reduced
// accuracy leaves only the accuracy circle in modes 2 and above.

#include "model/geometry/point2d.h"
#include "renderer/behavior.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class KVTEntityResources;
namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class AccuracyCircleColors;
class Camera;
class MutableStateTracker;
class SpriteEntity;
class TextureAtlasElement;
class UpdateMyLocationBehavior;

// No heading: the most negative finite double (non-finite bearings count as none too).
inline constexpr double kKVTAngleInvalid = std::numeric_limits<double>::lowest();

// Show and hide bits of the dot's entities.
enum MyLocationEntityBits : uint64_t {
  kMyLocationDot = 0x02,
  kMyLocationGrey = 0x04,
  kMyLocationDayChevron = 0x08,
  kMyLocationNightChevron = 0x10,
  kMyLocationAccuracyCircle = 0x20,
  kMyLocationHeading = 0x40,
  kMyLocationIncognito = 0x80,
  kMyLocationAll = 0x1FE,
};

// What another component draws instead of the dot. Implemented outside the map's providers.
class MyLocationIndicator : public KVTx_base::ReferenceCounted {
 public:
  virtual bool AcceptsDotMode(uint64_t mode) const = 0;
  virtual bool WantsAccuracyCircle() const = 0;
  virtual void Initialize(renderer::EntityRenderer* renderer,
                          const std::shared_ptr<KVTEntityResources>& resources,
                          UpdateMyLocationBehavior* behavior) = 0;
  // Whether the frame must be drawn.
  virtual bool Update(renderer::EntityRenderer* renderer, UpdateMyLocationBehavior* behavior,
                      uint64_t dot_mode, const KVTx_base::reffed_ptr<Camera>& camera,
                      const model::Point2D& location, double bearing, double accuracy) = 0;
  virtual void Cleanup(renderer::EntityRenderer* renderer, UpdateMyLocationBehavior* behavior) = 0;
  virtual void Activate(renderer::EntityRenderer* renderer, UpdateMyLocationBehavior* behavior) = 0;
  virtual void Deactivate(renderer::EntityRenderer* renderer,
                          UpdateMyLocationBehavior* behavior) = 0;
  // In pixels of the render scale `scale`; the tap radius in points.
  virtual float SizeForScale(float scale) const = 0;
  virtual float TapRadiusForScale(float scale) const = 0;

 protected:
  ~MyLocationIndicator() override = default;
};

class UpdateMyLocationBehavior : public renderer::Behavior {
 public:
  UpdateMyLocationBehavior();

  // Translation to `location` relative to the camera target, then a uniform scale of `scale`
  // screen pixels, in eye heights; then, with a valid bearing (degrees clockwise), the turn.
  static math::Matrix4f TransformForLocation(const model::Point2D& location, float scale,
                                             double bearing, const Camera& camera);

 protected:
  ~UpdateMyLocationBehavior() override = default;
};

// Half size at zoom 12 and below, full size at 16 and above.
float KVTMyLocationInterpolateChevronScaleForZoom(float zoom);
float KVTMyLocationInterpolateChevronScale(float value, float from, float to, float a, float b);

// The icon cache's element for `key` on the active back end (Metal at the screen scale), or
// null when the key is unknown.
KVTx_base::reffed_ptr<TextureAtlasElement>
TextureAtlasElementFromIconCacheForKey(const std::shared_ptr<KVTEntityResources>& resources,
                                       const std::string& key);
// Adds `image` (pixels at `imageScale` per point) to that cache under `key` and returns its
// element; the key's existing element when it has one; null without resources or image.
KVTx_base::reffed_ptr<TextureAtlasElement> AddTextureAtlasElementToIconCache(
    const std::shared_ptr<KVTEntityResources>& resources, const std::string& key,
    const std::shared_ptr<const ::platform::coregraphics::Image>& image, float imageScale);

class UpdateMyLocationBehaviorInternal final : public UpdateMyLocationBehavior {
 public:
  using Rgba = std::array<uint8_t, 4>;
  using IndicatorPtr = KVTx_base::reffed_ptr<MyLocationIndicator>;

  struct Fix {
    model::Point2D location;
    double bearing = kKVTAngleInvalid;  // degrees
    double bearing_accuracy = 0;
    bool bearing_calibrated = false;
    double accuracy = 0;  // metres
  };

  UpdateMyLocationBehaviorInternal(std::shared_ptr<KVTEntityResources> resources,
                                   KVTx_base::reffed_ptr<Camera> camera,
                                   std::unique_ptr<MutableStateTracker> tracker,
                                   renderer::KVTPassID sprite_pass,
                                   renderer::KVTPassID underlay_pass, Rgba fill, Rgba outline,
                                   const Fix& fix, uint64_t dot_mode, bool reduced_accuracy,
                                   bool night_colors, bool dark_mode,
                                   std::vector<IndicatorPtr> indicators);

  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  void HideEntities(renderer::EntityRenderer* renderer, uint64_t bits);
  void ShowEntities(renderer::EntityRenderer* renderer, uint64_t bits);

  // Setters for the provider's update blocks; each marks the behaviour dirty.
  void SetDirty();
  void SetFix(const Fix& fix);
  void SetDotMode(uint64_t mode);
  void SetReducedAccuracy(bool reduced);
  void SetDarkMode(bool dark);
  void PushIndicator(const IndicatorPtr& indicator);
  // Every occurrence; an active one is cleaned up first.
  void RemoveIndicator(renderer::EntityRenderer* renderer, const MyLocationIndicator* indicator);

  // Read by the provider (main thread, which is the rendering thread).
  uint64_t shown() const { return shown_; }
  bool arrow_shown() const { return arrow_shown_; }
  uint64_t dot_mode() const { return dot_mode_; }
  bool reduced_accuracy() const { return reduced_accuracy_; }
  const IndicatorPtr& active_indicator() const { return active_indicator_; }
  // 0 without the texture.
  int dot_texture_width() const;
  int chevron_texture_width() const;
  const KVTx_base::reffed_ptr<Camera>& camera() const { return camera_; }
  // By entity name ("MyLocation.DotOff", ...); null when not built.
  renderer::BaseEntity* EntityNamed(const std::string& name) const;
  Rgba fill_color() const { return fill_; }
  Rgba outline_color() const { return outline_; }

 protected:
  ~UpdateMyLocationBehaviorInternal() override;

 private:
  struct Sprite {
    const char* name;
    uint64_t bit;
    KVTx_base::reffed_ptr<TextureAtlasElement> element;
    KVTx_base::reffed_ptr<SpriteEntity> entity;
  };
  enum SpriteIndex {
    kChevron,
    kChevronDisc,
    kChevronNight,
    kChevronDiscNight,
    kDotOff,
    kGrey,
    kIncognito,
    kDirectionPointer,
    kArrow,
    kSpriteCount,
  };

  void BuildCircles(renderer::EntityRenderer* renderer);
  void ApplyCircleColors();
  void ShowEntity(renderer::EntityRenderer* renderer, renderer::BaseEntity* entity, bool show);
  void UpdateDirectionPointer(renderer::EntityRenderer* renderer, bool incognito);
  void UpdateAccuracyCircle(renderer::EntityRenderer* renderer, float dot_size,
                            const math::Matrix4f& transform);
  void SetSpriteTransform(SpriteIndex index, const math::Matrix4f& transform);

  Fix fix_;
  uint64_t dot_mode_;
  bool reduced_accuracy_;
  const bool night_colors_;
  bool dark_mode_;
  const std::shared_ptr<KVTEntityResources> resources_;
  KVTx_base::reffed_ptr<Camera> camera_;
  std::unique_ptr<MutableStateTracker> tracker_;
  const renderer::KVTPassID sprite_pass_;
  const renderer::KVTPassID underlay_pass_;
  bool dirty_ = false;
  uint64_t shown_ = 0;
  bool arrow_shown_ = false;
  std::array<Sprite, kSpriteCount> sprites_;
  KVTx_base::reffed_ptr<renderer::BaseEntity> circle_fill_;
  KVTx_base::reffed_ptr<renderer::BaseEntity> circle_outline_;
  Rgba fill_;
  Rgba outline_;
  // The colours the circle entities carry; they follow fill_/outline_ when those change.
  Rgba applied_fill_{};
  Rgba applied_outline_{};
  // The back end's handle on the circle entities' colours; null until they are built.
  std::unique_ptr<AccuracyCircleColors> circle_colors_;
  std::vector<IndicatorPtr> indicators_;
  IndicatorPtr active_indicator_;
};

}  // namespace kvtcore::vector
