/*
 * Keeps renderer entities in step with a list of texts. PrepareToDraw is the centre: it lets the
 * texts refresh, then either patches the existing entities in place or drops them, and last
 * creates and adds what is absent or removes what is hidden. A new text list only sets
 * needs_rebuild_ and waits for that call, while flags, fades and orderings go straight to the
 * entities that exist. Orderings and the alpha of unstyled text are not stored here, so entities
 * made by a rebuild have to be given them again.
 */
#include "Vector/text_entities/render_text_group.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/text_entities/Metal/metal_render_text_group.h"
#include "Vector/text_entities/gl_render_text_group.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"

// What both back ends share of a render text group: its texts, entity lifecycle and orderings.
// Styled text and the Metal fade are in Metal/metal_render_text_group.cc, the GL fade in
// gl_render_text_group.cc.

namespace kvtcore::vector::text {

RenderTextGroup::RenderTextGroup(std::shared_ptr<KVTEntityResources> resources)
    : resources_(std::move(resources)) {}

RenderTextGroup::~RenderTextGroup() = default;

void RenderTextGroup::set_base_texts(const std::vector<TextRef>& texts) {
  // Any other call counts as a change, even one with the same texts again: it costs a rebuild and
  // a new generation.
  if (texts.empty() && texts_.empty()) return;
  texts_ = texts;
  needs_rebuild_ = true;
  ++texts_generation_;
}

void RenderTextGroup::set_draws_in_screen_plane(bool draws) {
  if (draws == draws_in_screen_plane_) return;
  draws_in_screen_plane_ = draws;
  // Entities made later get the flag from the stored member, through CreateEntitiesFromTexts.
  for (const auto& e : outline_entities_) e->SetDrawsInScreenPlane(draws);
  for (const auto& e : fill_entities_) e->SetDrawsInScreenPlane(draws);
}

void RenderTextGroup::set_pixel_aligns_in_screen_plane(bool aligns) {
  if (aligns == pixel_aligns_in_screen_plane_) return;
  pixel_aligns_in_screen_plane_ = aligns;
  for (const auto& e : outline_entities_) e->SetPixelAlignsInScreenPlane(aligns);
  for (const auto& e : fill_entities_) e->SetPixelAlignsInScreenPlane(aligns);
}

// Leaves entities_added_ alone, so the entities must be out of the renderer first; afterwards the
// lists needed to remove them are gone.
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
    // Read before the update, which may itself take up the pending work; such a text still rules
    // out the in-place path this time.
    pending = pending || text->HasPendingWork();
    if (text->UpdateRenderableDataIfNecessary(false)) needs_rebuild_ = true;
  }
  bool result = false;
  if (needs_rebuild_) {
    // In-place refresh needs the shared style uniform and exactly one entity per group, since the
    // vertices come from the groups.
    const bool in_place = visible && !pending && style_uniform_ != nullptr && entities_created_ &&
                          outline_entities_.size() == outline_groups_.size() &&
                          fill_entities_.size() == fill_groups_.size();
    if (in_place) {
      UpdateStyledEntitiesInPlace(text_pass, outline_pass);
    } else {
      // Saved before the removal clears entities_added_, so that a group that is rebuilt while
      // hidden still reports the removal.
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
      // Set even when both lists are empty, so a group without glyphs returns true once and false
      // on the next unchanged call.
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

// The entities themselves are kept: a later PrepareToDraw with visible true adds the same ones
// again unless a rebuild is due.
void RenderTextGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                 renderer::Behavior* behavior) {
  if (!entities_added_) return;
  for (const auto& e : fill_entities_) renderer->RemoveEntity(behavior, e);
  for (const auto& e : outline_entities_) renderer->RemoveEntity(behavior, e);
  entities_added_ = false;
}

bool RenderTextGroup::SetEntityAlpha(float alpha) const {
  // One write to the shared uniform fades outlines and fills together, so no entity is visited.
  if (style_uniform_ != nullptr) return SetStyledTextAlpha(style_uniform_.get(), alpha);
  bool changed = false;
  auto fade = [&](const BaseText::EntityRef& entity) {
    for (renderer::KVTPassID pass : entity->GetPasses()) {
      // The entity's kind follows its atlas texture, so ask each entity what it is.
      if (!FadeMetalTextEntity(entity.get(), pass, alpha, &changed)) {
        FadeGLTextEntity(entity.get(), pass, alpha, &changed);
      }
    }
  };
  for (const auto& e : outline_entities_) fade(e);
  for (const auto& e : fill_entities_) fade(e);
  return changed;
}

void RenderTextGroup::SetEntityScreenYOrdering(const ScreenYOrdering& outline,
                                               const ScreenYOrdering& fill) {
  // Each entity owns its ordering, hence a copy for each.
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
  // The sign is tested first because -1 / 2 is 0 in C++ and would pick the first text. Index 3
  // gives text 1 and, being odd, its fill.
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
  // Entities created but not added, as after a direct RemoveEntitiesFromRenderer, count as
  // unstable; a hidden group with neither can be stable.
  if (needs_rebuild_ || entities_created_ != entities_added_) return false;
  return HasLoadedAllGlyphs();
}

}  // namespace kvtcore::vector::text
