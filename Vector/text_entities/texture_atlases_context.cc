/*
 * Builds the four atlas caches and ties them to a renderer's frame through two block-based
 * behaviours. In a frame the cleanup block turns a pending clear request into one answer for all
 * four caches, and the upload block later sends their atlases to the GPU. Both blocks reach the
 * context through a weak reference to a shared slot holding its address, so they neither keep it
 * alive nor touch it once it is gone.
 */
#include "Vector/text_entities/texture_atlases_context.h"

#include "Vector/base/user_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text/glyph_cache.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"

#include <climits>

namespace kvtcore::vector {

TextureAtlasesContext::TextureAtlasesContext(
    std::shared_ptr<platform::foundation::Thread> rendering_thread, double screen_scale)
    : glyph_cache_(new text::GlyphCache("GlyphCache", rendering_thread, screen_scale),
                   KVTx_base::kAdoptReference),
      icon_cache_(new IconTextureCache("IconTextureCache", rendering_thread),
                  KVTx_base::kAdoptReference),
      stroke_cache_(new StrokeTextureCache("StrokeTextureCache", rendering_thread),
                    KVTx_base::kAdoptReference),
      user_cache_(new UserTextureCache("UserTextureCache", rendering_thread, screen_scale),
                  KVTx_base::kAdoptReference),
      self_(std::make_shared<TextureAtlasesContext*>(this)) {
  using renderer::ios::BlockBasedBehavior;
  // The behaviours are made in the body because they are declared before self_, which would not
  // yet exist if the initialiser list built them.
  std::weak_ptr<TextureAtlasesContext*> self = self_;
  cleanup_behavior_ = KVTx_base::reffed_ptr<renderer::Behavior>(
      new BlockBasedBehavior("CleanupGlyphCache", INT32_MAX, 0,
                             [self](renderer::EntityRenderer*) -> renderer::RenderUpdateFlags {
                               // Locking fails once the slot is freed; the null test covers a slot
                               // that still exists after the destructor has emptied it.
                               if (auto context = self.lock(); context && *context) {
                                 (*context)->CleanupCaches();
                               }
                               return 0;
                             }),
      KVTx_base::kAdoptReference);
  upload_behavior_ = KVTx_base::reffed_ptr<renderer::Behavior>(
      new BlockBasedBehavior("UploadGlyphTextureAtlases", INT32_MIN, 0,
                             [self](renderer::EntityRenderer*) -> renderer::RenderUpdateFlags {
                               if (auto context = self.lock(); context && *context) {
                                 (*context)->UploadCaches();
                               }
                               return 0;
                             }),
      KVTx_base::kAdoptReference);
}

// Runs before the members are destroyed, so the slot is empty by the time the caches are released.
TextureAtlasesContext::~TextureAtlasesContext() { *self_ = nullptr; }

void TextureAtlasesContext::AddBehaviors(renderer::EntityRenderer* renderer) {
  // One renderer at a time: the pointer kept here is the one RemoveBehaviors will take the
  // behaviours from.
  renderer_ = renderer;
  renderer_->AddBehavior(cleanup_behavior_);
  renderer_->AddBehavior(upload_behavior_);
}

void TextureAtlasesContext::RemoveBehaviors() {
  // Makes a repeated call, or one without AddBehaviors, do nothing.
  if (renderer_ == nullptr) return;
  renderer_->RemoveBehavior(cleanup_behavior_);
  renderer_->RemoveBehavior(upload_behavior_);
  renderer_ = nullptr;
}

// The flag is read and reset in one atomic step, so a request from another thread is either served
// now or stays set.
void TextureAtlasesContext::CleanupCaches() {
  // A request made while the caches are being cleaned waits for the next frame.
  const bool clear = clear_requested_.exchange(false, std::memory_order_relaxed);
  glyph_cache_->Cleanup(clear);
  icon_cache_->Cleanup(clear);
  stroke_cache_->Cleanup(clear);
  user_cache_->Cleanup(clear);
}

void TextureAtlasesContext::UploadCaches() {
  glyph_cache_->UploadTextureAtlases();
  icon_cache_->UploadTextureAtlases();
  stroke_cache_->UploadTextureAtlases();
  user_cache_->UploadTextureAtlases();
}

}  // namespace kvtcore::vector
