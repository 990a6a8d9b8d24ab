/*
 * Unpacks one key zoom of a style into a KVTModelStyle, and derives copies, blends, hashes and
 * descriptions from such objects. Two message forms, one with inline sub-styles and one with table
 * indices, are first brought to a common KeyZoomParts; one generic routine then merges the parts
 * into flags, colours, strokes, text, icon and the rest. Objects are created through
 * initWithComponentFlags, which moves its list arguments out, so code that starts from an existing
 * style passes it copies. interpolatedStyleForTileZoom blends two unpacked key zooms into a style
 * for a zoom between them.
 */
#include "model/style/KVTModelStyle.h"

#include "model/geometry/string_printf.h"
#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTModelStyleTexture.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <array>
#include <cmath>
#include <mutex>

namespace kvt_model_style_internal {

// Light values of a style without a volume style.
constexpr float kDefaultLightDiffuseFactor = 0.3f;
constexpr float kDefaultLightAmbient = 0.7f;
constexpr uint32_t kDefaultLightColor = 0xFFFFFFFF;

// The sub-styles of one key zoom, whichever form it came in; absent ones are null.
struct KeyZoomParts {
  // Becomes the tile zoom of the finished style, and so the position of this key zoom when two are
  // interpolated.
  int32_t zoom = 0;
  ZRCRef<KVTx_LQVCAreaStyle> area;
  ZRCRef<KVTx_LQVCVolumeStyle> volume;
  ZRCRef<KVTx_LQVCLabelStyle> label;
  ZRCRef<KVTx_LQVCLineStyle> line;
  // Filled from inline key zooms only; the compact path leaves it null.
  ZRCRef<KVTx_LQVCPointStyle> point;
  ZRCRef<KVTx_LQVCRasterStyle> raster;
};

// A compact sub-style that is present: the table's entry, or an empty one when the table
// cannot give it.
template <typename Message>
ZRCRef<Message> Present(ZRCRef<Message> fetched) {
  // A null part would read as "no such sub-style" and its whole block would be skipped. An empty
  // message keeps the block running, so the sub-style still sets the z plane and the other values
  // that are read without a presence test.
  return fetched ? std::move(fetched) : Message::create();
}

template <typename Message>
ZRCRef<Message> Inline(bool has, Message* message) {
  // Takes a reference to the message inside the key zoom instead of copying it. When the field is
  // absent the getter's result is ignored and the part stays null, which is what the generic
  // routine tests.
  return has ? ZRCRef<Message>::retain(message) : nullptr;
}

// Rounds to nearest, halves away from zero, as a 32-bit integer; saturating (and 0 for NaN),
// since factors between wild key zooms can be anything.
int32_t Round(float value) {
  // NaN is the only value that differs from itself. It must be caught first, because both range
  // tests below are false for it.
  if (!(value == value)) return 0;
  // As a float this limit is 2147483648, one above INT32_MAX; the next smaller float, 2147483520,
  // still fits. The two range tests therefore leave only values that the cast can hold.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  // For example 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(std::lround(value));
}

// Blends the four bytes of a colour separately, alpha included. Halfway between 0xFF000000 and
// 0xFFFFFFFF, the top byte stays 255 and the others come to 127.5, rounded to 128, so the result
// is 0xFF808080.
uint32_t InterpolateColor(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF);
    const float cb = static_cast<float>((b >> shift) & 0xFF);
    // With a factor outside 0 to 1 a channel can leave the byte range. The mask keeps the low
    // eight bits, without clamping, so that one channel cannot spill into its neighbours.
    out |= (static_cast<uint32_t>(Round(ca + t * (cb - ca))) & 0xFF) << shift;
  }
  return out;
}

// Negative 32-bit members are widened with their sign on the way in, so -1 becomes 64 one bits.
uint64_t HashInt(int64_t value) {
  return static_cast<uint64_t>(value);
}

// Declared ahead of its definition because both unpacking methods call it first.
std::shared_ptr<KVTModelStyle> unpackedStyleWithGenericKeyZoom(const KeyZoomParts& parts,
                                      const KVTLazyMultiZoomStyleTable* table);

}  // namespace kvt_model_style_internal

namespace style_internal = kvt_model_style_internal;

