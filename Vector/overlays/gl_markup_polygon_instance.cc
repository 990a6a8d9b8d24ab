#include "Vector/overlays/gl_markup_polygon_instance.h"

#include "Vector/overlays/markup_fill_run.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/uikit/color.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/utils/view_utils.h"

namespace kvtcore::vector {

std::vector<KVTMarkupInstance::EntityPtr>
MakeGLMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                         const platform::uikit::Color& fill_color,
                         const KVTVectorMapSharedResources& shared, int copies,
                         renderer::KVTPassID pass, bool with_meshes) {
  std::vector<KVTMarkupInstance::EntityPtr> made;
  const math::Vector4f rgba = utils::kvtutils::VectorColorForUIColor(fill_color);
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
    const KVTx_base::reffed_ptr<renderer::VertexData> mesh =
        with_meshes ? KVTContourList::MakeTriangleMesh(piece) : nullptr;
    for (int i = 0; i < copies; ++i) {
      // Without its mesh the fill makes it when it first draws alone.
      KVTx_base::reffed_ptr<MarkupFillEntity> entity(
          new MarkupFillEntity(triangles, rgba, pass, in_runs), KVTx_base::kAdoptReference);
      entity->SetState(shader, pass);
      if (shared.basicBlend() != nullptr) entity->SetState(shared.basicBlend(), pass);
      if (mesh != nullptr) entity->SetAloneVertexData(mesh, pass);
      made.push_back(KVTMarkupInstance::EntityPtr(entity));
    }
  }
  return made;
}

}  // namespace kvtcore::vector
