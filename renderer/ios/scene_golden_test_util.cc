/*
 * Builds one fixed set of GL entities and judges the frames drawn from it. SceneEntities makes the
 * quads and their states, AddGLScene queues them behind a camera, and DrawGLScene draws one frame
 * and hands back the renderer. Frames read back from a target become top-row-first RGBA through
 * FlipRows or FromBGRA, the one layout that the checks, the PNG encoder and the golden reader
 * share. CheckSceneColors compares single pixels with computed colours, while MatchGolden compares
 * whole frames through a PNG on disk. Failed preconditions end the running test case through
 * REQUIRE, so these helpers must be called from within a doctest case.
 */
#include "renderer/ios/scene_golden_test_util.h"

#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/data.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/ios/cg_image_image_data.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kvtcore::renderer::testing {
namespace {

namespace cg = platform::coregraphics;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// The camera's pass list and each entity's vertex data and states must name the same pass, or the
// camera would have nothing to draw.
constexpr KVTPassID kPass = 1;

template <typename T, typename... A>
reffed_ptr<T> Make(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// A quad over pixels [left, right) x [top, bottom) of the 256 x 256 target (top-left origin),
// at depth z, as a triangle strip wound counter-clockwise on screen. With `texture`, the
// texture coordinates run from (0, 0) at the top left to (1, 1) at the bottom right, so that an
// image's first row shows on top; with `rgba`, every vertex has that colour.
reffed_ptr<VertexData> Quad(int left, int top, int right, int bottom, float z, bool texture,
                            const uint8_t* rgba = nullptr) {
  // The orthographic camera puts the world's origin at the centre, y up, a unit per pixel.
  const float x0 = left - kSceneSize / 2.0f, x1 = right - kSceneSize / 2.0f;
  // Pixel rows count downwards and world y upwards, so top and bottom swap roles. Quad(192, 0,
  // 256, 64) gives x from 64 to 128 and y from 64 to 128, the target's top right corner.
  const float y0 = kSceneSize / 2.0f - bottom, y1 = kSceneSize / 2.0f - top;
  // Each corner is x, y, s, t, in the strip order bottom left, bottom right, top left, top right.
  // Another order would change the winding or fold the quad over itself.
  const float corners[4][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x0, y1, 0, 0}, {x1, y1, 1, 0}};
  std::vector<uint8_t> vertices;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    vertices.insert(vertices.end(), b, b + n);
  };
  // Attributes are packed without padding as position, texture coordinates, colour: 12 bytes for a
  // plain vertex, 20 for a textured one, 16 for a coloured one.
  for (const auto& c : corners) {
    const float position[3] = {c[0], c[1], z};
    put(position, sizeof position);
    if (texture) put(&c[2], 2 * sizeof(float));
    if (rgba != nullptr) put(rgba, 4);
  }
  // The format bits must name exactly the attributes put above, since they are what tells the
  // vertex data how to read the bytes.
  uint32_t format = InterleavedVertexData::kPosition3D;
  if (texture) format |= InterleavedVertexData::kTextureCoordinate2D;
  if (rgba != nullptr) format |= InterleavedVertexData::kColor;
  return Make<InterleavedVertexData>(vertices.data(), static_cast<int>(vertices.size()), nullptr, 0,
                                     format, GL_TRIANGLE_STRIP, "quad");
}

reffed_ptr<GLEntity> Entity(reffed_ptr<VertexData> quad,
                            std::vector<reffed_ptr<EntityState>> states) {
  auto entity = Make<GLEntity>();
  entity->SetVertexData(quad, kPass);
  // A state that the entity refuses would leave a scene that draws something else, so the test
  // stops here rather than at a puzzling colour later.
  for (const auto& state : states) REQUIRE(entity->SetState(state, kPass));
  return entity;
}

// A 2 x 2 PNG: red, green on top; blue, white below.
reffed_ptr<ios::CGImageImageData> Checker() {
  // Colour type 2 is plain RGB, so a row of two pixels is six bytes and the image carries no alpha
  // of its own.
  const std::string png =
      cg::PNGBuilder{.width = 2,
                     .height = 2,
                     .color_type = 2,
                     .rows = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}}}
          .Build();
  auto image = cg::CreateImageWithPNGData(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  REQUIRE(image != nullptr);
  auto data = ios::CGImageImageData::CreateFromCGImage(image, ios::kFormatConversionNone, true);
  REQUIRE(data != nullptr);
  return data;
}

