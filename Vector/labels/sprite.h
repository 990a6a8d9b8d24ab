#pragma once

// kvtcore::vector::Sprite: one atlas image placed on screen for the render labels' icon
// batches: anchored at a screen point (or a world point the batches project), offset, turned
// and scaled, and sorted by its shared SpriteOrdering. Whoever changes what a sprite draws bumps
// `version`, so batches rewrite its vertices.
//
// kvtcore::vector::SpriteOrdering: the immutable sort key of a sprite, shared by the sprites of
// one label. Orderings are never changed in place: set_camera_order gives the sprite a new one.
// Sprites with an ordering sort before sprites without; two without sort by address.
//
// Thread safety: rendering thread only.

#include "Vector/base/texture_atlas_element.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/vector2f.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>

namespace kvtcore::vector {

class SpriteOrdering : public KVTx_base::ReferenceCounted {
 public:
  struct ZOrder {
    int32_t grade = 0;
    uint32_t within_grade = 0;
  };

  SpriteOrdering(ZOrder z_order, int32_t camera_order, int32_t rank, int32_t index,
                 const void* clone_key, const void* owner)
      : z_order(z_order), camera_order(camera_order), rank(rank), index(index),
        clone_key(clone_key), owner(owner) {}
  SpriteOrdering(const SpriteOrdering& other, int32_t new_camera_order)
      : SpriteOrdering(other.z_order, new_camera_order, other.rank, other.index, other.clone_key,
                       other.owner) {}

  // By z order, camera order and rank, then the clone key before the index, then the owner.
  bool operator<(const SpriteOrdering& other) const;

  const ZOrder z_order;
  const int32_t camera_order;
  const int32_t rank;
  const int32_t index;
  const void* const clone_key;  // shared by a label and its clones
  const void* const owner;

 protected:
  ~SpriteOrdering() override = default;
};

class Sprite : public KVTx_base::ReferenceCounted {
 public:
  using Color = std::array<uint8_t, 4>;  // R, G, B, A

  Sprite(KVTx_base::reffed_ptr<TextureAtlasElement> element, math::Vector2f offset,
         model::Point2D position, math::Vector2f screen_position, bool world_anchored,
         KVTx_base::reffed_ptr<SpriteOrdering> ordering, Color color);
  // Screen-anchored, as the render labels make them.
  Sprite(KVTx_base::reffed_ptr<TextureAtlasElement> element, math::Vector2f offset,
         math::Vector2f screen_position, KVTx_base::reffed_ptr<SpriteOrdering> ordering,
         Color color);

  // The element's pixel rectangle around its screen position and offset, corners rounded half
  // away from zero; rotation and scale are not taken into account.
  model::Rectangle2f Frame() const;
  bool operator<(const Sprite& other) const;
  void set_camera_order(int32_t order);

  KVTx_base::reffed_ptr<TextureAtlasElement> element;
  math::Vector2f offset;
  model::Point2D position;
  math::Vector2f screen_position;
  KVTx_base::reffed_ptr<SpriteOrdering> ordering;
  Color color = {255, 255, 255, 255};
  float alpha = 1.0f;
  bool world_anchored = false;
  float rotation = 0;  // radians
  float scale = 1.0f;
  int32_t version = 0;

 protected:
  ~Sprite() override = default;
};

}  // namespace kvtcore::vector