// A null matrix is stored as the empty matrix. A texture newer than KVTModelStyleTextureVersion,
// or an animation with a version above 2, is stored as null while the rest of the style is kept,
// so readers must expect both to be missing even if the message had them.
KVTModelStyle::KVTModelStyle(
    Private, uint8_t component_flags, uint8_t off_bits, std::vector<uint32_t>&& fill_colors,
    std::vector<Stroke>&& strokes, int32_t radius_eighths, const TextStyle& text_style,
    TextBoxStyle&& text_box_style, std::shared_ptr<KVTModelStyleIcon> icon,
    std::shared_ptr<KVTModelStyleTexture> texture, const ColorMatrix* matrix, int32_t z_plane,
    int32_t tile_zoom, int64_t projection, const Alignment& primary_group_anchor_alignment,
    int32_t anchor_offset_x, int32_t anchor_offset_y, int32_t inter_group_padding,
    const std::vector<Alignment>& secondary_group_alignments,
    ZRCRef<KVTx_LQVCAnnotationRankingOptions> annotation_ranking_options,
    int32_t annotation_directive, int32_t max_annotation_count, ZRCRef<KVTx_LQVCAnimation> animation,
    int32_t animation_class, float light_diffuse_factor, float light_ambient, uint32_t light_color)
    : fill_colors_(std::move(fill_colors)),
      color_transform_matrix_(matrix != nullptr ? *matrix : ColorMatrix::EmptyMatrix()),
      text_style_(text_style),
      text_box_style_(std::move(text_box_style)),
      strokes_(std::move(strokes)),
      off_bits_(off_bits),
      primary_group_anchor_alignment_(primary_group_anchor_alignment),
      component_flags_(component_flags),
      z_plane_(z_plane),
      tile_zoom_(tile_zoom),
      radius_eighths_(radius_eighths),
      anchor_offset_x_(anchor_offset_x),
      anchor_offset_y_(anchor_offset_y),
      annotation_directive_(annotation_directive),
      max_annotation_count_(max_annotation_count),
      inter_group_padding_(inter_group_padding),
      animation_class_(animation_class),
      light_diffuse_factor_(light_diffuse_factor),
      light_ambient_(light_ambient),
      light_color_(light_color),
      icon_(std::move(icon)),
      texture_(texture != nullptr && texture->version() <= KVTModelStyleTextureVersion
                   ? std::move(texture)
                   : nullptr),
      projection_(projection),
      annotation_ranking_options_(std::move(annotation_ranking_options)),
      animation_(animation && animation->version() <= 2 ? std::move(animation) : nullptr),
      secondary_group_alignments_(secondary_group_alignments) {}

KVTModelStyle::~KVTModelStyle() = default;

// The factory behind unpacking, defaults, copies and blends. Fill colours, strokes and the text
// box come in by pointer and are moved from, so the caller must not rely on their contents
// afterwards; a null pointer stands for an empty list or a default box. The colour matrix is also
// optional but is copied and left as it was.
std::shared_ptr<KVTModelStyle> KVTModelStyle::initWithComponentFlags(
    uint8_t component_flags, uint8_t off_bits, std::vector<uint32_t>* fill_colors,
    std::vector<Stroke>* strokes, int32_t radius_eighths, const TextStyle& text_style,
    TextBoxStyle* text_box_style, std::shared_ptr<KVTModelStyleIcon> icon,
    std::shared_ptr<KVTModelStyleTexture> texture, const ColorMatrix* color_transform_matrix,
    int32_t z_plane, int32_t tile_zoom, int64_t projection,
    const Alignment& primary_group_anchor_alignment, int32_t anchor_offset_x,
    int32_t anchor_offset_y, int32_t inter_group_padding,
    const std::vector<Alignment>& secondary_group_alignments,
    ZRCRef<KVTx_LQVCAnnotationRankingOptions> annotation_ranking_options,
    int32_t subtitle_annotation_directive, int32_t max_annotation_count,
    ZRCRef<KVTx_LQVCAnimation> animation, int32_t animation_class, float light_diffuse_factor,
    float light_ambient, uint32_t light_color) {
  std::vector<uint32_t> fills;
  if (fill_colors != nullptr) fills = std::move(*fill_colors);
  std::vector<Stroke> stroke_list;
  if (strokes != nullptr) stroke_list = std::move(*strokes);
  TextBoxStyle box;
  if (text_box_style != nullptr) box = std::move(*text_box_style);
  return std::make_shared<KVTModelStyle>(
      Private{}, component_flags, off_bits, std::move(fills), std::move(stroke_list),
      radius_eighths, text_style, std::move(box), std::move(icon), std::move(texture),
      color_transform_matrix, z_plane, tile_zoom, projection, primary_group_anchor_alignment,
      anchor_offset_x, anchor_offset_y, inter_group_padding, secondary_group_alignments,
      std::move(annotation_ranking_options), subtitle_annotation_directive, max_annotation_count,
      std::move(animation), animation_class, light_diffuse_factor, light_ambient, light_color);
}

// --- Unpacking ---

std::shared_ptr<KVTModelStyle> KVTModelStyle::unpackedStyleWithKeyZoom(
    const KVTx_LQVCKeyZoom& key_zoom) {
  // Without a table, icons, ranking options and animations given by index come out null; those
  // carried inline are still unpacked.
  return unpackedStyleWithKeyZoom(key_zoom, nullptr);
}

// Handles the form whose sub-styles are nested messages. The table is still passed on, because an
// inline sub-style may itself refer to icons, ranking options or animations by index.
std::shared_ptr<KVTModelStyle> KVTModelStyle::unpackedStyleWithKeyZoom(
    const KVTx_LQVCKeyZoom& kz, const KVTLazyMultiZoomStyleTable* table) {
  style_internal::KeyZoomParts parts;
  parts.zoom = kz.zoom();
  parts.area = style_internal::Inline(kz.hasAreaStyle(), kz.areaStyle());
  parts.volume = style_internal::Inline(kz.hasVolumeStyle(), kz.volumeStyle());
  parts.label = style_internal::Inline(kz.hasLabelStyle(), kz.labelStyle());
  parts.line = style_internal::Inline(kz.hasLineStyle(), kz.lineStyle());
  parts.point = style_internal::Inline(kz.hasPointStyle(), kz.pointStyle());
  parts.raster = style_internal::Inline(kz.hasRasterStyle(), kz.rasterStyle());
  return style_internal::unpackedStyleWithGenericKeyZoom(parts, table);
}

