/*
 * Turns the styled label groups of tile features into what render labels draw: rows of elements,
 * text looks, layout offsets and icon images. Style lookups pass through Resolve, whose null
 * result callers take as nothing to draw or as a cue to keep defaults. MakeTileLabelGroup gathers
 * the zooms at which a group's styles change and gives them, with a group source, to a
 * RenderLabelGroup. The source builds rows for one breakpoint, puts pending elements where images
 * have not arrived, and can retry those later. The point and line classes fill the source's
 * context from a feature and share one icon image provider.
 */
#include "Vector/labeling/feature_labeler/tile_label_styles.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/label_font.h"
#include "Vector/base/label_styler.h"
#include "Vector/base/text_line.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "Vector/tiles/KVTLine.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/object_array.h"
#include "renderer/metal/metal_entity.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace kvtcore::vector {

namespace {

using model::LabelElement;

// Dynamic text follows the user's text size everywhere except on the smallest screens' scale.
constexpr float kNoDynamicTextScale = 0.6f;

// The comparison is exact: a scale of precisely 0.6f turns dynamic text off, while 0.61f or 1
// leaves it on. Callers must therefore pass the scale through without arithmetic.
bool DynamicText(float text_scale) {
  return text_scale != kNoDynamicTextScale;
}

// Null and invalid styles are stopped here, so callers need one null check on the result instead
// of testing the feature style first. `tags` may be null, as it is for line labels.
std::shared_ptr<KVTModelStyle> Resolve(const KVTStyleTableInternals& table,
                                       const LabelElement::StylePtr& style, int32_t zoom,
                                       const KVTStyleTransformTags* tags, int64_t substyle_tag) {
  if (style == nullptr || !style->isValid()) return nullptr;
  return table.styleForFeatureStyle(style, zoom, tags, substyle_tag);
}

// The set sorts the zooms and drops repeats: styles at 14, 10 and 14 add 10 and 14. A null list or
// a null entry adds nothing.
void InsertTileZooms(const KVTModelStyles* styles, std::set<int32_t>* zooms) {
  if (styles == nullptr) return;
  for (const auto& style : *styles) {
    if (style != nullptr) zooms->insert(style->tileZoom());
  }
}

// The image a text's box is drawn from, when its box is one: the group's box style's, else the
// text's own (as the text element finds its drawn box).
std::shared_ptr<KVTModelStyleIcon> BoxIcon(const KVTModelStyle& style, const KVTModelStyle* box) {
  // A box style on the group wins even when it carries no image: box_icon_ is then null, and the
  // text's own box image is not tried.
  const KVTModelStyle* source = box != nullptr && box->hasTextBoxStyle() ? box
                                : style.hasTextBoxStyle()                ? &style
                                                                         : nullptr;
  return source != nullptr ? source->textBoxStyle().box_icon_ : nullptr;
}

// A group's justification and vertical mode come from its alignment: 1 centres, 2 and 3 pick
// a side.
int32_t Justification(const model::LabelGroup& group) {
  return group.alignment().justification();
}

int32_t VerticalMode(const model::LabelGroup& group) {
  return group.alignment().vertical_attachment();
}

// The table a point's styles come from: its own override, else its tile's.
const KVTStyleTableInternals* PointStyleTable(const POILabelableFeature& feature) {
  // The returned pointer is borrowed from the point or the feature, so it is good only while they
  // hold the table.
  if (feature.point_of_interest() != nullptr &&
      feature.point_of_interest()->overrideStyleTable() != nullptr) {
    return feature.point_of_interest()->overrideStyleTable().get();
  }
  return feature.style_table.get();
}

// Makes the same choice as PointStyleTable but shares ownership, because a group source keeps the
// table after the call. The two must stay in step, or a label's elements and its layout would be
// styled from different tables.
std::shared_ptr<const KVTStyleTableInternals>
SharedPointStyleTable(const POILabelableFeature& feature) {
  if (feature.point_of_interest() != nullptr &&
      feature.point_of_interest()->overrideStyleTable() != nullptr) {
    return feature.point_of_interest()->overrideStyleTable();
  }
  return feature.style_table;
}

// `tags` null: the point's own.
std::shared_ptr<KVTModelStyle> PointStyle(const POILabelableFeature& feature, int32_t zoom,
                                          const KVTStyleTransformTags* tags = nullptr) {
  const KVTStyleTableInternals* table = PointStyleTable(feature);
  // The point is checked along with the table, before the feature's own tags are asked for.
  if (table == nullptr || feature.point_of_interest() == nullptr) return nullptr;
  if (tags == nullptr) tags = feature.style_transform_tags();
  return Resolve(*table, feature.style, zoom, tags, model::kLabelElementNoSubStyleTag);
}

// Answers a pointer into the feature's line label, or null when there is no label or no group.
// LineStyle is null in both cases, so a caller that has a non-null LineStyle may dereference
// FirstGroup without a check.
const model::LabelGroup* FirstGroup(const LineLabelableFeature& feature) {
  if (feature.line_label == nullptr || feature.line_label->labelGroups().empty()) return nullptr;
  return &feature.line_label->labelGroups().front();
}

// A line label's look is its first group's style.
std::shared_ptr<KVTModelStyle> LineStyle(const LineLabelableFeature& feature, int32_t zoom) {
  const model::LabelGroup* group = FirstGroup(feature);
  if (group == nullptr || feature.style_table == nullptr) return nullptr;
  return TileLineLabelStyles::StyleForLineLabel(*group, *feature.style_table, zoom);
}

}  // namespace

