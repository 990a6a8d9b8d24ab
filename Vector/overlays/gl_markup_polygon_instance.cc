#include "Vector/overlays/gl_markup_polygon_instance.h"

#include "Vector/overlays/markup_fill_run.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/uikit/color.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/utils/view_utils.h"

#include <algorithm>
#include <map>

namespace kvtcore::vector {

namespace {

using Mesh = KVTx_base::reffed_ptr<renderer::VertexData>;

// `copies` entities of each piece of `fill` in `rgba`, each piece drawing alone from the mesh
// `mesh_of` gives it (none: made when it first does).
std::vector<KVTMarkupInstance::EntityPtr>
FillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
             const math::Vector4f& rgba, const KVTVectorMapSharedResources& shared, int copies,
             renderer::KVTPassID pass, const std::function<Mesh(const KVTFillPiece&)>& mesh_of) {
  std::vector<KVTMarkupInstance::EntityPtr> made;
  if (rgba.w == 0) return made;
  KVTx_base::reffed_ptr<renderer::EntityState> shader;
  // A fill of several pieces (past 16-bit indices) draws alone, from a mesh made once: in runs
  // its every vertex is copied again each time it joins one.
  const bool in_runs = fill->pieces.size() <= 1;
  for (const KVTFillPiece& piece : fill->pieces) {
    if (piece.indices.empty()) continue;
    if (shader == nullptr) {
      shader = KVTx_base::reffed_ptr<renderer::EntityState>(new renderer::ColoredShaderState(rgba),
                                                            KVTx_base::kAdoptReference);
    }
    // The piece keeps the whole fill alive.
    const std::shared_ptr<const KVTFillPiece> triangles(fill, &piece);
    // The copies share one mesh.
    const Mesh mesh = mesh_of(piece);
    for (int i = 0; i < copies; ++i) {
      // Without its mesh the fill makes it when it first draws alone.
      KVTx_base::reffed_ptr<MarkupFillEntity> entity(
          new MarkupFillEntity(triangles, rgba, pass, in_runs, mesh), KVTx_base::kAdoptReference);
      entity->SetState(shader, pass);
      if (shared.basicBlend() != nullptr) entity->SetState(shared.basicBlend(), pass);
      made.push_back(KVTMarkupInstance::EntityPtr(entity));
    }
  }
  return made;
}

}  // namespace

std::vector<KVTMarkupInstance::EntityPtr>
MakeGLMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                         const platform::uikit::Color& fill_color,
                         const KVTVectorMapSharedResources& shared, int copies,
                         renderer::KVTPassID pass, bool with_meshes) {
  return FillEntities(fill, utils::kvtutils::VectorColorForUIColor(fill_color), shared, copies,
                      pass, [with_meshes](const KVTFillPiece& piece) {
                        return with_meshes ? KVTContourList::MakeTriangleMesh(piece) : nullptr;
                      });
}

std::vector<KVTMarkupInstance::EntityPtr>
KeptGLMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                         const std::vector<KVTMarkupInstance::EntityPtr>& kept,
                         const platform::uikit::Color& fill_color,
                         const KVTVectorMapSharedResources& shared, int copies,
                         renderer::KVTPassID pass) {
  const math::Vector4f rgba = utils::kvtutils::VectorColorForUIColor(fill_color);
  std::map<const KVTFillPiece*, Mesh> meshes;
  bool as_asked = true;
  for (const KVTMarkupInstance::EntityPtr& entity : kept) {
    const auto* fill_entity = dynamic_cast<const MarkupFillEntity*>(entity.get());
    if (fill_entity == nullptr) return {};
    meshes.emplace(&fill_entity->triangles(), fill_entity->mesh());
    as_asked = as_asked && fill_entity->color() == rgba;
  }
  const auto pieces = static_cast<size_t>(std::count_if(
      fill->pieces.begin(), fill->pieces.end(),
      [](const KVTFillPiece& piece) { return !piece.indices.empty(); }));
  if (as_asked && rgba.w != 0 && kept.size() == pieces * static_cast<size_t>(copies)) return kept;
  return FillEntities(fill, rgba, shared, copies, pass, [&meshes](const KVTFillPiece& piece) {
    const auto found = meshes.find(&piece);
    return found != meshes.end() ? found->second : nullptr;
  });
}

}  // namespace kvtcore::vector
