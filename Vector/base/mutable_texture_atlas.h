#pragma once

// kvtcore::vector::MutableTextureAtlas: a GL texture atlas whose pixels live in a CPU buffer
// (MutableImageData) with a bitmap context over it. Regions come from a layout
// (texture_atlas_layout.h); callers draw through UseCGContext and report the rectangle they
// touched; the atlas uploads only the band of rows changed since the last upload, and grows in
// height on request (the GL atlas pool decides when).
//
// The context is flipped: user space has its origin at the top-left and user row y is memory
// row y, the rows that regions and uploads use. Images drawn with drawImageInRect land upside
// down in memory, which the layouts' inverted v coordinates undo.
//
// Upload state: clean (nothing to send) or dirty (drawn into, grown, or new). The first upload
// after construction or growth sends the whole image; later ones send rows first..end-1 of
// the changed band, widened to cover every rectangle reported since. Reported rectangles are
// clamped to the atlas, so an upload never reads outside the buffer.
//
// Construction makes the GL texture with its storage but without pixels (the first upload
// sends them), so it needs a current GL context (the pool borrows one).
//
// Thread safety: allocation, release, drawing, growth and upload take the atlas's lock, so
// drawing threads and the GL thread share an atlas. The drawing block runs under that lock
// and must not call back into the atlas, except MarkRegionAsChanged.

#include "platform/coregraphics/geometry.h"
#include "Vector/base/texture_atlas.h"
#include "Vector/base/texture_atlas_region.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::coregraphics {
class BitmapContext;
}  // namespace platform::coregraphics

namespace kvtcore::renderer {
class MutableImageData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class TextureAtlasLayout;
class TextureAtlasLayoutFactory;

class MutableTextureAtlas : public TextureAtlas {
 public:
  // Draws into the context and answers the rectangle it touched (atlas pixels, rows from the
  // top).
  using DrawingBlock =
      std::function<platform::coregraphics::Rect(platform::coregraphics::BitmapContext* context)>;

  // `format` is GL_RGBA (device RGB, premultiplied alpha last, 4 bytes a pixel) or another
  // format (alpha only, 1 byte a pixel); `premultiplied` sets both the has-alpha and the
  // premultiplied marks of the pixels. The layout comes from `factory`, which need not outlive
  // the atlas.
  MutableTextureAtlas(const std::string& name, int width, int height, unsigned format,
                      unsigned type, bool premultiplied, const TextureAtlasLayoutFactory& factory);

  bool AllocateRegion(int width, int height, TextureAtlasRegion* region);
  void ReleaseRegion(const TextureAtlasRegion& region);
  // Calls `block` with the context under the lock, then widens the changed band to cover the
  // rectangle it answers and marks the atlas for upload. Without a context (an atlas too large
  // for one) the block is not called.
  void UseCGContext(const DrawingBlock& block);
  // Widens the changed band without taking the lock or marking the atlas for upload; for
  // drawing blocks, which run under the lock.
  void MarkRegionAsChanged(const platform::coregraphics::Rect& rect) NO_THREAD_SAFETY_ANALYSIS;
  // Recomputes the region's texture coordinates for the atlas's current size.
  void UpdateTextureCoordinates(TextureAtlasRegion* region);
  // Grows the atlas to `height` rows: the old rows keep their pixels, the new ones are
  // transparent, the layout learns the height and the next upload sends the whole image. A
  // height that is not greater than the current one is reported and ignored.
  void ExpandToHeight(int height);
  // Sends the changed band (or the whole image) when an upload is due.
  void UploadToGLIfNeeded() override;

  const std::string& name() const { return name_; }
  // The pixels (replaced by growth).
  KVTx_base::reffed_ptr<renderer::MutableImageData> image() const;
  KVTx_base::reffed_ptr<TextureAtlasLayout> layout() const;

 protected:
  ~MutableTextureAtlas() override;

 private:
  // A new context over the image's pixels, flipped so that user row y is memory row y; null
  // for sizes no context can have.
  static std::unique_ptr<platform::coregraphics::BitmapContext>
  CreateCGContext(renderer::MutableImageData* image);

  const std::string name_;
  KVTx_base::reffed_ptr<renderer::MutableImageData> image_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::coregraphics::BitmapContext> context_ GUARDED_BY(mutex_);
  // The band of rows [first_changed_row_, end_changed_rows_) changed since the last upload;
  // empty when first >= end.
  int32_t first_changed_row_ GUARDED_BY(mutex_);
  int32_t end_changed_rows_ GUARDED_BY(mutex_) = 0;
  KVTx_base::reffed_ptr<TextureAtlasLayout> layout_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
