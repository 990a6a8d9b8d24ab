/*
 * Keeps the my-location sprites and the accuracy circle in step with the latest fix, dot mode and
 * camera. Initialize builds the entities, setters change fields and raise dirty_, and Commit turns
 * that state into transforms and into entities added to or removed from the renderer. shown_ and
 * arrow_shown_ record what has been added, so showing and hiding act on differences alone and have
 * to go through the methods that update them. An indicator that accepts the dot mode is given the
 * frame first, and the own sprites are drawn when there is none. Positions are relative to the
 * camera target and divided by the eye height.
 */
#include "Vector/my_location/update_my_location_behavior.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/my_location/Metal/metal_my_location.h"
#include "Vector/my_location/accuracy_circle.h"
#include "Vector/my_location/gl_my_location.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/entity_renderer.h"
#include "renderer/math/matrix4f_rotations.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace {

// Bearings arrive in degrees while RotatedZ is given radians; callers also negate the angle,
// because a bearing grows clockwise.
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// Masks of the commit: everything but the accuracy circle; dots, grey and heading; grey,
// chevrons and incognito; dot, chevrons, heading and incognito; dot, grey, chevrons, heading.
constexpr uint64_t kAllButCircle = 0x1DE;
// None of these masks holds 0x20, so hiding sprites leaves the circle to UpdateAccuracyCircle.
// They also carry 0x100, a bit to which no sprite in the table belongs.
constexpr uint64_t kDotsGreyHeading = 0x1C6;
constexpr uint64_t kGreyChevronsIncognito = 0x19C;
constexpr uint64_t kDotChevronsHeadingIncognito = 0x1DA;
constexpr uint64_t kDotGreyChevronsHeading = 0x15E;

// Accuracy-circle colours, premultiplied RGBA: the blue dot's, and the incognito dot's by light.
constexpr UpdateMyLocationBehaviorInternal::Rgba kFill{28, 39, 48, 51};
// Being premultiplied, no colour channel may exceed its alpha: 93 of 115 here is a blue of about
// 206 at 45% opacity.
constexpr UpdateMyLocationBehaviorInternal::Rgba kOutline{15, 55, 93, 115};
constexpr UpdateMyLocationBehaviorInternal::Rgba kIncognitoFill{2, 2, 2, 13};
constexpr UpdateMyLocationBehaviorInternal::Rgba kIncognitoOutline{7, 7, 7, 51};
constexpr UpdateMyLocationBehaviorInternal::Rgba kIncognitoDarkFill{21, 21, 21, 21};
constexpr UpdateMyLocationBehaviorInternal::Rgba kIncognitoDarkOutline{51, 51, 51, 51};

// Matrices are stored by columns, so the offset goes into the fourth one.
math::Matrix4f Translation(float x, float y) {
  math::Matrix4f m = math::Matrix4f::Identity();
  m.columns[3][0] = x;
  m.columns[3][1] = y;
  return m;
}

math::Matrix4f Scale(float x, float y, float z) {
  math::Matrix4f m = math::Matrix4f::Identity();
  m.columns[0][0] = x;
  m.columns[1][1] = y;
  m.columns[2][2] = z;
  return m;
}

// The map view marks an unknown heading with an infinite angle as well: no turn either way.
bool HasHeading(double bearing) {
  // Both tests are needed: kKVTAngleInvalid is itself a finite number, so isfinite alone would let
  // it through, while infinities and NaN pass the first test.
  return bearing != kKVTAngleInvalid && std::isfinite(bearing);
}

// Collapses every vertex onto one point, so a sprite can stay in the renderer and keep its shown
// bit while covering no area. The last element stays 1 so that w does not become zero in the
// perspective divide.
math::Matrix4f ZeroTransform() {
  math::Matrix4f m{};
  m.columns[3][3] = 1;
  return m;
}