// Handles the form whose sub-styles are indices into the table. An index that is present but
// cannot be resolved, or has no table to resolve it, yields an empty sub-style instead of a
// missing one.
std::shared_ptr<KVTModelStyle> KVTModelStyle::unpackedStyleWithCompactKeyZoom(
    const KVTx_LQVCCompactKeyZoom& kz, const KVTLazyMultiZoomStyleTable* table) {
  using style_internal::Present;
  // Indices are signed on the wire; a negative one is out of every table.
  auto index = [](int32_t i) { return static_cast<uint64_t>(static_cast<int64_t>(i)); };
  style_internal::KeyZoomParts parts;
  parts.zoom = kz.zoom();
  if (kz.hasAreaStyle()) {
    // The index is widened with its sign and then made unsigned, so -1 asks for entry
    // 18446744073709551615 and not for a small, possibly real one.
    parts.area = Present(table ? table->parsedCompactAreaStyleAtIndex(index(kz.areaStyle())) : nullptr);
  }
  if (kz.hasVolumeStyle()) {
    parts.volume =
        Present(table ? table->parsedCompactVolumeStyleAtIndex(index(kz.volumeStyle())) : nullptr);
  }
  if (kz.hasLabelStyle()) {
    parts.label =
        Present(table ? table->parsedCompactLabelStyleAtIndex(index(kz.labelStyle())) : nullptr);
  }
  if (kz.hasLineStyle()) {
    parts.line = Present(table ? table->parsedCompactLineStyleAtIndex(index(kz.lineStyle())) : nullptr);
  }
  if (kz.hasRasterStyle()) {
    parts.raster =
        Present(table ? table->parsedCompactRasterStyleAtIndex(index(kz.rasterStyle())) : nullptr);
  }
  return style_internal::unpackedStyleWithGenericKeyZoom(parts, table);
}

// Builds the box of a label: its icon from indexed and inline rasters, then fill, outline,
// padding, shape, shadow, anchor points and caret. Optional fields that are absent leave the value
// the box was constructed with, unless a fallback is given below.
KVTModelStyle::TextBoxStyle KVTModelStyle::unpackedTextBoxStyle(
    const KVTx_LQVCTextBoxStyle& style, const KVTLazyMultiZoomStyleTable* table) {
  TextBoxStyle box;
  std::shared_ptr<KVTModelStyleIcon> indexed;
  // Indexed rasters need the table; without one they are left out and only the inline rasters can
  // supply the icon.
  if (style.labelBoxRasterIndexArray_Count() > 0 && table != nullptr) {
    indexed = KVTModelStyleIcon::unpackedIconWithIconStyleIndices(*style.labelBoxRasterIndexArray(),
                                                                  *table);
  }
  if (style.labelBoxRasterArray_Count() > 0) {
    std::vector<const KVTx_LQVCIconStyle*> styles;
    const ZRCObjectArray* rasters = style.labelBoxRasterArray();
    for (uint64_t i = 0; i < rasters->count(); ++i) {
      styles.push_back(rasters->objectAtIndexAs<KVTx_LQVCIconStyle>(i));
    }
    std::shared_ptr<KVTModelStyleIcon> inline_icon = KVTModelStyleIcon::unpackedIconWithIconStyles(styles);
    // When both kinds are present their layers are joined, indexed ones first, and the inline
    // icon's scale-down factor is used for the whole. The layers are copied before the insertion,
    // so the indexed icon itself does not change.
    if (indexed) {
      KVTModelStyleIcon::Layers layers = indexed->layers();
      layers.insert(layers.end(), inline_icon->layers().begin(), inline_icon->layers().end());
      box.box_icon_ = KVTModelStyleIcon::initWithLayers(std::move(layers),
                                                        inline_icon->scaleDownFactor());
    } else {
      box.box_icon_ = std::move(inline_icon);
    }
  } else {
    box.box_icon_ = std::move(indexed);
  }
  box.fill_color_ = style.textBoxFillColor();
  box.stroke_ = kvtcore::model::MakeSimpleStroke(style.textBoxOutlineColor(), style.textBoxOutlineWidth());
  // The two paddings are taken as a pair: if only one is present, neither is used and the box
  // keeps its initial padding.
  if (style.hasMajorAxisPadding() && style.hasMinorAxisPadding()) {
    box.padding_[0] = style.majorAxisPadding();
    box.padding_[1] = style.minorAxisPadding();
  }
  // The message holds eighths, so 12 becomes a radius of 1.5. The shadow's blur radius below is
  // scaled in the same way, while its offsets are taken as whole units.
  box.corner_radius_ = static_cast<float>(style.cornerRadius()) / 8.0f;
  box.shape_ = style.shapeType();
  // The main offset decides whether there is a shadow at all. When it is absent or below 1, the
  // offsets, blur and colour keep their initial values even if the message gives them.
  if (style.hasDropShadowOffset() && style.dropShadowOffset() >= 1) {
    box.drop_shadow_offset_[0] = static_cast<float>(style.dropShadowOffset());
    // A missing or non-positive minor offset falls back to the main one, and the result is stored
    // negated: offset 4 alone gives (4, -4), offset 4 with minor 2 gives (4, -2).
    const int32_t minor = style.hasDropShadowOffsetMinorAxis() && style.dropShadowOffsetMinorAxis() >= 1
                              ? style.dropShadowOffsetMinorAxis()
                              : style.dropShadowOffset();
    box.drop_shadow_offset_[1] = -static_cast<float>(minor);
    box.drop_shadow_blur_radius_ = static_cast<float>(style.dropShadowBlurRadius()) / 8.0f;
    box.drop_shadow_color_ = style.hasDropShadowColor() ? style.dropShadowColor()
                                                        : TextBoxStyle::kDefaultDropShadowColor;
  }
  if (const auto* anchors = style.supportedAnchorPointsArray(); style.supportedAnchorPointsArray_Count() > 0) {
    for (uint64_t i = 0; i < anchors->count(); ++i) {
      box.supported_anchor_points_.push_back(
          kvtcore::model::MakeAlignmentWithAbsoluteLabelPositionAnchorPoint(anchors->rawValueAtIndex(i)));
    }
  }
  box.caret_height_ = static_cast<float>(style.caretHeight());
  box.caret_height_corner_ = static_cast<float>(style.caretHeightCorner());
  box.caret_corner_offset_distance_ = static_cast<float>(style.caretCornerOffsetDistance());
  return box;
}

