#pragma once

// kvtcore::vector::PlacedLabelElementTextBox: the box behind a placed text (a road shield's
// plate, a highlighted name), one Metal quad with a LabelBoxUniformState drawn in pass 25. It is
// built at its first update and rebuilt whenever the text or perspective scale changes; its
// opacity follows the text animations of the label (or of its transition). A box without an
// outline colour outlines in its fill colour.
//
// Thread safety: rendering thread only.

#include "Vector/label_elements/animated_values.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/labels/placed_label.h"
#include "renderer/metal/metal_entity.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <memory>

namespace kvtcore::vector {

// The fade of a text or a text box. Starting it (or, for kNone, only stopping it): adding
// follows the transition's text addition when a transition is set, else the element's own
// fade-in; removing follows the transition's text removal, hides at once when the transition
// has no text part, else the element's own fade-out. Nothing starts without an opacity curve.
struct TextFade {
  void Start(PlacedLabelElement::AnimationState state, const renderer::Time* time);
  bool Running() const { return alpha.animation() != nullptr; }
  // Advances a running fade; once it ends the transition is forgotten. Answers whether it ran.
  bool Advance(const renderer::Time* time);
  // Takes over another element's fade, leaving it a fresh one.
  void TakeFrom(TextFade& other);

  // Shared, so that curves the fade points into stay put when another element takes it over.
  std::shared_ptr<const dive_raved_client::TextAnimation> own;
  const dive_raved_client::TransitionAnimation* transition = nullptr;
  AnimatedValues alpha{{1.0f}};
};

class PlacedLabelElementTextBox : public PlacedLabelElement {
 public:
  // Draws in pass 25.
  static constexpr int32_t kPass = 25;

  // `element` (a text box) must outlive the element; `animation` may be null.
  PlacedLabelElementTextBox(const vuvizar::labeler::PlacedElement& element,
                            const model::Rectangle2f& rect,
                            const dive_raved_client::Animation* animation);
  ~PlacedLabelElementTextBox() override;

  bool NeedsUpdate() const override;
  LabelRendererUpdateStatus Update(float text_scale, float perspective_scale,
                                   const KVTEntityResources* resources,
                                   renderer::EntityRenderer* renderer,
                                   const renderer::Behavior* behavior, const renderer::Time* time,
                                   bool debug) override;
  void SetPointLabelAnchorTransform(const math::Matrix4f& m, bool screen_plane) override;
  void SetLineLabelScreenCenterline(const KVTPolyline2f& line, float fraction) override;
  void RemoveFromRenderer(renderer::EntityRenderer* renderer,
                          const renderer::Behavior* behavior) override;
  void SetDrawOrdering(const DrawOrdering& ordering) override;
  void TakeOrderingToRenderer(renderer::EntityRenderer* renderer,
                              const renderer::Behavior* behavior) override;
  void SetAnimationState(AnimationState state, const renderer::Time* time) override;
  void SetTransitionAnimation(const dive_raved_client::TransitionAnimation* t) override;
  bool IsAnimating() const override { return fade_.Running(); }
  void MoveAnimationStateFrom(PlacedLabelElement& other) override;
  std::string DebugString() const override { return "(text box)"; }
  int Kind() const override { return 5; }

  const KVTx_base::reffed_ptr<renderer::MetalEntity>& entity() const { return entity_; }
  // The outline drawn over the box while debug drawing is on.
  const KVTx_base::reffed_ptr<renderer::MetalEntity>& debug_entity() const {
    return debug_outline_.entity();
  }
  float alpha() const { return fade_.alpha.Value(0); }

 private:
  const vuvizar::labeler::PlacedElement* const element_;
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity_;
  DebugOutline debug_outline_{{0, 255, 0, 255}};
  float perspective_scale_ = 0;
  float text_scale_ = 0;
  TextFade fade_;
  math::Matrix4f transform_ = math::Matrix4f::Identity();
  bool draws_in_screen_plane_ = true;
  bool needs_readd_ = false;
};

}  // namespace kvtcore::vector