CachedLabelIconImages::CachedLabelIconImages(
    std::shared_ptr<KVTEntityResources> resources,
    std::shared_ptr<KVTServerResourceSource> resource_manager, ResourceCallback on_resource)
    : resources_(std::move(resources)), resource_manager_(std::move(resource_manager)),
      on_resource_(std::move(on_resource)) {}

CachedLabelIconImages::~CachedLabelIconImages() = default;

// Fetches one flat image, from the Metal cache when Metal resources are active and otherwise from
// the texture atlas cache. Null stands both for having no cache to ask and for an image that
// cannot be given yet, and the element builders treat it as pending.
LabelIconImages::Image
CachedLabelIconImages::CompositeImage(const KVTModelStyleIcon& icon, bool layered,
                                      std::string_view text, const KVTModelStyle* text_style,
                                      float scale, std::unordered_set<std::string>* pending_urls,
                                      const ResourceCallback& asker) {
  if (resources_ == nullptr || icon.layers().empty()) return nullptr;
  // The callback passed with the request wins; the one given at construction serves requests that
  // bring none.
  const ResourceCallback& on_resource = asker ? asker : on_resource_;
  // The icon's own scale factor (-1) at the view's scale.
  constexpr float kIconScaleFactor = -1;
  // A text drawn into the image follows the user's text size.
  const float text_scale = LabelStyler::DynamicTextScale(true);
  if (ActiveMetalResources(resources_.get()) != nullptr) {
    const auto metal = resources_->sharedResources()->metalVectorResources();
    MetalIconTextureCache* cache = metal != nullptr ? metal->iconTextureCache() : nullptr;
    if (cache == nullptr) return nullptr;
    // With no text the text scale is passed as 1, so a plain icon is requested the same way
    // whatever the user's text size is.
    std::shared_ptr<MetalTextureAtlasElement> image =
        layered ? cache->FetchLayeredIcon(icon, text, text_style, text.empty() ? 1 : text_scale,
                                          kIconScaleFactor, scale, resource_manager_.get(),
                                          pending_urls, on_resource, nullptr)
                : cache->FetchNonLayeredIcon(icon, kIconScaleFactor, scale, resource_manager_.get(),
                                             pending_urls, on_resource);
    // The new element already carries one reference, which the returned pointer adopts; adding
    // another would leak it.
    return image != nullptr
               ? Image(new TextureAtlasElement(std::move(image)), KVTx_base::kAdoptReference)
               : nullptr;
  }
  // The context is held by a counted pointer for the rest of the call, since `cache` below is a
  // reference reached through it.
  const KVTx_base::reffed_ptr<TextureAtlasesContext> context = resources_->textureAtlasesContext();
  if (context == nullptr || context->icon_cache() == nullptr) return nullptr;
  IconTextureCache& cache = *context->icon_cache();
  const IconTextureCache::IconPtr image =
      layered ? cache.FetchLayeredIcon(icon, text, text_style, text.empty() ? 1 : text_scale,
                                       kIconScaleFactor, scale, resource_manager_.get(),
                                       pending_urls, on_resource)
              : cache.FetchNonLayeredIcon(icon, kIconScaleFactor, scale, resource_manager_.get(),
                                          pending_urls, on_resource);
  return image != nullptr ? Image(new TextureAtlasElement(image), KVTx_base::kAdoptReference)
                          : nullptr;
}

// True only when the whole chain down to the Metal icon cache exists. LayerImages relies on this
// to follow the same chain without further checks, and the group source uses it to choose between
// stacked layers and one composed image.
bool CachedLabelIconImages::FetchesLayers() const {
  return ActiveMetalResources(resources_.get()) != nullptr &&
         resources_->sharedResources()->metalVectorResources() != nullptr &&
         resources_->sharedResources()->metalVectorResources()->iconTextureCache() != nullptr;
}