// Merges the sub-styles in a fixed order: area, volume, label, line, point, raster. Fill colours
// add up in that order, while single values such as the z plane are overwritten by each later
// part. The order of the blocks is therefore part of the result: an area with z plane 3 and a
// label with z plane 5 give 5.
std::shared_ptr<KVTModelStyle> style_internal::unpackedStyleWithGenericKeyZoom(const KeyZoomParts& parts,
                                                      const KVTLazyMultiZoomStyleTable* table) {
  using kvtcore::model::Alignment;
  uint8_t flags = 0;
  uint8_t off = 0;
  std::vector<uint32_t> fills;
  std::vector<kvtcore::model::Stroke> strokes;
  int32_t z_plane = 0;
  int32_t radius = 0;
  kvtcore::model::TextStyle text_style;
  kvtcore::model::TextBoxStyle box;
  std::shared_ptr<KVTModelStyleIcon> icon;
  std::shared_ptr<KVTModelStyleTexture> texture;
  kvtcore::model::ColorMatrix matrix = kvtcore::model::ColorMatrix::EmptyMatrix();
  int64_t projection = 0;
  Alignment primary(0, 0, 0);
  int32_t anchor_x = 0, anchor_y = 0, padding = 0;
  std::vector<Alignment> secondary;
  ZRCRef<KVTx_LQVCAnnotationRankingOptions> ranking;
  int32_t directive = 0, annotation_count = 0, animation_class = 0;
  ZRCRef<KVTx_LQVCAnimation> animation;
  // These stand when there is no volume style; a volume style that omits a light field falls back
  // to the same constants.
  float diffuse = kDefaultLightDiffuseFactor, ambient = kDefaultLightAmbient;
  uint32_t light = kDefaultLightColor;

  if (const KVTx_LQVCAreaStyle* area = parts.area.get()) {
    // The flag follows the presence of the field and not its value, so a colour of 0 that was
    // explicitly given still counts as a fill.
    if (area->hasFillColorArgb()) {
      fills.push_back(area->fillColorArgb());
      flags |= kKVTModelStyleComponentFill;
    }
    // Read without a presence test, so a later sub-style that omits its z plane still replaces an
    // earlier one with the message's default.
    z_plane = area->zPlane();
    off = (area->strokeOff() ? kKVTModelStyleOffStroke : 0) | (area->fillOff() ? kKVTModelStyleOffFill : 0);
    if (KVTLazyMultiZoomStyleTable::extractStrokesFromStyleProto(*area, table, &strokes)) {
      flags |= kKVTModelStyleComponentStroke;
    }
    // Either field alone is enough to name a texture; the table goes along for the prefix given by
    // index.
    if (area->hasConfigurableTextureURL() || area->hasConfigurableTextureURLPrefixIndex()) {
      texture = KVTModelStyleTexture::unpackedTextureWithAreaStyle(*area, table);
    }
  }
  if (const KVTx_LQVCVolumeStyle* volume = parts.volume.get()) {
    if (volume->hasFillColorArgb()) {
      fills.push_back(volume->fillColorArgb());
      flags |= kKVTModelStyleComponentFill;
    }
    diffuse = volume->hasLightDiffuseFactor() ? volume->lightDiffuseFactor() : kDefaultLightDiffuseFactor;
    ambient = volume->hasLightAmbient() ? volume->lightAmbient() : kDefaultLightAmbient;
    light = volume->hasLightColor() ? volume->lightColor() : kDefaultLightColor;
    // The highlighted edge has no stroke type of its own: it is added as a simple stroke behind
    // those already collected, and sets the stroke flag.
    if (volume->hasHighlightedEdgeColorArgb()) {
      strokes.push_back(kvtcore::model::MakeSimpleStroke(volume->highlightedEdgeColorArgb(),
                                                         volume->highlightedEdgeWidth()));
      flags |= kKVTModelStyleComponentStroke;
    }
    z_plane = volume->zPlane();
    // Assigned only when set, so a volume that is not off leaves the area's separate stroke and
    // fill bits alone. The label and raster blocks do the same.
    if (volume->off()) off = kKVTModelStyleOffAll;
  }
  if (const KVTx_LQVCLabelStyle* label = parts.label.get()) {
    // Without a font the text style stays at its default and the text flag stays clear, whatever
    // other text fields the label has.
    if (label->hasFont()) {
      text_style = kvtcore::model::MakeTextStyleFromLabelStyle(*label);
      flags |= kKVTModelStyleComponentText;
    }
    if (label->hasTextBoxStyle()) {
      box = KVTModelStyle::unpackedTextBoxStyle(*label->textBoxStyle(), table);
      flags |= kKVTModelStyleComponentBox;
    }
    // Indices win over inline icons here and the two are not joined, unlike the rasters of a text
    // box. The icon flag says that the label names icons, not that they were found: without a
    // table the flag is set and the icon is null.
    if (label->iconIndexArray_Count() > 0) {
      if (table != nullptr) {
        icon = KVTModelStyleIcon::unpackedIconWithIconStyleIndices(*label->iconIndexArray(), *table);
      }
      flags |= kKVTModelStyleComponentIcon;
    } else if (label->iconArray_Count() > 0) {
      std::vector<const KVTx_LQVCIconStyle*> styles;
      const ZRCObjectArray* icons = label->iconArray();
      for (uint64_t i = 0; i < icons->count(); ++i) {
        styles.push_back(icons->objectAtIndexAs<KVTx_LQVCIconStyle>(i));
      }
      icon = KVTModelStyleIcon::unpackedIconWithIconStyles(styles);
      flags |= kKVTModelStyleComponentIcon;
    }
    z_plane = label->zPlane();
    if (label->off()) off = kKVTModelStyleOffAll;
    if (label->hasProjectionBehavior()) {
      const int32_t behavior = label->projectionBehavior();
      // Values 0 and 2 are kept and the others, including ones unknown here, become 1; for example
      // 7 gives 1. An absent field leaves the projection at 0.
      projection = behavior == 0 ? 0 : behavior == 2 ? 2 : 1;
    }
    if (label->hasPrimaryGroupAnchorPoint()) {
      primary = kvtcore::model::MakeAlignmentWithAbsoluteLabelPositionAnchorPoint(
          label->primaryGroupAnchorPoint());
    }
    anchor_x = label->anchorOffsetX();
    anchor_y = label->anchorOffsetY();
    padding = label->interGroupPadding();
    const ZRCObjectArray* positions = label->secondaryGroupPositionsArray();
    for (uint64_t i = 0; i < label->secondaryGroupPositionsArray_Count(); ++i) {
      const auto* p = positions->objectAtIndexAs<KVTx_LQVCLabelPositionOptions>(i);
      // An entry counts only with both its tie point and its justification. Incomplete ones are
      // skipped, so this list can be shorter than the message's and its positions need not match.
      if (p->hasSecondaryTiePoint() && p->hasJustification()) {
        secondary.push_back(kvtcore::model::MakeAlignmentWithLabelTiePointPosition(
            p->secondaryTiePoint(), p->justification()));
      }
    }
    // A present index settles the matter: if there is no table the options stay null, and inline
    // options are not looked at. The animation below follows the same rule.
    if (label->hasAnnotationRankingOptionsIndex()) {
      if (table != nullptr) {
        ranking = table->parsedAnnotationRankingOptionsAtIndex(
            static_cast<uint64_t>(static_cast<int64_t>(label->annotationRankingOptionsIndex())));
      }
    } else if (label->hasAnnotationRankingOptions()) {
      ranking = ZRCRef<KVTx_LQVCAnnotationRankingOptions>::retain(label->annotationRankingOptions());
    }
    directive = label->subtitleAnnotate();
    annotation_count = label->numAnnotationSubtitles();
    if (label->hasAnimationIndex()) {
      if (table != nullptr) {
        animation = table->parsedAnimationAtIndex(
            static_cast<uint64_t>(static_cast<int64_t>(label->animationIndex())));
      }
    } else if (label->hasAnimation()) {
      animation = ZRCRef<KVTx_LQVCAnimation>::retain(label->animation());
    }
    animation_class = label->animationClass();
  }
  if (const KVTx_LQVCLineStyle* line = parts.line.get()) {
    z_plane = line->zPlane();
    if (KVTLazyMultiZoomStyleTable::extractStrokesFromStyleProto(*line, table, &strokes)) {
      flags |= kKVTModelStyleComponentStroke;
    }
    if (line->off()) off = kKVTModelStyleOffStroke;
  }
  if (const KVTx_LQVCPointStyle* point = parts.point.get()) {
    if (point->hasFillColorArgb()) {
      fills.push_back(point->fillColorArgb());
      flags |= kKVTModelStyleComponentFill;
    }
    z_plane = point->zPlane();
    if (point->hasStrokeColorArgb()) {
      strokes.push_back(kvtcore::model::MakeSimpleStroke(point->strokeColorArgb(), point->strokeWidth()));
      flags |= kKVTModelStyleComponentStroke;
    }
    // The flag separates a radius given as 0 from no radius, since the stored number is 0 in both
    // cases. The unit is an eighth.
    if (point->hasRadius()) {
      radius = point->radius();
      flags |= kKVTModelStyleComponentRadius;
    }
  }
  if (const KVTx_LQVCRasterStyle* raster = parts.raster.get()) {
    // An empty array means no transform, so the empty matrix set at the start stays.
    if (raster->colorTransformMatrixArray_Count() > 0) {
      matrix = kvtcore::model::MakeColorMatrixWithPBArray(raster->colorTransformMatrixArray());
    }
    z_plane = raster->zPlane();
    if (raster->off()) off = kKVTModelStyleOffAll;
  }
  // The local lists and the box are moved out by this call, so nothing may read them after it.
  return KVTModelStyle::initWithComponentFlags(
      flags, off, &fills, &strokes, radius, text_style, &box, std::move(icon), std::move(texture),
      &matrix, z_plane, parts.zoom, projection, primary, anchor_x, anchor_y, padding, secondary,
      std::move(ranking), directive, annotation_count, std::move(animation), animation_class,
      diffuse, ambient, light);
}

