#pragma once

// What the multi-sprite entities of the label renderer's icon batches share, independent of
// the back end that draws them:
//
// - MultiSpriteList: the sprites of one entity (one atlas texture) in drawing order, the sprite
//   versions last written, and the capacity of its vertex buffers in sprites. The capacity
//   doubles from 100 when full and halves when less than half is used, never below 100 and
//   never below the number of sprites held, so the vertices of every sprite always fit the
//   buffer that holds them.
// - The screen quad of a sprite and the two vertex orders (triangles for GL, a strip with
//   degenerate joins for Metal), written into a caller's buffer and never past its end.
// - CutIntoRuns: the screen-order grouping of sprites into runs of one texture that can be
//   drawn together without changing how overlapping sprites cover each other.
//
// Thread safety: rendering thread only.

#include "Vector/labels/sprite.h"
#include "corelib/container/flat_hash_map.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kvtcore::vector {

// GL: position (attribute 0), texture coordinate (4), alpha (11); 4 bytes unused.
struct AlphaTexturedVertex {
  float x, y, u, v, alpha, unused;
};
static_assert(sizeof(AlphaTexturedVertex) == 24);

// Metal: position, texture coordinate, atlas array layer, alpha.
struct AlphaArrayTexturedVertex {
  float x, y, u, v;
  uint32_t layer;
  float alpha;
};
static_assert(sizeof(AlphaArrayTexturedVertex) == 24);

using SpriteRef = KVTx_base::reffed_ptr<Sprite>;

class MultiSpriteList {
 public:
  static constexpr size_t kMinimumCapacity = 100;
  static constexpr size_t kVerticesPerSprite = 6;

  // Appends the sprite, doubling the capacity when it is full. True when the capacity changed
  // (the buffers must be reallocated).
  bool AddSprite(const SpriteRef& sprite);
  // Removes the sprite, keeping the others' order; `found` says whether it was held. True when
  // the capacity changed.
  bool RemoveSprite(const Sprite* sprite, bool* found);
  // Records the sprites' versions; true when any changed since the last call.
  bool UpdateVersions();

  const std::vector<SpriteRef>& sprites() const { return sprites_; }
  size_t capacity() const { return capacity_; }

 private:
  std::vector<SpriteRef> sprites_;
  KVTx_corex::flat_hash_map<const Sprite*, int32_t> versions_;
  size_t capacity_ = kMinimumCapacity;
};

// The four corners of a sprite's quad in y-up screen pixels and their texture coordinates:
// A (low corner), B (high corner), C (low x, high y), D (high x, low y).
struct SpriteQuad {
  math::Vector2f position[4];
  math::Vector2f texture[4];
  uint32_t layer = 0;
};

// Pixel snapping moves an unscaled, unturned sprite onto whole pixels.
SpriteQuad MakeSpriteQuad(const Sprite& sprite, bool pixel_snapping);

// Six vertices per sprite, corners A, B, C, A, D, B; sprites that do not fit are left out.
// Returns the number of vertices written.
size_t WriteGLSpriteVertices(const std::vector<SpriteRef>& sprites, bool pixel_snapping,
                             std::span<AlphaTexturedVertex> out);
// Six vertices per sprite, corners A, A, D, C, B, B; returns the number written.
size_t WriteMetalSpriteVertices(const std::vector<SpriteRef>& sprites, bool pixel_snapping,
                                std::span<AlphaArrayTexturedVertex> out);

// Cuts sprites (in drawing order) into runs of one texture. A sprite joins the current run of
// its texture, or an earlier one when it overlaps (frames shrunk by a pixel) no sprite drawn
// after that run; otherwise it starts a run.
std::vector<std::vector<SpriteRef>>
CutIntoRuns(const std::vector<SpriteRef>& sprites,
            const std::function<const void*(const Sprite&)>& texture_of);

}  // namespace kvtcore::vector