// Gives one image per available layer, in the cache's order, or none where layers cannot be
// fetched. The list can be shorter than the icon's layers while some are still loading, so a
// caller must compare the counts before pairing them.
std::vector<LabelIconImages::Image>
CachedLabelIconImages::LayerImages(const KVTModelStyleIcon& icon, bool nine_patch, float scale,
                                   std::unordered_set<std::string>* pending_urls,
                                   const ResourceCallback& asker) {
  std::vector<Image> layers;
  if (!FetchesLayers()) return layers;
  MetalIconTextureCache* cache =
      resources_->sharedResources()->metalVectorResources()->iconTextureCache();
  for (auto& element : cache->FetchIconLayers(icon, nine_patch, -1, scale, resource_manager_.get(),
                                              pending_urls, asker ? asker : on_resource_)) {
    layers.emplace_back(new TextureAtlasElement(std::move(element)), KVTx_base::kAdoptReference);
  }
  return layers;
}

// The source owns its copy of the group, so it can build rows long after the caller's group has
// gone.
TileLabelGroupSource::TileLabelGroupSource(model::LabelGroup group, Context context)
    : group_(std::move(group)), context_(std::move(context)) {}

TileLabelGroupSource::~TileLabelGroupSource() = default;

// Points into this source's context and stays good as long as the source does.
const KVTStyleTransformTags* TileLabelGroupSource::transform_tags() const {
  return &context_.transform_tags;
}

// Collects every tile zoom at which a style used by the group begins, sorted and without repeats.
// Feature styles at 10 and 14 with an alternate style at 14 and 16 give 10, 14, 16. A style kind
// that ConfigureElements reads but this skipped would change on the map without the rows being
// rebuilt.
std::vector<int32_t> TileLabelGroupSource::ZoomBreakpoints(const model::LabelGroup& group,
                                                           const KVTStyleTableInternals& table,
                                                           const KVTStyleTransformTags* tags) {
  std::set<int32_t> zooms;
  const LabelElement::StylePtr* group_style = nullptr;
  for (const LabelElement& element : group.label_elements()) {
    if (element.featureStyle() != nullptr && element.featureStyle()->isValid()) {
      InsertTileZooms(
          table.stylesForFeatureStyle(element.featureStyle(), tags, element.subStyleTag()), &zooms);
    }
    if (element.alternateStyle() != nullptr && element.alternateStyle()->isValid()) {
      InsertTileZooms(
          table.stylesForFeatureStyle(element.alternateStyle(), tags, element.subStyleTag()),
          &zooms);
    }
    // The first valid group style is remembered and looked up once after the loop, not once per
    // element.
    if (group_style == nullptr && element.groupStyle() != nullptr &&
        element.groupStyle()->isValid()) {
      group_style = &element.groupStyle();
    }
  }
  // The group's own style changes for all its elements at once.
  if (group_style != nullptr) {
    // Looked up without a substyle tag, matching how ConfigureElements resolves the group style.
    InsertTileZooms(
        table.stylesForFeatureStyle(*group_style, tags, model::kLabelElementNoSubStyleTag), &zooms);
  }
  return {zooms.begin(), zooms.end()};
}

