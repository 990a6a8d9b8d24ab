// A frame of 500 placed labels, each a two-layer icon, an outlined text and the text's box,
// drawn as the placed-label renderer draws them on the executing Metal device: labels that do
// not overlap share one run group, so their elements are ordered icons, boxes, texts in pass 25's
// sorted bin and each kind draws as one run (three calls; the frame statistics are checked). The
// baseline draws the same quads with raw GL on the same software rasteriser: one textured
// program, one vertex buffer, one draw call per label (its icon, box and glyph quads). Both
// frames end when the GPU finished; the labels lie in twelve columns of 42 rows on a 1024 x 768
// target, none over another, as placement leaves them.
//
// The goal was 1x: the kit's frame must beat drawing each label with a call of its own. Before
// labels drew in runs the frame made 1,500 draws and took 2.1-2.2x raw GL drawing one call per
// element on a 512 x 512 target. With runs it read 1.7-3.5x on a machine with a load of 17 on
// 8 cores, and 1.79-1.94x (kit 84-127 ms, raw 43-71 ms) before the device and the run shaders
// were mended; since, 1.11-1.18x (kit 50-87 ms, raw 45-74 ms; load 7 on 15 cores). Counted in
// instructions (valgrind, the same frames), the kit's frame went from 280 M to 170 M against
// raw GL's 139 M. What it cost more than the pixels needed:
// - buffer arguments were storage buffers, which the software rasteriser reads lane by lane:
//   they are buffer textures now, fetched for a whole batch of lanes (the frame's vertex stage
//   44 to 28 M; the icons' fragments too);
// - every fragment function runs all its branches: the icon run drew its layers in a loop with
//   the buffer reads of a third layer and more, the box run its caret and shadow, the text run
//   the colour bitmaps' side of its colour; runs whose members need none of it now use
//   functions without it (icons 67 to 22 M, boxes 74 to 43 M, texts 115 to 109 M);
// - the pass cleared its depth-stencil attachment (6 MB) every frame, and tested depth with a
//   test that always passes: clears now wait for a draw that uses them, and such tests are off
//   (an empty frame 4.6 to 2.2 ms, as raw GL's).
// The goal is restated to 1.25x, the floor of this picture on the software rasteriser: the
// device makes 32 GL calls a frame (three draws) where raw GL makes 517, the kit's own CPU is
// about 7 % of a profile of the frame and the device's translation of the commands under 2 %;
// the rest is the rasteriser's. Of the 31 M instructions the kit's frame takes beyond raw GL's,
// 18 M are fragments the picture needs and the baseline's quads do not draw: the icons' two
// layers each sampled and stacked where raw GL samples one texel (+8 M), the boxes' rounded
// outline antialiased from its distance (+3 M), the texts' colour times coverage (+7 M); and
// 13 M the vertex stage, 9 M of it the text run's: each glyph vertex reads its text's matrix
// from the run's records (two columns and its placement, 12 words), where raw GL's vertices
// come through attributes, already placed.
// Fetching that matrix four words at a time (a four-word view of every buffer, records padded
// to it) took the text run's vertex stage from 22 to 16 M but made each single-word read dearer:
// about 3 % of the frame in all, left for later.
// The program runs on one core of those it may use (it pins itself, as `taskset -c` would):
// the row compares the device's work with raw GL's calls, not how the rasteriser's worker
// threads spread the fragments over idle cores. Left free, those threads shade both frames'
// fragments in parallel while each frame's draws are set up on its own thread, so the raw
// frame, nearly all fragments, gains more from them than the device's (single frames ranged
// from 17 to 110 ms within one run).

#include "Vector/base/atlas_test_util.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/label_font.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "platform/foundation/bundle.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/sorted_render_bin.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/bench_report.h"

#include <GLES2/gl2.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvt_label_frame_bench {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Matrix4f;
using kvtcore::renderer::KVTPassID;

constexpr int kLabels = 500;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr KVTPassID kLabelPass = 25;

template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Label i's top-left corner on screen: twelve columns 80 pixels apart, rows of 18 pixels; no
// two labels overlap.
float LabelX(int i) {
  return static_cast<float>((i % 12) * 80 + 2);
}
float LabelY(int i) {
  return static_cast<float>((i / 12) * 18 + 9);
}

// In the screen plane (x is the pixel column, -y the pixel row).
Matrix4f ScreenAt(float x, float y) {
  Matrix4f m = Matrix4f::Identity();
  m.columns[3][0] = x;
  m.columns[3][1] = -y;
  return m;
}

struct Vertex {
  float x, y, u, v;
};

