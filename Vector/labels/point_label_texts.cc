/*
 * Builds a point label's text objects and keeps them in two lists, one for texts in the icon group
 * and one for the rest, each drawn through its own render text group. Add fills the lists and the
 * lookups by element index, Publish hands the lists to the groups, and Prepare brings the groups'
 * entities into the renderer. SetTransform and SetAlpha act only on entities that a group already
 * has. A new set of texts therefore goes through Clear, Add, Publish, Prepare and SetTransform in
 * that order.
 */
#include "Vector/labels/point_label_texts.h"

#include "Vector/base/label_font.h"
#include "Vector/base/label_styler.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/gl_text.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "renderer/base_entity.h"
#include "renderer/metal/metal_entity.h"

namespace kvtcore::vector {

namespace {

// The font a point label's text is set in when it is drawn in a style other than the one its
// element typeset it in.
std::shared_ptr<const platform::coretext::Font>
CreateTextCTFontRef(const KVTModelStyle* style, float render_scale, bool dynamic_text) {
  return CreateCTFontForLabelFont(LabelStyler::POILabelFont(style),
                                  LabelStyler::POILabelTextSize(style, render_scale, dynamic_text));
}

// The text groups take a mutable Behavior, while this class is handed a const one. Writing through
// the result is defined only if the object itself was not created const.
renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

// Visits a group's outline entities, then its fill entities; a null group has none. The inner list
// holds pointers, so neither entity vector is copied.
template <typename Fn>
void ForEachEntity(const PointLabelTexts::GroupRef& group, Fn fn) {
  if (group == nullptr) return;
  for (const auto* list : {&group->outline_entities(), &group->fill_entities()}) {
    for (const auto& entity : *list) fn(*entity);
  }
}

// An empty list counts as loaded, so a label without texts never holds anything up.
bool AllLoaded(const std::vector<PointLabelTexts::TextRef>& texts) {
  for (const auto& text : texts) {
    if (!text->HasLoadedAllGlyphs()) return false;
  }
  return true;
}

}  // namespace

// Picks the back end for one text. An active Metal device is final: if its vector resources are
// missing the result is null, with no fall back to GL. GL in turn needs an atlas context with a
// glyph cache. Callers must handle null.
KVTx_base::reffed_ptr<text::BaseText>
MakeLabelText(const std::shared_ptr<KVTEntityResources>& resources) {
  using TextRef = KVTx_base::reffed_ptr<text::BaseText>;
  if (resources == nullptr) return nullptr;
  if (ActiveMetalResources(resources.get()) != nullptr) {
    auto metal = resources->sharedResources()->metalVectorResources();
    if (metal == nullptr) return nullptr;
    return TextRef(new text::MetalText(std::move(metal)), KVTx_base::kAdoptReference);
  }
  const KVTx_base::reffed_ptr<TextureAtlasesContext> context = resources->textureAtlasesContext();
  if (context == nullptr || context->glyph_cache() == nullptr) return nullptr;
  return TextRef(new text::GLText(context->glyph_cache()), KVTx_base::kAdoptReference);
}

// Warms the glyph cache of the back end that MakeLabelText would choose. It is only a head start,
// so anything missing ends it quietly.
void PrefetchLabelGlyphs(const std::shared_ptr<KVTEntityResources>& resources,
                         const text::CTLineRef& line, float outline_width) {
  if (resources == nullptr || line == nullptr) return;
  const auto glyphs = text::BaseText::GetFontGlyphsForLine(line);
  if (glyphs.empty()) return;
  const bool outlined = outline_width > 0;
  if (ActiveMetalResources(resources.get()) != nullptr) {
    const auto metal = resources->sharedResources()->metalVectorResources();
    if (metal != nullptr && metal->glyphCache() != nullptr) {
      metal->glyphCache()->PrefetchGlyphs(glyphs, outlined, outline_width);
    }
    // Leaves even when Metal had no glyph cache, so that the GL cache is not filled for texts that
    // Metal will draw.
    return;
  }
  const KVTx_base::reffed_ptr<TextureAtlasesContext> context = resources->textureAtlasesContext();
  if (context != nullptr && context->glyph_cache() != nullptr) {
    context->glyph_cache()->PrefetchGlyphs(glyphs, outlined, outline_width);
  }
}

PointLabelTexts::PointLabelTexts() : transform_(math::Matrix4f::Identity()) {}

PointLabelTexts::~PointLabelTexts() = default;

// Empties the lists and lookups but not the two groups, which keep the texts they were last given
// until the next Publish.
void PointLabelTexts::Clear() {
  texts_.clear();
  icon_texts_.clear();
  text_style_infos_.clear();
  by_element_.clear();
}

// Makes and styles one text, then files it under `index`. Null means that no text could be made,
// and then nothing is recorded. Adding an index twice leaves both texts in the lists, while the
// lookups find the later one.
PointLabelTexts::TextRef
PointLabelTexts::Add(const RenderLabelElementText& element, math::Vector2f baseline_start,
                     bool in_icon_group, size_t index, const Look& look,
                     const std::shared_ptr<KVTEntityResources>& resources) {
  TextRef text = MakeLabelText(resources);
  if (text == nullptr) return nullptr;
  const KVTModelStyle* style = element.style().get();
  const KVTModelStyle* secondary = element.secondary_style().get();
  // The outline, and the font of a text set here, follow the pinned look when there is one.
  const KVTModelStyle* outline_style = look.pinned && secondary != nullptr ? secondary : style;
  text->set_text(element.text());
  // A baseline of two points fixes the text's start and direction; glyphs run on past the
  // second point.
  text->set_baseline_points({baseline_start, {baseline_start.x + 1, baseline_start.y}});
  text->set_baseline_offset(element.centerline_baseline_offset());
  text->set_scale(look.scale);
  text->set_fill_color(LabelStyler::POILabelTextColor(style, secondary, look.pinned, look.is_ad));
  const uint32_t outline = LabelStyler::OutlineColor(outline_style);
  // The top byte decides: 0x00FFFFFF shifts to 0 and gives width 0, while 0xFF000000 shifts to 255
  // and keeps the width. An element width of 2 at render scale 1.5 becomes 3.
  text->set_outline_color(outline);
  // An outline that does not show costs no outlined glyphs.
  text->set_outline_width((outline >> 24) != 0 ? element.outline_width() * look.render_scale : 0);
  // The element's line was typeset in its own style, so it is reused only when that style is also
  // the one drawn.
  if (element.line() != nullptr && outline_style == style) {
    text->set_ct_line(element.line());
  } else {
    // An element that could not typeset its text, or one drawn in its pinned style, is set in
    // that style's font here.
    text->set_font(CreateTextCTFontRef(outline_style, look.render_scale, false));
  }
  std::vector<TextRef>& list = in_icon_group ? icon_texts_ : texts_;
  list.push_back(text);
  // Stores twice the text's position in its own list, so the push must come first: the third text
  // makes the size 3 and stores 4. The flag says which list the position refers to.
  text_style_infos_[index] = {in_icon_group, 2 * (list.size() - 1)};
  by_element_[index] = text;
  // Starts the glyph loads now, so that the boxes behind texts can follow sooner.
  text->UpdateRenderableDataIfNecessary(false);
  return text;
}

// Hands both lists to their groups, making a group only once it has texts. An existing group is
// kept even when its list is empty, because it may still have entities to take out.
void PointLabelTexts::Publish(const std::shared_ptr<KVTEntityResources>& resources,
                              bool draws_in_screen_plane, bool pixel_aligns, bool styled) {
  for (auto [group, texts] :
       {std::pair{&text_group_, &texts_}, {&icon_text_group_, &icon_texts_}}) {
    if (*group == nullptr) {
      if (texts->empty()) continue;
      *group = GroupRef(new text::RenderTextGroup(resources), KVTx_base::kAdoptReference);
    }
    (*group)->set_draws_in_screen_plane(draws_in_screen_plane);
    (*group)->set_pixel_aligns_in_screen_plane(pixel_aligns);
    (*group)->set_uses_styled_text(styled);
    // An empty list empties the group too; its entities go at the next Prepare.
    (*group)->set_base_texts(*texts);
  }
  // Makes the next SetTransform report a change even if the matrix is the same, since the texts
  // under it are new.
  transform_set_ = false;
}

// Returns true when either group changed. A hidden or empty list still reaches its group, with
// visibility false, so that the group can react to it. The icon texts use one pass for both
// strokes and outlines.
bool PointLabelTexts::Prepare(renderer::EntityRenderer* renderer,
                              const renderer::Behavior* behavior, bool icon_texts_visible,
                              renderer::KVTPassID icons_pass, bool texts_visible,
                              renderer::KVTPassID strokes_pass, renderer::KVTPassID outlines_pass) {
  if (renderer == nullptr) return false;
  bool changed = false;
  if (icon_text_group_ != nullptr &&
      icon_text_group_->PrepareToDraw(renderer, Writer(behavior),
                                      icon_texts_visible && !icon_texts_.empty(), icons_pass,
                                      icons_pass)) {
    changed = true;
  }
  if (text_group_ != nullptr &&
      text_group_->PrepareToDraw(renderer, Writer(behavior), texts_visible && !texts_.empty(),
                                 strokes_pass, outlines_pass)) {
    changed = true;
  }
  return changed;
}

// The result compares matrices only, yet the transform is applied on every call, even when it
// returns false.
bool PointLabelTexts::SetTransform(const math::Matrix4f& transform) {
  const bool changed = !transform_set_ || !(transform_ == transform);
  transform_ = transform;
  transform_set_ = true;
  // Entities a group rebuilt since the last call start without the transform: all get it.
  const auto apply = [&transform](renderer::BaseEntity& entity) { entity.SetTransform(transform); };
  ForEachEntity(text_group_, apply);
  ForEachEntity(icon_text_group_, apply);
  return changed;
}

// With `texts` false only the icon group's texts change, so they can fade while the others keep
// their opacity. Each group is called on its own line, so a change in the first does not skip the
// second.
bool PointLabelTexts::SetAlpha(float alpha, bool texts) {
  bool changed = false;
  if (icon_text_group_ != nullptr && icon_text_group_->SetEntityAlpha(alpha)) changed = true;
  if (texts && text_group_ != nullptr && text_group_->SetEntityAlpha(alpha)) changed = true;
  return changed;
}

// Takes the entities out but keeps the groups and texts, so a later Prepare can work from them.
void PointLabelTexts::Remove(renderer::EntityRenderer* renderer,
                             const renderer::Behavior* behavior) {
  if (renderer == nullptr) return;
  for (const GroupRef& group : {text_group_, icon_text_group_}) {
    if (group != nullptr) group->RemoveEntitiesFromRenderer(renderer, Writer(behavior));
  }
}

bool PointLabelTexts::HasLoadedAllGlyphs() const {
  return AllLoaded(texts_) && AllLoaded(icon_texts_);
}

bool PointLabelTexts::IconTextsHaveLoadedAllGlyphs() const {
  return AllLoaded(icon_texts_);
}

// A group that was never made counts as stable.
bool PointLabelTexts::IsStable() const {
  for (const GroupRef& group : {text_group_, icon_text_group_}) {
    if (group != nullptr && !group->IsStable()) return false;
  }
  return true;
}

// The pointer is borrowed: take a reference to keep the text beyond the next Clear.
const text::BaseText* PointLabelTexts::TextForElement(size_t index) const {
  const auto it = by_element_.find(index);
  return it != by_element_.end() ? it->second.get() : nullptr;
}

// Points into the map, so it must not be used after Clear.
const PointLabelTexts::TextStyleInfo* PointLabelTexts::StyleInfoForElement(size_t index) const {
  const auto it = text_style_infos_.find(index);
  return it != text_style_infos_.end() ? &it->second : nullptr;
}

}  // namespace kvtcore::vector