// Builds an icon from one composed image, from stacked layers, or from both. Line labels and back
// ends without layers get the composed image alone; a point's text box with layers gets just the
// layers; a point's animated icon gets layers and, usually, the composed image too. Null means no
// drawable icon or an image still to come, and the callers put a pending element in its place.
std::shared_ptr<RenderLabelElementIcon> TileLabelGroupSource::CreateRenderLabelElementIcon(
    const std::shared_ptr<KVTModelStyleIcon>& model_icon, bool layered, const TextParts* text,
    ZRCRef<KVTx_LQVCIconAnimation> animation, int32_t animation_class,
    const RenderLabelGroup::Fetch& fetch) {
  // Values are bound on each attempt. Pending elements keep the unbound model icon, so a rebuild
  // passes through here again.
  const std::shared_ptr<KVTModelStyleIcon> icon =
      BindValues(model_icon, context_.bound_values.get());
  if (icon == nullptr || icon->layers().empty() || context_.icons == nullptr) return nullptr;
  LabelIconImages& images = *context_.icons;
  // This scale is for the element's size. Images are requested at icon_scale alone, with the text
  // scale left to the element.
  const float scale = context_.icon_scale * context_.text_scale;
  // Layers drawn stacked can animate apart or stretch around a text; a line label's shield
  // never does either.
  const bool points = context_.label_type == RenderLabelGroup::kPointLabel;
  const bool stacked = images.FetchesLayers();
  const bool want_layers = points && stacked && (text != nullptr || animation != nullptr);
  // With a text and stacked layers the text becomes an element of its own, so an image with the
  // text drawn in is not needed.
  bool want_composite = !points || text == nullptr || !stacked;
  // All three kinds of animation are required. If even one is lacking, the composed image is kept
  // for that phase.
  if (want_layers && want_composite && animation != nullptr &&
      animation->animationsInArray_Count() > 0 && animation->animationsOutArray_Count() > 0 &&
      animation->animationsSteadyStateArray_Count() > 0) {
    // Animated in, out and at rest: the composed image would never show.
    want_composite = false;
  }
  std::vector<LabelIconImages::Image> layers;
  if (want_layers) {
    // A text asks for the layers as nine-patches, so that they can stretch around it.
    layers = images.LayerImages(*icon, text != nullptr, context_.icon_scale,
                                fetch.pending_resources, fetch.on_resource);
    // Each layer waits for its image: the icon shows only once all have arrived.
    if (layers.size() != icon->layers().size()) return nullptr;
  }
  LabelIconImages::Image composite;
  if (want_composite) {
    composite =
        images.CompositeImage(*icon, layered, text != nullptr ? text->text : "",
                              text != nullptr ? text->style.get() : nullptr, context_.icon_scale,
                              fetch.pending_resources, fetch.on_resource);
    // A composed image that was wanted but has not come holds the icon back even when its layers
    // are complete.
    if (composite == nullptr) return nullptr;
  }
  // Empty here means that layers were not wanted: the icon has at least one, and an incomplete set
  // has already returned.
  if (layers.empty()) {
    return std::make_shared<RenderLabelElementIcon>(scale, composite, animation_class);
  }
  std::vector<RenderLabelElementIcon::RGBA> highlights, filters;
  float width = 0, height = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    // Pairing by index is in range because the counts were found equal above. The highlight and
    // filter lists grow in the same order, one entry per layer.
    const KVTModelStyleIconLayer& layer = *icon->layers()[i];
    // The shifts pull out one byte per channel: 0x336699 becomes red 51, green 102, blue 153, with
    // alpha set to 0.
    const uint32_t rgb = layer.highlightColorRGB();
    // A highlight tints with its colour alone; no highlight is opaque black.
    highlights.push_back(layer.hasHighlightColor()
                             ? RenderLabelElementIcon::RGBA{static_cast<uint8_t>(rgb >> 16),
                                                            static_cast<uint8_t>(rgb >> 8),
                                                            static_cast<uint8_t>(rgb), 0}
                             : RenderLabelElementIcon::RGBA{0, 0, 0, 255});
    // Here the top byte is the alpha and goes last: 0x80FF0000 becomes {255, 0, 0, 128}. A layer
    // without a filter gets opaque white.
    const uint32_t argb = layer.colorFilterARGB();
    // Kept straight: the layered entities premultiply their colours themselves.
    filters.push_back(layer.hasColorFilter()
                          ? RenderLabelElementIcon::RGBA{static_cast<uint8_t>(argb >> 16),
                                                         static_cast<uint8_t>(argb >> 8),
                                                         static_cast<uint8_t>(argb),
                                                         static_cast<uint8_t>(argb >> 24)}
                          : RenderLabelElementIcon::RGBA{255, 255, 255, 255});
    // The icon is as large as its largest layer on each axis separately: layers of 40 by 20 and 24
    // by 32 give 40 by 32.
    width = std::max(width, static_cast<float>(layers[i]->width()));
    height = std::max(height, static_cast<float>(layers[i]->height()));
  }
  // `composite` may be null here, when the layers alone cover every phase.
  return std::make_shared<RenderLabelElementIcon>(
      scale, composite, std::move(layers), std::move(highlights), std::move(filters),
      std::move(animation), width, height, animation_class);
}

// Null is returned only for an icon with nothing to draw, which ConfigureElements leaves out of
// the row. When the images are not ready a pending element is returned instead, so the icon keeps
// its place in the row.
RenderLabelGroup::Element TileLabelGroupSource::CreateRenderLabelElementForIcon(
    const std::shared_ptr<KVTModelStyleIcon>& icon, ZRCRef<KVTx_LQVCIconAnimation> animation,
    int32_t animation_class, const RenderLabelGroup::Fetch& fetch) {
  if (icon == nullptr || icon->layers().empty()) return nullptr;
  // The animation is passed by copy, because the pending element below still needs it if this
  // attempt fails.
  if (auto made = CreateRenderLabelElementIcon(icon, icon->needsComposition(), nullptr, animation,
                                               animation_class, fetch)) {
    return made;
  }
  // Carries the icon, animation and class that RebuildPendingElement needs for another attempt, at
  // the same scale the finished icon would have.
  return std::make_shared<RenderLabelElementPendingIcon>(
      context_.icon_scale * context_.text_scale, icon, std::move(animation), animation_class);
}

// Dereferences the style without a check: the callers must have made sure that it is present and
// has a text style. The font depends on the label type, since points and lines choose theirs by
// different rules.
RenderLabelGroup::Element
TileLabelGroupSource::CreateRenderLabelElementText(const TextParts& parts) {
  return std::make_shared<RenderLabelElementText>(
      context_.icon_scale, parts.text,
      LabelStyler::POILabelTextSize(parts.style.get(), 1, DynamicText(context_.text_scale)),
      parts.style->textStyle().outline_width(), parts.style, parts.box_style.get(),
      parts.secondary_style, parts.text_animation,
      context_.label_type == RenderLabelGroup::kPointLabel
          ? LabelStyler::POILabelFont(parts.style.get())
          : LabelStyler::LineLabelFont(parts.style.get()));
}