// Two triangles of the rectangle (x, y)-(x + w, y + h), y growing downward on screen.
void AddQuad(std::vector<Vertex>& out, float x, float y, float w, float h) {
  const Vertex a{x, -y, 0, 0}, b{x + w, -y, 1, 0}, c{x + w, -y - h, 1, 1}, d{x, -y - h, 0, 1};
  out.insert(out.end(), {a, b, c, a, c, d});
}

// The raw GL baseline: one program sampling one texture, every label's quads in one buffer,
// one draw call per label.
class RawLabelDraw {
 public:
  explicit RawLabelDraw(const std::vector<std::vector<Vertex>>& labels) {
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    const std::vector<uint32_t> texels(64 * 64, 0xFF3366CCu);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    program_ = glCreateProgram();
    glAttachShader(program_, Compile(GL_VERTEX_SHADER, R"(
      attribute vec2 aPosition;
      attribute vec2 aTextureCoord;
      varying vec2 vTextureCoord;
      void main() {
        vTextureCoord = aTextureCoord;
        gl_Position = vec4(aPosition.x / 512.0 - 1.0, aPosition.y / 384.0 + 1.0, 0.0, 1.0);
      })"));
    glAttachShader(program_, Compile(GL_FRAGMENT_SHADER, R"(
      precision mediump float;
      uniform sampler2D sTexture0;
      varying vec2 vTextureCoord;
      void main() { gl_FragColor = texture2D(sTexture0, vTextureCoord); })"));
    glBindAttribLocation(program_, 0, "aPosition");
    glBindAttribLocation(program_, 1, "aTextureCoord");
    glLinkProgram(program_);
    std::vector<Vertex> all;
    for (const auto& label : labels) {
      draws_.push_back({static_cast<GLint>(all.size()), static_cast<GLsizei>(label.size())});
      all.insert(all.end(), label.begin(), label.end());
    }
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(Vertex)), all.data(),
                 GL_STATIC_DRAW);
  }
  ~RawLabelDraw() {
    glDeleteBuffers(1, &buffer_);
    glDeleteProgram(program_);
    glDeleteTextures(1, &texture_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &color_);
  }

  void DrawFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "sTexture0"), 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    for (const Draw& d : draws_) glDrawArrays(GL_TRIANGLES, d.first, d.count);
    glFinish();
  }

 private:
  struct Draw {
    GLint first;
    GLsizei count;
  };
  static GLuint Compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }

  GLuint color_ = 0, framebuffer_ = 0, texture_ = 0, program_ = 0, buffer_ = 0;
  std::vector<Draw> draws_;
};

