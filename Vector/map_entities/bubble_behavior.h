#pragma once

// kvtcore::vector::BubbleBehavior: the per-frame half of the info-window bubble. The provider
// sets the bubble's view, the marker's style and position on the main thread (under the
// mutex, with the rebuild flag); Commit, on the rendering thread, rebuilds the sprite from the
// view's snapshot when asked and lays it out whenever the camera moves.
//
// Rebuild: the image is the cached snapshot, else the offscreen host's snapshot of the view.
// An unfinished snapshot (or a tracking bubble) keeps the rebuild flag set, so it is tried
// again next frame; a finished one is cached and the view leaves the host.
//
// Layout: the bubble anchor is projected to the screen, the ground point under it found, and
// the sprite placed there facing the viewer at a scale that keeps the view's size in points.
// An anchor above the horizon collapses the sprite until a later layout succeeds.

#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/base/texture_atlas_cache.h"
#include "model/geometry/point2d.h"
#include "renderer/behavior.h"
#include "renderer/mutex.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

class KVTEntityResources;
class KVTOffscreenEntitiesHostView;
class KVTStickerDrawStyle;
namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Image;
class View;
}  // namespace platform::uikit

namespace kvtcore::vector {

class Camera;
class MutableStateTracker;
class SpriteEntity;
class TextureAtlasElement;
class UserTextureCache;
class MetalUserTextureCache;

class BubbleBehavior final : public renderer::Behavior,
                             public TextureAtlasCache::Listener,
                             public MetalTextureAtlasCache::Listener {
 public:
  static constexpr renderer::KVTPassID kBubblePass = 44;

  explicit BubbleBehavior(std::shared_ptr<KVTOffscreenEntitiesHostView> host);

  // Rendering thread, before the behaviour joins a renderer: the camera, a fresh state tracker,
  // the resources and the active back end's user texture cache (listened to).
  void SetupRenderer(const KVTx_base::reffed_ptr<Camera>& camera,
                     std::shared_ptr<KVTEntityResources> resources);

  // Main thread: a bubble for `view` with the marker's style at `position`. A view other than
  // the current one leaves the host and the new one joins it; the cached snapshot is dropped
  // for a new view or a tracking style.
  void SetBubble(const std::shared_ptr<platform::uikit::View>& view,
                 const std::shared_ptr<const KVTStickerDrawStyle>& style,
                 const model::Point2D& position);
  // Main thread: no bubble; the view leaves the host.
  void ClearBubble();

  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override;
  void TextureAtlasCacheDidExpandHeight(TextureAtlasCache* cache,
                                        const KVTx_base::reffed_ptr<MutableTextureAtlas>&) override;
  void MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache* cache) override;

  // For tests (rendering thread).
  const KVTx_base::reffed_ptr<SpriteEntity>& sprite() const { return sprite_; }
  const KVTx_base::reffed_ptr<Camera>& camera() const { return camera_; }
  bool rebuild_pending();
  bool has_cached_snapshot();

 protected:
  ~BubbleBehavior() override;

 private:
  // The view leaves the host as an info window (the marker may still use it).
  void RemoveViewFromHost(const std::shared_ptr<platform::uikit::View>& view);
  void RemoveListeners();
  // From the active back end's user texture cache; null when it has no room.
  KVTx_base::reffed_ptr<TextureAtlasElement>
  ElementForImage(const std::shared_ptr<const platform::coregraphics::Image>& image);
  // Places the sprite for the camera; an anchor above the horizon collapses it.
  void LayOut(const std::shared_ptr<const KVTStickerDrawStyle>& style,
              const std::shared_ptr<platform::uikit::View>& view, const model::Point2D& position);

  const std::shared_ptr<KVTOffscreenEntitiesHostView> host_;
  KVTx_base::reffed_ptr<Camera> camera_;
  std::shared_ptr<KVTEntityResources> resources_;
  UserTextureCache* gl_user_cache_ = nullptr;
  MetalUserTextureCache* metal_user_cache_ = nullptr;
  std::unique_ptr<MutableStateTracker> tracker_;

  KVTx_base::Mutex mutex_;
  bool rebuild_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<platform::uikit::View> view_ GUARDED_BY(mutex_);
  std::shared_ptr<platform::uikit::Image> cached_snapshot_ GUARDED_BY(mutex_);
  std::shared_ptr<const KVTStickerDrawStyle> style_ GUARDED_BY(mutex_);
  model::Point2D position_ GUARDED_BY(mutex_);

  // Rendering thread only.
  KVTx_base::reffed_ptr<SpriteEntity> sprite_;
  float snapshot_scale_ = 1;
  float element_width_ = 0;
};

}  // namespace kvtcore::vector
