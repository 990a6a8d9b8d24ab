#pragma once

// What the label renderer's text batches read of a label's texts, and the form every render
// label with a text group gives them.
//
// - BatchedTextLabel: the label's texts (each a version and its stroke and outline glyph
//   groups), its opacity and where its quads sit: point labels' quads are relative to their
//   centre, line labels' are on screen already.
// - TextGroupBatchedText: the texts of a label's render text group. A text's version is its
//   groups generation, so a text that regrouped is taken anew while one whose quads only moved
//   is rewritten; the label's vertex data version is the group's texts generation.
//
// Thread safety: rendering thread only.

#include "Vector/text_entities/glyph_group.h"
#include "model/geometry/vector2f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kvtcore::vector {

class DrawableRenderLabel;

namespace text {
class RenderTextGroup;
}  // namespace text

class BatchedTextLabel {
 public:
  struct Text {
    uint32_t version = 0;
    std::vector<KVTx_base::reffed_ptr<text::RenderableGlyphGroup>> stroke_groups;
    std::vector<KVTx_base::reffed_ptr<text::RenderableGlyphGroup>> outline_groups;
  };

  virtual ~BatchedTextLabel() = default;
  virtual int32_t GetTextVertexDataVersion() const = 0;
  virtual const std::vector<Text>& GetTexts() const = 0;
  virtual float current_alpha() const = 0;
  // Point labels' quads are relative to their center; line labels' are on screen already.
  virtual bool is_point_label() const = 0;
  virtual math::Vector2f LabelCenter() const = 0;
  // Fading sub-batches rewrite their quads when a label's opacity moved this frame.
  virtual bool alpha_changed_this_frame() const { return false; }
};

class TextGroupBatchedText final : public BatchedTextLabel {
 public:
  // `group` is the label's own member: it may be empty or replaced while the label lives.
  // `center` gives a point label's centre in screen pixels, y down.
  TextGroupBatchedText(const DrawableRenderLabel& label,
                       const KVTx_base::reffed_ptr<text::RenderTextGroup>& group,
                       std::function<math::Vector2f()> center);

  int32_t GetTextVertexDataVersion() const override;
  // Taken from the group again only when it holds other texts or a text regrouped.
  const std::vector<Text>& GetTexts() const override;
  float current_alpha() const override;
  bool is_point_label() const override;
  math::Vector2f LabelCenter() const override { return center_(); }
  bool alpha_changed_this_frame() const override;

 private:
  bool Current() const;

  const DrawableRenderLabel& label_;
  const KVTx_base::reffed_ptr<text::RenderTextGroup>& group_;
  const std::function<math::Vector2f()> center_;
  mutable std::vector<Text> texts_;
  mutable const text::RenderTextGroup* taken_from_ = nullptr;
  mutable uint32_t taken_generation_ = 0;
};

}  // namespace kvtcore::vector
