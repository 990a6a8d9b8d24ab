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

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>

namespace kvtcore::vector {
namespace markup_polygon_internal {

// The simple vertex function reads the matrix here; the colour function its colour here.
constexpr int32_t kMatrixIndex = 1;
constexpr int32_t kColorIndex = 0;

using Mesh = std::shared_ptr<MetalMarkupFillEntity::AloneMesh>;

// The colour of the fill's entities: R, G, B, A bytes, premultiplied, as one word.
uint32_t FillColorWord(const platform::uikit::Color& fill_color) {
  const std::array<uint8_t, 4> rgba = utils::kvtutils::ByteVectorColorForUIColor(fill_color, true);
  uint32_t color = 0;
  std::memcpy(&color, rgba.data(), 4);
  return color;
}

bool Transparent(uint32_t color) {
  std::array<uint8_t, 4> rgba{};
  std::memcpy(rgba.data(), &color, 4);
  return rgba[3] == 0;
}

// `copies` entities of each piece of `fill` in `color`, each piece drawing alone from the
// buffers of the mesh `mesh_of` gives it.
std::vector<KVTMarkupInstance::EntityPtr>
FillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill, uint32_t color,
             const KVTVectorMapSharedResources& shared, int copies, renderer::KVTPassID pass,
             const std::function<Mesh(const KVTFillPiece&)>& mesh_of) {
  std::vector<KVTMarkupInstance::EntityPtr> made;
  const auto& metal = shared.metalResources();
  const auto pipeline = metal->simpleUniformColorBlendPipelineRenderState();
  if (Transparent(color) || pipeline == nullptr) return made;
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
    const Mesh mesh = mesh_of(piece);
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

}  // namespace markup_polygon_internal

using namespace markup_polygon_internal;

std::vector<KVTMarkupInstance::EntityPtr>
MakeMetalMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                            const platform::uikit::Color& fill_color,
                            const KVTVectorMapSharedResources& shared, int copies,
                            renderer::KVTPassID pass, bool with_meshes) {
  const auto device = shared.metalResources()->device();
  return FillEntities(fill, FillColorWord(fill_color), shared, copies, pass,
                      [&device, with_meshes](const KVTFillPiece& piece) {
                        auto mesh = std::make_shared<MetalMarkupFillEntity::AloneMesh>(device);
                        if (with_meshes) mesh->Make(piece);
                        return mesh;
                      });
}

std::vector<KVTMarkupInstance::EntityPtr>
KeptMetalMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                            const std::vector<KVTMarkupInstance::EntityPtr>& kept,
                            const platform::uikit::Color& fill_color,
                            const KVTVectorMapSharedResources& shared, int copies,
                            renderer::KVTPassID pass) {
  const uint32_t color = FillColorWord(fill_color);
  std::map<const KVTFillPiece*, Mesh> meshes;
  bool as_asked = true;
  for (const KVTMarkupInstance::EntityPtr& entity : kept) {
    const auto* fill_entity = dynamic_cast<const MetalMarkupFillEntity*>(entity.get());
    if (fill_entity == nullptr) return {};
    meshes.emplace(&fill_entity->triangles(), fill_entity->mesh());
    as_asked = as_asked && fill_entity->color() == color;
  }
  const auto pieces = static_cast<size_t>(
      std::count_if(fill->pieces.begin(), fill->pieces.end(), [](const KVTFillPiece& piece) {
        return !piece.indices.empty() && !piece.vertices.empty();
      }));
  if (as_asked && !Transparent(color) && kept.size() == pieces * static_cast<size_t>(copies)) {
    return kept;
  }
  const auto device = shared.metalResources()->device();
  return FillEntities(fill, color, shared, copies, pass, [&](const KVTFillPiece& piece) {
    const auto found = meshes.find(&piece);
    return found != meshes.end() ? found->second
                                 : std::make_shared<MetalMarkupFillEntity::AloneMesh>(device);
  });
}

}  // namespace kvtcore::vector
