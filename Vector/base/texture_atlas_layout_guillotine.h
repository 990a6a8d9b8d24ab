#pragma once

// kvtcore::vector::TextureAtlasLayoutGuillotine: recursive splitting of free rectangles with
// best-area fit, for client images that come and go.
//
// A request takes the smallest free rectangle that holds it (the earliest of equal ones) and
// cuts the rest into two rectangles along the shorter leftover; released regions return whole
// to the free list and are never merged. The layout never grows: ExpandToHeight does nothing,
// and pools that use it make their atlases at their final height.
//
// Thread safety: see texture_atlas_layout.h.

#include "Vector/base/texture_atlas_layout.h"

#include <vector>

namespace kvtcore::vector {

class TextureAtlasLayoutGuillotine : public TextureAtlasLayout {
 public:
  TextureAtlasLayoutGuillotine(int width, int height);

  void ExpandToHeight(int height) override {}
  bool AllocateRegion(int width, int height, TextureAtlasRegion* region) override;
  void ReleaseRegion(const TextureAtlasRegion& region) override;
  size_t AllocatedRegionsCount() const override { return allocated_.size(); }
  // Leaves one free rectangle, the whole atlas.
  void Clear() override;

  // In no particular order once a rectangle has been taken.
  const std::vector<TextureAtlasRegion>& free_rectangles() const { return free_; }

 protected:
  ~TextureAtlasLayoutGuillotine() override = default;

 private:
  std::vector<TextureAtlasRegion> free_;
  std::vector<TextureAtlasRegion> allocated_;
};

class TextureAtlasLayoutGuillotineFactory : public TextureAtlasLayoutFactory {
 public:
  KVTx_base::reffed_ptr<TextureAtlasLayout> Create(int width, int height) const override;
};

}  // namespace kvtcore::vector
