#pragma once

// kvtcore::vector::TextureAtlas: an atlas image on the GL back end: its GL texture state, its
// size, a lock and the upload-when-needed step. The mutable atlas (mutable_texture_atlas.h)
// keeps the pixels on the CPU and uploads changed rows; the generated sprite atlases
// (kvt_generated_texture_atlas.h) upload a prebuilt sheet once.
//
// Upload state: an atlas needs an upload from construction until the first
// UploadToGLIfNeeded, and again after each change; uploads run with a current GL context.
//
// Thread safety: size and upload state may be read and changed from any thread (the lock and
// atomics guard them); UsingRef and UsingUnref are for the rendering thread.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kvtcore::renderer {
class ImageData;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class TextureAtlas : public KVTx_base::ReferenceCounted {
 public:
  // `texture_state_flag` becomes the shared mark of the texture state (prebuilt sheets shared
  // by every map view set it).
  TextureAtlas(int width, int height, bool texture_state_flag = false);

  void SetSize(int width, int height);
  // The atlas's texture state from `image`: texture unit 0, no mipmaps, linear filtering,
  // clamped to the edge. Needs a current GL context. `name` is not used.
  void CreateTextureState(const std::string& name,
                          const KVTx_base::reffed_ptr<renderer::ImageData>& image);
  // Uploads the whole image when an upload is due.
  virtual void UploadToGLIfNeeded();
  // The first UsingRef marks the texture state in use; later ones do nothing until UsingUnref.
  void UsingRef();
  void UsingUnref();

  // Empty until the texture state is created.
  KVTx_base::reffed_ptr<renderer::TextureState> texture_state() const;
  int width() const { return width_.load(std::memory_order_relaxed); }
  int height() const { return height_.load(std::memory_order_relaxed); }
  bool needs_upload() const;

 protected:
  ~TextureAtlas() override;

  mutable KVTx_corex::Mutex mutex_;
  bool needs_upload_ GUARDED_BY(mutex_) = true;
  KVTx_base::reffed_ptr<renderer::TextureState> texture_state_ GUARDED_BY(mutex_);

 private:
  const bool texture_state_flag_;
  std::atomic<int32_t> width_;
  std::atomic<int32_t> height_;
  bool in_use_ = false;
};

}  // namespace kvtcore::vector