// --- Defaults, copies, interpolation ---

std::shared_ptr<KVTModelStyle> KVTModelStyle::defaultStyleForZoom(int32_t zoom) {
  // Made once, on first use, with thread-safe initialization, and never freed, so styles handed
  // out earlier are not affected by static destruction at exit. Repeated calls for one zoom return
  // the same shared object.
  static const std::array<std::shared_ptr<KVTModelStyle>, 22>* const defaults = [] {
    auto* table = new std::array<std::shared_ptr<KVTModelStyle>, 22>();
    for (int32_t z = 1; z <= 22; ++z) {
      (*table)[static_cast<size_t>(z - 1)] = initWithComponentFlags(
          0, 0, nullptr, nullptr, 0, TextStyle(), nullptr, nullptr, nullptr, nullptr, INT32_MAX, z,
          0, Alignment(1, 1, 1), 0, 0, 0, {}, nullptr, 0, 0, nullptr, 0,
          style_internal::kDefaultLightDiffuseFactor, style_internal::kDefaultLightAmbient,
          style_internal::kDefaultLightColor);
    }
    return table;
  }();
  // Zooms 1 to 22 map to entries 0 to 21; for others, such as 0 or 23, the caller gets null and
  // must check for it.
  if (zoom < 1 || zoom > 22) return nullptr;
  return (*defaults)[static_cast<size_t>(zoom - 1)];
}

