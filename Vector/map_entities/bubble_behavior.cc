/*
 * Turns the info window's view into a textured sprite and places it on the map. SetBubble and
 * ClearBubble only record what is wanted and raise `rebuild_`; Commit later acts on it, first
 * replacing the sprite and then positioning it. The request and the cached picture are guarded by
 * the mutex, while Commit uses the camera, tracker and cache pointers without it. SetupRenderer
 * has to run before Commit can do anything, and again after Cleanup, which drops the camera.
 */
#include "Vector/map_entities/bubble_behavior.h"

#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/base/user_texture_cache.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/uikit/image.h"
#include "renderer/entity_renderer.h"
#include "renderer/math/matrix4f_rotations.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

#include <cmath>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::MutexLock;
using KVTx_base::reffed_ptr;

namespace {

// Collapses the sprite to nothing while keeping it a valid transform.
math::Matrix4f ZeroTransform() {
  // All corners land on (0, 0, 0, 1), a quad without area. The 1 keeps w from becoming zero as
  // well.
  math::Matrix4f m{};
  m.columns[3][3] = 1;
  return m;
}

}  // namespace

// The host may be null, as each use of `host_` is tested first; no picture can then be made and no
// sprite appears.
BubbleBehavior::BubbleBehavior(std::shared_ptr<KVTOffscreenEntitiesHostView> host)
    : renderer::Behavior("BubbleBehavior", 0, 0), host_(std::move(host)) {}

// The caches are given a plain pointer to this object as their listener, so it must be withdrawn
// before the object goes away.
BubbleBehavior::~BubbleBehavior() {
  RemoveListeners();
}

std::string BubbleBehavior::StringValue() const {
  return "<BubbleBehavior>";
}

// Leaves the previous caches first, so that a repeated setup does not stay registered with them.
// At most one of the two cache pointers is set afterwards: an active Metal back end returns before
// the GL branch, even if it has no user cache. A null camera is accepted and makes Commit do
// nothing.
void BubbleBehavior::SetupRenderer(const reffed_ptr<Camera>& camera,
                                   std::shared_ptr<KVTEntityResources> resources) {
  RemoveListeners();
  camera_ = camera;
  tracker_ = camera_ != nullptr ? std::make_unique<MutableStateTracker>(camera_->mutable_state())
                                : nullptr;
  resources_ = std::move(resources);
  if (resources_ == nullptr) return;
  const auto& shared = resources_->sharedResources();
  if (shared != nullptr && shared->isMetalActive()) {
    if (auto vector = shared->metalVectorResources()) {
      metal_user_cache_ = vector->userTextureCache();
      if (metal_user_cache_ != nullptr) metal_user_cache_->AddListener(this);
    }
    return;
  }
  const auto& context = resources_->textureAtlasesContext();
  if (context != nullptr && context->user_cache() != nullptr) {
    gl_user_cache_ = context->user_cache().get();
    gl_user_cache_->AddListener(this);
  }
}

// Clearing the pointers makes a second call harmless, which matters because setup, Cleanup and the
// destructor all come through here.
void BubbleBehavior::RemoveListeners() {
  if (gl_user_cache_ != nullptr) gl_user_cache_->RemoveListener(this);
  if (metal_user_cache_ != nullptr) metal_user_cache_->RemoveListener(this);
  gl_user_cache_ = nullptr;
  metal_user_cache_ = nullptr;
}

void BubbleBehavior::RemoveViewFromHost(const std::shared_ptr<platform::uikit::View>& view) {
  if (host_ != nullptr && view != nullptr) {
    host_->removeEntityView(view, KVTOffscreenEntitiesHostView::kTypeBubble);
  }
}

void BubbleBehavior::SetBubble(const std::shared_ptr<platform::uikit::View>& view,
                               const std::shared_ptr<const KVTStickerDrawStyle>& style,
                               const model::Point2D& position) {
  MutexLock lock(&mutex_);
  rebuild_ = true;
  // Compared before `view_` is overwritten, since the old view still has to be taken out of the
  // host.
  const bool new_view = view != view_;
  if (new_view) RemoveViewFromHost(view_);
  // The same view with an ordinary style keeps its cached picture, so a new position costs no new
  // snapshot. A tracking style adds the view again even if it is unchanged, because it may have
  // left the host when an earlier style let its picture be cached.
  if ((style != nullptr && style->bubbleUpdating()) || new_view) {
    cached_snapshot_ = nullptr;
    if (host_ != nullptr && view != nullptr) {
      host_->addEntityView(view, KVTOffscreenEntitiesHostView::kTypeBubble);
    }
  }
  view_ = view;
  style_ = style;
  position_ = position;
}

// Leaves the sprite in place for the moment. The next Commit finds the flag up and no image, so it
// removes the sprite and makes no other.
void BubbleBehavior::ClearBubble() {
  MutexLock lock(&mutex_);
  rebuild_ = true;
  RemoveViewFromHost(view_);
  view_ = nullptr;
  style_ = nullptr;
  position_ = model::Point2D();
  cached_snapshot_ = nullptr;
}

