#pragma once

// kvtcore::vector::TextureAtlasesContext: a map view's four GL atlas caches, one context per
// view on the GL back end: glyphs ("GlyphCache") and user images ("UserTextureCache"), both
// sized for the screen scale, icons ("IconTextureCache") and stroke textures
// ("StrokeTextureCache"). Entity builders reach them through the view's entity resources.
//
// Two renderer behaviours keep the caches tidy and uploaded: "CleanupGlyphCache" runs first in
// every frame (highest priority) and cleans all four caches, emptying them when
// ClearTextureCaches asked for it since the last frame; "UploadGlyphTextureAtlases" runs last
// (lowest priority), so that everything drawn into an atlas during the frame's other behaviours
// is on the GPU before the render bins draw. Neither asks for a redraw.
//
// Lifecycle: made with the view's renderer; AddBehaviors when the renderer exists,
// RemoveBehaviors before it goes.
//
// Thread safety: made, released and framed on the rendering thread; ClearTextureCaches may be
// called from any thread (it only raises a flag). The caches guard their contents.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <memory>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
namespace text {
class GlyphCache;
}  // namespace text
class IconTextureCache;
class StrokeTextureCache;
class UserTextureCache;

class TextureAtlasesContext : public KVTx_base::ReferenceCounted {
 public:
  TextureAtlasesContext(std::shared_ptr<platform::foundation::Thread> rendering_thread,
                        double screen_scale);

  void AddBehaviors(renderer::EntityRenderer* renderer);
  void RemoveBehaviors();
  // Empties the four caches at the next frame's cleanup, not before.
  void ClearTextureCaches() { clear_requested_.store(true, std::memory_order_relaxed); }

  const KVTx_base::reffed_ptr<text::GlyphCache>& glyph_cache() const { return glyph_cache_; }
  const KVTx_base::reffed_ptr<IconTextureCache>& icon_cache() const { return icon_cache_; }
  const KVTx_base::reffed_ptr<StrokeTextureCache>& stroke_cache() const { return stroke_cache_; }
  const KVTx_base::reffed_ptr<UserTextureCache>& user_cache() const { return user_cache_; }

  const KVTx_base::reffed_ptr<renderer::Behavior>& cleanup_behavior() const {
    return cleanup_behavior_;
  }
  const KVTx_base::reffed_ptr<renderer::Behavior>& upload_behavior() const {
    return upload_behavior_;
  }
  bool clear_requested() const { return clear_requested_.load(std::memory_order_relaxed); }

 protected:
  ~TextureAtlasesContext() override;

 private:
  void CleanupCaches();
  void UploadCaches();

  const KVTx_base::reffed_ptr<text::GlyphCache> glyph_cache_;
  const KVTx_base::reffed_ptr<IconTextureCache> icon_cache_;
  const KVTx_base::reffed_ptr<StrokeTextureCache> stroke_cache_;
  const KVTx_base::reffed_ptr<UserTextureCache> user_cache_;
  KVTx_base::reffed_ptr<renderer::Behavior> cleanup_behavior_;
  KVTx_base::reffed_ptr<renderer::Behavior> upload_behavior_;
  // What the behaviours' blocks reach the context through: cleared when the context goes, so a
  // renderer that still holds the behaviours runs them as no-ops.
  const std::shared_ptr<TextureAtlasesContext*> self_;
  // Set between AddBehaviors and RemoveBehaviors; not owned.
  renderer::EntityRenderer* renderer_ = nullptr;
  std::atomic<bool> clear_requested_{false};
};

}  // namespace kvtcore::vector
