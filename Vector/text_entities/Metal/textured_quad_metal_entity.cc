/*
 * Builds a drawable entity from a decoded image in two steps: the pixels are repacked into the
 * byte layout of the texture format, then uploaded to a pooled texture that is bound to the entity
 * next to the caller's vertex buffer. TexturePixels decides whether an image is usable and runs
 * first, so a rejected image takes no texture from the pool. The alpha flag is worked out once and
 * drives both steps, because the byte layout and the pixel format must agree.
 */
#include "Vector/text_entities/Metal/textured_quad_metal_entity.h"

#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "platform/foundation/data.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_texture_pool.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kvtcore::vector {

namespace {

// GL formats and types of decoded pixels.
constexpr unsigned kGLAlpha = 6406;
constexpr unsigned kGLRGB = 6407;
constexpr unsigned kGLRGBA = 6408;
constexpr unsigned kGLBGRA = 0x80E1;
constexpr unsigned kGLUnsignedByte = 5121;

// The image's pixels as tight rows of the texture's format; null when they cannot be.
std::shared_ptr<const platform::foundation::Data>
TexturePixels(const renderer::ios::CFDataImageData& image, bool alpha) {
  const auto& data = image.data();
  if (data == nullptr || image.type() != kGLUnsignedByte) return nullptr;
  // The product is formed in size_t, so a large image does not overflow int. The caller has
  // already refused negative sizes, which the cast would turn into huge counts.
  const size_t pixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  const uint8_t* in = data->bytes();
  if (alpha) {
    if (data->length() < pixels) return nullptr;
    return platform::foundation::Data::create(in, pixels);
  }
  switch (image.format()) {
  case kGLRGBA:
    if (data->length() < pixels * 4) return nullptr;
    return platform::foundation::Data::create(in, pixels * 4);
  case kGLBGRA:
  case kGLRGB: {
    const size_t stride = image.format() == kGLRGB ? 3 : 4;
    if (data->length() < pixels * stride) return nullptr;
    // The 0xff fill makes RGB pixels opaque, as the fourth byte is written only for a stride of 4:
    // a 2x1 RGB image grows from 6 bytes to 8, and bytes 3 and 7 stay 0xff.
    std::string out(pixels * 4, '\xff');
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = in + i * stride;
      const bool swap = image.format() == kGLBGRA;
      // BGRA bytes 10 20 30 40 come out as 30 20 10 40; RGB keeps its order.
      out[i * 4 + 0] = static_cast<char>(swap ? p[2] : p[0]);
      out[i * 4 + 1] = static_cast<char>(p[1]);
      out[i * 4 + 2] = static_cast<char>(swap ? p[0] : p[2]);
      if (stride == 4) out[i * 4 + 3] = static_cast<char>(p[3]);
    }
    return platform::foundation::Data::create(std::move(out));
  }
  default:
    return nullptr;
  }
}

}  // namespace

KVTx_base::reffed_ptr<renderer::MetalEntity> CreateTexturedQuadMetalEntity(
    const KVTMetalSharedVectorResources* vectorResources,
    const renderer::ios::CFDataImageData& image,
    const std::shared_ptr<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>& vertices,
    std::shared_ptr<renderer::MetalPipelineRenderState> pipeline, const ZOrdering& ordering,
    const std::string& name, renderer::KVTPassID pass) {
  if (vectorResources == nullptr || vectorResources->texturePool() == nullptr ||
      vertices == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
    return nullptr;
  }
  const bool alpha = image.format() == kGLAlpha;
  auto pixels = TexturePixels(image, alpha);
  if (pixels == nullptr) return nullptr;
  auto texture = vectorResources->texturePool()->GetTexture(
      platform::metal::TextureType::k2D,
      alpha ? platform::metal::PixelFormat::kR8Unorm : platform::metal::PixelFormat::kRGBA8Unorm,
      image.GetWidth(), image.GetHeight(), false, name);
  if (texture == nullptr) return nullptr;
  texture->ReplaceImage(pixels, 0, 0);

  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity,
                                                      KVTx_base::kAdoptReference);
  entity->SetOrdering(std::make_unique<ZOrdering>(ordering));
  // A null pipeline is accepted: the entity is returned without one, and setting it for `pass` is
  // left to the caller.
  if (pipeline != nullptr) entity->SetRenderState(std::move(pipeline), pass);
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(vertices, 0, 0), pass);
  entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(texture, 0), pass);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  // The count is read once, here. With four vertices the strip gives the quad's two triangles.
  entity->SetDrawRange({0, vertices->count()}, pass);
  return entity;
}

}  // namespace kvtcore::vector