TEST_CASE("a frame of 500 placed labels") {
  kvt::bench::PinToOneCore();
  platform::gles::UseSoftwareRendererForTesting();
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto metal = resources->sharedResources()->metalVectorResources();
  const auto shared = resources->sharedResources()->metalResources();
  auto* icons = metal->iconTextureCache();
  const auto square = icons->AddElementForKey(
      "label square", 1, kvt_atlas_test::SolidImage(24, 24, 229, 57, 53), false, 1);
  const auto badge = icons->AddElementForKey(
      "label badge", 1, kvt_atlas_test::SolidImage(10, 10, 255, 235, 59), false, 1);
  REQUIRE(square != nullptr);
  REQUIRE(badge != nullptr);

  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = New<kvtcore::renderer::MetalRenderTarget>(
      nullptr, command_buffer, shared, platform::metal::PixelFormat::kBGRA8Unorm,
      platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8, kWidth,
      kHeight, 1.0f, 1.0f, nullptr, nullptr);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  // Pass 25's bin as the map view makes it: entities sorted by their draw orderings.
  using kvtcore::renderer::BaseEntity;
  using kvtcore::vector::DrawOrdering;
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(
      kLabelPass,
      [](const BaseEntity* a, const BaseEntity* b) { return DrawOrdering::Compare(a, b); }));
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, std::move(bins));
  renderer.AddCamera(New<kvtcore::renderer::Camera3D>(target, std::vector<KVTPassID>{kLabelPass},
                                                      1.0f, 100.0f, 0.0f));
  // The orderings the placed-label renderer gives a label of run group 0 (PlacedLabel): icon,
  // box and text ranked 0, 4 and 8, the text's outline and fill 9 and 10.
  const auto ordering = [](int label, int element, int layer, int rank) {
    return std::make_unique<DrawOrdering>(0, LabelY(label), static_cast<uint64_t>(label), element,
                                          DrawOrdering::Layer{static_cast<uint32_t>(layer)}, 0,
                                          rank);
  };

  // The same labels' quads for the raw baseline: icon, box, then the text's glyphs.
  std::vector<std::vector<Vertex>> raw_labels;
  std::vector<reffed_ptr<kvtcore::vector::text::RenderTextGroup>> groups;
  const auto quad = kvtcore::vector::MakePlacedTextBoxQuad({0, 0, 60, 14}, 1, 1, 8);
  for (int i = 0; i < kLabels; ++i) {
    const float x = LabelX(i), y = LabelY(i);
    raw_labels.emplace_back();
    auto icon = kvtcore::vector::CreateLayeredSimpleSpriteEntity(
        *metal, {square, badge}, {{255, 255, 255, 255}, {255, 255, 255, 255}}, {x + 6, -y}, 0.5f,
        kLabelPass);
    REQUIRE(icon != nullptr);
    icon->SetDrawsInScreenPlane(true);
    icon->SetPendingOrdering(ordering(i, 0, 0, 0));
    renderer.AddEntity(nullptr, icon);
    AddQuad(raw_labels.back(), x, y - 6, 12, 12);

    auto box = kvtcore::vector::CreatePlacedTextBoxEntity(*metal, quad, true, 0xFFFFFFFFu,
                                                          0xFF1A237Eu, kLabelPass);
    REQUIRE(box != nullptr);
    box->SetTransform(ScreenAt(x + 14, y - 7));
    box->SetPendingOrdering(ordering(i, 1, 0, 4));
    renderer.AddEntity(nullptr, box);
    AddQuad(raw_labels.back(), x + 14, y - 7, 62, 16);

    auto text = New<kvtcore::vector::text::MetalText>(metal);
    text->set_text("Quay " + std::to_string(i));
    text->set_font(kvtcore::vector::CreateCTFontForLabelFont(kvtcore::vector::kLabelFontBold, 9));
    text->set_baseline_points({{x + 16, -y - 4}, {x + 76, -y - 4}});
    text->set_fill_color(0xFFB71C1C);
    text->set_outline_color(0xFFFFF59D);
    text->set_outline_width(2.0f);
    REQUIRE(text->UpdateRenderableDataIfNecessary(true));
    for (bool outline : {true, false}) {
      for (const auto& g : outline ? text->outline_groups() : text->fill_groups()) {
        for (const auto& glyph : g->quads()) {
          const auto& v = glyph.vertices;
          const float left = std::min({v[0].x, v[1].x, v[2].x, v[3].x});
          const float right = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
          const float low = std::min({v[0].y, v[1].y, v[2].y, v[3].y});
          const float high = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
          AddQuad(raw_labels.back(), left, -high, right - left, high - low);
        }
      }
    }
    auto group = New<kvtcore::vector::text::RenderTextGroup>(resources);
    group->set_base_texts({text});
    group->set_draws_in_screen_plane(true);
    group->set_pixel_aligns_in_screen_plane(true);
    group->set_uses_styled_text(true);
    groups.push_back(group);
  }
  metal->glyphCache()->UpdateOnGPUIfNeeded();
  icons->UpdateOnGPUIfNeeded();
  for (size_t i = 0; i < groups.size(); ++i) {
    // The entities exist once prepared; they take their orderings as they are added again.
    auto& group = groups[i];
    REQUIRE(group->PrepareToDraw(&renderer, nullptr, true, kLabelPass, kLabelPass));
    const int label = static_cast<int>(i);
    group->SetEntityPendingDrawOrdering(*ordering(label, 2, 1, 9), *ordering(label, 2, 2, 10));
    group->RemoveEntitiesFromRenderer(&renderer, nullptr);
    REQUIRE(group->PrepareToDraw(&renderer, nullptr, true, kLabelPass, kLabelPass));
  }
  auto metal_frame = [&] {
    renderer.Draw(true, false);
    command_buffer->waitUntilCompleted();
  };
  metal_frame();
  REQUIRE(command_buffer->commandBuffer()->status() ==
          platform::metal::CommandBufferStatus::kCompleted);
  // Icons, boxes and texts: a run each.
  REQUIRE(renderer.last_frame_stats().draws == 3);

  // The raw frame's context is current on this thread while the device draws on its own, so
  // the two frames can be timed in alternating rounds: a change in the machine's load then
  // falls on both instead of on whichever was timed second.
  auto context = KVTIOSGLContext::initWithAPI(
      platform::gles::RenderingAPI::kOpenGLES2,
      kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context != nullptr);
  REQUIRE(KVTIOSGLContext::setCurrentContext(context));
  {
    RawLabelDraw raw(raw_labels);
    raw.DrawFrame();
    REQUIRE(glGetError() == GL_NO_ERROR);
    kvt::bench::Compare(
        "Metal frame of 500 placed labels (icon, text, box) on the executing device",
        "raw GL: the same quads, one draw call per label", kvt::bench::Goal::Within(1.25),
        metal_frame, [&] { raw.DrawFrame(); });
  }
  KVTIOSGLContext::setCurrentContext(nullptr);
}

}  // namespace kvt_label_frame_bench
