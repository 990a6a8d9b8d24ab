/*
 * Checks CreateBreadcrumbLineEntity by building entities on a recording device and reading back
 * the states and buffers they hold; no picture is drawn. Each case makes its own Fixture, whose
 * stroke cache holds a line image and a consumed image, then looks up the bindings and copies out
 * the stamps and the style through Elements. The cases cover refused input, the full layout of an
 * ordinary line, the fallback for a missing consumed image and the limit on stamps. Drawing in
 * runs is not exercised here.
 */
#include "Vector/base/Metal/metal_breadcrumb_uniform_state.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/overlays/Metal/metal_breadcrumb_line_entity.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/metal/buffer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace metal_breadcrumb_line_entity_test {

using kvtcore::model::Point2D;
using kvtcore::renderer::MetalBufferRenderState;
using kvtcore::renderer::MetalRenderState;
using kvtcore::vector::BreadcrumbQuad;
using kvtcore::vector::BreadcrumbStyle;
using kvtcore::vector::CreateBreadcrumbLineEntity;
using kvtcore::vector::MetalStrokeTextureCache;

// Entity state is kept per pass, so the tests must query with the same pass they build with.
constexpr int64_t kPass = 3;

// An image with every byte 255, four bytes a pixel and no padding between rows: 8 x 8 needs 256
// bytes at 32 a row.
std::shared_ptr<const platform::coregraphics::Image> Opaque(int width, int height) {
  return platform::coregraphics::Image::create(
      width, height, 8, 32, width * 4, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::string(width * height * 4, '\xff')));
}

// The images differ in shape, 8 x 8 and 16 x 4, so a style with its two rectangles swapped would
// not pass. The elements are declared after the resources they come from and are therefore
// released first.
struct Fixture {
  Fixture() {
    auto entity_resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    REQUIRE(entity_resources != nullptr);
    shared = entity_resources->sharedResources();
    vector = shared->metalVectorResources();
    REQUIRE(vector != nullptr);
    line = vector->strokeTextureCache()->AddElementForKey("line", Opaque(8, 8),
                                                          MetalStrokeTextureCache::kColor);
    consumed = vector->strokeTextureCache()->AddElementForKey("consumed", Opaque(16, 4),
                                                              MetalStrokeTextureCache::kColor);
    REQUIRE(line != nullptr);
    REQUIRE(consumed != nullptr);
  }
  std::shared_ptr<KVTVectorMapSharedResources> shared;
  std::shared_ptr<KVTMetalSharedVectorResources> vector;
  MetalStrokeTextureCache::ElementPtr line;
  MetalStrokeTextureCache::ElementPtr consumed;
};

// Reads a bound buffer back as a vector of T. The cast fails the test if the buffer holds another
// element type. The length is the number of elements added, not the capacity, so unfilled places
// at the end do not show up.
template <typename T>
std::vector<T> Elements(const MetalBufferRenderState::BufferObjectBinding& binding) {
  auto object =
      std::dynamic_pointer_cast<kvtcore::renderer::MetalTypedBufferObject<T>>(binding.buffer);
  REQUIRE(object != nullptr);
  std::vector<T> out(object->count());
  std::memcpy(out.data(), object->buffer()->contents(), out.size() * sizeof(T));
  return out;
}

TEST_CASE("a breadcrumb entity is not built without resources, texture or room for a stamp") {
  Fixture f;
  const Point2D origin(1000, 1000);
  auto two = KVTPolyline2D::initWithVector({Point2D(1000, 1000), Point2D(1100, 1000)});
  auto one = KVTPolyline2D::initWithVector({Point2D(1000, 1000)});
  const struct {
    const char* what;
    bool resources;
    KVTPolyline2D* polyline;
    float half_width;
    std::string texture;
  } cases[] = {
      {"no resources", false, two.get(), 10, "line"},
      {"no polyline", true, nullptr, 10, "line"},
      {"a single vertex", true, one.get(), 10, "line"},
      {"a texture the stroke cache lacks", true, two.get(), 10, "missing"},
      // 100 units at a spacing of 400 make no sample: trunc(100 x 3 / 400) is 0.
      {"a line shorter than a third of the half width", true, two.get(), 400, "line"},
      {"no width", true, two.get(), 0, "line"},
  };
  // Each case spoils one argument and leaves the rest valid, so a null result points to that
  // argument. The consumed key is always present. The line that is too short passes the argument
  // checks, gets a buffer of 2 + 0 + 1 = 3 places, and is refused only because no stamp was put in
  // it.
  for (const auto& c : cases) {
    CAPTURE(c.what);
    CHECK(CreateBreadcrumbLineEntity(c.resources ? f.vector.get() : nullptr, c.polyline, origin,
                                     c.half_width, 0, c.texture, "consumed", kPass) == nullptr);
  }
}

