#pragma once

// kvtcore::vector::PointLabelLayeredIcons: the icons of a render point label that have no
// composite image and are drawn layer by layer. On Metal each such icon is one layered entity
// that stacks all its layers (up to kMaxSpriteLayers; more are cut) in one draw, each layer
// tinted by its filter colour; the GL back end has no layered pipeline and draws none of them.
// No batch takes these icons: their layers would animate apart from the batch's sprites.
//
// What the layers belong to decides how they stretch: an icon's layers are plain images unless
// one of them is a nine-patch (then every layer stretches, a plain one over its whole content);
// a text box's layers stretch by the box's own nine-patches around its text, and a text box
// without them has no layered form at all.
//
// States: icons set, no entities; entities made (one per icon that could be drawn), not in the
// renderer; in the renderer (`added()`). Setting new icons drops the entities.
//
// Failure: an icon without layers, layers without Metal atlas elements, a text box without
// nine-patches, or resources without an active Metal device give no entity quietly. A text box
// without an icon ("Text box has no icon") and an element of any other kind ("Invalid label
// element for icon layer: %s") are reported and give no entity.
//
// Thread safety: the label's (rendering) thread only.

#include "Vector/base/texture_atlas_element.h"
#include "model/geometry/vector2f.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
class MetalEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class LayeredSpriteUniformState;
class RenderLabelElement;

class PointLabelLayeredIcons {
 public:
  struct Icon {
    // The element index within the label (the secondary group's follow the primary's).
    size_t element_index = 0;
    // The icon or text box the layers draw.
    std::shared_ptr<const RenderLabelElement> element;
    // The icon's centre in label pixels around the anchor (y up), at the label's scale.
    math::Vector2f offset;
    // Bottom layer first, each with its filter colour (R, G, B, A, not premultiplied).
    std::vector<KVTx_base::reffed_ptr<TextureAtlasElement>> layers;
    std::vector<std::array<uint8_t, 4>> colors;
  };

  PointLabelLayeredIcons();
  ~PointLabelLayeredIcons();
  PointLabelLayeredIcons(const PointLabelLayeredIcons&) = delete;
  PointLabelLayeredIcons& operator=(const PointLabelLayeredIcons&) = delete;

  // Replaces the icons; the old entities leave the renderer at the next Prepare or
  // RemoveFromRenderer.
  void Set(std::vector<Icon> icons);
  // Removes replaced entities, makes the missing ones (scaled by `scale`, on `pass`; none when
  // `pass` is 0) and adds them to the renderer. True when entities went, were made or added.
  bool Prepare(const std::shared_ptr<KVTEntityResources>& resources, renderer::KVTPassID pass,
               float scale, renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  // Moves every entity to the anchor (in the screen plane, or in the map plane for a label
  // lying there) and gives it the label's opacity; true when any of them changed.
  bool Place(const math::Matrix4f& transform, float alpha, bool screen_plane = true);
  void SetPixelAligns(bool aligns);
  void RemoveFromRenderer(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);

  const std::vector<Icon>& icons() const { return icons_; }
  const std::vector<KVTx_base::reffed_ptr<renderer::MetalEntity>>& entities() const {
    return entities_;
  }
  bool added() const { return added_; }
  // In the renderer with at least one entity: something of the icons shows.
  bool drawn() const;
  // The uniform state of the icon of element `index`; null without an entity for it.
  std::shared_ptr<LayeredSpriteUniformState> UniformStateForElement(size_t index) const;

 private:
  std::vector<Icon> icons_;
  // Parallel to `icons_` once made; null where an icon could not be drawn.
  std::vector<KVTx_base::reffed_ptr<renderer::MetalEntity>> entities_;
  // Replaced entities still in the renderer.
  std::vector<KVTx_base::reffed_ptr<renderer::MetalEntity>> stale_;
  bool made_ = false;
  bool added_ = false;
  renderer::KVTPassID pass_ = 0;
  math::Matrix4f transform_;
  bool placed_ = false;
  bool screen_plane_ = true;
  float alpha_ = 1;
};

}  // namespace kvtcore::vector