// The height of the camera's eye above its target: entities placed relative to the target are
// drawn in world units divided by it.
float EyeHeight(const Camera& camera) {
  // This is used as a divisor throughout, so it must not be zero.
  return camera.eye_offset().z;
}

// The world size of one screen pixel at the target's distance.
float WorldPerPixel(const Camera& camera) {
  return camera.GetModelSize(1, camera.target_distance());
}

// `location` relative to the camera target in eye heights.
math::Matrix4f TranslationTo(const model::Point2D& location, const Camera& camera) {
  const model::Point2D target = camera.look_at_target();
  // The subtraction is done unsigned because two int32 coordinates can lie further apart than
  // int32 holds, and signed overflow is undefined. For 2,000,000,000 minus -2,000,000,000 the
  // result wraps to -294,967,296, the short way round a 2^32 range. Subtracting as integers before
  // the conversion to float also keeps the small differences near the target exact.
  const model::Point2D d = model::Point2D(static_cast<int32_t>(static_cast<uint32_t>(location.x()) -
                                                               static_cast<uint32_t>(target.x())),
                                          static_cast<int32_t>(static_cast<uint32_t>(location.y()) -
                                                               static_cast<uint32_t>(target.y())))
                               .wrapXToWorldBounds();
  const float k = EyeHeight(camera);
  return Translation(static_cast<float>(d.x()) / k, static_cast<float>(d.y()) / k);
}

// The element that draws a GL icon; null without the icon.
reffed_ptr<TextureAtlasElement> ElementOfGLIcon(const reffed_ptr<GLTextureAtlasIcon>& icon) {
  if (icon == nullptr) return nullptr;
  return reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(icon), kAdoptReference);
}

}  // namespace

UpdateMyLocationBehavior::UpdateMyLocationBehavior()
    : renderer::Behavior("UpdateMyLocationBehavior", 1, 0) {}

math::Matrix4f UpdateMyLocationBehavior::TransformForLocation(const model::Point2D& location,
                                                              float scale, double bearing,
                                                              const Camera& camera) {
  // Pixels become world units, then eye heights: a scale of 10 at 2 world units per pixel and an
  // eye height of 1000 gives 0.02.
  const float s = scale * WorldPerPixel(camera) / EyeHeight(camera);
  math::Matrix4f m = TranslationTo(location, camera) * Scale(s, s, s);
  if (HasHeading(bearing)) {
    m = math::RotatedZ(m, static_cast<float>(-bearing * kRadiansPerDegree));
  }
  return m;
}

// Linear from `a` at `from` to `b` at `to`, held at the end values outside that range. `from` and
// `to` must differ, since their difference is the divisor.
float KVTMyLocationInterpolateChevronScale(float value, float from, float to, float a, float b) {
  return a + (b - a) * std::clamp((value - from) / (to - from), 0.0f, 1.0f);
}

float KVTMyLocationInterpolateChevronScaleForZoom(float zoom) {
  // Zoom 14 is halfway between the limits and gives 0.75; zoom 13 gives 0.625.
  return KVTMyLocationInterpolateChevronScale(zoom, 12, 16, 0.5f, 1);
}

// The Metal path returns an element directly, whereas the GL path finds an icon and wraps it in a
// new element on each call. On GL, two lookups of one key therefore give different element
// objects, so don't compare them by pointer.
reffed_ptr<TextureAtlasElement>
TextureAtlasElementFromIconCacheForKey(const std::shared_ptr<KVTEntityResources>& resources,
                                       const std::string& key) {
  if (resources == nullptr) return nullptr;
  if (resources->isMetalActive()) return MetalMyLocationElementForKey(*resources, key);
  return ElementOfGLIcon(GLMyLocationIconForKey(*resources, key));
}

