// The GL vector-map entity's fixed ordering and name, and the Metal textured quad's texture
// format, vertices and refusal of short pixel buffers.

#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/textured_quad_metal_entity.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/foundation/data.h"
#include "platform/metal/texture.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_vector_map_entities_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::ios::CFDataImageData;
using kvtcore::vector::ZOrdering;

// A pending ordering is offered and applied, yet the entity keeps the one assigned directly: the
// second field, the zoom, stays 12 and does not become 3.
TEST_CASE("a GL vector-map entity keeps its z ordering and names its class") {
  reffed_ptr<kvtcore::vector::GLVectorMapEntity> entity(new kvtcore::vector::GLVectorMapEntity,
                                                        kAdoptReference);
  entity->ordering = ZOrdering(0, 12, 1, 2, 0, 0);
  entity->SetPendingOrdering(std::make_unique<ZOrdering>(0, 3, 0, 0, 0, 0));
  entity->ApplyPendingOrdering();
  // Ordering() returns a base type, so the cast also proves that the entity hands out a ZOrdering.
  const auto* ordering = dynamic_cast<const ZOrdering*>(entity->Ordering());
  REQUIRE(ordering != nullptr);
  CHECK(*ordering == ZOrdering(0, 12, 1, 2, 0, 0));
  // The expected name is built from the ordering's own string, so the test fixes the entity's
  // wrapping and not the ordering's format.
  CHECK(entity->StringValue() == "<GLVectorMapEntity: order=" + ordering->StringValue() + ">");
}

// The byte count is separate from the width and height, so a caller can make an image whose buffer
// is too short for its size.
reffed_ptr<CFDataImageData> Image(int w, int h, unsigned format, size_t bytes) {
  return reffed_ptr<CFDataImageData>(
      new CFDataImageData(w, h, platform::foundation::Data::create(std::string(bytes, '\x7f')),
                          format, 5121, format != 6407, true),
      kAdoptReference);
}

TEST_CASE("a textured quad takes an alpha texture for alpha images and RGBA for the rest") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  auto shared = resources->sharedResources();
  auto vector = shared->metalVectorResources();
  auto metal = shared->metalResources();
  // One image format and buffer size, with whether an entity is expected and, if so, its texture's
  // pixel format.
  struct Case {
    unsigned format;
    size_t bytes;
    bool made;
    platform::metal::PixelFormat texture;
  };
  // At 4 x 2 pixels, one, four and three bytes per pixel need 8, 32 and 24 bytes. The three-byte
  // image still gets a four-channel texture. The last case has 31 bytes where 32 are needed, so no
  // entity is made.
  const Case cases[] = {
      {6406, 4 * 2, true, platform::metal::PixelFormat::kR8Unorm},
      {6408, 4 * 2 * 4, true, platform::metal::PixelFormat::kRGBA8Unorm},
      {6407, 4 * 2 * 3, true, platform::metal::PixelFormat::kRGBA8Unorm},
      // Shorter than 4 x 2 pixels: no texture of garbage.
      {6408, 4 * 2 * 4 - 1, false, platform::metal::PixelFormat::kInvalid},
  };
  for (const auto& c : cases) {
    // Names the failing case; the byte count is needed too, since two cases share a format.
    CAPTURE(c.format);
    CAPTURE(c.bytes);
    auto entity = kvtcore::vector::CreateTexturedQuadMetalEntity(
        vector.get(), *Image(4, 2, c.format, c.bytes), metal->texturedQuadVertexBuffer(),
        metal->texturedBlendPipelineRenderState(), ZOrdering(0, 7, 0, 0, 0, 0), "quad", 17);
    REQUIRE((entity != nullptr) == c.made);
    // A refused image gives a null entity, which has nothing further to inspect.
    if (!c.made) continue;
    // State, draw range and primitive type are all looked up under 17, the pass given when the
    // entity was made.
    auto textures = std::dynamic_pointer_cast<kvtcore::renderer::MetalTextureRenderState>(
        entity->RenderState(kvtcore::renderer::MetalRenderState::kTextures, 17));
    REQUIRE(textures != nullptr);
    REQUIRE(textures->fragment_bindings().size() == 1);
    CHECK(textures->fragment_bindings()[0].texture->texture()->pixelFormat() == c.texture);
    // The quad draws the whole of the shared vertex buffer, so the expected length comes from the
    // buffer itself.
    CHECK(entity->DrawRange(17).length == metal->texturedQuadVertexBuffer()->count());
    CHECK(entity->PrimitiveType(17) == platform::metal::PrimitiveType::kTriangleStrip);
    const auto* ordering = dynamic_cast<const ZOrdering*>(entity->Ordering());
    REQUIRE(ordering != nullptr);
    // The ordering passed at creation reaches the entity: its second field, 7, is the zoom.
    CHECK(ordering->zoom == 7);
  }
}

}  // namespace kvt_vector_map_entities_test
