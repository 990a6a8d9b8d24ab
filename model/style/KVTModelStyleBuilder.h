/*
 * Collects the arguments of KVTModelStyle::initWithComponentFlags one at a time and hands them
 * over in style(). Setters overwrite the earlier value and check nothing, and no setter touches
 * another field, so flags and data have to be kept in step by the caller. A later change shows
 * only in styles made after it, though the icon, texture, animation and ranking options are shared
 * by reference with the styles already made.
 */
#pragma once

// KVTModelStyleBuilder: the mutable companion of KVTModelStyle for styles made on the client
// side: set fields one by one over the renderer's defaults (tile zoom 1, zPlane INT32_MAX,
// light 0.3 / 0.7 / white), then make any number of styles. A builder belongs to one thread.

#include "model/style/KVTModelStyle.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <memory>
#include <vector>

class KVTModelStyleBuilder {
 public:
  static std::shared_ptr<KVTModelStyleBuilder> init() { return std::make_shared<KVTModelStyleBuilder>(); }

  // A new style of copies of the fields; no colour matrix, no secondary alignments.
  std::shared_ptr<KVTModelStyle> style() const;

  // Moved in: the caller's vector or box style is left empty.
  void setFillColors(std::vector<uint32_t>* colors) { fill_colors_ = std::move(*colors); }
  void setStrokes(std::vector<kvtcore::model::Stroke>* strokes) { strokes_ = std::move(*strokes); }
  void setTextBoxStyle(kvtcore::model::TextBoxStyle* box) { text_box_style_ = std::move(*box); }
  // The reference is to the builder's own vector, so edits through it reach the next style() call.
  // It must not outlive the builder.
  std::vector<uint32_t>& fillColors() { return fill_colors_; }
  std::vector<kvtcore::model::Stroke>& strokes() { return strokes_; }
  kvtcore::model::TextBoxStyle& textBoxStyle() { return text_box_style_; }

  // Replaces the whole mask; combine bits with |. Setting data does not raise its bit:
  // KVTModelStyle::hasFillColors() needs both bit 0x01 and a non-empty vector, so colours set
  // under a mask of 0 count as absent.
  void setComponentFlags(uint8_t v) { component_flags_ = v; }
  uint8_t componentFlags() const { return component_flags_; }
  // Bit 0x4 covers the other two: strokeOff() tests 0x5 and fillOff() tests 0x6, so a value of 4
  // turns both off, while 1 turns off strokes alone.
  void setOffBits(uint8_t v) { off_bits_ = v; }
  uint8_t offBits() const { return off_bits_; }
  void setAnchorOffsetX(int32_t v) { anchor_offset_x_ = v; }
  int32_t anchorOffsetX() const { return anchor_offset_x_; }
  void setAnchorOffsetY(int32_t v) { anchor_offset_y_ = v; }
  int32_t anchorOffsetY() const { return anchor_offset_y_; }
  void setAnimationClass(int32_t v) { animation_class_ = v; }
  int32_t animationClass() const { return animation_class_; }
  void setAnnotationDirective(int32_t v) { annotation_directive_ = v; }
  int32_t annotationDirective() const { return annotation_directive_; }
  void setInterGroupPadding(int32_t v) { inter_group_padding_ = v; }
  int32_t interGroupPadding() const { return inter_group_padding_; }
  void setLightAmbient(float v) { light_ambient_ = v; }
  float lightAmbient() const { return light_ambient_; }
  void setLightColor(uint32_t v) { light_color_ = v; }
  uint32_t lightColor() const { return light_color_; }
  void setLightDiffuseFactor(float v) { light_diffuse_factor_ = v; }
  float lightDiffuseFactor() const { return light_diffuse_factor_; }
  void setMaxAnnotationCount(int32_t v) { max_annotation_count_ = v; }
  int32_t maxAnnotationCount() const { return max_annotation_count_; }
  // The value alone does not make hasRadius() true; that looks only at component bit 0x40.
  void setRadiusEighths(int32_t v) { radius_eighths_ = v; }
  int32_t radiusEighths() const { return radius_eighths_; }
  void setTileZoom(int32_t v) { tile_zoom_ = v; }
  int32_t tileZoom() const { return tile_zoom_; }
  void setZPlane(int32_t v) { z_plane_ = v; }
  int32_t zPlane() const { return z_plane_; }
  void setAnimation(ZRCRef<KVTx_LQVCAnimation> v) { animation_ = std::move(v); }
  // A borrowed pointer: the builder keeps its reference, and a later setAnimation() may release
  // the object.
  KVTx_LQVCAnimation* animation() const { return animation_.get(); }
  void setAnnotationRankingOptions(ZRCRef<KVTx_LQVCAnnotationRankingOptions> v) {
    annotation_ranking_options_ = std::move(v);
  }
  KVTx_LQVCAnnotationRankingOptions* annotationRankingOptions() const {
    return annotation_ranking_options_.get();
  }
  // Shared, not cloned: each style made while this icon is set points to the same object.
  // hasIcon() on the style reads component bit 0x20, not this pointer.
  void setIcon(std::shared_ptr<KVTModelStyleIcon> v) { icon_ = std::move(v); }
  const std::shared_ptr<KVTModelStyleIcon>& icon() const { return icon_; }
  void setProjection(int64_t v) { projection_ = v; }
  int64_t projection() const { return projection_; }
  // The getter returns whatever was set here, even a texture of a version that
  // initWithComponentFlags drops from the style.
  void setTexture(std::shared_ptr<KVTModelStyleTexture> v) { texture_ = std::move(v); }
  const std::shared_ptr<KVTModelStyleTexture>& texture() const { return texture_; }
  void setPrimaryGroupAnchorAlignment(kvtcore::model::Alignment v) { primary_group_anchor_alignment_ = v; }
  kvtcore::model::Alignment primaryGroupAnchorAlignment() const { return primary_group_anchor_alignment_; }
  void setTextStyle(kvtcore::model::TextStyle v) { text_style_ = v; }
  kvtcore::model::TextStyle textStyle() const { return text_style_; }

 private:
  std::vector<uint32_t> fill_colors_;
  kvtcore::model::TextBoxStyle text_box_style_;
  std::vector<kvtcore::model::Stroke> strokes_;
  // With no bits set a finished style reports no component as present, whatever the other fields
  // hold.
  uint8_t component_flags_ = 0;
  uint8_t off_bits_ = 0;
  int32_t anchor_offset_x_ = 0;
  int32_t anchor_offset_y_ = 0;
  int32_t animation_class_ = 0;
  int32_t annotation_directive_ = 0;
  int32_t inter_group_padding_ = 0;
  float light_ambient_ = 0.7f;
  uint32_t light_color_ = 0xFFFFFFFF;
  float light_diffuse_factor_ = 0.3f;
  int32_t max_annotation_count_ = 0;
  int32_t radius_eighths_ = 0;
  int32_t tile_zoom_ = 1;
  int32_t z_plane_ = 2147483647;
  ZRCRef<KVTx_LQVCAnimation> animation_;
  ZRCRef<KVTx_LQVCAnnotationRankingOptions> annotation_ranking_options_;
  std::shared_ptr<KVTModelStyleIcon> icon_;
  int64_t projection_ = 0;
  std::shared_ptr<KVTModelStyleTexture> texture_;
  kvtcore::model::Alignment primary_group_anchor_alignment_;
  kvtcore::model::TextStyle text_style_;
};