reffed_ptr<TextureAtlasElement> AddTextureAtlasElementToIconCache(
    const std::shared_ptr<KVTEntityResources>& resources, const std::string& key,
    const std::shared_ptr<const platform::coregraphics::Image>& image, float imageScale) {
  if (image == nullptr || resources == nullptr) return nullptr;
  if (resources->isMetalActive()) {
    return MetalAddMyLocationElement(*resources, key, image, imageScale);
  }
  return ElementOfGLIcon(GLAddMyLocationIcon(*resources, key, image, imageScale));
}

// The sprite table must stay in SpriteIndex order, because Commit addresses it by index. A chevron
// and its disc share one bit and so appear together, while the pointer and the arrow share the
// heading bit but take turns. Entities and elements stay null until Initialize.
UpdateMyLocationBehaviorInternal::UpdateMyLocationBehaviorInternal(
    std::shared_ptr<KVTEntityResources> resources, reffed_ptr<Camera> camera,
    std::unique_ptr<MutableStateTracker> tracker, renderer::KVTPassID sprite_pass,
    renderer::KVTPassID underlay_pass, Rgba fill, Rgba outline, const Fix& fix, uint64_t dot_mode,
    bool reduced_accuracy, bool night_colors, bool dark_mode, std::vector<IndicatorPtr> indicators)
    : fix_(fix), dot_mode_(dot_mode), reduced_accuracy_(reduced_accuracy),
      night_colors_(night_colors), dark_mode_(dark_mode), resources_(std::move(resources)),
      camera_(std::move(camera)), tracker_(std::move(tracker)), sprite_pass_(sprite_pass),
      underlay_pass_(underlay_pass),
      sprites_{{{"MyLocation.Chevron", kMyLocationDayChevron, nullptr, nullptr},
                {"MyLocation.ChevronDisc", kMyLocationDayChevron, nullptr, nullptr},
                {"MyLocation.ChevronNight", kMyLocationNightChevron, nullptr, nullptr},
                {"MyLocation.ChevronDiscNight", kMyLocationNightChevron, nullptr, nullptr},
                {"MyLocation.DotOff", kMyLocationDot, nullptr, nullptr},
                {"MyLocation.Grey", kMyLocationGrey, nullptr, nullptr},
                {"MyLocation.Incognito", kMyLocationIncognito, nullptr, nullptr},
                {"MyLocation.DirectionPointer", kMyLocationHeading, nullptr, nullptr},
                {"MyLocation.Arrow", kMyLocationHeading, nullptr, nullptr}}},
      fill_(fill), outline_(outline), indicators_(std::move(indicators)) {}

UpdateMyLocationBehaviorInternal::~UpdateMyLocationBehaviorInternal() = default;

std::string UpdateMyLocationBehaviorInternal::StringValue() const {
  return "<UpdateMyLocationBehaviorInternal>";
}

renderer::RenderUpdateFlags
UpdateMyLocationBehaviorInternal::Initialize(renderer::EntityRenderer* renderer) {
  for (const auto& indicator : indicators_) indicator->Initialize(renderer, resources_, this);
  BuildCircles(renderer);
  // Where two keys are given, the first is the night-navigation colours' one.
  const auto key = [this](const char* night, const char* day) {
    return std::string(night_colors_ ? night : day);
  };
  // The order follows SpriteIndex, as the loop below pairs keys and sprites by position. The day
  // disc, grey and incognito images have a single key whatever the colours. night_colors_ is
  // const, so the choice made here holds for the life of the object.
  const std::string keys[kSpriteCount] = {
      key("KVTMapColors2NavSpritesChevron_navigation_chevron",
          "KVTNavSpritesChevron_navigation_chevron"),
      "KVTNavSpritesChevron_navigation_disc",
      key("KVTMapColors2NavNightModeSpritesChevron_navigation_chevron_night",
          "KVTNavNightModeSpritesChevron_navigation_chevron_night"),
      key("KVTMapColors2NavNightModeSpritesChevron_navigation_disc_night",
          "KVTNavNightModeSpritesChevron_navigation_disc_night"),
      key("KVTMapColors2SpritesBlue_dot_only", "KVTSpritesBlue_dot_off"),
      "KVTSpritesGray_dot_old_location",
      "KVTSpritesIncognito_dot_only",
      key("KVTMapColors2SpritesDirection_pointer", "KVTSpritesDirection_pointer"),
      key("KVTMapColors2SpritesArrow", "KVTSpritesArrow"),
  };
  for (int i = 0; i < kSpriteCount; ++i) {
    Sprite& sprite = sprites_[i];
    sprite.element = TextureAtlasElementFromIconCacheForKey(resources_, keys[i]);
    // An image missing from the cache leaves the entity null. ShowEntity and SetSpriteTransform
    // skip such a sprite, so the others still draw.
    sprite.entity =
        sprite.element != nullptr
            ? reffed_ptr<SpriteEntity>(
                  new SpriteEntity(sprite.element, resources_, {0, 0}, sprite_pass_, sprite.name),
                  kAdoptReference)
            : nullptr;
  }
  return 0;
}

