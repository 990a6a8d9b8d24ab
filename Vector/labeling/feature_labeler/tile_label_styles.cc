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

bool DynamicText(float text_scale) {
  return text_scale != kNoDynamicTextScale;
}

std::shared_ptr<KVTModelStyle> Resolve(const KVTStyleTableInternals& table,
                                       const LabelElement::StylePtr& style, int32_t zoom,
                                       const KVTStyleTransformTags* tags, int64_t substyle_tag) {
  if (style == nullptr || !style->isValid()) return nullptr;
  return table.styleForFeatureStyle(style, zoom, tags, substyle_tag);
}

void InsertTileZooms(const KVTModelStyles* styles, std::set<int32_t>* zooms) {
  if (styles == nullptr) return;
  for (const auto& style : *styles) {
    if (style != nullptr) zooms->insert(style->tileZoom());
  }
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
  if (feature.poi != nullptr && feature.poi->overrideStyleTable() != nullptr) {
    return feature.poi->overrideStyleTable().get();
  }
  return feature.style_table.get();
}

std::shared_ptr<const KVTStyleTableInternals>
SharedPointStyleTable(const POILabelableFeature& feature) {
  if (feature.poi != nullptr && feature.poi->overrideStyleTable() != nullptr) {
    return feature.poi->overrideStyleTable();
  }
  return feature.style_table;
}

std::shared_ptr<KVTModelStyle> PointStyle(const POILabelableFeature& feature, int32_t zoom) {
  const KVTStyleTableInternals* table = PointStyleTable(feature);
  if (table == nullptr || feature.poi == nullptr) return nullptr;
  const KVTStyleTransformTags& tags = feature.poi->styleTransformTags();
  return Resolve(*table, feature.poi->style(), zoom, &tags, model::kLabelElementNoSubStyleTag);
}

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
    std::shared_ptr<KVTCoreServerResourceManager> resource_manager, ResourceCallback on_resource)
    : resources_(std::move(resources)), resource_manager_(std::move(resource_manager)),
      on_resource_(std::move(on_resource)) {}

CachedLabelIconImages::~CachedLabelIconImages() = default;

KVTx_base::reffed_ptr<TextureAtlasElement>
CachedLabelIconImages::CompositeImage(const KVTModelStyleIcon& icon, float scale,
                                      std::unordered_set<std::string>* pending_urls) {
  using Element = KVTx_base::reffed_ptr<TextureAtlasElement>;
  if (resources_ == nullptr || icon.layers().empty()) return nullptr;
  // The icon's own scale factor (-1) at the view's scale.
  constexpr float kIconScaleFactor = -1;
  if (ActiveMetalResources(resources_.get()) != nullptr) {
    const auto metal = resources_->sharedResources()->metalVectorResources();
    MetalIconTextureCache* cache = metal != nullptr ? metal->iconTextureCache() : nullptr;
    if (cache == nullptr) return nullptr;
    std::shared_ptr<MetalTextureAtlasElement> image =
        icon.needsComposition()
            ? cache->FetchLayeredIcon(icon, scale, resource_manager_.get(), pending_urls,
                                      on_resource_, nullptr)
            : cache->FetchNonLayeredIcon(icon, kIconScaleFactor, scale, resource_manager_.get(),
                                         pending_urls, on_resource_);
    return image != nullptr
               ? Element(new TextureAtlasElement(std::move(image)), KVTx_base::kAdoptReference)
               : nullptr;
  }
  const KVTx_base::reffed_ptr<TextureAtlasesContext> context = resources_->textureAtlasesContext();
  if (context == nullptr || context->icon_cache() == nullptr) return nullptr;
  IconTextureCache& cache = *context->icon_cache();
  const IconTextureCache::IconPtr image =
      icon.needsComposition()
          ? cache.FetchLayeredIcon(icon, scale, resource_manager_.get(), pending_urls, on_resource_)
          : cache.FetchNonLayeredIcon(icon, kIconScaleFactor, scale, resource_manager_.get(),
                                      pending_urls, on_resource_);
  return image != nullptr ? Element(new TextureAtlasElement(image), KVTx_base::kAdoptReference)
                          : nullptr;
}

