/*
 * Keeps one Metal entity for each layered icon of a label, from creation to removal. Set takes new
 * icons, Prepare makes their entities once and adds them to the renderer, Place moves and fades
 * them, and RemoveFromRenderer takes them out. After Prepare, entities_ runs parallel to icons_,
 * with null for an icon that has no layered form. Set has no renderer at hand, so entities still
 * being drawn wait in stale_ until Prepare or RemoveFromRenderer can remove them.
 */
#include "Vector/labels/point_label_layered_icons.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "base/report_error.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"

#include <algorithm>

namespace kvtcore::vector {

namespace {

// The renderer's add and remove calls take the behavior as non-const, while this class is handed a
// const one.
renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

// The builders take premultiplied colours.
std::array<uint8_t, 4> Premultiplied(const std::array<uint8_t, 4>& rgba) {
  const auto times_alpha = [&rgba](uint8_t c) {
    // Adding 127 rounds to nearest: 255 at alpha 128 gives 32767 / 255 = 128. At alpha 255 the
    // colour is unchanged, at alpha 0 it becomes 0.
    return static_cast<uint8_t>((c * rgba[3] + 127) / 255);
  };
  return {times_alpha(rgba[0]), times_alpha(rgba[1]), times_alpha(rgba[2]), rgba[3]};
}

// An icon's layers stretch only when one of them is a nine-patch; then each plain layer
// stretches over its whole content, so that all layers keep one geometry.
std::vector<NinePatchInfo> IconNinePatches(const LayerElements& elements) {
  const bool any = std::any_of(elements.begin(), elements.end(), [](const auto& element) {
    return element->nine_patch_info() != nullptr;
  });
  std::vector<NinePatchInfo> nine_patches;
  // An empty list stands for no stretching; otherwise there is one entry per layer, in layer
  // order.
  if (!any) return nine_patches;
  for (const auto& element : elements) {
    if (const NinePatchInfo* own = element->nine_patch_info()) {
      nine_patches.push_back(*own);
    } else {
      const math::Vector2f content = ContentSize(*element);
      nine_patches.emplace_back(content.x, content.y);
    }
  }
  return nine_patches;
}

// The layers' Metal atlas elements and premultiplied filter colours; false when a layer has no
// Metal element or there are none.
bool CollectLayers(const PointLabelLayeredIcons::Icon& icon, LayerElements* elements,
                   LayerColors* colors) {
  // Layers past the limit are left out, whereas a missing layer within it rejects the whole icon.
  // The output lists may then be partly filled, so callers drop them on false.
  const size_t n = std::min(icon.layers.size(), static_cast<size_t>(kMaxSpriteLayers));
  for (size_t i = 0; i < n; ++i) {
    if (icon.layers[i] == nullptr || icon.layers[i]->metal_element() == nullptr) return false;
    elements->push_back(icon.layers[i]->metal_element());
    // A layer without a filter colour draws its image as it is.
    colors->push_back(i < icon.colors.size() ? Premultiplied(icon.colors[i])
                                             : std::array<uint8_t, 4>{255, 255, 255, 255});
  }
  return !elements->empty();
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLayeredEntity(const KVTMetalSharedVectorResources& metal,
                    const PointLabelLayeredIcons::Icon& icon, const LayerElements& elements,
                    const LayerColors& colors, const std::vector<NinePatchInfo>& nine_patches,
                    float scale, renderer::KVTPassID pass) {
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity =
      CreateLayeredSpriteEntity(metal, elements, nine_patches, colors, icon.offset, scale, pass);
  if (entity != nullptr) entity->SetDrawsInScreenPlane(true);
  return entity;
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateEntityForIconLayers(const KVTMetalSharedVectorResources& metal,
                          const PointLabelLayeredIcons::Icon& icon, float scale,
                          renderer::KVTPassID pass) {
  LayerElements elements;
  LayerColors colors;
  if (!CollectLayers(icon, &elements, &colors)) return nullptr;
  return CreateLayeredEntity(metal, icon, elements, colors, IconNinePatches(elements), scale, pass);
}

KVTx_base::reffed_ptr<renderer::MetalEntity> CreateEntityForTextBoxIconLayers(
    const KVTMetalSharedVectorResources& metal, const PointLabelLayeredIcons::Icon& icon,
    const RenderLabelElementTextBox* box, float scale, renderer::KVTPassID pass) {
  // Without its nine-patches a box cannot stretch around its text: it has no layered form.
  if (box == nullptr || box->nine_patches().empty()) return nullptr;
  if (box->icon() == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "Text box has no icon");
    return nullptr;
  }
  LayerElements elements;
  LayerColors colors;
  if (!CollectLayers(icon, &elements, &colors)) return nullptr;
  // The stretching comes from the box, which fits it to its text, and not from the layers as it
  // does for plain icons.
  return CreateLayeredEntity(metal, icon, elements, colors, box->nine_patches(), scale, pass);
}

KVTx_base::reffed_ptr<renderer::MetalEntity> MakeEntity(const KVTMetalSharedVectorResources& metal,
                                                        const PointLabelLayeredIcons::Icon& icon,
                                                        float scale, renderer::KVTPassID pass) {
  const RenderLabelElement* element = icon.element.get();
  if (element != nullptr && element->type() == RenderLabelElement::kIcon) {
    return CreateEntityForIconLayers(metal, icon, scale, pass);
  }
  if (element != nullptr && element->type() == RenderLabelElement::kTextBox) {
    return CreateEntityForTextBoxIconLayers(
        metal, icon, dynamic_cast<const RenderLabelElementTextBox*>(element), scale, pass);
  }
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Invalid label element for icon layer: %s",
                          element != nullptr ? element->StringValue().c_str() : "(none)");
  return nullptr;
}

}  // namespace

PointLabelLayeredIcons::PointLabelLayeredIcons() : transform_(math::Matrix4f::Identity()) {}

PointLabelLayeredIcons::~PointLabelLayeredIcons() = default;

void PointLabelLayeredIcons::Set(std::vector<Icon> icons) {
  // Entities that were never added need no removal and are simply released by the clear below.
  if (added_) {
    for (auto& entity : entities_) {
      if (entity != nullptr) stale_.push_back(std::move(entity));
    }
  }
  added_ = false;
  entities_.clear();
  made_ = false;
  // Forces the next Place through even with unchanged values, since the new entities have not
  // received them yet.
  placed_ = false;
  icons_ = std::move(icons);
}

// Works in three steps: removes what an earlier Set left behind, makes the entities, adds them.
// Without a renderer the entities are still made, and a later call with one adds them. Returns
// whether an entity was made, added or removed.
bool PointLabelLayeredIcons::Prepare(const std::shared_ptr<KVTEntityResources>& resources,
                                     renderer::KVTPassID pass, float scale,
                                     renderer::EntityRenderer* renderer,
                                     const renderer::Behavior* behavior) {
  bool changed = false;
  if (!stale_.empty() && renderer != nullptr) {
    for (const auto& entity : stale_) renderer->RemoveEntity(Writer(behavior), entity);
    stale_.clear();
    changed = true;
  }
  if (!made_) {
    // Set before the attempt, so there is one attempt per Set. Later calls with another pass or
    // scale keep the entities made first.
    made_ = true;
    pass_ = pass;
    // One slot per icon, so that an icon without an entity does not shift the indexes of those
    // after it.
    entities_.assign(icons_.size(), nullptr);
    const std::shared_ptr<KVTMetalSharedVectorResources> metal =
        ActiveMetalResources(resources.get()) != nullptr
            ? resources->sharedResources()->metalVectorResources()
            : nullptr;
    if (metal != nullptr && pass != 0 && scale > 0) {
      for (size_t i = 0; i < icons_.size(); ++i) {
        entities_[i] = MakeEntity(*metal, icons_[i], scale, pass);
        if (entities_[i] != nullptr) changed = true;
      }
    }
  }
  if (!added_ && renderer != nullptr) {
    for (const auto& entity : entities_) {
      if (entity == nullptr) continue;
      renderer->AddEntity(Writer(behavior), entity);
      changed = true;
    }
    // Set even when no slot holds an entity, which is why drawn() looks at the slots too.
    added_ = true;
  }
  return changed;
}

bool PointLabelLayeredIcons::Place(const math::Matrix4f& transform, float alpha,
                                   bool screen_plane) {
  // Comparing with the last values spares the entities an update when nothing moved or faded. Call
  // this after Prepare: the values are remembered even when there are no entities to receive them.
  const bool changed =
      !placed_ || !(transform_ == transform) || alpha_ != alpha || screen_plane_ != screen_plane;
  if (!changed) return false;
  screen_plane_ = screen_plane;
  for (const auto& entity : entities_) {
    if (entity == nullptr) continue;
    entity->SetTransform(transform);
    entity->SetDrawsInScreenPlane(screen_plane);
    // Looked up under the pass the entities were made on. The cast is unchecked and relies on
    // CreateLayeredSpriteEntity having given the entity this kind of state.
    const auto uniforms =
        std::static_pointer_cast<LayeredSpriteUniformState>(entity->UniformState(pass_));
    if (uniforms != nullptr) uniforms->fragment_block.opacity = alpha;
  }
  transform_ = transform;
  alpha_ = alpha;
  placed_ = true;
  // With no entity nothing visible has changed, so the answer is false although the values were
  // stored.
  return std::any_of(entities_.begin(), entities_.end(),
                     [](const auto& entity) { return entity != nullptr; });
}

// The setting is not remembered: entities made after a later Set need this call again.
void PointLabelLayeredIcons::SetPixelAligns(bool aligns) {
  for (const auto& entity : entities_) {
    if (entity != nullptr) entity->SetPixelAlignsInScreenPlane(aligns);
  }
}

void PointLabelLayeredIcons::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                                const renderer::Behavior* behavior) {
  // Without a renderer nothing is forgotten, so a later call can still remove the entities.
  if (renderer == nullptr) return;
  for (const auto& entity : stale_) renderer->RemoveEntity(Writer(behavior), entity);
  stale_.clear();
  if (added_) {
    for (const auto& entity : entities_) {
      if (entity != nullptr) renderer->RemoveEntity(Writer(behavior), entity);
    }
  }
  // The entities themselves are kept and made_ stays set, so the next Prepare adds them back
  // without building them again.
  added_ = false;
}

bool PointLabelLayeredIcons::drawn() const {
  return added_ && std::any_of(entities_.begin(), entities_.end(),
                               [](const auto& entity) { return entity != nullptr; });
}

std::shared_ptr<LayeredSpriteUniformState>
PointLabelLayeredIcons::UniformStateForElement(size_t index) const {
  // Both sizes bound the loop because between Set and Prepare the icons are there while entities_
  // is still empty. The index compared is the element's index in the label, not the slot's.
  for (size_t i = 0; i < icons_.size() && i < entities_.size(); ++i) {
    if (icons_[i].element_index != index || entities_[i] == nullptr) continue;
    return std::static_pointer_cast<LayeredSpriteUniformState>(entities_[i]->UniformState(pass_));
  }
  return nullptr;
}

}  // namespace kvtcore::vector
