#pragma once

// kvtcore::vector::StrokeLayerGroup: the feature group that draws a set of lines (a tile's, or
// a client overlay's markup lines) through stroke layers, one per z-grade bin, and forwards
// every feature-group operation to them in creation order.
//
// CreateLayers bins the lines by plane and grade and makes one layer per bin, a GL stroke
// layer or a Metal one depending on whether the Metal renderer is active. A layer draws with
// 16-bit indices, so a bin whose lines would need 65,536 vertices or more is cut into
// consecutive runs that each stay below that (line_run_splitter.h), one layer per run, in the
// bin's order. Under Metal the layers of one call share one line style buffer; when no line
// has strokes there is none and no layer is made.
//
// The group is complete when its creator receives it: its layers exist, and a GL layer whose
// images are all cached has its entities. A layer that waits for images lives on through the
// weak references of its downloads' callbacks only while the group holds it.
//
// Thread safety: built on the creator's thread (the tile-building queue, or the markup owner);
// the renderer operations run on the rendering thread. The group holds no lock: each layer
// guards its own state.

#include "Vector/groups/feature_group.h"
#include "Vector/groups/stroke_layer.h"
#include "renderer/pass_id.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

class KVTEntityResources;
class KVTLine;
class KVTServerResourceSource;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace kvtcore::model {
class Point2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class MetalLineStyleBuffer;
class PlaneGradeZOrdering;
class ZOrdering;

class StrokeLayerGroup final : public FeatureGroup {
 public:
  using Layers = std::vector<std::shared_ptr<StrokeLayer>>;
  using Lines = std::vector<std::shared_ptr<KVTLine>>;

  StrokeLayerGroup(std::shared_ptr<KVTEntityResources> entity_resources, Layers layers);

  // Appends one layer per bin (or per run of a bin too large for 16-bit indices) of the lines
  // to `output`. Nothing for an empty range. `first` and `last` iterate over shared references
  // to lines (KVTLine or any model feature of a line type; others are skipped).
  template <typename Iterator>
  static void CreateLayers(Iterator first, Iterator last,
                           const std::shared_ptr<const KVTTileCoords>& tile_coords,
                           int32_t max_zoom,
                           const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                           const std::shared_ptr<KVTEntityResources>& entity_resources,
                           const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                           renderer::KVTPassID pass_id, int32_t sub_pass, bool markup,
                           bool continuous_texture_scale, bool grade_without_style_table,
                           bool two_entities_per_stroke, bool shader_clip, Layers& output) {
    const StrokeLayer::Options options{markup, continuous_texture_scale, two_entities_per_stroke,
                                       shader_clip};
    if constexpr (std::contiguous_iterator<Iterator> &&
                  std::is_same_v<std::iter_value_t<Iterator>, std::shared_ptr<KVTLine>>) {
      // The caller's lines as they lie (null ones are skipped where they are read): a tile's
      // thousands of lines are not copied, and their counts not touched, once more.
      CreateLayersForLines(std::span<const std::shared_ptr<KVTLine>>(
                               std::to_address(first), static_cast<size_t>(last - first)),
                           tile_coords, max_zoom, style_table, entity_resources, resource_manager,
                           pass_id, sub_pass, options, grade_without_style_table, output);
    } else {
      Lines lines;
      for (; first != last; ++first) AppendLine(*first, lines);
      CreateLayersForLines(lines, tile_coords, max_zoom, style_table, entity_resources,
                           resource_manager, pass_id, sub_pass, options, grade_without_style_table,
                           output);
    }
  }

  // The style buffer every Metal layer of one call shares, covering zooms [min_zoom,
  // max_zoom]; null when no line has strokes (or the Metal lines are not built in).
  template <typename Iterator>
  static std::shared_ptr<MetalLineStyleBuffer>
  StyleBufferForLines(Iterator first, Iterator last,
                      const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                      int32_t min_zoom, int32_t max_zoom,
                      const std::shared_ptr<KVTEntityResources>& entity_resources, bool markup) {
    Lines lines;
    for (; first != last; ++first) AppendLine(*first, lines);
    return StyleBufferForLineVector(lines, style_table, min_zoom, max_zoom, entity_resources,
                                    markup);
  }

  // The group of a client overlay's markup lines, positions relative to `origin`: zoom-0 tile
  // coordinates whose south-west corner is the origin, maximum zoom 22, shader clip.
  static KVTx_base::reffed_ptr<StrokeLayerGroup>
  CreateMarkupGroup(const model::Point2D& origin, const Lines& lines,
                    const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                    const std::shared_ptr<KVTEntityResources>& entity_resources,
                    const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                    renderer::KVTPassID pass_id, bool grade_without_style_table,
                    bool two_entities_per_stroke);

