#pragma once

// KVTModelStyle: the resolved look of one map feature at one tile zoom: fill colours, strokes,
// text and text-box styles, an icon, an area texture, a colour matrix for rasters, a drawing
// plane, label anchoring and annotation settings, light for extruded volumes and "off"
// switches. Unpacked from the key zooms of a style table (inline, or compact with sub-styles
// by index into the table), synthesised between two key zooms, or built client-side.
//
// Immutable after construction: shared freely between the main thread and the tile and label
// threads without a lock. Copies are the same object.
//
// Equality and hash take the same fields: anchor offsets, animation, animation class,
// annotation directive, ranking options, icon, inter-group padding, annotation count, the
// primary alignment's packed value, projection, radius, texture (by identity), tile zoom,
// zPlane, the secondary alignments' packed values and the strokes. Fill colours, text and box
// styles, flags, off bits, colour matrix and light take no part.

#include "model/style/alignment.h"
#include "model/style/color_matrix.h"
#include "model/style/stroke.h"
#include "model/style/text_box_style.h"
#include "model/style/text_style.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class KVTLazyMultiZoomStyleTable;
class KVTModelStyleIcon;
class KVTModelStyleTexture;
class KVTx_LQVCAnimation;
class KVTx_LQVCAnnotationRankingOptions;
class KVTx_LQVCCompactKeyZoom;
class KVTx_LQVCKeyZoom;
class KVTx_LQVCTextBoxStyle;

// The newest area-texture version this build draws.
inline constexpr int32_t KVTModelStyleTextureVersion = 1;

// Component flags.
enum : uint8_t {
  kKVTModelStyleComponentFill = 0x01,
  kKVTModelStyleComponentStroke = 0x02,
  kKVTModelStyleComponentText = 0x04,
  kKVTModelStyleComponentBox = 0x08,
  kKVTModelStyleComponentPlaceholder = 0x10,
  kKVTModelStyleComponentIcon = 0x20,
  kKVTModelStyleComponentRadius = 0x40,
};

// Off bits.
enum : uint8_t {
  kKVTModelStyleOffStroke = 0x1,
  kKVTModelStyleOffFill = 0x2,
  kKVTModelStyleOffAll = 0x4,
};

class KVTModelStyle : public std::enable_shared_from_this<KVTModelStyle> {
 protected:
  struct Private {};

 public:
  using Alignment = kvtcore::model::Alignment;
  using ColorMatrix = kvtcore::model::ColorMatrix;
  using Stroke = kvtcore::model::Stroke;
  using TextBoxStyle = kvtcore::model::TextBoxStyle;
  using TextStyle = kvtcore::model::TextStyle;

  // Fill colours, strokes and the text-box style are moved in (left empty); the rest is
  // copied. A texture newer than KVTModelStyleTextureVersion and an animation of a version
  // above 2 are dropped.
  static std::shared_ptr<KVTModelStyle> initWithComponentFlags(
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
      float light_ambient, uint32_t light_color);

  // The style of one key zoom. `table` resolves compact sub-styles and completes URLs; a
  // compact sub-style it cannot give counts as present and empty.
  static std::shared_ptr<KVTModelStyle> unpackedStyleWithKeyZoom(const KVTx_LQVCKeyZoom& key_zoom);
  static std::shared_ptr<KVTModelStyle>
  unpackedStyleWithKeyZoom(const KVTx_LQVCKeyZoom& key_zoom, const KVTLazyMultiZoomStyleTable* table);
  static std::shared_ptr<KVTModelStyle>
  unpackedStyleWithCompactKeyZoom(const KVTx_LQVCCompactKeyZoom& key_zoom,
                                  const KVTLazyMultiZoomStyleTable* table);
  static TextBoxStyle unpackedTextBoxStyle(const KVTx_LQVCTextBoxStyle& style,
                                           const KVTLazyMultiZoomStyleTable* table);

  // The shared default style of zooms 1 to 22 (built once, all together); null otherwise.
  static std::shared_ptr<KVTModelStyle> defaultStyleForZoom(int32_t zoom);
  static std::shared_ptr<KVTModelStyle> defaultStyle() { return defaultStyleForZoom(1); }

  // The receiver when the zoom is its own; else an equal style of that tile zoom.
  std::shared_ptr<KVTModelStyle> copyWithTileZoom(int32_t zoom) const;
  std::shared_ptr<const KVTModelStyle> copy() const { return shared_from_this(); }

  // Between the styles of the key zooms just below and just above `zoom`.
  static std::shared_ptr<KVTModelStyle> interpolatedStyleForTileZoom(int32_t zoom,
                                                                     const KVTModelStyle& low,
                                                                     const KVTModelStyle& high);

  bool isEqual(const KVTModelStyle& other) const;
  uint64_t hash() const;
  std::string description() const;