// Chooses between plain text and text in an image box. The top byte of the colour is its alpha, so
// 0x00FFFFFF is dropped while 0x01FFFFFF still takes room.
RenderLabelGroup::Element
TileLabelGroupSource::CreateRenderLabelElementForText(const TextParts& parts,
                                                      const RenderLabelGroup::Fetch& fetch) {
  // Invisible text takes no room.
  if (parts.style == nullptr || !parts.style->hasTextStyle() || parts.text.empty() ||
      (parts.style->textStyle().color() >> 24) == 0) {
    return nullptr;
  }
  const std::shared_ptr<KVTModelStyleIcon> box_icon = BoxIcon(*parts.style, parts.box_style.get());
  return box_icon != nullptr ? CreateRenderLabelElementForIconTextBox(box_icon, parts, fetch)
                             : CreateRenderLabelElementText(parts);
}

// Gives one of four results: null without a box image, a pending text box while images load, a
// lone icon when the text was drawn into the composed image, or a text box whose layers are
// stretched around a separate text element.
RenderLabelGroup::Element TileLabelGroupSource::CreateRenderLabelElementForIconTextBox(
    const std::shared_ptr<KVTModelStyleIcon>& box_icon, const TextParts& parts,
    const RenderLabelGroup::Fetch& fetch) {
  if (box_icon == nullptr || box_icon->layers().empty()) return nullptr;
  const float scale = context_.icon_scale * context_.text_scale;
  // The box is requested as layered whatever the icon says of itself, and the text parts go along,
  // so a composed image includes the text.
  std::shared_ptr<RenderLabelElementIcon> icon = CreateRenderLabelElementIcon(
      box_icon, true, &parts, parts.icon_animation, parts.style->animationClass(), fetch);
  if (icon == nullptr) {
    // Keeps all the text parts, so that the box can be rebuilt without going back to the model
    // element.
    return std::make_shared<RenderLabelElementPendingTextBox>(
        scale, parts.text, parts.style, parts.box_style, parts.secondary_style,
        parts.icon_animation, parts.text_animation);
  }
  // The text is drawn into the composed image.
  if (icon->layer_elements().empty()) return icon;

  // The cast holds because CreateRenderLabelElementText makes nothing but RenderLabelElementText.
  auto text = std::static_pointer_cast<RenderLabelElementText>(CreateRenderLabelElementText(parts));
  // Rounded to whole units before anything is sized from it, so a text 41.6 wide stretches the
  // layers to hold 42.
  const math::Vector2f t{std::round(text->GetContentWidth()), std::round(text->GetContentHeight())};
  // Every layer stretches to hold the text: a nine-patch by its bands, a plain image whole.
  std::vector<NinePatchInfo> geometry;
  math::Vector2f box{0, 0};
  for (const LabelIconImages::Image& layer : icon->layer_elements()) {
    // A layer without a Metal element has no nine-patch data and is treated as a plain image.
    const NinePatchInfo* nine =
        layer->metal_element() != nullptr ? layer->metal_element()->nine_patch_info() : nullptr;
    if (nine != nullptr) {
      geometry.emplace_back(*nine, t);
    } else {
      // A plain image grows on the axes where the text is larger and never shrinks: a 40 by 20
      // layer with a 50 by 12 text becomes 50 by 20.
      geometry.emplace_back(std::max(t.x, static_cast<float>(layer->width())),
                            std::max(t.y, static_cast<float>(layer->height())));
    }
    // The box takes the largest width and the largest height over all layers, which may come from
    // different ones.
    box = {std::max(box.x, geometry.back().size().x), std::max(box.y, geometry.back().size().y)};
  }
  // The text sits centred in the top layer's content, the layers centred in the box.
  const math::Vector2f top = geometry.back().size();
  // Read as x, y, width and height. back() is valid because the composed case, which has no
  // layers, returned earlier.
  const math::Vector4f content = geometry.back().content_rect();
  // text_x is the text's left edge, while text_y is the middle of the content and not the text's
  // top. With a box 60 wide, a top layer 50 wide, content starting at 5 and 40 wide, and a text 30
  // wide, text_x is 5 + 5 + 5 = 15.
  const float text_x = (box.x - top.x) / 2 + content.x + (content.z - t.x) / 2;
  const float text_y = (box.y - top.y) / 2 + content.y + content.w / 2;
  return std::make_shared<RenderLabelElementTextBox>(scale, std::move(icon), std::move(text),
                                                     std::move(geometry), box.x, box.y, text_x,
                                                     text_y, parts.style->animationClass());
}