void UpdateMyLocationBehaviorInternal::BuildCircles(renderer::EntityRenderer* renderer) {
  // The circle is created with these colours, so recording them as applied keeps ApplyCircleColors
  // from sending the same values again.
  applied_fill_ = fill_;
  applied_outline_ = outline_;
  AccuracyCircle circle =
      renderer->IsOpenGL() ? MakeGLAccuracyCircle(resources_, underlay_pass_, fill_, outline_)
                           : MakeMetalAccuracyCircle(resources_, underlay_pass_, fill_, outline_);
  circle_fill_ = std::move(circle.fill);
  circle_outline_ = std::move(circle.outline);
  circle_colors_ = std::move(circle.colors);
}

// Passes colours to the back end only when they differ from those last applied. With no colour
// handle yet they are still recorded, which loses nothing, as BuildCircles starts from fill_ and
// outline_ anyway.
void UpdateMyLocationBehaviorInternal::ApplyCircleColors() {
  if (fill_ == applied_fill_ && outline_ == applied_outline_) return;
  applied_fill_ = fill_;
  applied_outline_ = outline_;
  if (circle_colors_ != nullptr) circle_colors_->Set(fill_, outline_);
}

renderer::RenderUpdateFlags
UpdateMyLocationBehaviorInternal::Cleanup(renderer::EntityRenderer* renderer) {
  // Hiding must come before the pointers are dropped: RemoveEntity needs the entities, and once
  // they are null the renderer could no longer be told to let them go. It also clears shown_, so a
  // later Initialize starts with nothing marked as shown.
  HideEntities(renderer, kMyLocationAll);
  for (const auto& indicator : indicators_) indicator->Cleanup(renderer, this);
  for (Sprite& sprite : sprites_) {
    sprite.entity = nullptr;
    sprite.element = nullptr;
  }
  circle_fill_ = nullptr;
  circle_outline_ = nullptr;
  return 0;
}

// Adds or removes one entity without touching shown_; callers keep the bits in step. A null entity
// is skipped, which covers sprites that have no image.
void UpdateMyLocationBehaviorInternal::ShowEntity(renderer::EntityRenderer* renderer,
                                                  renderer::BaseEntity* entity, bool show) {
  if (entity == nullptr || renderer == nullptr) return;
  reffed_ptr<renderer::BaseEntity> ref(entity);
  if (show) {
    renderer->AddEntity(this, ref);
  } else {
    renderer->RemoveEntity(this, ref);
  }
}

