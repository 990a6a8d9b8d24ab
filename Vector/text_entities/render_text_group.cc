#include "Vector/text_entities/render_text_group.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"

namespace kvtcore::vector::text {

RenderTextGroup::RenderTextGroup(std::shared_ptr<KVTEntityResources> resources)
    : resources_(std::move(resources)) {}

RenderTextGroup::~RenderTextGroup() = default;

bool RenderTextGroup::IsMetalActive() const {
  return resources_ != nullptr && resources_->sharedResources() != nullptr &&
         resources_->sharedResources()->metalResources() != nullptr &&
         resources_->sharedResources()->metalResources()->isMetalActive();
}

void RenderTextGroup::set_base_texts(const std::vector<TextRef>& texts) {
  if (texts.empty() && texts_.empty()) return;
  texts_ = texts;
  needs_rebuild_ = true;
  ++texts_generation_;
}

void RenderTextGroup::set_draws_in_screen_plane(bool draws) {
  if (draws == draws_in_screen_plane_) return;
  draws_in_screen_plane_ = draws;
  for (const auto& e : outline_entities_) e->SetDrawsInScreenPlane(draws);
  for (const auto& e : fill_entities_) e->SetDrawsInScreenPlane(draws);
}

void RenderTextGroup::set_pixel_aligns_in_screen_plane(bool aligns) {
  if (aligns == pixel_aligns_in_screen_plane_) return;
  pixel_aligns_in_screen_plane_ = aligns;
  for (const auto& e : outline_entities_) e->SetPixelAlignsInScreenPlane(aligns);
  for (const auto& e : fill_entities_) e->SetPixelAlignsInScreenPlane(aligns);
}

void RenderTextGroup::set_uses_styled_text(bool uses) {
  if (!IsMetalActive()) return;
  if (uses && style_uniform_ == nullptr) {
    style_uniform_ = std::make_shared<TextUniformState>();
    needs_rebuild_ = true;
  } else if (!uses && style_uniform_ != nullptr) {
    style_uniform_.reset();
    needs_rebuild_ = true;
  }
}

void RenderTextGroup::ForgetEntities() {
  outline_entities_.clear();
  fill_entities_.clear();
  outline_groups_.clear();
  fill_groups_.clear();
  entities_created_ = false;
}

bool RenderTextGroup::PrepareToDraw(renderer::EntityRenderer* renderer,
                                    renderer::Behavior* behavior, bool visible,
                                    renderer::KVTPassID text_pass,
                                    renderer::KVTPassID outline_pass) {
  bool pending = false;
  for (const TextRef& text : texts_) {
    pending = pending || text->HasPendingWork();
    if (text->UpdateRenderableDataIfNecessary(false)) needs_rebuild_ = true;
  }
  bool result = false;
  if (needs_rebuild_) {
    const bool in_place = visible && !pending && style_uniform_ != nullptr && entities_created_ &&
                          outline_entities_.size() == outline_groups_.size() &&
                          fill_entities_.size() == fill_groups_.size();
    if (in_place) {
      for (size_t i = 0; i < outline_groups_.size(); ++i) {
        outline_groups_[i]->UpdateStyledEntity(
            resources_, outline_pass,
            KVTx_base::reffed_ptr<renderer::MetalEntity>(
                static_cast<renderer::MetalEntity*>(outline_entities_[i].get())));
      }
      for (size_t i = 0; i < fill_groups_.size(); ++i) {
        fill_groups_[i]->UpdateStyledEntity(
            resources_, text_pass,
            KVTx_base::reffed_ptr<renderer::MetalEntity>(
                static_cast<renderer::MetalEntity*>(fill_entities_[i].get())));
      }
    } else {
      result = entities_added_;
      if (entities_added_) RemoveEntitiesFromRenderer(renderer, behavior);
      ForgetEntities();
    }
    needs_rebuild_ = false;
  }
  if (visible) {
    if (!entities_created_) {
      BaseText::CreateEntitiesFromTexts(resources_, texts_, text_pass, outline_pass, false,
                                        draws_in_screen_plane_, pixel_aligns_in_screen_plane_,
                                        style_uniform_, &outline_entities_, &fill_entities_,
                                        &outline_groups_, &fill_groups_);
      entities_created_ = true;
    }
    if (!entities_added_) {
      for (const auto& e : outline_entities_) renderer->AddEntity(behavior, e);
      for (const auto& e : fill_entities_) renderer->AddEntity(behavior, e);
      entities_added_ = true;
      return true;
    }
    return result;
  }
  if (entities_added_) {
    RemoveEntitiesFromRenderer(renderer, behavior);
    result = true;
  }
  if (entities_created_) ForgetEntities();
  return result;
}

void RenderTextGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                 renderer::Behavior* behavior) {
  if (!entities_added_) return;
  for (const auto& e : fill_entities_) renderer->RemoveEntity(behavior, e);
  for (const auto& e : outline_entities_) renderer->RemoveEntity(behavior, e);
  entities_added_ = false;
}

