#pragma once

// kvtcore::vector::PointLabelTexts: the texts a render point label draws and the two render
// text groups that draw them: the texts inside text boxes, which draw on the label's icons pass
// above the boxes' icons, and every other text, which draws on the text passes. Texts are made
// for the label's current layout (label pixels around the anchor, y growing upward) and placed
// on screen by one transform to the anchor, so the label moves without rebuilding them.
//
// States: after Rebuild the texts exist and the groups hold them but have no entities; the
// first Prepare makes and adds entities once the texts' glyphs have loaded; Remove takes them
// out of the renderer again. A label without a text back end (no entity resources, or neither
// Metal nor a glyph cache) makes no texts and stays empty.
//
// Thread safety: the label's (rendering) thread only.

#include "Vector/base/text_line.h"
#include "Vector/text_entities/base_text.h"
#include "model/geometry/vector2f.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class RenderLabelElementText;

namespace text {
class RenderTextGroup;
}  // namespace text

// A text on the view's back end: a Metal text under an active Metal device, else a GL text from
// the view's glyph cache; null when the view has neither.
KVTx_base::reffed_ptr<text::BaseText>
MakeLabelText(const std::shared_ptr<KVTEntityResources>& resources);

// Rasterises the glyphs of `line` into the view's glyph cache (Metal or GL) now, outlined
// `outline_width` pixels wide as well when the width is positive.
void PrefetchLabelGlyphs(const std::shared_ptr<KVTEntityResources>& resources,
                         const text::CTLineRef& line, float outline_width);

class PointLabelTexts {
 public:
  using TextRef = KVTx_base::reffed_ptr<text::BaseText>;
  using GroupRef = KVTx_base::reffed_ptr<text::RenderTextGroup>;

  // Where an element's text went: its group, and the style index of its outline colour in that
  // group (its fill colour is the next index).
  struct TextStyleInfo {
    bool in_icon_group = false;
    uint64_t style_index = 0;
  };

  // How the texts of one rebuild are made.
  struct Look {
    // The label's scale (pop and text scale) applied to glyph positions and sizes.
    float scale = 1;
    // Pixels per point of the camera; outline widths are given in points.
    float render_scale = 1;
    bool is_ad = false;
    // A pinned label's texts take their elements' secondary styles where they have them.
    bool pinned = false;
  };

  PointLabelTexts();
  ~PointLabelTexts();
  PointLabelTexts(const PointLabelTexts&) = delete;
  PointLabelTexts& operator=(const PointLabelTexts&) = delete;

  // Drops the texts and their style entries; the groups keep their entities until the next
  // Publish.
  void Clear();
  // Makes the text of `element` for element index `index`, its baseline starting at
  // `baseline_start` (label pixels, y up). Null when there is no text back end.
  TextRef Add(const RenderLabelElementText& element, math::Vector2f baseline_start,
              bool in_icon_group, size_t index, const Look& look,
              const std::shared_ptr<KVTEntityResources>& resources);
  // Hands the texts to the groups (made on the first call), drawn in the screen plane or not.
  // `styled`: the groups draw styled text (Metal only), whose colours animations can change.
  void Publish(const std::shared_ptr<KVTEntityResources>& resources, bool draws_in_screen_plane,
               bool pixel_aligns, bool styled);

  // Prepares the groups: the icon texts on `icons_pass` while `icon_texts_visible`, the other
  // texts on the two text passes while `texts_visible`. True when entities were added or
  // removed.
  bool Prepare(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior,
               bool icon_texts_visible, renderer::KVTPassID icons_pass, bool texts_visible,
               renderer::KVTPassID strokes_pass, renderer::KVTPassID outlines_pass);
  // Applied to every entity of both groups (entities a rebuild made included); true when the
  // transform changed.
  bool SetTransform(const math::Matrix4f& transform);
  // True when an alpha changed. The icon texts follow the label's icons, the others only when
  // `texts` (no text batch draws them).
  bool SetAlpha(float alpha, bool texts);
  void Remove(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);

  // Every text's glyphs are in the atlas.
  bool HasLoadedAllGlyphs() const;
  // The icon texts' glyphs are in the atlas (or there are none).
  bool IconTextsHaveLoadedAllGlyphs() const;
  // Both groups are stable (or absent).
  bool IsStable() const;
  // The text made for element `index`, or null.
  const text::BaseText* TextForElement(size_t index) const;
  const TextStyleInfo* StyleInfoForElement(size_t index) const;
  const std::vector<TextRef>& texts() const { return texts_; }
  const std::vector<TextRef>& icon_texts() const { return icon_texts_; }
  const GroupRef& text_group() const { return text_group_; }
  const GroupRef& icon_text_group() const { return icon_text_group_; }

 private:
  std::vector<TextRef> texts_;
  std::vector<TextRef> icon_texts_;
  std::unordered_map<size_t, TextStyleInfo> text_style_infos_;
  std::unordered_map<size_t, TextRef> by_element_;
  GroupRef text_group_;
  GroupRef icon_text_group_;
  // The transform last given to the entities.
  math::Matrix4f transform_;
  bool transform_set_ = false;
};

}  // namespace kvtcore::vector