bool BubbleBehavior::rebuild_pending() {
  MutexLock lock(&mutex_);
  return rebuild_;
}

bool BubbleBehavior::has_cached_snapshot() {
  MutexLock lock(&mutex_);
  return cached_snapshot_ != nullptr;
}

// Does nothing before the first sprite exists. A sprite kept from an earlier renderer is added at
// once, and the flag makes the next Commit replace it with one whose texture comes from the
// current cache.
renderer::RenderUpdateFlags BubbleBehavior::Initialize(renderer::EntityRenderer* renderer) {
  MutexLock lock(&mutex_);
  if (sprite_ == nullptr) return 0;
  renderer->AddEntity(this, reffed_ptr<renderer::BaseEntity>(sprite_));
  rebuild_ = true;
  return 1;
}

renderer::RenderUpdateFlags BubbleBehavior::Cleanup(renderer::EntityRenderer* renderer) {
  // A provider removed from a renderer that lives on must not leave its bubble drawn there; the
  // sprite is kept so that the next renderer shows it again.
  if (sprite_ != nullptr && renderer != nullptr) {
    renderer->RemoveEntity(this, reffed_ptr<renderer::BaseEntity>(sprite_));
  }
  // Without a camera Commit returns at once, so nothing is rebuilt or laid out until SetupRenderer
  // is called again.
  camera_ = nullptr;
  tracker_ = nullptr;
  RemoveListeners();
  return 1;
}

// Just raises the flag, as atlas notifications may arrive on any thread and the sprite belongs to
// the rendering thread. The cached picture is kept, so the rebuild can fill the atlas again
// without the host.
void BubbleBehavior::TextureAtlasCacheDidClear(TextureAtlasCache*) {
  MutexLock lock(&mutex_);
  rebuild_ = true;
}

void BubbleBehavior::TextureAtlasCacheDidExpandHeight(TextureAtlasCache*,
                                                      const reffed_ptr<MutableTextureAtlas>&) {
  MutexLock lock(&mutex_);
  rebuild_ = true;
}

void BubbleBehavior::MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache*) {
  MutexLock lock(&mutex_);
  rebuild_ = true;
}

// The Metal cache hands out an element directly, whereas a GL icon has to be wrapped in one.
// Without a cache the result is null, which Commit treats like a full atlas.
reffed_ptr<TextureAtlasElement>
BubbleBehavior::ElementForImage(const std::shared_ptr<const platform::coregraphics::Image>& image) {
  if (metal_user_cache_ != nullptr) {
    auto icon = metal_user_cache_->ElementForRef(image);
    return icon != nullptr ? reffed_ptr<TextureAtlasElement>(icon.get()) : nullptr;
  }
  if (gl_user_cache_ != nullptr) {
    auto icon = gl_user_cache_->IconForRef(image, "bubble_sprite");
    if (icon == nullptr) return nullptr;
    return reffed_ptr<TextureAtlasElement>(
        new TextureAtlasElement(reffed_ptr<GLTextureAtlasIcon>(icon.get())), kAdoptReference);
  }
  return nullptr;
}