TileLabelGroupSource::TileLabelGroupSource(model::LabelGroup group, Context context)
    : group_(std::move(group)), context_(std::move(context)) {}

TileLabelGroupSource::~TileLabelGroupSource() = default;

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
    if (group_style == nullptr && element.groupStyle() != nullptr &&
        element.groupStyle()->isValid()) {
      group_style = &element.groupStyle();
    }
  }
  // The group's own style changes for all its elements at once.
  if (group_style != nullptr) {
    InsertTileZooms(
        table.stylesForFeatureStyle(*group_style, tags, model::kLabelElementNoSubStyleTag), &zooms);
  }
  return {zooms.begin(), zooms.end()};
}

RenderLabelGroup::Element
TileLabelGroupSource::MakeIcon(const std::shared_ptr<KVTModelStyleIcon>& model_icon,
                               int32_t animation_class) {
  const std::shared_ptr<KVTModelStyleIcon> icon =
      BindValues(model_icon, context_.bound_values.get());
  if (icon == nullptr || icon->layers().empty()) return nullptr;
  const float scale = context_.icon_scale * context_.text_scale;
  KVTx_base::reffed_ptr<TextureAtlasElement> image =
      context_.icons != nullptr
          ? context_.icons->CompositeImage(*icon, context_.icon_scale, &pending_urls_)
          : nullptr;
  if (image == nullptr) {
    return std::make_shared<RenderLabelElementPendingIcon>(scale, icon, nullptr, animation_class);
  }
  return std::make_shared<RenderLabelElementIcon>(scale, image, animation_class);
}

