/*
 * Gives multi-zoom lines their GL parts: stroke images for the cache, textured breadcrumb entities
 * along the lines, and the distances their shaders hide or consume. AddBreadcrumbs and
 * KeepStrokeState collect the distance shader states that entities draw with, and SetDistances
 * later writes to all of them, so progress along a line needs no new geometry. The collected
 * states are counted references shared with the entities, and they pile up until
 * ClearDistanceStates drops them.
 */
#include "Vector/overlays/gl_markup_multi_zoom_lines_instance.h"

#include "Vector/base/breadcrumb_geometry.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/overlay_shader_states.h"
#include "Vector/lines/markup_stroke_run.h"
#include "Vector/overlays/breadcrumb_line_run.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/uikit/image.h"
#include "renderer/entity_state.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvtcore::vector {
namespace {

class GLMultiZoomLinesBackEnd final : public MultiZoomLinesBackEnd {
 public:
  void AddStrokeImage(const KVTEntityResources& resources, const std::string& name,
                      const platform::uikit::Image& image) override {
    // Without a stroke cache the image is dropped silently, and a breadcrumb that needs the cache
    // for its texture is then skipped in AddBreadcrumbs.
    if (resources.textureAtlasesContext() != nullptr &&
        resources.textureAtlasesContext()->stroke_cache() != nullptr) {
      resources.textureAtlasesContext()->stroke_cache()->AddIconForName(name, image.CGImage(),
                                                                        false);
    }
  }

  void AddBreadcrumbs(const KVTMarkupInstance& instance, const std::vector<Breadcrumb>& breadcrumbs,
                      const BreadcrumbPlace& place, const KVTEntityResources& resources,
                      const AddEntityFunction& add) override {
    const auto& shared = resources.sharedResources();
    const auto& atlases = resources.textureAtlasesContext();
    const renderer::KVTPassID pass = place.pass;
    for (const Breadcrumb& breadcrumb : breadcrumbs) {
      const KVTMarkupLine& line = *breadcrumb.line;
      // Distances go on from where the clipped line begins: a starting distance of 100 with a clip
      // offset of 20 starts the extrusion at 120.
      const float start = line.startingDistance() + line.clipOffset();
      KVTPolylineDrawStyle::TextureStatePtr texture_state;
      if (breadcrumb.draw_style != nullptr) texture_state = breadcrumb.draw_style->textureState();
      // The texture state given with the style draws whole; a stroke-cache image draws its atlas
      // rectangle, half a texel in from its border so that no neighbour bleeds in.
      math::Vector4f rect(0, 0, 1, 1);
      if (texture_state == nullptr) {
        // Each missing piece skips just this breadcrumb; the others are still added.
        if (atlases == nullptr || atlases->stroke_cache() == nullptr) continue;
        const auto icon = atlases->stroke_cache()->IconForName(breadcrumb.texture_key);
        if (icon == nullptr || icon->texture_state() == nullptr) continue;
        texture_state = icon->texture_state();
        float atlas_width = static_cast<float>(icon->width());
        float atlas_height = static_cast<float>(icon->height());
        // Texture coordinates are fractions of the whole texture, so an icon in an atlas must be
        // measured by the atlas's size and only a lone icon by its own.
        if (icon->atlas() != nullptr) {
          atlas_width = static_cast<float>(icon->atlas()->width());
          atlas_height = static_cast<float>(icon->atlas()->height());
        }
        // Keeps the divisions below from dividing by zero.
        if (!(atlas_width > 0) || !(atlas_height > 0)) continue;
        const float pad = static_cast<float>(icon->padding()) + 0.5f;
        const math::Vector2f& a = icon->region().top_left_texture_coordinate;
        const math::Vector2f& b = icon->region().bottom_right_texture_coordinate;
        // Taking the minimum and the absolute difference lets the region's corners come in either
        // order. With a padding of 1 the pad is 1.5 texels: in an atlas 100 wide, a region from
        // 0.2 to 0.5 becomes x 0.215 and width 0.27, so it ends at 0.485, inset equally on both
        // sides.
        rect = math::Vector4f(std::min(a.x, b.x) + pad / atlas_width,
                              std::min(a.y, b.y) + pad / atlas_height,
                              std::abs(b.x - a.x) - 2 * pad / atlas_width,
                              std::abs(b.y - a.y) - 2 * pad / atlas_height);
      }
      // Half the antialiased width, turned into an extrusion for the zoom by the instance and then
      // scaled by `place.pixel`.
      const float half_width =
          place.pixel *
          instance.CalculateFinalExtrusion(
              GLAntialiasShaderState::AntialiasWidth(breadcrumb.width) * 0.5f, place.zoom);
      for (const auto& polyline : line.lines()) {
        if (polyline == nullptr) continue;
        const auto& points = polyline->vertices();
        auto mesh = std::make_shared<BreadcrumbMesh>();
        ExtrudeBreadcrumbPolyline(points.data(), points.data() + points.size(), place.origin,
                                  half_width, start, rect, &mesh->vertices, &mesh->indices);
        auto data = BreadcrumbVertexData(mesh->vertices, mesh->indices);
        // Leaves before a shader state is made, so a polyline without vertex data adds nothing to
        // breadcrumb_states_.
        if (data == nullptr) continue;
        // One state for each polyline, shared by both copies when the place is doubled, so a
        // single write in SetDistances moves them together.
        KVTx_base::reffed_ptr<renderer::DistanceConsumedShaderState> shader(
            new renderer::DistanceConsumedShaderState(true), KVTx_base::kAdoptReference);
        for (int copy = 0; copy < (place.doubled ? 2 : 1); ++copy) {
          KVTx_base::reffed_ptr<renderer::GLEntity> entity(new BreadcrumbLineEntity(mesh, pass),
                                                           KVTx_base::kAdoptReference);
          entity->SetVertexData(data, pass);
          entity->SetState(texture_state, pass);
          if (shared->premultipliedAlphaBlend() != nullptr) {
            entity->SetState(shared->premultipliedAlphaBlend(), pass);
          }
          entity->SetState(shader, pass);
          add(EntityPtr(entity));
        }
        // The move must come after the loop, because it empties `shader` and a later copy would be
        // given a null state.
        breadcrumb_states_.push_back(std::move(shader));
      }
    }
  }

