/*
 * Builds the mesh of a colour-span polyline from its colour pairs and makes the GL entities that
 * draw it. The entities from one Make call share the mesh, the texture state and one gradient
 * state, while the texture state also lasts from call to call. The free ColoredPolylineData uses
 * the same mesh builder but places the result at once for a single zoom.
 */
#include "Vector/overlays/gl_colored_polyline_instance.h"

#include "Vector/base/overlay_shader_states.h"
#include "Vector/overlays/colored_polyline_run.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/uikit/image.h"
#include "renderer/entity_state.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/vector/camera.h"

namespace kvtcore::vector {
namespace {

constexpr unsigned kClampToEdge = 33071;

}  // namespace

GLColoredPolylineEntities::GLColoredPolylineEntities() = default;
GLColoredPolylineEntities::~GLColoredPolylineEntities() = default;

// Four vertices and six indices come to four run strides plus 12 bytes.
size_t GLColoredPolylineEntities::RunBytes(const ColoredPolylineMesh& mesh) {
  return mesh.vertices.size() * ColoredPolylineEntity::kRunStride +
         mesh.indices.size() * sizeof(uint16_t);
}

std::vector<KVTMarkupInstance::EntityPtr>
GLColoredPolylineEntities::Make(const std::shared_ptr<const ColoredPolylineMesh>& mesh,
                                const platform::uikit::Image* texture_image, float aa_width,
                                const KVTVectorMapSharedResources& shared, int copies,
                                renderer::KVTPassID pass) {
  // A white fallback is kept just like a real texture, so an image passed to a later call is not
  // looked at. Only if the shared texture is null as well does the next call try again.
  if (texture_state_ == nullptr) {
    if (texture_image != nullptr && texture_image->CGImage() != nullptr) {
      auto data = renderer::ios::CGImageImageData::CreateFromCGImage(
          texture_image->CGImage(), renderer::ios::kFormatConversionRGB565, false);
      // An image that cannot be converted falls through to the white texture, as a missing one
      // does.
      if (data != nullptr) {
        texture_state_ = KVTx_base::reffed_ptr<renderer::TextureState>(
            new renderer::TextureState(KVTx_base::reffed_ptr<renderer::ImageData>(data),
                                       kClampToEdge, kClampToEdge),
            KVTx_base::kAdoptReference);
      }
    }
    if (texture_state_ == nullptr) texture_state_ = shared.whiteTextureState();
  }
  // A new state for each call, since it carries this call's antialiased width.
  const KVTx_base::reffed_ptr<renderer::EntityState> shader(new GLGradientShaderState(aa_width),
                                                            KVTx_base::kAdoptReference);
  std::vector<KVTMarkupInstance::EntityPtr> made;
  for (int copy = 0; copy < copies; ++copy) {
    KVTx_base::reffed_ptr<renderer::GLEntity> entity(new ColoredPolylineEntity(mesh, pass),
                                                     KVTx_base::kAdoptReference);
    // A null texture or blend is left unset, while the shader is set on every entity.
    if (texture_state_ != nullptr) entity->SetState(texture_state_, pass);
    entity->SetState(shader, pass);
    if (shared.basicBlend() != nullptr) entity->SetState(shared.basicBlend(), pass);
    made.push_back(KVTMarkupInstance::EntityPtr(entity));
  }
  return made;
}

// Here with the GL entities: the mesh is their run mesh, the antialiased width their shader's.
std::shared_ptr<const ColoredPolylineMesh>
ColoredPolylineInstance::PolylineVertexData(const Piece& piece, float aa_width, float max_mpp) {
  const std::vector<ColorPairPoint> list = PolylineColorPairs(piece);
  // Null means there is nothing to draw, either for want of colour pairs or because the builder
  // refused them, so callers must check for it.
  if (list.empty()) return nullptr;
  auto mesh = std::make_shared<ColoredPolylineMesh>();
  if (!BuildColoredPolylineMeshForZooms(list, aa_width, max_mpp, &mesh->vertices, &mesh->indices)) {
    return nullptr;
  }
  return mesh;
}

// The width is scaled to render pixels before the antialiasing margin is worked out: a width of 4
// at a render scale of 2 asks for the antialiased width of 8.
float ColoredPolylineInstance::AntialiasedWidth(const Camera& camera) const {
  return GLAntialiasShaderState::AntialiasWidth(camera.render_scale() * width_);
}

KVTx_base::reffed_ptr<renderer::VertexData>
ColoredPolylineData(const std::vector<ColorPairPoint>& list, float w, float mpp) {
  ColoredPolylineMesh mesh;
  // `mpp` serves twice, as the builder's limit and then as the size the mesh is placed for.
  if (!BuildColoredPolylineMeshForZooms(list, w, mpp, &mesh.vertices, &mesh.indices)) {
    return nullptr;
  }
  return ColoredPolylineData(mesh, mpp);
}

}  // namespace kvtcore::vector