std::vector<RenderLabelGroup::Row> TileLabelGroupSource::ConfigureElements(int32_t breakpoint) {
  std::vector<RenderLabelGroup::Row> rows;
  if (context_.style_table == nullptr) return rows;
  const KVTStyleTableInternals& table = *context_.style_table;
  const KVTStyleTransformTags* tags = &context_.transform_tags;
  const bool points = context_.label_type == RenderLabelGroup::kPointLabel;
  RenderLabelGroup::Row row;
  for (const LabelElement& element : group_.label_elements()) {
    if (element.isLineBreak()) {
      if (!row.empty()) rows.push_back(std::move(row));
      row.clear();
      continue;
    }
    const std::shared_ptr<KVTModelStyle> style =
        Resolve(table, element.featureStyle(), breakpoint, tags, element.subStyleTag());
    RenderLabelGroup::Element made;
    if (element.isText()) {
      // Invisible or unsized text takes no room.
      if (style == nullptr || !style->hasTextStyle() || style->textStyle().size() == 0 ||
          element.text().empty() || (style->textStyle().color() >> 24) == 0) {
        continue;
      }
      const std::shared_ptr<KVTModelStyle> box_style =
          Resolve(table, element.groupStyle(), breakpoint, tags, model::kLabelElementNoSubStyleTag);
      const std::shared_ptr<KVTModelStyle> secondary =
          Resolve(table, element.alternateStyle(), breakpoint, tags, element.subStyleTag());
      made = std::make_shared<RenderLabelElementText>(
          context_.icon_scale, element.text(),
          LabelStyler::POILabelTextSize(style.get(), 1, DynamicText(context_.text_scale)),
          style->textStyle().outline_width(), style, box_style.get(), secondary,
          element.TextAnimationWithStyle(*style),
          points ? LabelStyler::POILabelFont(style.get())
                 : LabelStyler::LineLabelFont(style.get()));
    } else if (element.isIcon()) {
      if (style == nullptr) continue;
      made = MakeIcon(element.IconWithStyle(*style), style->animationClass());
    } else if (element.isPlaceholder()) {
      const LabelElement::Size size = element.placeholderSize();
      made = std::make_shared<RenderLabelElementPlaceholder>(
          style != nullptr ? style->animationClass() : 0, context_.icon_scale * context_.text_scale,
          math::Vector2f{static_cast<float>(size.width), static_cast<float>(size.height)});
    }
    if (made != nullptr) row.push_back(std::move(made));
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

RenderLabelGroup::Element
TileLabelGroupSource::RebuildPendingElement(const RenderLabelGroup::Element& pending) {
  const auto* icon = dynamic_cast<const RenderLabelElementPendingIcon*>(pending.get());
  if (icon == nullptr) return pending;
  RenderLabelGroup::Element rebuilt = MakeIcon(icon->icon(), icon->animation_class());
  return rebuilt != nullptr && !rebuilt->IsPending() ? rebuilt : pending;
}

std::unordered_set<std::string> TileLabelGroupSource::TakePendingURLs() {
  return std::exchange(pending_urls_, {});
}

std::unique_ptr<RenderLabelGroup> MakeTileLabelGroup(const model::LabelGroup& group,
                                                     TileLabelGroupSource::Context context,
                                                     float zoom) {
  if (context.style_table == nullptr) return nullptr;
  std::vector<int32_t> breakpoints =
      TileLabelGroupSource::ZoomBreakpoints(group, *context.style_table, &context.transform_tags);
  const RenderLabelGroup::LabelType type = context.label_type;
  const float icon_scale = context.icon_scale, text_scale = context.text_scale;
  auto source = std::make_shared<TileLabelGroupSource>(group, std::move(context));
  auto made = std::make_unique<RenderLabelGroup>(source, std::move(breakpoints), zoom, type,
                                                 Justification(group), VerticalMode(group),
                                                 icon_scale, text_scale);
  for (std::string url : source->TakePendingURLs()) made->AddPendingResource(std::move(url));
  return made;
}

TilePointLabelStyles::TilePointLabelStyles(std::shared_ptr<KVTEntityResources> resources,
                                           std::shared_ptr<LabelIconImages> icons)
    : resources_(std::move(resources)), icons_(std::move(icons)) {}

TilePointLabelStyles::~TilePointLabelStyles() = default;

std::unique_ptr<RenderLabelGroup>
TilePointLabelStyles::MakeGroup(const POILabelableFeature& feature, const model::LabelGroup& group,
                                float zoom, float icon_scale, float text_scale) {
  if (feature.poi == nullptr) return nullptr;
  TileLabelGroupSource::Context context;
  context.style_table = SharedPointStyleTable(feature);
  context.transform_tags = feature.poi->styleTransformTags();
  context.label_type = RenderLabelGroup::kPointLabel;
  context.icon_scale = icon_scale;
  context.text_scale = text_scale;
  // The values live as long as the point, which the label's feature keeps.
  context.bound_values =
      std::shared_ptr<const ZRCObjectArray>(feature.poi, feature.poi->dataBoundValues());
  context.icons = icons_;
  return MakeTileLabelGroup(group, std::move(context), zoom);
}

std::vector<model::Alignment>
TilePointLabelStyles::SecondaryGroupAlignments(const POILabelableFeature& feature, int32_t zoom) {
  const std::shared_ptr<KVTModelStyle> style = PointStyle(feature, zoom);
  return style != nullptr ? style->secondaryGroupAlignments() : std::vector<model::Alignment>{};
}

RenderPointLabel::LayoutStyle TilePointLabelStyles::LayoutStyle(const POILabelableFeature& feature,
                                                                int32_t zoom) {
  RenderPointLabel::LayoutStyle layout;
  std::shared_ptr<KVTModelStyle> style = PointStyle(feature, zoom);
  // A point may place its groups by a style of its own.
  const KVTStyleTableInternals* table = PointStyleTable(feature);
  if (table != nullptr && feature.poi != nullptr && feature.poi->layoutStyle() != nullptr &&
      feature.poi->layoutStyle()->isValid() && feature.poi->layoutStyle() != feature.poi->style()) {
    const KVTStyleTransformTags& tags = feature.poi->styleTransformTags();
    if (auto own = Resolve(*table, feature.poi->layoutStyle(), zoom, &tags,
                           model::kLabelElementNoSubStyleTag)) {
      style = std::move(own);
    }
  }
  if (style == nullptr) return layout;
  layout.anchor_offset_x = static_cast<float>(style->anchorOffsetX());
  layout.anchor_offset_y = static_cast<float>(style->anchorOffsetY());
  layout.inter_group_padding = static_cast<float>(style->interGroupPadding());
  if (style->primaryGroupAnchorAlignment().value() != 0) {
    layout.primary_group_anchor_alignment = style->primaryGroupAnchorAlignment();
  }
  layout.projection = static_cast<int32_t>(style->projection());
  return layout;
}

TileLineLabelStyles::TileLineLabelStyles(std::shared_ptr<KVTEntityResources> resources,
                                         std::shared_ptr<LabelIconImages> icons, float pixel_scale,
                                         float render_scale)
    : resources_(std::move(resources)), icons_(std::move(icons)), pixel_scale_(pixel_scale),
      render_scale_(render_scale) {}

TileLineLabelStyles::~TileLineLabelStyles() = default;

std::shared_ptr<KVTModelStyle>
TileLineLabelStyles::StyleForLineLabel(const model::LabelGroup& group,
                                       const KVTStyleTableInternals& table, int32_t zoom) {
  for (const LabelElement& element : group.label_elements()) {
    if (!element.isText() && !element.isIcon()) continue;
    return Resolve(table, element.featureStyle(), zoom, nullptr, element.subStyleTag());
  }
  return nullptr;
}

std::optional<RenderLineLabel::Settings>
TileLineLabelStyles::LabelSettings(const LineLabelableFeature& feature, int32_t zoom) {
  const std::shared_ptr<KVTModelStyle> style = LineStyle(feature, zoom);
  if (style == nullptr || (!style->hasTextStyle() && !style->hasIcon())) return std::nullopt;
  RenderLineLabel::Settings settings;
  settings.anchor = static_cast<RenderLineLabel::Anchor>(feature.line_label->anchor());
  settings.pixel_scale = pixel_scale_;
  settings.text_size =
      LabelStyler::LineLabelTextSize(style.get(), render_scale_, DynamicText(pixel_scale_));
  settings.offset = feature.line_label->shift() * render_scale_;
  settings.can_flip = feature.line_label->canFlip();
  return settings;
}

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
  look.tracking = style->textStyle().tracking_ratio();
  look.fill_color = LabelStyler::LineLabelTextColor(style.get());
  look.outline_color = LabelStyler::OutlineColor(style.get());
  look.outline_width = style->textStyle().outline_width() * render_scale_;
  return look;
}

float TileLineLabelStyles::ContentLength(const LineLabelableFeature& feature,
                                         const RenderLineLabel::Settings& settings) {
  const std::optional<RenderLineLabel::TextLook> look =
      TextLook(feature, static_cast<int32_t>(feature.tile_zoom));
  if (!look.has_value()) return 0;
  const float size = settings.text_size * settings.pixel_scale;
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
  const std::shared_ptr<KVTModelStyle> style = LineStyle(feature, static_cast<int32_t>(zoom));
  if (style == nullptr || !style->hasIcon()) return nullptr;
  TileLabelGroupSource::Context context;
  context.style_table = feature.style_table;
  context.label_type = RenderLabelGroup::kLineLabel;
  context.icon_scale = icon_scale;
  context.text_scale = text_scale;
  context.icons = icons_;
  return MakeTileLabelGroup(*FirstGroup(feature), std::move(context), zoom);
}

}  // namespace kvtcore::vector
