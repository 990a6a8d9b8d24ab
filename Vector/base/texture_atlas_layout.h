#pragma once

// Where sub-images go inside an atlas image. A layout places rectangles of requested sizes in
// an atlas of its width and height, remembers which are allocated and which are free again,
// and computes their texture coordinates. It knows nothing of pixels, GPUs or threads.
//
// Two strategies exist (texture_atlas_layout_shelf.h for icons, strokes and glyphs, which
// follows growth of the atlas height; texture_atlas_layout_guillotine.h for client images that
// come and go, which never grows), each made through a stateless factory that atlases keep and
// call once per atlas image or texture-array slice.
//
// Texture coordinates, with W x H the layout's size:
//   top-left = (x / W, (y + height) / H), bottom-right = ((x + width) / W, y / H).
// The v axis runs against the rows: the top-left coordinate carries the bottom row of the
// region, because GL atlases draw through a flipped context that stores images upside down.
//
// Running out of room is the only failure: AllocateRegion answers false and writes nothing.
// Sizes below 1 pixel are refused the same way. Releasing a region that is not allocated
// (never was, or was released already) is ignored.
//
// Thread safety: none. Each layout is used only under the lock of the atlas that owns it.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"
#include "Vector/base/texture_atlas_region.h"

#include <cstddef>
#include <cstdint>

namespace kvtcore::vector {

class TextureAtlasLayout : public KVTx_base::ReferenceCounted {
 public:
  TextureAtlasLayout(int width, int height) : width_(width), height_(height) {}

  // The atlas image is now `height` rows tall.
  virtual void ExpandToHeight(int height) { height_ = height; }
  // On success writes the rectangle and texture coordinates into `region`, records the region
  // as allocated and answers true.
  virtual bool AllocateRegion(int width, int height, TextureAtlasRegion* region) = 0;
  // Gives an allocated region back (found by its rectangle).
  virtual void ReleaseRegion(const TextureAtlasRegion& region) = 0;
  virtual size_t AllocatedRegionsCount() const = 0;
  // Forgets every allocation.
  virtual void Clear() = 0;

  // Writes both texture coordinates of `region` for the layout's current size.
  void SetTextureCoordinates(TextureAtlasRegion* region) const;

  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  ~TextureAtlasLayout() override = default;

 private:
  int32_t width_;
  int32_t height_;
};

class TextureAtlasLayoutFactory {
 public:
  virtual ~TextureAtlasLayoutFactory() = default;
  // A new layout for an atlas image of that size; the caller holds its only reference.
  virtual KVTx_base::reffed_ptr<TextureAtlasLayout> Create(int width, int height) const = 0;
};

}  // namespace kvtcore::vector