void UpdateMyLocationBehaviorInternal::HideEntities(renderer::EntityRenderer* renderer,
                                                    uint64_t bits) {
  // Bits not currently shown drop out, so repeated calls cost nothing. With dot, circle and
  // heading shown (0x62), kAllButCircle (0x1DE) reduces to 0x42 and shown_ ends as 0x20.
  const uint64_t hide = bits & shown_;
  if (hide == 0) return;
  for (const Sprite& sprite : sprites_) {
    if ((sprite.bit & hide) == 0) continue;
    // Of the heading sprites only the one shown is in the renderer.
    if (&sprite == &sprites_[kDirectionPointer] && arrow_shown_) continue;
    if (&sprite == &sprites_[kArrow] && !arrow_shown_) continue;
    ShowEntity(renderer, sprite.entity.get(), false);
  }
  if (hide & kMyLocationAccuracyCircle) {
    ShowEntity(renderer, circle_fill_.get(), false);
    ShowEntity(renderer, circle_outline_.get(), false);
  }
  // arrow_shown_ keeps its old value when the heading is hidden. It has meaning only while the
  // heading bit is set, which is why UpdateDirectionPointer tests that bit first.
  shown_ &= ~hide;
}

// Adds what is not yet shown. A bit is set even if its sprite has no entity, so shown_ says what
// was asked for rather than what is visible.
void UpdateMyLocationBehaviorInternal::ShowEntities(renderer::EntityRenderer* renderer,
                                                    uint64_t bits) {
  const uint64_t show = bits & ~shown_;
  if (show == 0) return;
  for (const Sprite& sprite : sprites_) {
    // The heading bit matches two sprites, and adding both would draw pointer and arrow at once;
    // UpdateDirectionPointer picks one below.
    if ((sprite.bit & show) == 0 || sprite.bit == kMyLocationHeading) continue;
    ShowEntity(renderer, sprite.entity.get(), true);
  }
  if (show & kMyLocationAccuracyCircle) {
    ShowEntity(renderer, circle_fill_.get(), true);
    ShowEntity(renderer, circle_outline_.get(), true);
  }
  // The heading bit is held back on purpose. If it were set already, UpdateDirectionPointer could
  // take the heading for shown and return without adding a sprite.
  shown_ |= show & ~uint64_t{kMyLocationHeading};
  if (show & kMyLocationHeading) UpdateDirectionPointer(renderer, false);
}

// Keeps exactly one heading sprite selected: the arrow for a calibrated bearing, otherwise the
// pointer. When calibration changes, the old sprite is removed before the new one is added, and
// nothing happens if the right one is already up.
void UpdateMyLocationBehaviorInternal::UpdateDirectionPointer(renderer::EntityRenderer* renderer,
                                                              bool incognito) {
  const bool arrow = fix_.bearing_calibrated;
  if ((shown_ & kMyLocationHeading) && arrow == arrow_shown_) return;
  if (shown_ & kMyLocationHeading) {
    ShowEntity(renderer, sprites_[arrow_shown_ ? kArrow : kDirectionPointer].entity.get(), false);
  }
  ShowEntity(renderer, sprites_[arrow ? kArrow : kDirectionPointer].entity.get(), true);
  arrow_shown_ = arrow;
  shown_ |= kMyLocationHeading;
}

void UpdateMyLocationBehaviorInternal::UpdateAccuracyCircle(renderer::EntityRenderer* renderer,
                                                            float dot_size,
                                                            const math::Matrix4f& transform) {
  // Metres are converted at the fix's own latitude, because the map's world units per metre vary
  // with it.
  const double radius =
      fix_.accuracy * model::Point2D::worldUnitsPerMeterAtLatitude(fix_.location.latitude());
  // The circle appears only when it reaches beyond the dot. For a dot 40 world units wide, a
  // radius of 18 hides it and 24 shows it. Written as a negation so that a NaN radius hides it
  // too.
  if (!(radius > dot_size / 2)) {
    HideEntities(renderer, kMyLocationAccuracyCircle);
    return;
  }
  ShowEntities(renderer, kMyLocationAccuracyCircle);
  const float r = static_cast<float>(radius) / EyeHeight(*camera_);
  // Only the position is taken from `transform`; its scale and turn belong to the dot. That
  // position is already in eye heights, so the radius has to be divided the same way.
  const math::Matrix4f m =
      Translation(transform.columns[3][0], transform.columns[3][1]) * Scale(r, r, 1);
  if (circle_fill_ != nullptr) circle_fill_->SetTransform(m);
  if (circle_outline_ != nullptr) circle_outline_->SetTransform(m);
}

