#pragma once

// kvtcore::vector::MetalLineStyleBuffer: every stroke style a set of lines can take, at every
// zoom 0-22, in one GPU buffer the line shaders index. Vertices carry per stroke slot a 16-bit
// base index; the record of zoom z of a region is record base × 23 + z.
//
// Slots: S = maximum stroke count × (feature style count + 1); slot 0 is the default (template)
// slot. Base index of stroke j of the feature style with 1-based index i: i + j × feature style
// count. Regions: style records (32 bytes) at 0, cap records (48) at S × 736 for the textured
// and markup types, markup records (48) at S × 1840 for the markup type; length S × 736,
// S × 1840 or S × 2944.
//
// Feature styles are deduplicated by value (equal id, index and named style share records).
// Base indices above 65,535 cannot travel in a vertex: such (style, stroke) pairs get no base
// index (BaseIndexForStrokeAndStyle answers 0, so their lines are skipped) and that is reported
// once per process. Zooms a style has no stroke at keep width and colour 0; their texture fields
// are back-filled from the next zoom with a stroke, or carried over from the previous one.
//
// Create answers a buffer that another layer already holds where that one would draw as the new
// one (equal records, feature styles, dash texture and device): a host's outlines of one look,
// each its own layer, share one buffer instead of holding one each.
//
// Thread safety: built completely by Create on the tile-building thread, then read-only; the
// stroke texture cache's lookups take its own lock, the registry of buffers to share its own.

#include "model/style/KVTModelFeatureStyle.h"
#include "renderer/metal/metal_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KVTLine;
class KVTMetalSharedVectorResources;
class KVTStyleTableProtocol;
class KVTVectorMapSharedResources;

namespace kvtcore::model {
class Stroke;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class MetalDashTexture;
class MetalStrokeTextureCache;

// What line drawing takes of a view's shared resources: the Metal device and the shared vector
// resources (pipelines, stencils, stroke caches); each null where there is none. Apart so that
// the stroke layer need not see the GL half of the shared resources.
struct MetalLineSharedResources {
  std::shared_ptr<platform::metal::Device> device;
  std::shared_ptr<KVTMetalSharedVectorResources> vector_resources;
};
MetalLineSharedResources
MetalLineSharedResourcesOf(const std::shared_ptr<KVTVectorMapSharedResources>& shared_resources);

struct MetalLineStyle {
  float stamp_rect[4];
  float half_width;
  float dash_row;
  uint8_t color[4];
  uint16_t visible;
  uint16_t stamp_page;
};
static_assert(sizeof(MetalLineStyle) == 32);

struct MetalLineCapStyle {
  float start_cap_rect[4];
  float end_cap_rect[4];
  uint16_t start_cap_page;
  uint16_t end_cap_page;
  uint8_t padding[12];
};
static_assert(sizeof(MetalLineCapStyle) == 48);

struct MetalLineMarkupStyle {
  uint8_t end_color[4];
  uint8_t padding0[12];
  float consumed_rect[4];
  uint16_t consumed_page;
  uint8_t padding1[2];
  uint8_t consumed_color[4];
  uint8_t padding2[8];
};
static_assert(sizeof(MetalLineMarkupStyle) == 48);

class MetalLineStyleBuffer : public renderer::MetalBuffer {
  struct Private {};

 public:
  enum StyleType : int32_t { kStyleTypeBasic = 0, kStyleTypeTextured = 1, kStyleTypeMarkup = 2 };
  static constexpr int kZoomCount = 23;
  static constexpr uint64_t kMaximumBaseIndex = 65535;

  // Null when no line has a stroke at any zoom of [min_zoom, max_zoom], or without a device.
  static std::shared_ptr<MetalLineStyleBuffer>
  Create(const std::vector<std::shared_ptr<KVTLine>>& lines,
         const KVTStyleTableProtocol& style_table, int32_t min_zoom, int32_t max_zoom,
         const std::shared_ptr<KVTVectorMapSharedResources>& shared_resources, bool markup,
         const std::string& label);

  static uint64_t LengthForStyleTypeAndCounts(StyleType type, uint64_t maximum_stroke_count,
                                              uint64_t feature_style_count);
  // The premultiplied R, G, B, A bytes of a 0xAARRGGBB colour.
  static void PremultipliedColorBytes(uint32_t argb, uint8_t out[4]);