bool RenderTextGroup::SetEntityAlpha(float alpha) const {
  if (style_uniform_ != nullptr) return style_uniform_->SetAlpha(alpha);
  bool changed = false;
  auto fade = [&](const BaseText::EntityRef& entity) {
    for (renderer::KVTPassID pass : entity->GetPasses()) {
      // The entity's kind follows its atlas texture, so ask each entity what it is.
      if (auto* metal = dynamic_cast<renderer::MetalEntity*>(entity.get())) {
        auto* uniform =
            dynamic_cast<renderer::MetalFadeUniformState*>(metal->UniformState(pass).get());
        if (uniform != nullptr && uniform->fade != alpha) {
          uniform->fade = alpha;
          changed = true;
        }
      } else if (auto* gl = dynamic_cast<renderer::GLEntity*>(entity.get())) {
        auto state = gl->State(renderer::EntityState::kShaderState, pass);
        auto* shader = dynamic_cast<GLAlphaOnlyTextureShaderState*>(state.get());
        if (shader != nullptr && shader->alpha() != alpha) {
          shader->set_alpha(alpha);
          changed = true;
        }
      }
    }
  };
  for (const auto& e : outline_entities_) fade(e);
  for (const auto& e : fill_entities_) fade(e);
  return changed;
}

void RenderTextGroup::SetEntityScreenYOrdering(const ScreenYOrdering& outline,
                                               const ScreenYOrdering& fill) {
  for (const auto& e : outline_entities_)
    e->SetOrdering(std::make_unique<ScreenYOrdering>(outline));
  for (const auto& e : fill_entities_) e->SetOrdering(std::make_unique<ScreenYOrdering>(fill));
}

void RenderTextGroup::SetEntityPendingDrawOrdering(const DrawOrdering& outline,
                                                   const DrawOrdering& fill) {
  for (const auto& e : outline_entities_) {
    e->SetPendingOrdering(std::make_unique<DrawOrdering>(outline));
  }
  for (const auto& e : fill_entities_) e->SetPendingOrdering(std::make_unique<DrawOrdering>(fill));
}

uint32_t RenderTextGroup::ColorForStyleIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index / 2) >= texts_.size()) return 0xFFFFFFFF;
  const BaseText& text = *texts_[static_cast<size_t>(index / 2)];
  return index % 2 == 1 ? text.fill_color() : text.outline_color();
}

bool RenderTextGroup::HasLoadedAllGlyphs() const {
  for (const TextRef& text : texts_) {
    if (!text->HasLoadedAllGlyphs()) return false;
  }
  return true;
}

bool RenderTextGroup::IsStable() const {
  if (needs_rebuild_ || entities_created_ != entities_added_) return false;
  return HasLoadedAllGlyphs();
}

}  // namespace kvtcore::vector::text
