#pragma once

// kvtcore::vector::text::RenderTextGroup: the renderer entities that draw one set of text
// objects (typically the texts of one label). Each frame its owner calls PrepareToDraw: the
// group brings its texts up to date, builds merged entities (one per atlas texture and pass)
// when a text regrouped, adds them to or removes them from the renderer, and keeps them in step
// with the label's fade, ordering and screen-plane flags.
//
// Entity states: none -> created -> added. PrepareToDraw with visible true ends in added, with
// visible false in none (an invisible group keeps no entities); a rebuild passes through none.
//
// Styled text (Metal only): all entities share one TextUniformState whose style table holds
// each text's outline and fill colours; a fade changes only its alpha, and texts that merely
// moved refresh the vertex buffers of the existing entities instead of rebuilding them.
//
// Thread safety: the rendering thread only; pending draw orderings are the one hand-over the
// renderer applies under its own lock.

#include "Vector/text_entities/base_text.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class DrawOrdering;
class ScreenYOrdering;
class TextUniformState;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

class RenderTextGroup : public KVTx_base::ReferenceCounted {
 public:
  using TextRef = KVTx_base::reffed_ptr<BaseText>;

  explicit RenderTextGroup(std::shared_ptr<KVTEntityResources> resources);

  // Unless both lists are empty: replaces the texts and rebuilds at the next PrepareToDraw.
  void set_base_texts(const std::vector<TextRef>& texts);
  // Applied at once to every existing entity.
  void set_draws_in_screen_plane(bool draws);
  void set_pixel_aligns_in_screen_plane(bool aligns);
  // Only with Metal active; otherwise nothing.
  void set_uses_styled_text(bool uses);

  // True when this call added entities to the renderer or removed them.
  bool PrepareToDraw(renderer::EntityRenderer* renderer, renderer::Behavior* behavior, bool visible,
                     renderer::KVTPassID text_pass, renderer::KVTPassID outline_pass);
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior);
  // True when any alpha changed. Geometry is never touched.
  bool SetEntityAlpha(float alpha) const;
  void SetEntityScreenYOrdering(const ScreenYOrdering& outline, const ScreenYOrdering& fill);
  void SetEntityPendingDrawOrdering(const DrawOrdering& outline, const DrawOrdering& fill);
  // The colour behind a style index: even indices a text's outline, odd its fill; 0xFFFFFFFF
  // past the texts.
  uint32_t ColorForStyleIndex(int index) const;
  bool HasLoadedAllGlyphs() const;
  virtual bool IsStable() const;

  const std::vector<TextRef>& texts() const { return texts_; }
  uint32_t texts_generation() const { return texts_generation_; }
  const std::shared_ptr<TextUniformState>& style_uniform() const { return style_uniform_; }
  const std::vector<BaseText::EntityRef>& outline_entities() const { return outline_entities_; }
  const std::vector<BaseText::EntityRef>& fill_entities() const { return fill_entities_; }
  bool entities_added() const { return entities_added_; }

 protected:
  ~RenderTextGroup() override;

 private:
  // Defined with styled text, in the Metal half.
  bool IsMetalActive() const;
  // Refreshes the styled entities' vertices from their groups (Metal half).
  void UpdateStyledEntitiesInPlace(renderer::KVTPassID text_pass, renderer::KVTPassID outline_pass);
  void ForgetEntities();

  std::vector<TextRef> texts_;
  bool draws_in_screen_plane_ = false;
  bool pixel_aligns_in_screen_plane_ = false;
  std::shared_ptr<TextUniformState> style_uniform_;
  std::vector<BaseText::EntityRef> outline_entities_;
  std::vector<BaseText::EntityRef> fill_entities_;
  std::vector<BaseText::GroupRef> outline_groups_;
  std::vector<BaseText::GroupRef> fill_groups_;
  bool entities_created_ = false;
  bool needs_rebuild_ = false;
  bool entities_added_ = false;
  const std::shared_ptr<KVTEntityResources> resources_;
  uint32_t texts_generation_ = 0;
};

}  // namespace kvtcore::vector::text