// The scene's entities, in drawing order.
std::vector<reffed_ptr<GLEntity>> SceneEntities() {
  // The factors apply to alpha as well as to colour. A source alpha of 0.5 over an opaque pixel
  // leaves 0.5 x 0.5 + 1 x 0.5 = 0.75, which is 191 and not 255.
  const auto blend = Make<BlendState>(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const auto premultiplied_blend = Make<BlendState>(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // AddGLScene turns the target's own depth test off, so depth matters just for the entities that
  // carry this state.
  const auto depth = Make<DepthBufferState>(GL_LESS);
  std::vector<reffed_ptr<GLEntity>> entities;
  // Opaque red, then half-transparent blue over its corner and the background.
  entities.push_back(
      Entity(Quad(0, 0, 64, 64, -10, false), {Make<ColoredShaderState>(1, 0, 0, 1)}));
  auto blue = Make<ColoredShaderState>(0, 0, 1, 1);
  blue->set_alpha(0.5f);
  entities.push_back(Entity(Quad(32, 32, 96, 96, -10, false), {blue, blend}));
  // Near green first, far yellow after: the yellow shows only outside the green.
  entities.push_back(
      Entity(Quad(192, 0, 256, 64, -10, false), {Make<ColoredShaderState>(0, 1, 0, 1), depth}));
  // The overlap with the green quad is [192, 224) x [32, 64). There the depth buffer already holds
  // the nearer green, GL_LESS fails and the yellow is dropped; drawn in the other order, the test
  // would prove nothing.
  entities.push_back(
      Entity(Quad(160, 32, 224, 96, -50, false), {Make<ColoredShaderState>(1, 1, 0, 1), depth}));
  // A stencil mask drawn without colour, then magenta where the mask is.
  entities.push_back(
      Entity(Quad(0, 192, 64, 256, -10, false),
             {Make<ColoredShaderState>(1, 1, 1, 1),
              Make<StencilState>(GL_ALWAYS, 1, 0xFFu, 0xFFu, GL_KEEP, GL_KEEP, GL_REPLACE),
              Make<ColorMaskState>(false, false, false, false)}));
  // GL_EQUAL passes where the mask left a 1, in the left half of this quad. The zero write mask
  // keeps the stencil as it is. The mask has to come earlier in the list.
  entities.push_back(
      Entity(Quad(0, 192, 128, 256, -10, false),
             {Make<ColoredShaderState>(1, 0, 1, 1),
              Make<StencilState>(GL_EQUAL, 1, 0xFFu, 0x00u, GL_KEEP, GL_KEEP, GL_KEEP)}));
  // Vertex colours.
  const uint8_t teal[4] = {10, 200, 30, 255};
  entities.push_back(
      Entity(Quad(128, 192, 192, 256, -10, false, teal), {Make<DefaultShaderState>()}));
  // The PNG, sampled nearest.
  auto checker = Checker();
  // Nearest sampling stretches each texel over a flat 32 x 32 block of the 64 pixel quad, so a
  // block's centre shows the exact texel colour with no mixing from its neighbours.
  auto texture = Make<TextureState>(reffed_ptr<ImageData>(checker), 0, false, GL_NEAREST,
                                    GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  entities.push_back(
      Entity(Quad(192, 192, 256, 256, -10, true), {Make<TextureShaderState>(), texture}));
  // The same texture turned upside down by a texture matrix, at half alpha, premultiplied.
  auto flipped = Make<TextureState>(*texture, 0);
  // Column by column this maps (s, t) to (s, 1 - t). The quad's top edge, t = 0, samples t = 1, so
  // the image's lower row, blue and white, shows on top.
  math::Matrix3f flip{};
  flip.columns[0][0] = 1;
  flip.columns[1][1] = -1;
  flip.columns[2][1] = 1;
  flip.columns[2][2] = 1;
  flipped->SetTextureMatrix(flip);
  // Premultiplied output scales colour and alpha alike, hence the GL_ONE source factor. Blue over
  // the background gives 127.5 + 153 x 0.5 = 204 in blue and 0.5 + 0.5 = 1 in alpha, unlike the
  // 0.75 of source-alpha blending. This quad also overlaps the yellow one, so it must follow it.
  auto adjustable = Make<AdjustableTextureShaderState>(true);
  adjustable->set_alpha(0.5f);
  entities.push_back(
      Entity(Quad(128, 0, 192, 64, -10, true), {adjustable, flipped, premultiplied_blend}));
  return entities;
}

std::string Text(const std::vector<int>& rgba) {
  return "(" + std::to_string(rgba[0]) + ", " + std::to_string(rgba[1]) + ", " +
         std::to_string(rgba[2]) + ", " + std::to_string(rgba[3]) + ")";
}

// Each channel within 1 of the hand-computed value.
void CheckNear(const char* name, const std::vector<int>& actual, const std::vector<int>& expected) {
  // Halves have no exact byte: 127.5 may be stored as 127 or 128 depending on the rounding, and
  // the margin of 1 accepts both.
  bool near = true;
  for (size_t i = 0; i < 4; ++i) near = near && std::abs(actual[i] - expected[i]) <= 1;
  const std::string message = std::string(name) + ": " + Text(actual) + " is not " + Text(expected);
  CHECK_MESSAGE(near, message);
}

}  // namespace

// Both coordinates must lie in [0, kSceneSize). At(1, 1) starts at byte (256 + 1) x 4 = 1028.
std::vector<int> ScenePixels::At(int x, int y) const {
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * kSceneSize + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Row y comes from row 255 - y, so the input must hold a full 256 x 256 x 4 = 262144 bytes with no
// padding between rows.
ScenePixels FlipRows(const std::vector<uint8_t>& bottom_up) {
  ScenePixels out;
  const size_t row = kSceneSize * 4;
  for (int y = 0; y < kSceneSize; ++y) {
    std::memcpy(&out.rgba[y * row], &bottom_up[(kSceneSize - 1 - y) * row], row);
  }
  return out;
}

// Swaps the first and third byte of each pixel and keeps green and alpha: (153, 102, 51, 255)
// becomes (51, 102, 153, 255). The source rows must be packed, 1024 bytes each.
ScenePixels FromBGRA(const uint8_t* bgra) {
  ScenePixels pixels;
  for (size_t i = 0; i < pixels.rgba.size(); i += 4) {
    pixels.rgba[i] = bgra[i + 2];
    pixels.rgba[i + 1] = bgra[i + 1];
    pixels.rgba[i + 2] = bgra[i];
    pixels.rgba[i + 3] = bgra[i + 3];
  }
  return pixels;
}

std::shared_ptr<platform::foundation::Data> EncodeScenePNG(const ScenePixels& pixels) {
  // kLast declares straight alpha, as PNG stores it, so the bytes go through unchanged. Declared
  // as premultiplied, a channel of 128 at alpha 191 would be divided by its alpha and come out
  // near 171.
  auto image = cg::Image::create(
      kSceneSize, kSceneSize, 8, 32, kSceneSize * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
      platform::foundation::Data::create(std::string(pixels.rgba.begin(), pixels.rgba.end())));
  REQUIRE(image != nullptr);
  auto png = cg::CreatePNGDataWithImage(*image);
  REQUIRE(png != nullptr);
  return png;
}

void MatchGolden(const ScenePixels& pixels, const std::string& name) {
  MatchGoldenFile(pixels, std::string(KVT_GOLDEN_DIR) + "/" + name + ".png");
}

ScenePixels ReadGoldenFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  REQUIRE_MESSAGE(file.good(), "no golden " << path << " (KVT_UPDATE_GOLDENS=1 writes it)");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto golden =
      cg::CreateImageWithPNGData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  REQUIRE(golden != nullptr);
  REQUIRE(golden->width() == kSceneSize);
  REQUIRE(golden->height() == kSceneSize);
  // The copy below takes four bytes a pixel, so an image of another depth has to be turned away
  // first.
  REQUIRE(golden->bitsPerPixel() == 32);
  ScenePixels pixels;
  for (int y = 0; y < kSceneSize; ++y) {
    // Rows are copied one at a time because the decoded image's stride is its own and may be
    // larger than the 1024 bytes used here.
    std::memcpy(&pixels.rgba[static_cast<size_t>(y) * kSceneSize * 4],
                golden->data()->bytes() + static_cast<size_t>(y) * golden->bytesPerRow(),
                kSceneSize * 4);
  }
  return pixels;
}

void MatchGoldenFile(const ScenePixels& pixels, const std::string& path) {
  // Only the exact value 1 asks for a rewrite; unset, empty or any other text compares as usual.
  if (const char* update = std::getenv("KVT_UPDATE_GOLDENS");
      update != nullptr && std::string(update) == "1") {
    auto png = EncodeScenePNG(pixels);
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes()),
               static_cast<std::streamsize>(png->length()));
    MESSAGE("rewrote " << path);
    // A rewriting run compares nothing, so the new image needs a look by eye or a second run of
    // independent checks such as CheckSceneColors.
    return;
  }
  const ScenePixels expected = ReadGoldenFile(path);
  INFO("compared with " << path);
  CheckPixelsNear(pixels, expected, 2);
}