  std::span<const uint32_t> fillColors() const { return fill_colors_; }
  const ColorMatrix& colorTransformMatrix() const { return color_transform_matrix_; }
  const TextStyle& textStyle() const { return text_style_; }
  const TextBoxStyle& textBoxStyle() const { return text_box_style_; }
  const std::vector<Stroke>& strokes() const { return strokes_; }
  uint8_t offBits() const { return off_bits_; }
  const Alignment& primaryGroupAnchorAlignment() const { return primary_group_anchor_alignment_; }
  uint8_t componentFlags() const { return component_flags_; }
  int32_t zPlane() const { return z_plane_; }
  int32_t tileZoom() const { return tile_zoom_; }
  int32_t radiusEighths() const { return radius_eighths_; }
  int32_t anchorOffsetX() const { return anchor_offset_x_; }
  int32_t anchorOffsetY() const { return anchor_offset_y_; }
  int32_t annotationDirective() const { return annotation_directive_; }
  int32_t maxAnnotationCount() const { return max_annotation_count_; }
  int32_t interGroupPadding() const { return inter_group_padding_; }
  int32_t animationClass() const { return animation_class_; }
  float lightDiffuseFactor() const { return light_diffuse_factor_; }
  float lightAmbient() const { return light_ambient_; }
  uint32_t lightColor() const { return light_color_; }
  const std::shared_ptr<KVTModelStyleIcon>& icon() const { return icon_; }
  const std::shared_ptr<KVTModelStyleTexture>& texture() const { return texture_; }
  int64_t projection() const { return projection_; }
  KVTx_LQVCAnnotationRankingOptions* annotationRankingOptions() const {
    return annotation_ranking_options_.get();
  }
  KVTx_LQVCAnimation* animation() const { return animation_.get(); }
  std::vector<Alignment> secondaryGroupAlignments() const { return secondary_group_alignments_; }

  bool strokeOff() const { return (off_bits_ & 0x5) != 0; }
  bool fillOff() const { return (off_bits_ & 0x6) != 0; }
  bool allOff() const { return (off_bits_ & 0x4) != 0; }
  bool hasFillColors() const {
    return (component_flags_ & kKVTModelStyleComponentFill) != 0 && !fill_colors_.empty();
  }
  bool hasStrokes() const { return (component_flags_ & kKVTModelStyleComponentStroke) != 0; }
  bool hasTextStyle() const { return (component_flags_ & kKVTModelStyleComponentText) != 0; }
  bool hasTextBoxStyle() const { return (component_flags_ & kKVTModelStyleComponentBox) != 0; }
  bool hasPlaceholder() const { return (component_flags_ & kKVTModelStyleComponentPlaceholder) != 0; }
  bool hasIcon() const { return (component_flags_ & kKVTModelStyleComponentIcon) != 0; }
  bool hasRadius() const { return (component_flags_ & kKVTModelStyleComponentRadius) != 0; }
  bool hasColorTransformMatrix() const { return !color_transform_matrix_.IsEmpty(); }
  bool hasPrimaryGroupAnchorAlignment() const {
    return primary_group_anchor_alignment_.horizontal_attachment() != 0 ||
           primary_group_anchor_alignment_.vertical_attachment() != 0;
  }

  KVTModelStyle(Private, uint8_t component_flags, uint8_t off_bits,
                std::vector<uint32_t>&& fill_colors, std::vector<Stroke>&& strokes,
                int32_t radius_eighths, const TextStyle& text_style, TextBoxStyle&& text_box_style,
                std::shared_ptr<KVTModelStyleIcon> icon,
                std::shared_ptr<KVTModelStyleTexture> texture, const ColorMatrix* matrix,
                int32_t z_plane, int32_t tile_zoom, int64_t projection,
                const Alignment& primary_group_anchor_alignment, int32_t anchor_offset_x,
                int32_t anchor_offset_y, int32_t inter_group_padding,
                const std::vector<Alignment>& secondary_group_alignments,
                ZRCRef<KVTx_LQVCAnnotationRankingOptions> annotation_ranking_options,
                int32_t annotation_directive, int32_t max_annotation_count,
                ZRCRef<KVTx_LQVCAnimation> animation, int32_t animation_class,
                float light_diffuse_factor, float light_ambient, uint32_t light_color);
  virtual ~KVTModelStyle();

 private:
  const std::vector<uint32_t> fill_colors_;
  const ColorMatrix color_transform_matrix_;
  const TextStyle text_style_;
  const TextBoxStyle text_box_style_;
  const std::vector<Stroke> strokes_;
  const uint8_t off_bits_;
  const Alignment primary_group_anchor_alignment_;
  const uint8_t component_flags_;
  const int32_t z_plane_;
  const int32_t tile_zoom_;
  const int32_t radius_eighths_;
  const int32_t anchor_offset_x_;
  const int32_t anchor_offset_y_;
  const int32_t annotation_directive_;
  const int32_t max_annotation_count_;
  const int32_t inter_group_padding_;
  const int32_t animation_class_;
  const float light_diffuse_factor_;
  const float light_ambient_;
  const uint32_t light_color_;
  const std::shared_ptr<KVTModelStyleIcon> icon_;
  const std::shared_ptr<KVTModelStyleTexture> texture_;
  const int64_t projection_;
  const ZRCRef<KVTx_LQVCAnnotationRankingOptions> annotation_ranking_options_;
  const ZRCRef<KVTx_LQVCAnimation> animation_;
  const std::vector<Alignment> secondary_group_alignments_;
};