// Builds the rows as they look from `breakpoint` on, resolving every style at that zoom. Elements
// with nothing to show are left out and empty rows are not kept: a text, two line breaks and an
// icon give two rows, not three.
std::vector<RenderLabelGroup::Row>
TileLabelGroupSource::ConfigureElements(int32_t breakpoint, const RenderLabelGroup::Fetch& fetch) {
  std::vector<RenderLabelGroup::Row> rows;
  if (context_.style_table == nullptr) return rows;
  const KVTStyleTableInternals& table = *context_.style_table;
  const KVTStyleTransformTags* tags = &context_.transform_tags;
  RenderLabelGroup::Row row;
  for (const LabelElement& element : group_.label_elements()) {
    if (element.isLineBreak()) {
      if (!row.empty()) rows.push_back(std::move(row));
      // A moved-from vector has no promised contents, so it is cleared before the next row uses
      // it.
      row.clear();
      continue;
    }
    const std::shared_ptr<KVTModelStyle> style =
        Resolve(table, element.featureStyle(), breakpoint, tags, element.subStyleTag());
    RenderLabelGroup::Element made;
    if (element.isText()) {
      // Unsized text takes no room.
      if (style == nullptr || !style->hasTextStyle() || style->textStyle().size() == 0) continue;
      TextParts parts;
      parts.text = element.text();
      parts.style = style;
      // The group style gives the text its box and takes no substyle tag; the alternate style
      // below keeps the element's own tag.
      parts.box_style =
          Resolve(table, element.groupStyle(), breakpoint, tags, model::kLabelElementNoSubStyleTag);
      parts.secondary_style =
          Resolve(table, element.alternateStyle(), breakpoint, tags, element.subStyleTag());
      parts.icon_animation = element.IconAnimationWithStyle(*style);
      parts.text_animation = element.TextAnimationWithStyle(*style);
      made = CreateRenderLabelElementForText(parts, fetch);
    } else if (element.isIcon()) {
      // IconWithStyle and the animation class need a style, so an icon without one is skipped.
      if (style == nullptr) continue;
      made = CreateRenderLabelElementForIcon(element.IconWithStyle(*style),
                                             element.IconAnimationWithStyle(*style),
                                             style->animationClass(), fetch);
    } else if (element.isPlaceholder()) {
      // A placeholder reserves its room even without a style; its animation class is then 0.
      const LabelElement::Size size = element.placeholderSize();
      made = std::make_shared<RenderLabelElementPlaceholder>(
          style != nullptr ? style->animationClass() : 0, context_.icon_scale * context_.text_scale,
          math::Vector2f{static_cast<float>(size.width), static_cast<float>(size.height)});
    }
    // Null covers invisible text, icons without layers and kinds of element not handled above.
    if (made != nullptr) row.push_back(std::move(made));
  }
  // The last row has no line break after it, so it is stored here.
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

// Tries a pending icon or text box again with the images that have arrived by now. The very same
// `pending` pointer comes back when nothing was gained, so a changed pointer means a finished
// element.
RenderLabelGroup::Element
TileLabelGroupSource::RebuildPendingElement(const RenderLabelGroup::Element& pending,
                                            const RenderLabelGroup::Fetch& fetch) {
  RenderLabelGroup::Element rebuilt;
  if (const auto* icon = dynamic_cast<const RenderLabelElementPendingIcon*>(pending.get())) {
    // retain takes a further reference, since the pending element goes on holding its own.
    auto animation = ZRCRef<KVTx_LQVCIconAnimation>::retain(icon->icon_animation());
    rebuilt = CreateRenderLabelElementForIcon(icon->icon(), std::move(animation),
                                              icon->animation_class(), fetch);
  } else if (const auto* box =
                 dynamic_cast<const RenderLabelElementPendingTextBox*>(pending.get())) {
    if (box->style() != nullptr) {
      TextParts parts{box->text(),
                      box->style(),
                      box->box_style(),
                      box->secondary_style(),
                      ZRCRef<KVTx_LQVCIconAnimation>::retain(box->icon_animation()),
                      ZRCRef<KVTx_LQVCTextAnimation>::retain(box->text_animation())};
      // The text checks of CreateRenderLabelElementForText are not repeated, as they passed when
      // the pending box was made. The box image is picked again by the same rule.
      rebuilt = CreateRenderLabelElementForIconTextBox(
          BoxIcon(*box->style(), box->box_style().get()), parts, fetch);
    }
  }
  // A rebuild that is still pending is thrown away in favour of the old element, as is a null
  // result.
  return rebuilt != nullptr && !rebuilt->IsPending() ? rebuilt : pending;
}

// Joins a group with its breakpoints and a source that builds rows on demand. Null is returned
// without a style table, since neither breakpoints nor rows could be found.
std::unique_ptr<RenderLabelGroup> MakeTileLabelGroup(const model::LabelGroup& group,
                                                     TileLabelGroupSource::Context context,
                                                     float zoom) {
  if (context.style_table == nullptr) return nullptr;
  std::vector<int32_t> breakpoints =
      TileLabelGroupSource::ZoomBreakpoints(group, *context.style_table, &context.transform_tags);
  // These values are copied out, and the breakpoints computed, before the context is moved into
  // the source; the move empties its style table.
  const RenderLabelGroup::LabelType type = context.label_type;
  const float icon_scale = context.icon_scale, text_scale = context.text_scale;
  const int32_t layout_option = context.layout_option;
  auto source = std::make_shared<TileLabelGroupSource>(group, std::move(context));
  auto made = std::make_unique<RenderLabelGroup>(source, std::move(breakpoints), zoom, type,
                                                 Justification(group), VerticalMode(group),
                                                 icon_scale, text_scale, layout_option);
  return made;
}

TilePointLabelStyles::TilePointLabelStyles(std::shared_ptr<KVTEntityResources> resources,
                                           std::shared_ptr<LabelIconImages> icons)
    : resources_(std::move(resources)), icons_(std::move(icons)) {}

TilePointLabelStyles::~TilePointLabelStyles() = default;

std::unique_ptr<RenderLabelGroup>
TilePointLabelStyles::MakeGroup(const POILabelableFeature& feature, const model::LabelGroup& group,
                                float zoom, float icon_scale, float text_scale,
                                int32_t layout_option) {
  // The transform tags and bound values below are taken on behalf of the point, so without one
  // there is no group.
  if (feature.point_of_interest() == nullptr) return nullptr;
  TileLabelGroupSource::Context context;
  context.style_table = SharedPointStyleTable(feature);
  // Copied by value, so the source does not depend on the feature's tags after this call.
  context.transform_tags = *feature.style_transform_tags();
  context.label_type = RenderLabelGroup::kPointLabel;
  context.icon_scale = icon_scale;
  context.text_scale = text_scale;
  context.layout_option = layout_option;
  // The values live as long as the point, which the label's feature keeps.
  context.bound_values = std::shared_ptr<const ZRCObjectArray>(
      feature.point_of_interest(), feature.point_of_interest()->dataBoundValues());
  context.icons = icons_;
  return MakeTileLabelGroup(group, std::move(context), zoom);
}

// An empty list covers both a point without a style at this zoom and a style that names no
// alignments.
std::vector<model::Alignment>
TilePointLabelStyles::SecondaryGroupAlignments(const POILabelableFeature& feature, int32_t zoom) {
  const std::shared_ptr<KVTModelStyle> style = PointStyle(feature, zoom);
  return style != nullptr ? style->secondaryGroupAlignments() : std::vector<model::Alignment>{};
}

// Starts from the default layout and overwrites it from the resolved style, so a point without a
// style gets the defaults unchanged. Null `tags` stands for the point's own.
RenderPointLabel::LayoutStyle TilePointLabelStyles::LayoutStyle(const POILabelableFeature& feature,
                                                                int32_t zoom,
                                                                const KVTStyleTransformTags* tags) {
  RenderPointLabel::LayoutStyle layout;
  std::shared_ptr<KVTModelStyle> style = PointStyle(feature, zoom, tags);
  // A point may place its groups by a style of its own.
  const KVTStyleTableInternals* table = PointStyleTable(feature);
  if (table != nullptr && feature.layout_style->isValid() &&
      feature.layout_style != feature.style) {
    if (tags == nullptr) tags = feature.style_transform_tags();
    // The layout style replaces the look style as a whole; the two are not merged. If it does not
    // resolve at this zoom, the look style found above stays in use.
    if (auto own =
            Resolve(*table, feature.layout_style, zoom, tags, model::kLabelElementNoSubStyleTag)) {
      style = std::move(own);
    }
  }
  if (style == nullptr) return layout;
  layout.anchor_offset_x = static_cast<float>(style->anchorOffsetX());
  layout.anchor_offset_y = static_cast<float>(style->anchorOffsetY());
  layout.inter_group_padding = static_cast<float>(style->interGroupPadding());
  // Zero means that the style names no alignment, and the default is kept instead of being
  // overwritten.
  if (style->primaryGroupAnchorAlignment().value() != 0) {
    layout.primary_group_anchor_alignment = style->primaryGroupAnchorAlignment();
  }
  layout.projection = static_cast<int32_t>(style->projection());
  if (style->hasTextBoxStyle()) layout.text_box_style = style->textBoxStyle();
  return layout;
}

TileLineLabelStyles::TileLineLabelStyles(std::shared_ptr<KVTEntityResources> resources,
                                         std::shared_ptr<LabelIconImages> icons, float pixel_scale,
                                         float render_scale)
    : resources_(std::move(resources)), icons_(std::move(icons)), pixel_scale_(pixel_scale),
      render_scale_(render_scale) {}

TileLineLabelStyles::~TileLineLabelStyles() = default;

// The first text or icon decides for the whole label. If its style does not resolve the answer is
// null, and later elements are not tried.
std::shared_ptr<KVTModelStyle>
TileLineLabelStyles::StyleForLineLabel(const model::LabelGroup& group,
                                       const KVTStyleTableInternals& table, int32_t zoom) {
  for (const LabelElement& element : group.label_elements()) {
    if (!element.isText() && !element.isIcon()) continue;
    return Resolve(table, element.featureStyle(), zoom, nullptr, element.subStyleTag());
  }
  return nullptr;
}

// Nothing is returned for a label that has neither text nor icon at this zoom. A resolved style
// implies that line_label is present, so it is read below without a check.
std::optional<RenderLineLabel::Settings>
TileLineLabelStyles::LabelSettings(const LineLabelableFeature& feature, int32_t zoom) {
  const std::shared_ptr<KVTModelStyle> style = LineStyle(feature, zoom);
  if (style == nullptr || (!style->hasTextStyle() && !style->hasIcon())) return std::nullopt;
  RenderLineLabel::Settings settings;
  settings.anchor = static_cast<RenderLineLabel::Anchor>(feature.line_label->anchor());
  settings.pixel_scale = pixel_scale_;
  // pixel_scale_ takes the part of the text scale here, so a pixel scale of exactly 0.6f gives a
  // text size that does not follow the user's setting.
  settings.text_size =
      LabelStyler::LineLabelTextSize(style.get(), render_scale_, DynamicText(pixel_scale_));
  // The shift grows with the render scale: a shift of 4 at render scale 2 gives an offset of 8.
  settings.offset = feature.line_label->shift() * render_scale_;
  settings.can_flip = feature.line_label->canFlip();
  return settings;
}

// Joins all texts of the first group into one string with a single look: "Main" and " St" become
// "Main St". Icons and line breaks between them add nothing, and the look comes from the first
// text or icon element alone.
std::optional<RenderLineLabel::TextLook>
TileLineLabelStyles::TextLook(const LineLabelableFeature& feature, int32_t zoom) {
  const std::shared_ptr<KVTModelStyle> style = LineStyle(feature, zoom);
  if (style == nullptr || !style->hasTextStyle()) return std::nullopt;
  std::string text;
  for (const LabelElement& element : FirstGroup(feature)->label_elements()) {
    if (element.isText()) text += element.text();
  }
  if (text.empty()) return std::nullopt;
  RenderLineLabel::TextLook look;
  look.text = std::move(text);
  look.font = LabelStyler::LineLabelFont(style.get());
  // A ratio of the text size, not a distance; ContentLength multiplies it by the size before
  // measuring.
  look.tracking = style->textStyle().tracking_ratio();
  look.fill_color = LabelStyler::LineLabelTextColor(style.get());
  look.outline_color = LabelStyler::OutlineColor(style.get());
  look.outline_width = style->textStyle().outline_width() * render_scale_;
  return look;
}

// Measures how long the label's text runs along the line, and answers 0 when there is no text to
// show or no line could be made from it. A label with just an icon therefore has length 0 here.
float TileLineLabelStyles::ContentLength(const LineLabelableFeature& feature,
                                         const RenderLineLabel::Settings& settings) {
  // The cast drops the fraction, so a tile zoom of 14.7 is styled as 14.
  const std::optional<RenderLineLabel::TextLook> look =
      TextLook(feature, static_cast<int32_t>(feature.tile_zoom));
  if (!look.has_value()) return 0;
  const float size = settings.text_size * settings.pixel_scale;
  // The tracking is turned into a distance at the measured size: a ratio of 0.05 at size 20 adds 1
  // per glyph.
  const text::CTLineRef line = text::CreateCTLine(
      look->text, CreateCTFontForLabelFont(look->font, size), size * look->tracking);
  if (line == nullptr) return 0;
  text::TypographicBounds bounds;
  text::GetCTLineTypographicBounds(*line, &bounds);
  return bounds.width;
}

std::unique_ptr<RenderLabelGroup>
TileLineLabelStyles::MakeShieldGroup(const LineLabelableFeature& feature, float zoom,
                                     float icon_scale, float text_scale) {
  // Whether there is a shield is decided at the whole zoom, so 14.7 is looked up as 14, while the
  // group itself receives the unrounded zoom.
  const std::shared_ptr<KVTModelStyle> style = LineStyle(feature, static_cast<int32_t>(zoom));
  if (style == nullptr || !style->hasIcon()) return nullptr;
  TileLabelGroupSource::Context context;
  context.style_table = feature.style_table;
  // This type also makes the source use one composed image for the shield, without layers or their
  // animation. Transform tags, bound values and the layout option keep their defaults.
  context.label_type = RenderLabelGroup::kLineLabel;
  context.icon_scale = icon_scale;
  context.text_scale = text_scale;
  context.icons = icons_;
  // FirstGroup cannot be null here, because LineStyle found a style in it.
  return MakeTileLabelGroup(*FirstGroup(feature), std::move(context), zoom);
}

}  // namespace kvtcore::vector
