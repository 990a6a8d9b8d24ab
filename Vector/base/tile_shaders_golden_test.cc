// The tile shaders drawn offscreen (256 x 256, Mesa's software rasteriser) and compared with
// data/golden/vector/tile_shaders.png, channels within 2: a building quad fading with depth
// (left half, sixteen columns of vertices), a premultiplied billboarded quad of a 2 x 2 image (top right) and a plain stroke
// 10 points wide at a pixel size of 0.01 (bottom right).

#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_stroke_shaders.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/ios/scene_golden_test_util.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <vector>

namespace kvt_vector_tile_shaders_golden_test {
using namespace kvtcore::vector;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLState;
using kvtcore::renderer::IndexBufferObject;
using kvtcore::renderer::SafeVBOWithAttributes;
using kvtcore::renderer::ShaderState;
using kvtcore::renderer::VertexArrayObject;
using kvtcore::renderer::VertexAttribute;
namespace gl = kvtcore::renderer::gl;
namespace scene = kvtcore::renderer::testing;

// Puts the vertices, given in strip order, into a static buffer behind a vertex array. V is named
// explicitly at the calls because it cannot be deduced from braced lists. The attributes must
// describe the memory layout of V.
template <typename V>
reffed_ptr<VertexArrayObject> StripOf(const std::vector<V>& vertices,
                                      const std::vector<VertexAttribute>& attributes) {
  reffed_ptr<SafeVBOWithAttributes<V>> buffer(
      new SafeVBOWithAttributes<V>(vertices.data(), static_cast<int>(vertices.size()),
                                   GL_STATIC_DRAW, "strip", attributes.data(),
                                   static_cast<int>(attributes.size())),
      kAdoptReference);
  reffed_ptr<VertexArrayObject> vao(new VertexArrayObject(buffer, GL_TRIANGLE_STRIP),
                                    kAdoptReference);
  // Taken into use here, while the caller's vectors, temporaries in some of the calls, still
  // exist.
  REQUIRE(vao->UsingRef());
  return vao;
}

// Draws one strip with the state's program. The identity matrix makes the vertex positions device
// coordinates, so -1 to 1 spans the 256 pixels and x lands at column (x + 1) * 128. Uniforms other
// than the matrix have to be set before the call; they stay with the program.
void DrawWith(ShaderState* state, VertexArrayObject* vao) {
  REQUIRE(state->UsingRef());
  // Comes before the matrix, because GL sets uniforms on the program in use.
  GLState::Current()->UseProgram(state->program()->program());
  state->program()->SetMVPMatrix(kvtcore::math::Matrix4f::Identity());
  vao->PreDraw(nullptr, nullptr);
  vao->Draw(nullptr);
  // Unbound so that buffer and attribute calls made for the next strip are not recorded in this
  // vertex array.
  GLState::Current()->BindVertexArray(0);
}

// Makes a texture and leaves it bound to the given unit, while unit 0 is the active one on return.
unsigned Texture(unsigned unit, int width, int height, unsigned format,
                 const std::vector<uint8_t>& pixels) {
  GLState* state = GLState::Current();
  unsigned name = 0;
  state->ActiveTexture(unit);
  state->GenTextures(1, &name);
  state->BindTexture(name);
  // GL's default minifying filter expects mipmaps; with only level 0 loaded, the texture would be
  // incomplete and sample as black.
  state->TexParameteri(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  state->TexParameteri(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  state->TexParameteri(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  state->TexParameteri(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The rows passed here take 8 bytes (two RGBA texels) or 4 (four alpha texels), which suits GL's
  // default row alignment of 4. An alpha image 3 texels wide would need padding or another
  // alignment.
  state->TexImage2D(GL_TEXTURE_2D, 0, static_cast<int>(format), width, height, 0, format,
                    GL_UNSIGNED_BYTE, pixels.data());
  state->ActiveTexture(GL_TEXTURE0);
  return name;
}

TEST_CASE("building, billboarded quad and stroke shaders draw as the golden image") {
  kvtcore::renderer::GLTestContext context;
  const gl::GLApi& api = gl::Api();
  GLuint framebuffer = 0, renderbuffer = 0;
  api.GenRenderbuffers(1, &renderbuffer);
  api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, scene::kSceneSize, scene::kSceneSize);
  api.GenFramebuffers(1, &framebuffer);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  REQUIRE(api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  api.Viewport(0, 0, scene::kSceneSize, scene::kSceneSize);
  // In bytes this is (51, 102, 153, 255), the colour that the spot checks expect wherever nothing
  // covers the background.
  api.ClearColor(0.2f, 0.4f, 0.6f, 1);
  api.Clear(GL_COLOR_BUFFER_BIT);
  api.Enable(GL_BLEND);
  // The same factors apply to the alpha channel: where the building is half faded, the stored
  // alpha is 0.5 * 0.5 + 0.5 * 1 = 0.75. It is 1 where the face is opaque or gone, as at the spots
  // checked below.
  api.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // Left half: an orange building face whose depth runs from -1 (left) to 1 (right), fading
  // out between device depths -0.5 and 0.5. Its alpha goes into the blend unpremultiplied.
  struct BuildingVertex {
    float position[3];
    uint8_t color[4];
  };
  // Sixteen columns, so that the per-vertex fade shows its smooth step rather than one ramp.
  std::vector<BuildingVertex> columns;
  // Seventeen pairs of vertices bound the sixteen columns. Depth passes -0.5 at i = 4 (x = -0.75,
  // pixel column 32) and 0.5 at i = 12 (x = -0.25, column 96), so the fade lies between these
  // columns.
  for (int i = 0; i <= 16; ++i) {
    const float x = -1.0f + static_cast<float>(i) / 16, depth = -1.0f + static_cast<float>(i) / 8;
    columns.push_back({{x, 1, depth}, {255, 128, 0, 255}});
    columns.push_back({{x, -1, depth}, {255, 128, 0, 255}});
  }
  // The colour starts at byte 12, after three floats, and is normalised, so 255 reaches the shader
  // as 1.
  auto building = StripOf<BuildingVertex>(
      columns, {{0, 3, GL_FLOAT, false, 0}, {2, 4, GL_UNSIGNED_BYTE, true, 12}});
  reffed_ptr<GLBuildingFadingShaderState> fading(new GLBuildingFadingShaderState, kAdoptReference);
  REQUIRE(fading->UsingRef());
  // The two fade limits are set by plain GL calls, which act on the program in use, so it has to
  // be this one first.
  GLState::Current()->UseProgram(fading->program()->program());
  const unsigned fading_program = fading->program()->program();
  api.Uniform1f(api.GetUniformLocation(fading_program, "uFadeStart"), -0.5f);
  api.Uniform1f(api.GetUniformLocation(fading_program, "uFadeEnd"), 0.5f);
  DrawWith(fading.get(), building.get());

  // Top right: red, green / blue, white at alpha 0.5, premultiplied from here on.
  api.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // The rows are red, green and then blue, white. The first row is at v = 0, which the quad below
  // gives to its upper vertices, so red appears top left.
  const unsigned image = Texture(GL_TEXTURE0, 2, 2, GL_RGBA,
                                 {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
  struct QuadVertex {
    float position[2];
    float texture_coordinate[2];
    float alpha;
  };
  // The byte offsets 0, 8 and 16 follow the fields of QuadVertex, and the first number of each
  // entry is the attribute's location in the shader. A change to the struct has to be repeated
  // here.
  auto quad = StripOf<QuadVertex>({{{0.25f, 0.75f}, {0, 0}, 0.5f},
                                   {{0.25f, 0.25f}, {0, 1}, 0.5f},
                                   {{0.75f, 0.75f}, {1, 0}, 0.5f},
                                   {{0.75f, 0.25f}, {1, 1}, 0.5f}},
                                  {{0, 2, GL_FLOAT, false, 0},
                                   {4, 2, GL_FLOAT, false, 8},
                                   {11, 1, GL_FLOAT, false, 16}});
  reffed_ptr<BillboardedQuadShaderState> billboard(
      new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kPremultipliedAlpha),
      kAdoptReference);
  GLState::Current()->ActiveTexture(GL_TEXTURE0);
  // Binding acts on the active unit, so unit 0 is selected first.
  GLState::Current()->BindTexture(image);
  DrawWith(billboard.get(), quad.get());

  // Bottom right: a yellow stroke from (0.2, -0.5) to (0.8, -0.5), 10 points wide at a pixel
  // size of 0.01 (so 0.1 units thick), antialiased by a 4-texel ramp across.
  const unsigned tombstone = Texture(GL_TEXTURE0, 4, 1, GL_ALPHA, {0, 255, 255, 0});
  struct StrokeVertex {
    float origin[2];
    float vector[2];
    float direction[2];
    float tombstone[2];
    uint8_t color_start[4];
    uint8_t color_end[4];
    float width_range[2];
  };
  // Positions and directions are written as 1 = 16384, so 0.2 * o stands for 0.2. The across
  // vector has half that length and points up for one vertex of a pair and down for the other,
  // which spreads the line to both sides of its centre.
  const float o = 16384, v = 8192;
  // The attributes are listed in the order of the struct's fields, not of their locations
  // (direction is 6 but comes third), and give -1 in place of a byte offset. Keep the list and the
  // struct in the same order.
  auto stroke = StripOf<StrokeVertex>(
      {{{0.2f * o, -0.5f * o}, {0, v}, {o, 0}, {0, 0}, {255, 255, 0, 255}, {255, 255, 0, 255}, {80, 80}},
       {{0.2f * o, -0.5f * o}, {0, -v}, {o, 0}, {o, 0}, {255, 255, 0, 255}, {255, 255, 0, 255}, {80, 80}},
       {{0.8f * o, -0.5f * o}, {0, v}, {o, 0}, {0, 0}, {255, 255, 0, 255}, {255, 255, 0, 255}, {80, 80}},
       {{0.8f * o, -0.5f * o}, {0, -v}, {o, 0}, {o, 0}, {255, 255, 0, 255}, {255, 255, 0, 255}, {80, 80}}},
      {{0, 2, GL_FLOAT, false, -1},
       {1, 2, GL_FLOAT, false, -1},
       {6, 2, GL_FLOAT, false, -1},
       {2, 2, GL_FLOAT, false, -1},
       {3, 4, GL_UNSIGNED_BYTE, true, -1},
       {4, 4, GL_UNSIGNED_BYTE, true, -1},
       {5, 2, GL_FLOAT, false, -1}});
  reffed_ptr<KVTStrokeShaderState> plain(new KVTStrokeShaderState(12, 3, -1.0f, 1.0f),
                                         kAdoptReference);
  REQUIRE(plain->UsingRef());
  GLState::Current()->UseProgram(plain->program()->program());
  // The cast holds because the state was created above as a KVTStrokeShaderState. The setters
  // below need this program in use.
  auto* program = static_cast<KVTStrokeShaderProgram*>(plain->program().get());
  program->SetPixelSize(0.01f);
  program->SetWidenThinLinesIntensity(0);
  program->SetAlphaLodBias(0);
  GLState::Current()->BindTexture(tombstone);
  DrawWith(plain.get(), stroke.get());

  // The first factor is widened so that the product is computed as size_t: 256 * 256 * 4 = 262,144
  // bytes.
  std::vector<uint8_t> bottom_up(static_cast<size_t>(scene::kSceneSize) * scene::kSceneSize * 4);
  api.ReadPixels(0, 0, scene::kSceneSize, scene::kSceneSize, GL_RGBA, GL_UNSIGNED_BYTE,
                 bottom_up.data());
  // GL returns the bottom row first. After the flip, row 0 is the top one, which is how the spots
  // below count y.
  const scene::ScenePixels pixels = scene::FlipRows(bottom_up);
  // Spot checks beside the golden image: the building's opaque left edge, the cleared
  // background where it has faded, the quad's half-alpha red and the stroke's centre.
  struct Spot {
    int x, y;
    std::vector<int> rgba;
  };
  // The quad's red at half alpha over the background gives 127.5 + 25.5 = 153, 51 and 76.5,
  // rounded to 77. The stroke is 0.1 units or 12.8 rows thick around row 192, so row 220 shows
  // background again.
  const Spot spots[] = {{5, 128, {255, 128, 0, 255}},
                        {120, 128, {51, 102, 153, 255}},
                        {170, 40, {153, 51, 77, 255}},
                        {192, 192, {255, 255, 0, 255}},
                        {192, 220, {51, 102, 153, 255}}};
  for (const Spot& spot : spots) {
    CAPTURE(spot.x);
    CAPTURE(spot.y);
    const std::vector<int> found = pixels.At(spot.x, spot.y);
    // CHECK lets the remaining channels and spots run after a mismatch, and the captured x and y
    // tell which spot it was.
    for (size_t i = 0; i < 4; ++i) CHECK(std::abs(found[i] - spot.rgba[i]) <= 2);
  }
  // The directory is joined to the name at compile time, so the macro has to be a string literal.
  scene::MatchGoldenFile(pixels, KVT_VECTOR_GOLDEN_DIR "/tile_shaders.png");

  // The GL objects are given back while the context, declared first and destroyed last, still
  // exists.
  plain->UsingUnref();
  billboard->UsingUnref();
  fading->UsingUnref();
  GLState::DeleteTextures(1, &image);
  GLState::DeleteTextures(1, &tombstone);
  api.DeleteFramebuffers(1, &framebuffer);
  api.DeleteRenderbuffers(1, &renderbuffer);
  // GL keeps an error until it is read, so this check can also catch one raised by an earlier
  // call, the deletions included.
  CHECK(api.GetError() == GL_NO_ERROR);
}

}  // namespace kvt_vector_tile_shaders_golden_test
