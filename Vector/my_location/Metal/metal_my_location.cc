/*
 * Builds the accuracy circle as two Metal entities, a filled disc and its rim, and finds or adds
 * the dot's textures in the Metal icon cache. Each colour state is shared between its entity and
 * the colours object returned with the circle, so a later Set recolours the circle without
 * touching its geometry. Both texture functions go through one helper that supplies the screen
 * scale and wraps the result. Without Metal resources the circle still comes back with entities
 * and colours, but without buffers or pipelines.
 */
#include "Vector/my_location/Metal/metal_my_location.h"

#include "Vector/base/screen_space_shapes.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"
#include "sdk/device/KVTScreenInfo.h"

#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Where the simple vertex function finds its matrix, and the uniform colour function its colour.
constexpr int32_t kMatrixBufferIndex = 1;
constexpr int32_t kColorBufferIndex = 0;

// Puts the first component in the lowest byte: {255, 0, 0, 128} becomes 0x800000FF. Each component
// is widened before its shift, so a last component of 128 or more doesn't run into the sign bit of
// an int.
uint32_t BytesOf(const AccuracyCircleRgba& rgba) {
  return uint32_t{rgba[0]} | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]} << 16 |
         uint32_t{rgba[3]} << 24;
}

// The pointers are const but the states behind them are not: this object stays tied to the two
// states its entities draw with, and only their colours change.
class MetalAccuracyCircleColors final : public AccuracyCircleColors {
 public:
  MetalAccuracyCircleColors(std::shared_ptr<renderer::MetalColorUniformState> fill,
                            std::shared_ptr<renderer::MetalColorUniformState> outline)
      : fill_(std::move(fill)), outline_(std::move(outline)) {}

  void Set(const AccuracyCircleRgba& fill, const AccuracyCircleRgba& outline) override {
    fill_->color = BytesOf(fill);
    outline_->color = BytesOf(outline);
  }

 private:
  const std::shared_ptr<renderer::MetalColorUniformState> fill_;
  const std::shared_ptr<renderer::MetalColorUniformState> outline_;
};

// The element `find(cache, screen scale)` finds or makes in the Metal icon cache, wrapped; null
// without that cache or element.
template <typename Find>
reffed_ptr<TextureAtlasElement> IconCacheElement(const KVTEntityResources& resources, Find find) {
  auto vector = resources.sharedResources()->metalVectorResources();
  if (vector == nullptr || vector->iconTextureCache() == nullptr) return nullptr;
  // Without screen info, scale 1 is used for looking up and for adding alike, so both use the same
  // scale for a key.
  const float scale =
      resources.screenInfo() != nullptr ? static_cast<float>(resources.screenInfo()->scale()) : 1;
  auto element = find(*vector->iconTextureCache(), scale);
  // Without this test, a missing element would come back as a non-null wrapper around nothing, and
  // a caller's null check would pass.
  if (element == nullptr) return nullptr;
  return reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(std::move(element)),
                                         kAdoptReference);
}

}  // namespace

AccuracyCircle MakeMetalAccuracyCircle(const std::shared_ptr<KVTEntityResources>& resources,
                                       renderer::KVTPassID pass, const AccuracyCircleRgba& fill,
                                       const AccuracyCircleRgba& outline) {
  auto metal = resources != nullptr && resources->sharedResources() != nullptr
                   ? resources->sharedResources()->metalResources()
                   : nullptr;
  // Makes one entity with its vertices and colour state. The state goes out through the color
  // parameter because the caller needs it again for the colours object.
  auto make = [&](const char* name, const std::vector<math::Vector2f>& points,
                  std::shared_ptr<renderer::MetalColorUniformState>& color,
                  const AccuracyCircleRgba& rgba) {
    reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, kAdoptReference);
    color = std::make_shared<renderer::MetalColorUniformState>(kMatrixBufferIndex,
                                                               kColorBufferIndex, BytesOf(rgba));
    if (metal != nullptr) {
      std::vector<renderer::SimpleVertex> vertices;
      vertices.reserve(points.size());
      for (const auto& p : points) vertices.push_back({p.x, p.y});
      auto buffer = std::make_shared<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>(
          metal->device(), vertices.data(), vertices.size(), name);
      entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0),
                             pass);
      // The pipeline may be missing even when Metal resources exist; the entity then keeps its
      // vertex buffer and goes without one.
      if (auto pipeline = metal->simpleUniformColorBlendPipelineRenderState()) {
        entity->SetRenderState(pipeline, pass);
      }
    }
    // Set outside the Metal branch, so the entity has its colour state in either case.
    entity->SetUniformState(color, pass);
    return entity;
  };
  std::shared_ptr<renderer::MetalColorUniformState> fill_color;
  std::shared_ptr<renderer::MetalColorUniformState> outline_color;
  // The disc as triangles around its centre (the first point), the rim as a closed strip.
  const std::vector<math::Vector2f> fill_points = CircleFillPoints();
  auto disc = make("MyLocation.AccuracyCircleFill", fill_points, fill_color, fill);
  // Triangles share points through the indices, three per triangle. Being 16 bits wide, they can
  // name points up to 65,535 only.
  const std::vector<uint16_t> indices = CircleFillIndices();
  if (metal != nullptr) {
    disc->SetIndexBuffer(std::make_shared<renderer::MetalIndexBuffer>(
                             metal->device(), indices.data(), indices.size(),
                             "MyLocation.AccuracyCircleFillIndices"),
                         pass);
  }
  disc->SetPrimitiveType(platform::metal::PrimitiveType::kTriangle, pass);
  // The disc is drawn through its index buffer, so its range counts indices; the rim has none, and
  // its range counts points.
  disc->SetDrawRange({0, indices.size()}, pass);
  std::vector<math::Vector2f> rim_points = CircleOutlinePoints();
  // A line strip doesn't close itself, so the first point is repeated at the end: 4 points become
  // 5 and draw 4 segments. The outline must have at least one point for front() to be valid.
  rim_points.push_back(rim_points.front());
  auto rim = make("MyLocation.AccuracyCircleOutline", rim_points, outline_color, outline);
  rim->SetPrimitiveType(platform::metal::PrimitiveType::kLineStrip, pass);
  rim->SetDrawRange({0, rim_points.size()}, pass);
  AccuracyCircle circle;
  circle.fill = disc;
  circle.outline = rim;
  // The local pointers are moved out, but each entity keeps its own share, so a state lives as
  // long as either its entity or the colours object does.
  circle.colors =
      std::make_unique<MetalAccuracyCircleColors>(std::move(fill_color), std::move(outline_color));
  return circle;
}

reffed_ptr<TextureAtlasElement> MetalMyLocationElementForKey(const KVTEntityResources& resources,
                                                             const std::string& key) {
  // Capturing by reference is enough, since the helper calls the lambda before it returns and
  // doesn't keep it.
  return IconCacheElement(resources, [&](MetalIconTextureCache& cache, float scale) {
    return cache.ElementForKey(key, scale, false);
  });
}

reffed_ptr<TextureAtlasElement>
MetalAddMyLocationElement(const KVTEntityResources& resources, const std::string& key,
                          const std::shared_ptr<const platform::coregraphics::Image>& image,
                          float imageScale) {
  return IconCacheElement(resources, [&](MetalIconTextureCache& cache, float scale) {
    // The screen's scale goes in beside the key and the image's own scale goes last. Both are
    // floats, so swapping them would compile.
    return cache.AddElementForKey(key, scale, image, false, imageScale);
  });
}

}  // namespace kvtcore::vector
