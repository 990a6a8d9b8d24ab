// The Metal half of the stroke layer group: Metal stroke layers, one per run of each z-grade
// bin, sharing one line style buffer.

#include "Vector/groups/feature_z_ordering.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <span>

namespace kvtcore::vector {

// Null when the style table or the entity resources are missing; CreateMetalLayers takes null as a
// reason to make no layers.
std::shared_ptr<MetalLineStyleBuffer> StrokeLayerGroup::StyleBufferForLineVector(
    const Lines& lines, const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
    int32_t min_zoom, int32_t max_zoom, const std::shared_ptr<KVTEntityResources>& entity_resources,
    bool markup) {
  if (style_table == nullptr || entity_resources == nullptr) return nullptr;
  return MetalLineStyleBuffer::Create(lines, *style_table, min_zoom, max_zoom,
                                      entity_resources->sharedResources(), markup, "Line Styles");
}

void StrokeLayerGroup::CreateMetalLayers(std::span<const std::shared_ptr<KVTLine>> lines,
                                         const LayerInputs& in, Layers& output) {
  const int32_t tile_zoom = in.coords->zoom();
  // One zoom below the tile's, but never under 0: tile zoom 15 gives 14, and tile zoom 0 gives 0.
  const int32_t metal_min_zoom = std::max(tile_zoom, 1) - 1;
  // One zoom above the larger of the tile's zoom and in.max_zoom, which is first capped at 21.
  // Tile zoom 15 with a max of 18 gives 19; a max of 25 gives 22.
  const int32_t metal_max_zoom = std::min(std::max(tile_zoom, in.max_zoom), 21) + 1;
  Lines present;
  present.reserve(lines.size());
  for (const auto& line : lines) {
    if (line != nullptr) present.push_back(line);
  }
  if (present.empty()) return;
  // Made from the lines of all bins together and over the same zoom range as the layers below,
  // since every layer receives this one buffer.
  const std::shared_ptr<MetalLineStyleBuffer> style_buffer =
      StyleBufferForLineVector(present, in.style_table, metal_min_zoom, metal_max_zoom,
                               in.entity_resources, in.options.markup);
  if (style_buffer == nullptr) return;

  auto map = ordering::ZGradeBinGenerator<KVTLine>()(lines.data(), lines.data() + lines.size(),
                                                     in.grading_table, *in.coords);
  // Room for one layer a bin; a bin cut into several runs may still grow the vector.
  output.reserve(output.size() + map.bins.size());
  // An unknown texture state counts as textured, the larger budget.
  const LineBudgetFunction budget = [](std::span<const std::shared_ptr<KVTLine>> run,
                                       size_t index) {
    return MetalStrokeLayer::LineBudget(run, index, /*textured=*/true).vertices;
  };
  // The bin's offset from cbegin() is applied to begin(), which yields pointers that can be moved
  // from.
  for (const auto& [key, range] : map.bins) {
    // The map is used once and its bins do not overlap: the runs take the bin's references.
    const std::span<std::shared_ptr<KVTLine>> bin_lines(
        map.features.begin() + (range.first - map.features.cbegin()),
        static_cast<size_t>(range.end - range.first));
    const ZOrdering ordering = LayerOrdering(in.sub_pass, tile_zoom, key, in.options);
    // Each run ends up owned by its layer, so the bin's slots in map.features must not be read
    // after this.
    for (Lines& run : MoveLinesIntoRuns(bin_lines, budget)) {
      output.push_back(MetalStrokeLayer::Create(
          in.coords, metal_min_zoom, metal_max_zoom, ordering, std::move(run), in.style_table,
          in.entity_resources, in.resource_manager, in.pass_id, in.options, style_buffer));
    }
  }
}

}  // namespace kvtcore::vector