  MetalLineStyleBuffer(Private, const std::shared_ptr<platform::metal::Device>& device,
                       StyleType type, bool tint_texture_with_color, bool has_consumed_style,
                       std::shared_ptr<MetalDashTexture> dash_texture,
                       uint64_t maximum_stroke_count, uint64_t feature_style_count,
                       MetalStrokeTextureCache* cache, const std::string& label);
  ~MetalLineStyleBuffer() override;

  // Writes the records of (feature style, stroke index, zoom); either stroke may be null.
  void AddStrokeStyle(const model::Stroke* stroke, const model::Stroke* consumed_stroke,
                      bool stroke_off, const std::string& texture_key, uint64_t stroke_index,
                      const std::shared_ptr<KVTModelFeatureStyle>& feature_style, int32_t zoom);

  // 0 for a feature style or stroke index the buffer does not hold.
  uint16_t BaseIndexForStrokeAndStyle(uint64_t stroke_index,
                                      const std::shared_ptr<KVTModelFeatureStyle>& style) const;

  // Null (and offset 0) for a feature style the buffer does not hold or a zoom outside 0-22.
  const MetalLineStyle* GetStyle(uint64_t stroke_index,
                                 const std::shared_ptr<KVTModelFeatureStyle>& style,
                                 int32_t zoom) const;
  const MetalLineCapStyle* GetCapStyle(uint64_t stroke_index,
                                       const std::shared_ptr<KVTModelFeatureStyle>& style,
                                       int32_t zoom) const;
  const MetalLineMarkupStyle* GetMarkupStyle(uint64_t stroke_index,
                                             const std::shared_ptr<KVTModelFeatureStyle>& style,
                                             int32_t zoom) const;
  uint64_t StyleByteOffset(uint64_t stroke_index,
                           const std::shared_ptr<KVTModelFeatureStyle>& style, int32_t zoom) const;
  uint64_t CapByteOffset(uint64_t stroke_index, const std::shared_ptr<KVTModelFeatureStyle>& style,
                         int32_t zoom) const;
  uint64_t MarkupByteOffset(uint64_t stroke_index,
                            const std::shared_ptr<KVTModelFeatureStyle>& style, int32_t zoom) const;

  // A hash of what DrawsAs compares, and whether `other` draws every line this one draws alike.
  uint64_t ContentHash() const;
  bool DrawsAs(const MetalLineStyleBuffer& other) const;

  StyleType style_type() const { return type_; }
  bool tint_texture_with_color() const { return tint_texture_with_color_; }
  bool has_consumed_style() const { return has_consumed_style_; }
  const std::shared_ptr<MetalDashTexture>& dash_texture() const { return dash_texture_; }
  uint64_t maximum_stroke_count() const { return maximum_stroke_count_; }
  uint64_t feature_style_count() const { return feature_style_count_; }
  uint64_t cap_region_offset() const { return cap_region_offset_; }
  uint64_t markup_region_offset() const { return markup_region_offset_; }
  uint64_t length() const { return length_; }

 private:
  // The record number of (style, stroke, zoom), or -1 when the style is unknown.
  int64_t RecordNumber(uint64_t stroke_index, const std::shared_ptr<KVTModelFeatureStyle>& style,
                       int32_t zoom) const;
  uint8_t* contents() const;

  const StyleType type_;
  const bool tint_texture_with_color_;
  const bool has_consumed_style_;
  const std::shared_ptr<MetalDashTexture> dash_texture_;
  const uint64_t maximum_stroke_count_;
  const uint64_t feature_style_count_;
  MetalStrokeTextureCache* const cache_;
  const uint64_t cap_region_offset_;
  const uint64_t markup_region_offset_;
  const uint64_t length_;
  std::shared_ptr<KVTModelFeatureStyle> remembered_style_;
  int32_t gap_start_zoom_ = -1;
  std::unordered_map<std::shared_ptr<KVTModelFeatureStyle>, uint64_t, model::KVTFeatureStyleHash,
                     model::KVTFeatureStyleCompare>
      style_indices_;
  MetalLineStyle style_template_{};
  MetalLineCapStyle cap_template_{};
  MetalLineMarkupStyle markup_template_{};
};

}  // namespace kvtcore::vector