  // Entities that are not GL ones, or whose shader takes no distances, are passed over silently.
  // Keeping the same state twice does no harm, as it is only written twice with the same values.
  void KeepStrokeState(renderer::BaseEntity* entity, renderer::KVTPassID pass) override {
    if (auto* gl = dynamic_cast<renderer::GLEntity*>(entity)) {
      KVTx_base::reffed_ptr<renderer::EntityState> shader =
          gl->State(renderer::EntityState::kShaderState, pass);
      if (auto* distance = dynamic_cast<renderer::DistanceConsumedShaderState*>(shader.get())) {
        // Built without kAdoptReference so that it adds a reference of its own; adopting here
        // would take over one that belongs to another holder.
        stroke_states_.push_back(
            KVTx_base::reffed_ptr<renderer::DistanceConsumedShaderState>(distance));
      }
    }
  }

  size_t RunBytes(const renderer::BaseEntity& entity) const override {
    const auto* stroke = dynamic_cast<const MarkupStrokeEntity*>(&entity);
    if (stroke == nullptr) return 0;
    // The count is widened to size_t before the product, so a long stroke is not multiplied in a
    // narrower type. Entities other than strokes count as 0 bytes.
    return size_t{stroke->RunVertexCount()} * stroke->run_stride() +
           stroke->RunIndices().size() * sizeof(uint16_t);
  }

  bool HasDistanceStates() const override {
    return !stroke_states_.empty() || !breadcrumb_states_.empty();
  }

  // GL's shaders take the distances as they are; the end is not theirs to know.
  void SetDistances(float revealed, float consumed, float /*end*/) override {
    // `revealed` lands in the shader's hidden_distance. The states are the very ones the entities
    // hold, so their next draw uses the new values.
    for (const auto& state : stroke_states_) {
      state->consumed_distance = consumed;
      state->hidden_distance = revealed;
    }
    for (const auto& state : breadcrumb_states_) {
      state->consumed_distance = consumed;
      state->hidden_distance = revealed;
    }
  }

  // Drops only the references held here. Entities that still have the states keep drawing with the
  // last distances, out of reach of SetDistances.
  void ClearDistanceStates() override {
    stroke_states_.clear();
    breadcrumb_states_.clear();
  }

 private:
  std::vector<KVTx_base::reffed_ptr<renderer::DistanceConsumedShaderState>> stroke_states_;
  std::vector<KVTx_base::reffed_ptr<renderer::DistanceConsumedShaderState>> breadcrumb_states_;
};

}  // namespace

void RunWithPooledGLContext(const std::function<void()>& work) {
  // Flushed as the scope ends, before the rendering thread draws what was made.
  const renderer::GLScopedContextFromPool context(false);
  // The work runs at once on the calling thread, and the context must stay a named local: an
  // unnamed temporary would be gone before this call.
  work();
}

std::unique_ptr<MultiZoomLinesBackEnd> MakeGLMultiZoomLinesBackEnd() {
  return std::make_unique<GLMultiZoomLinesBackEnd>();
}

}  // namespace kvtcore::vector