  // A render tile's lines: one group holding every layer CreateLayers makes (with the style
  // table's grades), appended to `output` even when it is empty.
  template <typename Iterator, typename GroupOutput>
  static void CreateGroups(Iterator first, Iterator last,
                           const std::shared_ptr<const KVTTileCoords>& tile_coords,
                           int32_t max_zoom,
                           const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                           const std::shared_ptr<KVTEntityResources>& entity_resources,
                           const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                           renderer::KVTPassID pass_id, int32_t sub_pass, bool markup,
                           bool continuous_texture_scale, bool two_entities_per_stroke,
                           bool shader_clip, GroupOutput& output) {
    Layers layers;
    CreateLayers(first, last, tile_coords, max_zoom, style_table, entity_resources,
                 resource_manager, pass_id, sub_pass, markup, continuous_texture_scale,
                 /*grade_without_style_table=*/false, two_entities_per_stroke, shader_clip, layers);
    output.push_back(KVTx_base::reffed_ptr<FeatureGroup>(
        new StrokeLayerGroup(entity_resources, std::move(layers)), KVTx_base::kAdoptReference));
  }

  // FeatureGroup
  void SetTransform(const math::Matrix4f& tile_transform,
                    const KVTx_base::reffed_ptr<Camera>& camera) override;
  // `animate` is not used: layers do not fade in.
  void AddEntitiesToRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                             bool animate) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  renderer::Behavior* behavior) override;
  // Clears *needs_transform first; true when any layer asks for a redraw.
  bool UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                                  bool animate, bool reduce_motion, bool can_add_entities,
                                  bool* needs_transform) override;
  void SetStencilType(StencilType type) override;
  // Fading in makes the layers fully transparent; every other state fully opaque.
  void SetFadeState(FadeState state) override;
  void SetFadeAlpha(float alpha) override;
  void SetVisible(bool visible) override;

  // True as soon as one layer answers true; false without layers.
  bool NeedsToAddEntities() const;
  bool HasPendingEntities() const;
  bool IsAnimated() const;

  const Layers& layers() const { return layers_; }

 private:
  ~StrokeLayerGroup() override;

  template <typename Feature>
  static void AppendLine(const std::shared_ptr<Feature>& feature, Lines& lines) {
    if (auto line = std::dynamic_pointer_cast<KVTLine>(feature)) lines.push_back(std::move(line));
  }
  static void AppendLine(const std::shared_ptr<KVTLine>& line, Lines& lines) {
    if (line != nullptr) lines.push_back(line);
  }

  // Null lines are skipped.
  static void CreateLayersForLines(std::span<const std::shared_ptr<KVTLine>> lines,
                                   const std::shared_ptr<const KVTTileCoords>& tile_coords,
                                   int32_t max_zoom,
                                   const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                                   const std::shared_ptr<KVTEntityResources>& entity_resources,
                                   const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                                   renderer::KVTPassID pass_id, int32_t sub_pass,
                                   StrokeLayer::Options options, bool grade_without_style_table,
                                   Layers& output);
  // What every layer of one call is made with: the coordinates (never null), and the table
  // the lines are graded by (null to grade without one).
  struct LayerInputs {
    const std::shared_ptr<const KVTTileCoords>& coords;
    int32_t max_zoom;
    const std::shared_ptr<const KVTStyleTableProtocol>& style_table;
    const KVTStyleTableProtocol* grading_table;
    const std::shared_ptr<KVTEntityResources>& entity_resources;
    const std::shared_ptr<KVTServerResourceSource>& resource_manager;
    renderer::KVTPassID pass_id;
    int32_t sub_pass;
    StrokeLayer::Options options;
  };
  // Each back end's layers, made where its layer's headers are known (gl_stroke_layer_group.cc,
  // metal_stroke_layer_group.cc), so that the group that picks one includes neither.
  static void CreateGLLayers(std::span<const std::shared_ptr<KVTLine>> lines,
                             const LayerInputs& inputs, Layers& output);
  static void CreateMetalLayers(std::span<const std::shared_ptr<KVTLine>> lines,
                                const LayerInputs& inputs, Layers& output);
  // A layer's place in its sorted pass, on either back end.
  static ZOrdering LayerOrdering(int32_t sub_pass, int32_t tile_zoom,
                                 const PlaneGradeZOrdering& key,
                                 const StrokeLayer::Options& options);
  static std::shared_ptr<MetalLineStyleBuffer> StyleBufferForLineVector(
      const Lines& lines, const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
      int32_t min_zoom, int32_t max_zoom,
      const std::shared_ptr<KVTEntityResources>& entity_resources, bool markup);

  const Layers layers_;
};

}  // namespace kvtcore::vector