std::shared_ptr<KVTModelStyle> KVTModelStyle::copyWithTileZoom(int32_t zoom) const {
  // An unchanged zoom returns this very object instead of a copy. That needs the style to be owned
  // by a shared_ptr already, as those from the factory are; otherwise shared_from_this throws.
  if (zoom == tile_zoom_) return std::const_pointer_cast<KVTModelStyle>(shared_from_this());
  // The factory moves from its list arguments, so it gets copies here and this style keeps its
  // own. The icon, texture, ranking options and animation are shared between the two objects.
  std::vector<uint32_t> fills = fill_colors_;
  std::vector<Stroke> strokes = strokes_;
  TextBoxStyle box = text_box_style_;
  return initWithComponentFlags(component_flags_, off_bits_, &fills, &strokes, radius_eighths_,
                                text_style_, &box, icon_, texture_, &color_transform_matrix_,
                                z_plane_, zoom, projection_, primary_group_anchor_alignment_,
                                anchor_offset_x_, anchor_offset_y_, inter_group_padding_,
                                secondary_group_alignments_, annotation_ranking_options_,
                                annotation_directive_, max_annotation_count_, animation_,
                                animation_class_, light_diffuse_factor_, light_ambient_,
                                light_color_);
}

// Blends fills, strokes and the radius between two key zooms; everything else, from text and icon
// to z plane and lights, comes from the lower one unchanged. Colours follow the zoom number
// linearly through t, sizes follow the map scale through e. The key zooms should differ, as both
// factors divide by their distance.
std::shared_ptr<KVTModelStyle> KVTModelStyle::interpolatedStyleForTileZoom(
    int32_t zoom, const KVTModelStyle& low, const KVTModelStyle& high) {
  using style_internal::Round;
  // Differences in 64 bits: key zooms come from the service and may be anything.
  const float t = static_cast<float>(int64_t{zoom} - low.tile_zoom_) /
                  static_cast<float>(int64_t{high.tile_zoom_} - low.tile_zoom_);
  // Powers of two as unsigned 32-bit values; shifts beyond 31 bits give 0 (key zooms of the
  // service stay below that, and a wild one must not be undefined).
  auto power = [](int32_t z) -> uint32_t {
    // For example zoom 14 gives 16384, while -1 and 32 both give 0.
    return z >= 0 && z < 32 ? uint32_t{1} << z : 0;
  };
  // Scale doubles with each zoom, so sizes change slowly at first. Between key zooms 10 and 12,
  // zoom 11 has t = 0.5 but e = (2048 - 1024) / (4096 - 1024) = 1/3, and a width of 8 growing to
  // 20 is 12 there.
  const float e = static_cast<float>(power(zoom) - power(low.tile_zoom_)) /
                  static_cast<float>(power(high.tile_zoom_) - power(low.tile_zoom_));
  uint8_t flags = low.component_flags_;
  // A component switched off in the lower key zoom loses its flag, and with it the list below
  // stays empty, so flags and lists agree. The off bits themselves are still passed on, and those
  // of the higher key zoom are not consulted.
  if (low.fillOff()) flags &= static_cast<uint8_t>(~kKVTModelStyleComponentFill);
  if (low.strokeOff()) flags &= static_cast<uint8_t>(~kKVTModelStyleComponentStroke);

  std::vector<uint32_t> fills;
  if (flags & kKVTModelStyleComponentFill) {
    // The lower key zoom sets the number of fills. With three there and two above, two are blended
    // and the third is copied; with two there and three above, the extra one is ignored. Strokes
    // are paired by position in the same way.
    const size_t n = std::min(low.fill_colors_.size(), high.fill_colors_.size());
    fills.reserve(low.fill_colors_.size());
    for (size_t i = 0; i < n; ++i) {
      fills.push_back(style_internal::InterpolateColor(low.fill_colors_[i], high.fill_colors_[i], t));
    }
    fills.insert(fills.end(), low.fill_colors_.begin() + static_cast<ptrdiff_t>(n), low.fill_colors_.end());
  }
  std::vector<Stroke> strokes;
  if (flags & kKVTModelStyleComponentStroke) {
    const size_t n = std::min(low.strokes_.size(), high.strokes_.size());
    strokes.reserve(low.strokes_.size());
    // Rounds to a whole number, so stroke widths and offsets move in steps of an eighth.
    auto lerp = [&](float a, float b) { return Round(a + e * (b - a)); };
    for (size_t i = 0; i < n; ++i) {
      const Stroke& a = low.strokes_[i];
      const Stroke& b = high.strokes_[i];
      float duration = a.animation_duration();
      // Durations are blended only when both are positive. Zero would otherwise act as a very
      // short animation: 0 and 500 give 500, and 100 and 0 give 100, where blending would produce
      // something between.
      if (a.animation_duration() > 0 && b.animation_duration() > 0) {
        duration = static_cast<float>(lerp(a.animation_duration(), b.animation_duration()));
      } else if (b.animation_duration() > 0) {
        duration = b.animation_duration();
      }
      // Dashes are not blended: the lower stroke's pattern is copied, because the new stroke takes
      // its list by move. The URLs below also come from the lower stroke.
      std::vector<int16_t> dashes = a.dashes();
      strokes.emplace_back(style_internal::InterpolateColor(a.color(), b.color(), t),
                           style_internal::InterpolateColor(a.end_color(), b.end_color(), t),
                           static_cast<uint16_t>(lerp(a.width_eighths(), b.width_eighths())),
                           std::move(dashes),
                           lerp(static_cast<float>(a.orthogonal_offset_eighths()),
                                static_cast<float>(b.orthogonal_offset_eighths())),
                           a.texture_url(), a.start_cap_url(), a.end_cap_url(), duration);
    }
    strokes.insert(strokes.end(), low.strokes_.begin() + static_cast<ptrdiff_t>(n), low.strokes_.end());
  }
  // The difference is taken in 64 bits because two extreme 32-bit radii could overflow. With e =
  // 1/3, radii 16 and 40 give 16 + 24 / 3 = 24.
  const int32_t radius =
      Round(static_cast<float>(low.radius_eighths_) +
            e * static_cast<float>(int64_t{high.radius_eighths_} - low.radius_eighths_));
  // Copied because the factory moves the box out, and the lower key zoom must stay as it is.
  TextBoxStyle box = low.text_box_style_;
  return initWithComponentFlags(
      flags, low.off_bits_, &fills, &strokes, radius, low.text_style_, &box, low.icon_,
      low.texture_, &low.color_transform_matrix_, low.z_plane_, zoom, low.projection_,
      low.primary_group_anchor_alignment_, low.anchor_offset_x_, low.anchor_offset_y_,
      low.inter_group_padding_, low.secondary_group_alignments_, low.annotation_ranking_options_,
      low.annotation_directive_, low.max_annotation_count_, low.animation_, low.animation_class_,
      low.light_diffuse_factor_, low.light_ambient_, low.light_color_);
}