void CheckPixelsNear(const ScenePixels& actual, const ScenePixels& expected, int tolerance) {
  // The loop indexes both buffers by the first one's size.
  REQUIRE(actual.rgba.size() == expected.rgba.size());
  int differing = 0, first_x = -1, first_y = -1;
  for (size_t i = 0; i < actual.rgba.size(); ++i) {
    if (std::abs(actual.rgba[i] - expected.rgba[i]) > tolerance) {
      if (differing++ == 0) {
        // Four channels make a pixel: channel 1030 belongs to pixel 257, which is (1, 1). The
        // count is of channels, so one wrong pixel may add up to four.
        first_x = static_cast<int>(i / 4 % kSceneSize);
        first_y = static_cast<int>(i / 4 / kSceneSize);
      }
    }
  }
  // doctest puts the message together only when the check fails, so At is not called with the
  // initial -1 coordinates.
  CHECK_MESSAGE(differing == 0, differing << " channels differ by more than " << tolerance
                                          << ", first at (" << first_x << ", " << first_y
                                          << "): " << Text(actual.At(first_x, first_y))
                                          << " against " << Text(expected.At(first_x, first_y)));
}

void CheckSceneColors(const ScenePixels& pixels) {
  struct Spot {
    const char* name;
    int x, y;
    std::vector<int> rgba;
  };
  // The points sit well inside their regions, so edge rasterisation cannot affect them. The
  // background is the clear colour times 255: 0.2, 0.4 and 0.6 give 51, 102 and 153.
  const Spot spots[] = {
      {"background", 120, 120, {51, 102, 153, 255}},
      {"red", 16, 16, {255, 0, 0, 255}},
      // Blue at alpha 0.5 over red, and over the background (alpha 0.5 + 1 x 0.5).
      {"blue over red", 48, 48, {128, 0, 128, 191}},
      {"blue over background", 80, 80, {26, 51, 204, 191}},
      {"near green", 208, 48, {0, 255, 0, 255}},
      {"far yellow", 200, 80, {255, 255, 0, 255}},
      {"magenta in the mask", 32, 224, {255, 0, 255, 255}},
      {"background outside the mask", 96, 224, {51, 102, 153, 255}},
      {"vertex colours", 160, 224, {10, 200, 30, 255}},
      {"texture: red", 208, 208, {255, 0, 0, 255}},
      {"texture: green", 240, 208, {0, 255, 0, 255}},
      {"texture: blue", 208, 240, {0, 0, 255, 255}},
      {"texture: white", 240, 240, {255, 255, 255, 255}},
      // The texture upside down at half alpha, premultiplied: texel x 0.5 + what lies below x 0.5.
      {"half blue over the background", 144, 16, {26, 51, 204, 255}},
      {"half white over the background", 176, 16, {153, 179, 204, 255}},
      {"half red over the background", 144, 48, {153, 51, 77, 255}},
      {"half green over yellow", 176, 48, {128, 255, 0, 255}},
  };
  for (const Spot& spot : spots) CheckNear(spot.name, pixels.At(spot.x, spot.y), spot.rgba);
}

void AddGLScene(EntityRenderer& renderer, const reffed_ptr<RenderTarget>& target) {
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  // With the test off by default, quads at the same depth -10 overlap purely by drawing order, as
  // the blue over the red needs.
  target->set_depth_test_enabled(false);
  renderer.AddCamera(Make<Camera3D>(target, std::vector<KVTPassID>{kPass}, 1.0f, 100.0f, 0.0f));
  // The queueing order is the scene's drawing order, which the blending, depth and stencil cases
  // all rely on.
  for (const auto& entity : SceneEntities()) renderer.AddEntityDeferred(entity);
}

std::unique_ptr<EntityRenderer> DrawGLScene(const reffed_ptr<RenderTarget>& target) {
  auto renderer = std::make_unique<EntityRenderer>();
  AddGLScene(*renderer, target);
  // A frame that was not drawn would leave the target's pixels meaningless, so the test case ends
  // here.
  REQUIRE(renderer->Draw(true, false));
  return renderer;
}

}  // namespace kvtcore::renderer::testing
