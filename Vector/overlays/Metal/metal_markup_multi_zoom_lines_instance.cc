/*
 * Keeps the Metal side of lines whose revealed and consumed parts change over time. AddBreadcrumbs
 * and KeepStrokeState collect the uniform states of entities as these are made or handed in, and
 * SetDistances later writes into those same state objects, so new distances need no new entities.
 * ClearDistanceStates ends that link, after which distances reach nothing until states are
 * collected again.
 */
#include "Vector/overlays/Metal/metal_markup_multi_zoom_lines_instance.h"

#include "Vector/base/Metal/metal_breadcrumb_uniform_state.h"
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "Vector/lines/Metal/metal_markup_stroke_run.h"
#include "Vector/overlays/Metal/metal_breadcrumb_line_entity.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/uikit/image.h"
#include "renderer/metal/metal_entity.h"

#include <vector>

namespace kvtcore::vector {
namespace {

class MetalMultiZoomLinesBackEnd final : public MultiZoomLinesBackEnd {
 public:
  void AddStrokeImage(const KVTEntityResources& resources, const std::string& name,
                      const platform::uikit::Image& image) override {
    // Without Metal vector resources or a stroke texture cache the image is dropped silently.
    auto vector_resources = resources.sharedResources()->metalVectorResources();
    if (vector_resources != nullptr && vector_resources->strokeTextureCache() != nullptr) {
      vector_resources->strokeTextureCache()->AddElementForKey(name, image.CGImage(),
                                                               MetalStrokeTextureCache::kColor);
    }
  }

  void AddBreadcrumbs(const KVTMarkupInstance& instance, const std::vector<Breadcrumb>& breadcrumbs,
                      const BreadcrumbPlace& place, const KVTEntityResources& resources,
                      const AddEntityFunction& add) override {
    const std::shared_ptr<KVTMetalSharedVectorResources> metal =
        resources.sharedResources()->metalVectorResources();
    if (metal == nullptr) return;
    for (const Breadcrumb& breadcrumb : breadcrumbs) {
      const KVTMarkupLine& line = *breadcrumb.line;
      // Distance at which the line's stamps begin: a starting distance of 100 and a clip offset of
      // 20 give 120. Each polyline of the line gets this same value.
      const float start = line.startingDistance() + line.clipOffset();
      // Half the width is extruded for the zoom first, then scaled by `place.pixel`: if the
      // extrusion gives 4 and the pixel is 0.5, the half width is 2.
      const float half_width =
          place.pixel * instance.CalculateFinalExtrusion(breadcrumb.width * 0.5f, place.zoom);
      for (const auto& polyline : line.lines()) {
        // Copies of one polyline are added one after the other, so two doubled polylines arrive as
        // first, first, second, second.
        for (int copy = 0; copy < (place.doubled ? 2 : 1); ++copy) {
          auto entity = CreateBreadcrumbLineEntity(metal.get(), polyline.get(), place.origin,
                                                   half_width, start, breadcrumb.texture_key,
                                                   breadcrumb.consumed_key, place.pass);
          // Leaves only the copy loop, as the second copy would be asked for with the same
          // arguments; the next polyline is still tried.
          if (entity == nullptr) break;
          // An entity whose state is of another type is still added, but SetDistances will not
          // reach it.
          if (auto state = std::dynamic_pointer_cast<MetalBreadcrumbUniformState>(
                  entity->UniformState(place.pass))) {
            breadcrumb_states_.push_back(std::move(state));
          }
          add(EntityPtr(entity));
        }
      }
    }
  }

  // Entities that are not Metal ones, or whose state in `pass` is not a line state, are passed
  // over without notice.
  void KeepStrokeState(renderer::BaseEntity* entity, renderer::KVTPassID pass) override {
    if (auto* metal = dynamic_cast<renderer::MetalEntity*>(entity)) {
      if (auto state =
              std::dynamic_pointer_cast<MetalLineUniformState>(metal->UniformState(pass))) {
        stroke_states_.push_back(std::move(state));
      }
    }
  }

  size_t RunBytes(const renderer::BaseEntity& entity) const override {
    const auto* stroke = dynamic_cast<const MetalMarkupStrokeEntity*>(&entity);
    // Zero for other kinds of entity lets a caller sum over a mixed list.
    return stroke != nullptr ? stroke->RunBytes() : 0;
  }

  bool HasDistanceStates() const override {
    return !stroke_states_.empty() || !breadcrumb_states_.empty();
  }

  void SetDistances(float revealed, float consumed, float end) override {
    for (const auto& state : stroke_states_) {
      // Each stroke state has its own scale: a revealed distance of 200 with an inverse scale of
      // 0.5 is stored as 100. Breadcrumb states below take the distances unscaled, and are not
      // given `end`.
      const float scale = state->inverse_distance_scale;
      state->markup_block.revealed_distance = revealed * scale;
      state->markup_block.consumed_distance = consumed * scale;
      state->markup_block.end_distance = end * scale;
    }
    for (const auto& state : breadcrumb_states_) {
      state->fragment.revealed_distance = revealed;
      state->fragment.consumed_distance = consumed;
    }
  }

  // Releases only the references held here. States left in the lists after their entities are
  // replaced would stay alive and still be written by SetDistances.
  void ClearDistanceStates() override {
    stroke_states_.clear();
    breadcrumb_states_.clear();
  }

 private:
  std::vector<std::shared_ptr<MetalLineUniformState>> stroke_states_;
  std::vector<std::shared_ptr<MetalBreadcrumbUniformState>> breadcrumb_states_;
};

}  // namespace

std::unique_ptr<MultiZoomLinesBackEnd> MakeMetalMultiZoomLinesBackEnd() {
  return std::make_unique<MetalMultiZoomLinesBackEnd>();
}

}  // namespace kvtcore::vector