void UpdateMyLocationBehaviorInternal::SetSpriteTransform(SpriteIndex index,
                                                          const math::Matrix4f& transform) {
  if (sprites_[index].entity != nullptr) sprites_[index].entity->SetTransform(transform);
}

int UpdateMyLocationBehaviorInternal::dot_texture_width() const {
  const auto& element = sprites_[kDotOff].element;
  return element != nullptr ? element->width() : 0;
}

int UpdateMyLocationBehaviorInternal::chevron_texture_width() const {
  const auto& element = sprites_[kChevron].element;
  return element != nullptr ? element->width() : 0;
}

// The pointer is borrowed. Cleanup releases the entities, so callers should look it up again
// rather than keep it.
renderer::BaseEntity* UpdateMyLocationBehaviorInternal::EntityNamed(const std::string& name) const {
  for (const Sprite& sprite : sprites_) {
    if (name == sprite.name) return sprite.entity.get();
  }
  if (name == "MyLocation.AccuracyCircleFill") return circle_fill_.get();
  if (name == "MyLocation.AccuracyCircleOutline") return circle_outline_.get();
  return nullptr;
}

void UpdateMyLocationBehaviorInternal::SetDirty() {
  dirty_ = true;
}

void UpdateMyLocationBehaviorInternal::SetFix(const Fix& fix) {
  fix_ = fix;
  dirty_ = true;
}

void UpdateMyLocationBehaviorInternal::SetDotMode(uint64_t mode) {
  dot_mode_ = mode;
  dirty_ = true;
}

void UpdateMyLocationBehaviorInternal::SetReducedAccuracy(bool reduced) {
  reduced_accuracy_ = reduced;
  dirty_ = true;
}

// Marks the behaviour dirty even if the value is unchanged. The setting affects only the circle
// colours of mode 5.
void UpdateMyLocationBehaviorInternal::SetDarkMode(bool dark) {
  if (dark_mode_ != dark) dark_mode_ = dark;
  dirty_ = true;
}

// The newest indicator goes to the back, where Commit starts its search, so it takes precedence
// from the next frame. Pushing one twice stores it twice.
void UpdateMyLocationBehaviorInternal::PushIndicator(const IndicatorPtr& indicator) {
  indicators_.push_back(indicator);
  dirty_ = true;
}

// An active indicator is cleaned up while the list still holds a reference to it. Clearing
// active_indicator_ keeps the next Commit from calling Deactivate on it, and that Commit then
// chooses a successor.
void UpdateMyLocationBehaviorInternal::RemoveIndicator(renderer::EntityRenderer* renderer,
                                                       const MyLocationIndicator* indicator) {
  if (active_indicator_.get() == indicator) {
    active_indicator_->Cleanup(renderer, this);
    active_indicator_ = nullptr;
  }
  std::erase_if(indicators_, [&](const IndicatorPtr& i) { return i.get() == indicator; });
  dirty_ = true;
}