// --- Equality, hash, description ---

bool KVTModelStyle::isEqual(const KVTModelStyle& other) const {
  if (this == &other) return true;
  // Animation, ranking options and icon are compared through their equality helpers, but the
  // texture by pointer: two textures unpacked separately make their styles unequal even with the
  // same contents. Secondary alignments are compared in order, and their sizes are tested first
  // because std::equal reads as many from the other list.
  return anchor_offset_x_ == other.anchor_offset_x_ && anchor_offset_y_ == other.anchor_offset_y_ &&
         ZRCObjectsEqual(animation_.get(), other.animation_.get()) &&
         animation_class_ == other.animation_class_ &&
         annotation_directive_ == other.annotation_directive_ &&
         ZRCObjectsEqual(annotation_ranking_options_.get(), other.annotation_ranking_options_.get()) &&
         KVTModelStyleIconsEqual(icon_.get(), other.icon_.get()) &&
         inter_group_padding_ == other.inter_group_padding_ &&
         max_annotation_count_ == other.max_annotation_count_ &&
         primary_group_anchor_alignment_.value() == other.primary_group_anchor_alignment_.value() &&
         projection_ == other.projection_ && radius_eighths_ == other.radius_eighths_ &&
         texture_ == other.texture_ && tile_zoom_ == other.tile_zoom_ &&
         z_plane_ == other.z_plane_ &&
         secondary_group_alignments_.size() == other.secondary_group_alignments_.size() &&
         std::equal(secondary_group_alignments_.begin(), secondary_group_alignments_.end(),
                    other.secondary_group_alignments_.begin(),
                    [](const Alignment& a, const Alignment& b) { return a.value() == b.value(); }) &&
         strokes_ == other.strokes_;
}