renderer::RenderUpdateFlags BubbleBehavior::Commit(renderer::EntityRenderer* renderer) {
  if (camera_ == nullptr) return 0;
  // Asking uses up the change. That loses nothing if no sprite can be made this frame, because a
  // later successful rebuild forces a layout anyway.
  const bool camera_changed = tracker_ != nullptr && tracker_->CheckForChange();
  bool force_layout = false;
  renderer::RenderUpdateFlags result = 0;
  std::shared_ptr<const KVTStickerDrawStyle> style;
  std::shared_ptr<platform::uikit::View> view;
  model::Point2D position;
  {
    MutexLock lock(&mutex_);
    if (rebuild_) {
      // The old sprite goes before the new image is known, so there is at most one, and none while
      // a new view has no image yet.
      if (sprite_ != nullptr) {
        renderer->RemoveEntity(this, reffed_ptr<renderer::BaseEntity>(sprite_));
        sprite_ = nullptr;
      }
      std::shared_ptr<const platform::coregraphics::Image> image;
      double scale = 1;
      bool ready = true;
      if (cached_snapshot_ != nullptr) {
        image = cached_snapshot_->CGImage();
        scale = cached_snapshot_->scale();
      } else if (view_ != nullptr && host_ != nullptr) {
        image = host_->snapshotForEntityView(view_);
        scale = host_->snapshotScale();
        ready = host_->isSnapshotReadyForEntityView(view_);
        // Only a finished picture of a bubble that is not tracking is cached. An image that is
        // present but not ready is still shown below and replaced by the next attempt.
        if (ready && image != nullptr && (style_ == nullptr || !style_->bubbleUpdating())) {
          cached_snapshot_ = platform::uikit::Image::imageWithCGImage(
              image, scale, platform::uikit::ImageOrientation::kUp);
          // The cached picture serves from now on; the host need not draw the view again.
          RemoveViewFromHost(view_);
        }
      }
      if (image != nullptr) {
        reffed_ptr<TextureAtlasElement> element = ElementForImage(image);
        // No room in the atlas this frame: the flag stays set and the next frame tries again.
        if (element == nullptr) return 0;
        // The offset of half the height puts the sprite's origin at the bottom centre of the
        // picture: an element 120 high is shifted by -60.
        sprite_ = reffed_ptr<SpriteEntity>(
            new SpriteEntity(element, resources_, {0, -static_cast<float>(element->height() / 2)},
                             kBubblePass, "BubbleSprite"),
            kAdoptReference);
        renderer->AddEntity(this, reffed_ptr<renderer::BaseEntity>(sprite_));
        // Remembered with the sprite, because LayOut also runs in frames that rebuild nothing and
        // needs the values this sprite was made with.
        snapshot_scale_ = static_cast<float>(scale);
        element_width_ = static_cast<float>(element->width());
        force_layout = true;
      }
      // Falls to false when the picture is finished, and also after a clear, where `ready` keeps
      // its initial true. A tracking style holds it up.
      rebuild_ = !ready || (style_ != nullptr && style_->bubbleUpdating());
      result = 1;
    }
    // Copied under the lock so that the layout sees one consistent request and can run without
    // blocking the main thread.
    style = style_;
    view = view_;
    position = position_;
  }
  // A cleared bubble has no style and is skipped. Otherwise a still camera needs no new layout
  // unless the sprite is new or the style reports an updating view.
  if (sprite_ != nullptr && style != nullptr &&
      (camera_changed || force_layout || style->viewUpdating())) {
    LayOut(style, view, position);
    result = 1;
  }
  return result;
}

void BubbleBehavior::LayOut(const std::shared_ptr<const KVTStickerDrawStyle>& style,
                            const std::shared_ptr<platform::uikit::View>& view,
                            const model::Point2D& position) {
  const Camera& camera = *camera_;
  platform::coregraphics::Point anchor = style->bubbleAnchor();
  if (view != nullptr) {
    // The view's own layer transform moves its picture; follow it in unit coordinates.
    const platform::coregraphics::Size size = style->insetSize();
    const platform::coregraphics::Point shift =
        KVTOffscreenEntitiesHostView::shiftTransformForView(*view, snapshot_scale_);
    // The shift is divided by the size in snapshot pixels: 10 pixels on a width of 20 at scale 2
    // give 10 / 40 = 0.25. A zero size is skipped to avoid dividing by it.
    if (size.width > 0) anchor.x += shift.x / (size.width * snapshot_scale_);
    if (size.height > 0) anchor.y += shift.y / (size.height * snapshot_scale_);
  }
  // The projection may give values that are not finite, so they are checked before being used to
  // look up the ground point.
  const math::Vector2f pixel = style->projectAnchor(anchor, position, camera);
  bool ok = std::isfinite(pixel.x) && std::isfinite(pixel.y);
  const model::Point2D ground = ok ? camera.GetGroundPlaneCoordinatesPx(pixel, &ok) : position;
  if (!ok) {
    sprite_->SetTransform(ZeroTransform());
    return;
  }
  const float k = camera.eye_offset().z;
  const model::Point2D target = camera.look_at_target();
  // Subtracted as unsigned because the difference of two int32 coordinates can overflow, which is
  // undefined for signed values. For example 2000000000 - (-2000000000) becomes -294967296, and
  // the wrap then brings x back into the world's bounds.
  const model::Point2D d = model::Point2D(static_cast<int32_t>(static_cast<uint32_t>(ground.x()) -
                                                               static_cast<uint32_t>(target.x())),
                                          static_cast<int32_t>(static_cast<uint32_t>(ground.y()) -
                                                               static_cast<uint32_t>(target.y())))
                               .wrapXToWorldBounds();
  math::Matrix4f m = math::Matrix4f::Identity();
  m.columns[3][0] = static_cast<float>(d.x()) / k;
  m.columns[3][1] = static_cast<float>(d.y()) / k;
  // Facing the viewer at any bearing and tilt.
  const CameraPosition& position_of_camera = camera.GetCameraPosition();
  m = math::RotatedZ(m, static_cast<float>(-position_of_camera.bearing));
  m = math::RotatedX(m, static_cast<float>(position_of_camera.viewing_angle));
  // The view keeps its size in points: its pixels at the ground point's depth, rescaled from
  // the snapshot's scale to the render scale.
  const float s = (1 / k) *
                  camera.GetModelSize(element_width_, camera.GetSceneDepth(ground, true)) *
                  (camera.render_scale() / snapshot_scale_);
  // Column 3 is left out, so changing the size does not move the sprite off its ground point.
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) m.columns[c][r] *= s;
  }
  sprite_->SetTransform(m);
}

}  // namespace kvtcore::vector
