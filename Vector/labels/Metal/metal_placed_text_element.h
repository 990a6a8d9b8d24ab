#pragma once

// kvtcore::vector::PlacedLabelElementText: one placed text of a label (a line of label text
// with fill and outline colours), drawn through a render text group in pass 25. The text and
// its group are built at the first update and kept; a new text or perspective scale updates
// them in place. The fade multiplies the colours' own alpha, written as the group's two style
// colours, so no glyph data is touched. The text draws in the screen plane from the start and
// follows its label's transform; on a line label it sits straight at its place on the line
// (its glyphs are not bent along the line).
//
// Thread safety: rendering thread only.

#include "Vector/label_elements/animated_values.h"
#include "Vector/labels/Metal/metal_placed_text_box_element.h"
#include "Vector/labels/placed_label.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <memory>

namespace kvtcore::vector {

class CTLineBuilder;
namespace text {
class MetalText;
class RenderTextGroup;
}  // namespace text

// `argb` with its alpha byte scaled by `alpha`, clamped to 0 ... 255 and truncated.
uint32_t FadedColor(uint32_t argb, float alpha);

class PlacedLabelElementText : public PlacedLabelElement {
 public:
  static constexpr int32_t kPass = 25;

  // `element` (a text) and `line_builder` must outlive the element; `animation` may be null.
  PlacedLabelElementText(const vuvizar::labeler::PlacedElement& element,
                         const model::Rectangle2f& rect, bool dynamic_text,
                         const CTLineBuilder& line_builder,
                         const dive_raved_client::Animation* animation,
                         std::shared_ptr<KVTEntityResources> resources);
  ~PlacedLabelElementText() override;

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
  std::string DebugString() const override;
  int Kind() const override { return 3; }

  const KVTx_base::reffed_ptr<text::RenderTextGroup>& text_group() const { return text_group_; }
  // Where a line label's baseline is laid out from, in screen pixels with y up: its texts are
  // moved there. (0, 0) for a point label.
  const math::Vector2f& baseline_origin() const { return baseline_origin_; }
  float alpha() const { return fade_.alpha.Value(0); }
  // The red outline and baseline drawn over a point label's text while debug drawing is on.
  const KVTx_base::reffed_ptr<renderer::MetalEntity>& debug_entity() const { return debug_entity_; }

 private:
  void ApplyTransforms();
  LabelRendererUpdateStatus UpdateDebugEntity(renderer::EntityRenderer* renderer,
                                              const renderer::Behavior* behavior, bool debug,
                                              float scale, bool rescaled);
  // A line label's text runs along the part of its screen line that the text's rectangle
  // covers, so its glyphs bend with the line.
  void UpdateLineLabelTextBaseline();

  const vuvizar::labeler::PlacedElement* const element_;
  KVTx_base::reffed_ptr<text::MetalText> text_;
  KVTx_base::reffed_ptr<text::RenderTextGroup> text_group_;
  KVTx_base::reffed_ptr<renderer::MetalEntity> debug_entity_;
  float text_scale_ = 1.0f;
  float perspective_scale_ = 1.0f;
  const bool dynamic_text_;
  const std::shared_ptr<KVTEntityResources> resources_;
  const CTLineBuilder* const line_builder_;
  TextFade fade_;
  // A line label's screen line (pixels, y down) and the fraction along it of the label origin;
  // null for point labels.
  std::shared_ptr<KVTPolyline2f> centerline_;
  float line_fraction_ = 0;
  bool baseline_dirty_ = false;
  // The whole pixel a line label's baseline is laid out from (its texts' translation).
  math::Vector2f baseline_origin_{0, 0};
  bool transforms_applied_ = false;
  math::Matrix4f transform_ = math::Matrix4f::Identity();
  bool draws_in_screen_plane_ = true;
  bool needs_readd_ = false;
};

}  // namespace kvtcore::vector