// Takes the same members as isEqual, so a change to one of the two must be made in the other as
// well. The texture goes in by address, to match its pointer comparison, which makes the value
// meaningless outside this process.
uint64_t KVTModelStyle::hash() const {
  using style_internal::HashInt;
  uint64_t h = HashInt(anchor_offset_x_) ^ HashInt(anchor_offset_y_) ^
               (animation_ ? animation_->hash() : 0) ^ HashInt(animation_class_) ^
               HashInt(annotation_directive_) ^
               (annotation_ranking_options_ ? annotation_ranking_options_->hash() : 0) ^
               (icon_ ? icon_->hash() : 0) ^ HashInt(inter_group_padding_) ^
               HashInt(max_annotation_count_) ^ HashInt(primary_group_anchor_alignment_.value()) ^
               HashInt(projection_) ^ HashInt(radius_eighths_) ^
               reinterpret_cast<uintptr_t>(texture_.get()) ^ HashInt(tile_zoom_) ^ HashInt(z_plane_);
  // XOR ignores order and equal values cancel, so styles whose alignments are merely swapped
  // collide. That costs lookup time but no correctness, because isEqual still checks the order.
  for (const Alignment& a : secondary_group_alignments_) h ^= HashInt(a.value());
  for (const Stroke& s : strokes_) h ^= HashInt(s.Hash());
  return h;
}

std::string KVTModelStyle::description() const {
  static const std::pair<uint8_t, const char*> kWords[] = {
      {kKVTModelStyleComponentFill, "Fill"},    {kKVTModelStyleComponentStroke, "Stroke"},
      {kKVTModelStyleComponentText, "Text"},    {kKVTModelStyleComponentBox, "Box"},
      {kKVTModelStyleComponentIcon, "Icon"},    {kKVTModelStyleComponentPlaceholder, "Placeholder"},
      {kKVTModelStyleComponentRadius, "Radius"}};
  std::string words;
  for (const auto& [bit, word] : kWords) {
    // Words appear in the order of the list above, joined by bars: fill and text bits give
    // "Fill|Text", and no bits give an empty pair of brackets.
    if (!(component_flags_ & bit)) continue;
    if (!words.empty()) words += "|";
    words += word;
  }
  // Strings returned by the description calls live until the end of this whole expression, so
  // their c_str() pointers hold during the call. Moving one into a pointer variable beforehand
  // could leave it dangling. Missing objects are printed as "(null)" and are not dereferenced.
  return kvtcore::utils::kvtutils::StringPrintf(
      "KVTModelStyle %p: flags:%X(%s) strokes:%zu zPlane:%d zoom:%d anchorOffset:%d,%d  "
      "animation:%s annotationDirective:%d  animationClass:%d annotationRankingOptions:%s "
      "icon:%s interGroupPadding:%d  maxAnnotationCount:%d _primaryGroupAnchorAlignment:%u "
      "projection:%d  texture:%s",
      static_cast<const void*>(this), component_flags_, words.c_str(), strokes_.size(), z_plane_,
      tile_zoom_, anchor_offset_x_, anchor_offset_y_,
      animation_ ? animation_->description().c_str() : "(null)", annotation_directive_,
      animation_class_,
      annotation_ranking_options_ ? annotation_ranking_options_->description().c_str() : "(null)",
      icon_ ? icon_->description().c_str() : "(null)", inter_group_padding_, max_annotation_count_,
      static_cast<unsigned>(primary_group_anchor_alignment_.value()), static_cast<int>(projection_),
      texture_ ? texture_->description().c_str() : "(null)");
}
