/*
 * Places an atlas image on screen as a whole-pixel rectangle and gives sprites an order for
 * sorting. Comparing two sprites defers to their orderings, and falls back to addresses only when
 * neither has one. Changing the camera order swaps in a new ordering, so other sprites holding the
 * old one keep their place.
 */
#include "Vector/labels/sprite.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

namespace kvtcore::vector {

bool SpriteOrdering::operator<(const SpriteOrdering& other) const {
  const auto key = [](const SpriteOrdering& o) {
    // Earlier fields decide first. The pointers are compared as integers because < on pointers to
    // unrelated objects has no specified result.
    return std::make_tuple(o.z_order.grade, o.z_order.within_grade, o.camera_order, o.rank,
                           reinterpret_cast<uintptr_t>(o.clone_key), o.index,
                           reinterpret_cast<uintptr_t>(o.owner));
  };
  return key(*this) < key(other);
}

Sprite::Sprite(KVTx_base::reffed_ptr<TextureAtlasElement> element, math::Vector2f offset,
               model::Point2D position, math::Vector2f screen_position, bool world_anchored,
               KVTx_base::reffed_ptr<SpriteOrdering> ordering, Color color)
    : element(std::move(element)), offset(offset), position(position),
      screen_position(screen_position), ordering(std::move(ordering)), color(color),
      world_anchored(world_anchored) {}

Sprite::Sprite(KVTx_base::reffed_ptr<TextureAtlasElement> element, math::Vector2f offset,
               math::Vector2f screen_position, KVTx_base::reffed_ptr<SpriteOrdering> ordering,
               Color color)
    : Sprite(std::move(element), offset, model::Point2D(), screen_position, false,
             std::move(ordering), color) {}

model::Rectangle2f Sprite::Frame() const {
  const float w = element != nullptr ? static_cast<float>(element->width()) : 0.0f;
  const float h = element != nullptr ? static_cast<float>(element->height()) : 0.0f;
  const math::Vector2f c = {offset.x - w / 2 + screen_position.x,
                            offset.y - h / 2 + screen_position.y};
  // Both corners are rounded, not the size: 3 pixels centred on 0 run from -1.5 to 1.5 and give -2
  // to 2, four wide.
  return model::Rectangle2f(std::round(c.x), std::round(c.y), std::round(c.x + w),
                            std::round(c.y + h));
}

bool Sprite::operator<(const Sprite& other) const {
  // Two orderings with equal keys leave their sprites equivalent, whatever the addresses.
  if (ordering != nullptr) return other.ordering == nullptr || *ordering < *other.ordering;
  return other.ordering == nullptr && std::less<const Sprite*>()(this, &other);
}

void Sprite::set_camera_order(int32_t order) {
  if (ordering == nullptr || ordering->camera_order == order) return;
  ordering = KVTx_base::reffed_ptr<SpriteOrdering>(new SpriteOrdering(*ordering, order),
                                                   KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