// Chooses the indicator, then either lets it draw or places the own sprites. The result tells the
// renderer whether the frame has to be drawn.
renderer::RenderUpdateFlags
UpdateMyLocationBehaviorInternal::Commit(renderer::EntityRenderer* renderer) {
  bool dirty = dirty_;
  dirty_ = false;

  IndicatorPtr active;
  // Searched from the back. If the newest indicator accepts only mode 5 and the mode is 2, an
  // older one that accepts 2 is used.
  for (auto it = indicators_.rbegin(); it != indicators_.rend(); ++it) {
    if ((*it)->AcceptsDotMode(dot_mode_)) {
      active = *it;
      break;
    }
  }
  if (active != active_indicator_) {
    // The old indicator is deactivated before the new one is activated, so the two are never
    // active together. Either may be null.
    if (active_indicator_ != nullptr) active_indicator_->Deactivate(renderer, this);
    active_indicator_ = active;
    if (active_indicator_ != nullptr) active_indicator_->Activate(renderer, this);
  }
  if (camera_ == nullptr) return dirty;

  if (active_indicator_ != nullptr) {
    // Update has to stay on the left of ||. With `dirty` first, short-circuiting would skip the
    // indicator's update on every dirty frame.
    const bool result = active_indicator_->Update(renderer, this, dot_mode_, camera_, fix_.location,
                                                  fix_.bearing, fix_.accuracy) ||
                        dirty;
    if (active_indicator_->WantsAccuracyCircle()) {
      // The indicator replaces the sprites but may keep the shared circle. Scale 1 and no bearing
      // will do for the transform, since only its position is read.
      HideEntities(renderer, kAllButCircle);
      const float k = EyeHeight(*camera_);
      UpdateAccuracyCircle(renderer, active_indicator_->SizeForScale(1 / k),
                           TransformForLocation(fix_.location, 1, kKVTAngleInvalid, *camera_));
    } else {
      HideEntities(renderer, kMyLocationAll);
    }
    return result;
  }

  if (tracker_ != nullptr && tracker_->CheckForChange()) dirty = true;
  // With no setter call and no tracked change, the entities keep last frame's transforms and no
  // further work is done.
  if (!dirty) return false;

  const Camera& camera = *camera_;
  const float k = EyeHeight(camera);
  const float world_per_pixel = WorldPerPixel(camera);
  // The night chevron is also sized by the day chevron's image. A missing image gives width 0,
  // which shrinks the sprites to nothing and lets the circle show at any positive radius.
  const int texture_width =
      dot_mode_ <= 1
          ? sprites_[kChevron].element != nullptr ? sprites_[kChevron].element->width() : 0
          : dot_texture_width();
  // The sprite's width in world units. It grows as the camera moves away, which keeps the size on
  // screen constant: 64 pixels at 2 units each make 128, and at an eye height of 1000 the scale is
  // 0.128.
  const float g = static_cast<float>(texture_width) * world_per_pixel;
  const math::Matrix4f base = TranslationTo(fix_.location, camera) * Scale(g / k, g / k, g / k);

  math::Matrix4f heading_transform = base;
  // Without a heading the pointer and arrow are collapsed rather than removed, so their shown bits
  // stay valid and the next usable bearing brings them back by transform alone. In modes 0 and 1
  // the chevron simply keeps the unturned base.
  if (!HasHeading(fix_.bearing)) {
    if (dot_mode_ >= 2) {
      SetSpriteTransform(kDirectionPointer, ZeroTransform());
      SetSpriteTransform(kArrow, ZeroTransform());
    }
  } else {
    const float turn = static_cast<float>(-fix_.bearing * kRadiansPerDegree);
    heading_transform = math::RotatedZ(base, turn);
    // Turned but not scaled, so the offsets below run along the heading and are measured in eye
    // heights rather than in sprite widths.
    const math::Matrix4f at = math::RotatedZ(TranslationTo(fix_.location, camera), turn);
    const auto& pointer = sprites_[kDirectionPointer].element;
    const float pointer_scale =
        pointer != nullptr ? static_cast<float>(pointer->width()) * world_per_pixel / k : 0;
    // The pointer sits a third of the dot's width ahead of the location: 40 world units for a dot
    // 120 wide. Without its image the scale is 0, and so is the arrow's.
    SetSpriteTransform(kDirectionPointer, at * Translation(0, g / 3 / k) *
                                              Scale(pointer_scale, pointer_scale, pointer_scale));
    // The arrow takes its size from the pointer it stands in for, whatever size its own image
    // has, so that a heading looks the same calibrated or not.
    const float arrow_scale = 0.32f * pointer_scale;
    // The arrow sits further out than the pointer, 79.2 world units ahead for a dot 120 wide.
    SetSpriteTransform(kArrow, at * Translation(0, 0.66f * g / k) *
                                   Scale(arrow_scale, arrow_scale, arrow_scale));
  }

  // The colours are chosen again on each drawn frame, so those given to the constructor last only
  // until the own sprites are first placed. ApplyCircleColors then forwards real changes only.
  if (dot_mode_ == 5) {
    fill_ = dark_mode_ ? kIncognitoDarkFill : kIncognitoFill;
    outline_ = dark_mode_ ? kIncognitoDarkOutline : kIncognitoOutline;
  } else {
    fill_ = kFill;
    outline_ = kOutline;
  }
  ApplyCircleColors();
  // Runs for all modes and under reduced accuracy. The branches below hide with masks that lack
  // the circle's bit, so they don't undo it.
  UpdateAccuracyCircle(renderer, g, base);

  if (dot_mode_ <= 1) {
    const bool night = dot_mode_ == 1;
    // Mode 1 hides 0x1CE and mode 0 hides 0x1D6: everything but the circle and the chevron about
    // to be shown.
    HideEntities(renderer,
                 kDotsGreyHeading | (night ? kMyLocationDayChevron : kMyLocationNightChevron));
    ShowEntities(renderer, night ? kMyLocationNightChevron : kMyLocationDayChevron);
    const float s = KVTMyLocationInterpolateChevronScaleForZoom(camera.GetCameraPosition().zoom);
    SetSpriteTransform(night ? kChevronNight : kChevron, heading_transform * Scale(s, s, s));
    // The disc starts from the unturned base and takes the camera's bearing, while the chevron
    // above it follows the fix's.
    SetSpriteTransform(night ? kChevronDiscNight : kChevronDisc,
                       math::RotatedZ(base * Scale(s, s, s),
                                      static_cast<float>(-camera.GetCameraPosition().bearing)));
  } else if (reduced_accuracy_) {
    HideEntities(renderer, kAllButCircle);
  } else {
    switch (dot_mode_) {
    case 2: {
      // With the dot and pointer already up, hiding 0x19C touches neither. In any other state,
      // including dot with arrow, both are removed and then added again, the dot before the
      // heading.
      const bool dot_and_pointer =
          (shown_ & kMyLocationDot) && (shown_ & kMyLocationHeading) && !arrow_shown_;
      HideEntities(renderer, dot_and_pointer ? kGreyChevronsIncognito : kAllButCircle);
      ShowEntities(renderer, kMyLocationDot);
      UpdateDirectionPointer(renderer, false);
      break;
    }
    // Unlike mode 2, a dot and heading already shown are left in place. Calibration still decides
    // between pointer and arrow.
    case 3:
      HideEntities(renderer, kGreyChevronsIncognito);
      ShowEntities(renderer, kMyLocationDot);
      UpdateDirectionPointer(renderer, false);
      break;
    case 4:
      HideEntities(renderer, kDotChevronsHeadingIncognito);
      ShowEntities(renderer, kMyLocationGrey);
      break;
    case 5:
      HideEntities(renderer, kDotGreyChevronsHeading);
      ShowEntities(renderer, kMyLocationIncognito);
      break;
    // Modes above 5 show and hide no dot sprites, yet the transforms below still follow the
    // location.
    default:
      break;
    }
    // All three dots are placed although at most one is normally shown, so the transform doesn't
    // depend on which case ran.
    SetSpriteTransform(kDotOff, base);
    SetSpriteTransform(kIncognito, base);
    SetSpriteTransform(kGrey, base);
  }
  // This is true whenever it is reached, because an unchanged frame has already returned.
  return dirty;
}

}  // namespace kvtcore::vector
