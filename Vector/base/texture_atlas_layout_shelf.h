#pragma once

// kvtcore::vector::TextureAtlasLayoutShelf: rows ("shelves") of rectangles filled left to
// right, each shelf as tall as its tallest rectangle, for icons, stroke textures and glyphs.
//
// A released region waits in a free list. A request reuses the first free region of exactly
// its size (with the texture coordinates it had), else the largest free region strictly wider
// and strictly taller than it, whose remaining area is then lost until the layout is cleared;
// otherwise it goes on the shelves. Releasing the last allocated region clears the layout.
//
// When the atlas grows (ExpandToHeight) positions stay and every region's texture coordinates
// are recomputed; the shelves gain room below.
//
// Thread safety: see texture_atlas_layout.h.

#include "Vector/base/texture_atlas_layout.h"

#include <vector>

namespace kvtcore::vector {

class TextureAtlasLayoutShelf : public TextureAtlasLayout {
 public:
  TextureAtlasLayoutShelf(int width, int height) : TextureAtlasLayout(width, height) {}

  void ExpandToHeight(int height) override;
  bool AllocateRegion(int width, int height, TextureAtlasRegion* region) override;
  void ReleaseRegion(const TextureAtlasRegion& region) override;
  size_t AllocatedRegionsCount() const override { return allocated_.size(); }
  void Clear() override;

 protected:
  ~TextureAtlasLayoutShelf() override = default;

 private:
  int32_t cursor_x_ = 0;      // where the next rectangle of the current shelf starts
  int32_t cursor_y_ = 0;      // top of the current shelf
  int32_t shelf_height_ = 0;  // tallest rectangle on the current shelf
  std::vector<TextureAtlasRegion> allocated_;
  std::vector<TextureAtlasRegion> free_;
};

class TextureAtlasLayoutShelfFactory : public TextureAtlasLayoutFactory {
 public:
  KVTx_base::reffed_ptr<TextureAtlasLayout> Create(int width, int height) const override;
};

}  // namespace kvtcore::vector