TEST_CASE("a breadcrumb entity draws its stamps as instances of the unit quad") {
  Fixture f;
  const Point2D origin(5000, 7000);
  // East 400, then north 300: the second segment's direction is (0, 1).
  auto polyline = KVTPolyline2D::initWithVector(
      {Point2D(5000, 7000), Point2D(5400, 7000), Point2D(5400, 7300)});
  const float half_width = 20;
  auto entity = CreateBreadcrumbLineEntity(f.vector.get(), polyline.get(), origin, half_width, 0,
                                           "line", "consumed", kPass);
  REQUIRE(entity != nullptr);

  auto buffers = std::dynamic_pointer_cast<MetalBufferRenderState>(
      entity->RenderState(MetalRenderState::kBuffers, kPass));
  REQUIRE(buffers != nullptr);
  REQUIRE(buffers->vertex_bindings().size() == 3);
  CHECK(buffers->fragment_bindings().empty());
  const auto& bindings = buffers->vertex_bindings();
  // The unit quad is the shared one from the resources, not a copy made for the entity.
  CHECK(bindings[0].buffer == f.vector->breadcrumbVertexBuffer());
  for (uint64_t i = 0; i < 3; ++i) {
    // Slots 0, 1 and 2 are the unit quad, the stamps and the style, matching
    // kBreadcrumbQuadBufferIndex and kBreadcrumbStyleBufferIndex.
    CHECK(bindings[i].index == i);
    CHECK(bindings[i].offset == 0);
  }
  CHECK(entity->PrimitiveType(kPass) == platform::metal::PrimitiveType::kTriangleStrip);
  CHECK(entity->DrawRange(kPass) == kvtcore::renderer::Range{0, 4});

  const std::vector<BreadcrumbQuad> quads = Elements<BreadcrumbQuad>(bindings[1]);
  REQUIRE(quads.size() >= 2);
  // The instance count must equal the number of stamps written; a larger one would read past them,
  // a smaller one would drop the end of the line.
  CHECK(entity->InstanceCount(kPass) == quads.size());
  // The first stamp sits on the first vertex at distance 0, which becomes 2^-23.
  CHECK(quads[0].x == doctest::Approx(0));
  CHECK(quads[0].y == doctest::Approx(0));
  CHECK(quads[0].distance == 1.1920929e-7f);
  float previous_distance = 0;
  for (size_t i = 0; i < quads.size(); ++i) {
    CAPTURE(i);
    const BreadcrumbQuad& q = quads[i];
    // Cosine and sine are (d.x, -d.y): east is (1, 0), north (0, -1).
    const bool first_segment = q.distance < 400 && q.y < 1;
    // A stamp on the corner itself, at distance 400, counts as part of the second segment and must
    // point north.
    CHECK(q.cosine == doctest::Approx(first_segment ? 1 : 0));
    CHECK(q.sine == doctest::Approx(first_segment ? 0 : -1));
    // Distances may not fall from one stamp to the next, including across the corner, where the
    // sum restarts from the vertex's own distance.
    CHECK(q.distance >= previous_distance);
    previous_distance = q.distance;
    if (i > 0) {
      const float gap = std::hypot(q.x - quads[i - 1].x, q.y - quads[i - 1].y);
      // The gap is measured in a straight line, so it also checks the pair of stamps on either
      // side of the corner. The factor allows for float rounding: 39.96 passes for 40.
      CHECK(gap >= 2 * half_width * 0.999f);
    }
  }
  // The last segment's stamps are spread towards the last vertex: the last one ends within a
  // stamp spacing of it.
  CHECK(quads.back().x == doctest::Approx(400));
  // The line ends at y = 300 and distance 700, so the last stamp must be beyond 280 and 680.
  CHECK(quads.back().y > 300 - half_width);
  CHECK(quads.back().distance > 700 - half_width);

  const std::vector<BreadcrumbStyle> style = Elements<BreadcrumbStyle>(bindings[2]);
  REQUIRE(style.size() == 1);
  CHECK(style[0].half_width == half_width);
  // Repeats the subtraction that the entity's code does, in the same float type, so the rectangles
  // can be compared exactly.
  const auto rect_of = [](const kvtcore::vector::MetalTextureAtlasElement& e) {
    const auto a = e.TopLeftTextureCoordinate(), b = e.BottomRightTextureCoordinate();
    return std::vector<float>{a.x, a.y, b.x - a.x, b.y - a.y};
  };
  CHECK(std::vector<float>(style[0].texture_rect, style[0].texture_rect + 4) == rect_of(*f.line));
  CHECK(std::vector<float>(style[0].consumed_texture_rect, style[0].consumed_texture_rect + 4) ==
        rect_of(*f.consumed));
  CHECK(style[0].texture_slice == f.line->slice());
  CHECK(style[0].consumed_texture_slice == f.consumed->slice());

  auto textures = std::dynamic_pointer_cast<kvtcore::renderer::MetalTextureRenderState>(
      entity->RenderState(MetalRenderState::kTextures, kPass));
  REQUIRE(textures != nullptr);
  REQUIRE(textures->fragment_bindings().size() == 1);
  // One texture serves both images; the consumed one has no binding of its own.
  CHECK(textures->fragment_bindings()[0].texture == f.line->texture());
  CHECK(textures->fragment_bindings()[0].index == 0);

  auto uniforms = std::dynamic_pointer_cast<kvtcore::vector::MetalBreadcrumbUniformState>(
      entity->UniformState(kPass));
  REQUIRE(uniforms != nullptr);
  CHECK(uniforms->vertex_uniform_index == 3);
  CHECK(uniforms->fragment_uniform_index == 0);
  // Both distances start at 0 in a new entity; the factory takes no value for them.
  CHECK(uniforms->fragment.revealed_distance == 0);
  CHECK(uniforms->fragment.consumed_distance == 0);
}

