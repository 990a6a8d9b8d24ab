/*
 * Holds an atlas's texture state and uploads its image once it is due. CreateTextureState installs
 * the state, UploadToGLIfNeeded sends the pixels and clears the due mark, and the in-use pair
 * passes the first mark and its release on to the state. The lock guards the state pointer and the
 * due mark.
 */
#include "Vector/base/texture_atlas.h"

#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/texture_state.h"
#include "renderer/image_data.h"

#include <GLES2/gl2.h>

namespace kvtcore::vector {

TextureAtlas::TextureAtlas(int width, int height, bool texture_state_flag)
    : texture_state_flag_(texture_state_flag), width_(width), height_(height) {}

TextureAtlas::~TextureAtlas() {
  // The last reference may go on any thread (drawing queues hold icons); the GL texture is
  // deleted with a context of the kit's sharegroup current, never through another thread's.
  renderer::GLScopedContextFromPool context(false);
  KVTx_corex::MutexLock lock(&mutex_);
  // Released here by hand: members are destroyed after this body ends, when the scoped context is
  // already gone.
  texture_state_ = nullptr;
}

void TextureAtlas::SetSize(int width, int height) {
  width_.store(width, std::memory_order_relaxed);
  height_.store(height, std::memory_order_relaxed);
}

void TextureAtlas::CreateTextureState(const std::string&,
                                      const KVTx_base::reffed_ptr<renderer::ImageData>& image) {
  KVTx_base::reffed_ptr<renderer::TextureState> state(
      new renderer::TextureState(image, 0, false, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                 GL_CLAMP_TO_EDGE),
      KVTx_base::kAdoptReference);
  state->set_shared(texture_state_flag_);
  // The state is built before locking, so readers wait only for the pointer swap.
  KVTx_corex::MutexLock lock(&mutex_);
  texture_state_ = std::move(state);
}

void TextureAtlas::UploadToGLIfNeeded() {
  KVTx_corex::MutexLock lock(&mutex_);
  // Without a state the mark stays set, so the upload still happens on a later call.
  if (!needs_upload_ || texture_state_ == nullptr) return;
  texture_state_->UploadImageData();
  needs_upload_ = false;
}

void TextureAtlas::UsingRef() {
  if (in_use_) return;
  // A reference of its own keeps the state alive after the lock is released.
  const auto state = texture_state();
  if (state != nullptr) state->UsingRef();
  in_use_ = true;
}

void TextureAtlas::UsingUnref() {
  if (!in_use_) return;
  const auto state = texture_state();
  if (state != nullptr) state->UsingUnref();
  in_use_ = false;
}

KVTx_base::reffed_ptr<renderer::TextureState> TextureAtlas::texture_state() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return texture_state_;
}

bool TextureAtlas::needs_upload() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return needs_upload_;
}

}  // namespace kvtcore::vector
