#include "Vector/overlays/Metal/metal_markup_polygon_instance.h"

#include "Vector/base/kvt_contour_list.h"
#include "Vector/overlays/Metal/metal_markup_fill_entity.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/uikit/color.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/utils/view_utils.h"

#include <array>
#include <cstring>

namespace kvtcore::vector {
namespace markup_polygon_internal {

// The simple vertex function reads the matrix here; the colour function its colour here.
constexpr int32_t kMatrixIndex = 1;
constexpr int32_t kColorIndex = 0;

}  // namespace markup_polygon_internal

using namespace markup_polygon_internal;

std::vector<KVTMarkupInstance::EntityPtr>
MakeMetalMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                            const platform::uikit::Color& fill_color,
                            const KVTVectorMapSharedResources& shared, int copies,
                            renderer::KVTPassID pass, bool with_meshes) {
  std::vector<KVTMarkupInstance::EntityPtr> made;
  const auto& metal = shared.metalResources();
  const std::array<uint8_t, 4> rgba = utils::kvtutils::ByteVectorColorForUIColor(fill_color, true);
  const auto pipeline = metal->simpleUniformColorBlendPipelineRenderState();
  if (rgba[3] == 0 || pipeline == nullptr) return made;
  uint32_t color = 0;
  std::memcpy(&color, rgba.data(), 4);
  std::shared_ptr<renderer::MetalColorUniformState> uniform;
  const auto vector_resources = shared.metalVectorResources();
  // A fill of several pieces (past 16-bit indices) draws alone, from buffers made once: in runs
  // its every vertex is copied again each time it joins one (17 ms for a million).
  const auto run_pipeline = vector_resources != nullptr && fill->pieces.size() <= 1
                                ? vector_resources->simpleColorRunPipelineRenderState()
                                : nullptr;
  for (const KVTFillPiece& piece : fill->pieces) {
    if (piece.indices.empty() || piece.vertices.empty()) continue;
    if (uniform == nullptr) {
      uniform =
          std::make_shared<renderer::MetalColorUniformState>(kMatrixIndex, kColorIndex, color);
    }
    // The piece keeps the whole fill alive. Its buffers are made when one of its copies first
    // draws alone: in runs they draw from the run's.
    const std::shared_ptr<const KVTFillPiece> triangles(fill, &piece);
    auto mesh = std::make_shared<MetalMarkupFillEntity::AloneMesh>(metal->device());
    if (with_meshes) mesh->Make(piece);
    for (int i = 0; i < copies; ++i) {
      KVTx_base::reffed_ptr<renderer::MetalEntity> entity(
          new MetalMarkupFillEntity(triangles, color, pass, run_pipeline, mesh),
          KVTx_base::kAdoptReference);
      entity->SetRenderState(pipeline, pass);
      entity->SetDrawRange({0, static_cast<uint64_t>(piece.indices.size())}, pass);
      entity->SetUniformState(uniform, pass);
      made.push_back(KVTMarkupInstance::EntityPtr(entity));
    }
  }
  return made;
}

}  // namespace kvtcore::vector