TEST_CASE(
    "a breadcrumb entity without its consumed texture draws the consumed part with the line's") {
  Fixture f;
  auto polyline = KVTPolyline2D::initWithVector({Point2D(0, 0), Point2D(0, 1000)});
  // The consumed key is not in the cache, which must not make the result null as a missing line
  // key does. The start distance of 50 is used by the last check.
  auto entity = CreateBreadcrumbLineEntity(f.vector.get(), polyline.get(), Point2D(0, 0), 10, 50,
                                           "line", "not there", kPass);
  REQUIRE(entity != nullptr);
  auto buffers = std::dynamic_pointer_cast<MetalBufferRenderState>(
      entity->RenderState(MetalRenderState::kBuffers, kPass));
  REQUIRE(buffers != nullptr);
  const BreadcrumbStyle style = Elements<BreadcrumbStyle>(buffers->vertex_bindings()[2]).at(0);
  // Compares all 16 bytes of the two rectangles; they come from the same atlas element, so they
  // are equal bit for bit.
  CHECK(std::memcmp(style.texture_rect, style.consumed_texture_rect, sizeof style.texture_rect) ==
        0);
  CHECK(style.consumed_texture_slice == style.texture_slice);
  // The start distance is added to every stamp's.
  CHECK(Elements<BreadcrumbQuad>(buffers->vertex_bindings()[1]).at(0).distance == 50);
}

TEST_CASE("a breadcrumb line of more stamps than one draw takes keeps the first 65,535") {
  Fixture f;
  // 400,000 units at a half width of 1 would be some 200,000 stamps.
  auto polyline = KVTPolyline2D::initWithVector({Point2D(0, 0), Point2D(400000, 0)});
  // The estimate is 2 + 400,000 + 1 = 400,003 places, which the clamp cuts to 65,535.
  auto entity = CreateBreadcrumbLineEntity(f.vector.get(), polyline.get(), Point2D(0, 0), 1, 0,
                                           "line", "consumed", kPass);
  REQUIRE(entity != nullptr);
  CHECK(entity->InstanceCount(kPass) == 65535);
  auto buffers = std::dynamic_pointer_cast<MetalBufferRenderState>(
      entity->RenderState(MetalRenderState::kBuffers, kPass));
  REQUIRE(buffers != nullptr);
  const auto quads = Elements<BreadcrumbQuad>(buffers->vertex_bindings()[1]);
  // The buffer itself stops at the limit too, not just the instance count.
  REQUIRE(quads.size() == 65535);
  // The first stamps of the line (stamps lie some 2.2 units apart), not a sample of all of them.
  CHECK(quads.back().x < 200000);
}

}  // namespace metal_breadcrumb_line_entity_test
