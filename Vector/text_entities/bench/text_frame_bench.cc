// A frame of 500 labels, each an outlined text, drawn as the kit draws them: one render text
// group per label, whose entities draw outline then fill quads of its glyph atlas, glyphs spread
// over two atlas textures. The baseline draws the same quads with raw GL: one vertex buffer per
// texture, one draw each, with the same shader program. Both finish with glFinish on the
// software rasteriser. The executing Metal device draws the same labels (styled text off) and is
// compared with the kit's GL frame.

#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/label_font.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/gl_text.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/render_text_group.h"
#include "platform/gles/display.h"
#include "platform/metal/system_default_device.h"
#include "renderer/camera3d.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "testing/bench_report.h"

#include <GLES2/gl2.h>
#include <catch2/catch.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kvt_text_frame_bench {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using kvtcore::renderer::KVTPassID;

constexpr int kLabels = 500;
constexpr int kSize = 512;
constexpr KVTPassID kOutlinePass = 1;
constexpr KVTPassID kTextPass = 2;

template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Label i: "Street <i>" in a grid over the target, in the screen plane.
void SetUpLabel(BaseText& text, int i) {
  const float x = static_cast<float>((i % 5) * 100 + 4);
  const float y = -static_cast<float>((i / 5) % 50 * 10 + 12);
  text.set_text("Street " + std::to_string(i));
  text.set_font(CreateCTFontForLabelFont(kLabelFontMedium, 11.0f));
  text.set_baseline_points({{x, y}, {x + 100, y}});
  text.set_fill_color(0xFF202020);
  text.set_outline_color(0xFFFFFFFF);
  text.set_outline_width(2.0f);
}

template <typename Text, typename MakeText>
std::vector<reffed_ptr<RenderTextGroup>>
MakeGroups(const std::shared_ptr<KVTEntityResources>& resources, MakeText make_text) {
  std::vector<reffed_ptr<RenderTextGroup>> groups;
  for (int i = 0; i < kLabels; ++i) {
    reffed_ptr<Text> text = make_text(i);
    SetUpLabel(*text, i);
    REQUIRE(text->UpdateRenderableDataIfNecessary(true));
    auto group = New<RenderTextGroup>(resources);
    group->set_base_texts({text});
    group->set_draws_in_screen_plane(true);
    groups.push_back(group);
  }
  return groups;
}

// How the raw GL baseline batches the quads.
enum class RawBatching {
  // One buffer and one draw per atlas texture: every label's quads merged.
  kPerTexture,
  // One buffer and one draw per glyph group of a label and pass, as the kit's entities draw:
  // each label is a render text group of its own, so the kit cannot merge labels into one draw.
  kPerLabel,
};

// The raw GL baseline: the vertex-colour alpha-only texture program.
class RawTextDraw {
 public:
  RawTextDraw(const std::vector<reffed_ptr<RenderTextGroup>>& groups,
              const kvtcore::math::Matrix4f& mvp, RawBatching batching) {
    // A target of the kit frame's size: the context has no framebuffer of its own.
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    program_ = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, GLAttributedShader::k_vsh);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, GLAttributedShader::k_fsh);
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glBindAttribLocation(program_, 0, "aPosition");
    glBindAttribLocation(program_, 2, "aColor");
    glBindAttribLocation(program_, 4, "aTextureCoord");
    glLinkProgram(program_);
    glUseProgram(program_);
    glUniformMatrix4fv(glGetUniformLocation(program_, "uMVPMatrix"), 1, GL_FALSE,
                       &mvp.columns[0][0]);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glUniformMatrix3fv(glGetUniformLocation(program_, "uTextureMatrix"), 1, GL_FALSE, identity);
    glUniform1f(glGetUniformLocation(program_, "uAlpha"), 1.0f);
    glUniform1i(glGetUniformLocation(program_, "sTexture0"), 0);
    // Outline quads first, then fill quads, as the kit's passes order them.
    using Vertices = std::vector<kvtcore::renderer::ColoredTexturedVertex>;
    std::map<unsigned, Vertices> by_texture;
    for (bool outline : {true, false}) {
      for (const auto& group : groups) {
        for (const auto& text : group->texts()) {
          for (const auto& g : outline ? text->outline_groups() : text->fill_groups()) {
            const unsigned texture = g->gl_texture()->texture();
            Vertices own;
            Vertices& vertices = batching == RawBatching::kPerLabel ? own : by_texture[texture];
            for (const GlyphQuad& quad : g->quads()) {
              for (int64_t index : kGlyphQuadVertexOrder) vertices.push_back(quad.vertices[index]);
            }
            if (batching == RawBatching::kPerLabel) AddDraw(texture, own);
          }
        }
      }
    }
    for (const auto& [texture, vertices] : by_texture) AddDraw(texture, vertices);
  }
  ~RawTextDraw() {
    for (const Draw& d : draws_) glDeleteBuffers(1, &d.buffer);
    glDeleteProgram(program_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &color_);
  }

  void DrawFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    for (const Draw& d : draws_) {
      glBindTexture(GL_TEXTURE_2D, d.texture);
      glBindBuffer(GL_ARRAY_BUFFER, d.buffer);
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(2);
      glEnableVertexAttribArray(4);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
      glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(8));
      glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(16));
      glDrawArrays(GL_TRIANGLES, 0, d.count);
    }
    glFinish();
  }

 private:
  struct Draw {
    unsigned texture;
    GLuint buffer;
    GLsizei count;
  };
  void AddDraw(unsigned texture,
               const std::vector<kvtcore::renderer::ColoredTexturedVertex>& vertices) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 24), vertices.data(),
                 GL_STATIC_DRAW);
    draws_.push_back({texture, buffer, static_cast<GLsizei>(vertices.size())});
  }
  static GLuint Compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }

  GLuint color_ = 0;
  GLuint framebuffer_ = 0;
  GLuint program_ = 0;
  std::vector<Draw> draws_;
};

TEST_CASE("a frame of 500 outlined labels") {
  // The kit's images (the polyline colour strips and road masks the shared resources load)
  // from the bundle the build packs, as a host's bundle would give them.
  const kvtcore::renderer::testing::ScopedKitResourceDirectory kitImages{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  platform::gles::UseSoftwareRendererForTesting();
  double gl_frame_seconds = 0;
  {
    auto context = KVTIOSGLContext::initWithAPI(
        platform::gles::RenderingAPI::kOpenGLES2,
        kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
    REQUIRE(context != nullptr);
    REQUIRE(KVTIOSGLContext::setCurrentContext(context));
    // Two glyph caches: the labels' glyphs land in two atlas textures.
    reffed_ptr<GlyphCache> caches[2] = {New<GlyphCache>("GlyphCache", 512, nullptr),
                                        New<GlyphCache>("GlyphCache", 512, nullptr)};
    auto resources = KVTEntityResources::initWithSharedResources(
        KVTVectorMapSharedResources::initWithMetalActive(false), nullptr, nullptr, nullptr, nullptr,
        nullptr);
    auto groups = MakeGroups<GLText>(resources, [&](int i) { return New<GLText>(caches[i % 2]); });
    for (auto& cache : caches) cache->UploadTextureAtlases();

    auto target = New<kvtcore::renderer::FBORenderTarget>(kSize, kSize, 1.0f, 1.0f);
    target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
    target->set_depth_test_enabled(false);
    kvtcore::renderer::EntityRenderer renderer;
    renderer.AddCamera(New<kvtcore::renderer::Camera3D>(
        target, std::vector<KVTPassID>{kOutlinePass, kTextPass}, 1.0f, 100.0f, 0.0f));
    for (auto& group : groups)
      group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass);
    REQUIRE(renderer.Draw(true, false));
    glFinish();
    auto kit_frame = [&] {
      renderer.Draw(true, false);
      glFinish();
    };
    auto* entity = static_cast<kvtcore::renderer::GLEntity*>(groups[0]->fill_entities()[0].get());
    RawTextDraw merged(groups, entity->MVPMatrix(kTextPass), RawBatching::kPerTexture);
    RawTextDraw per_label(groups, entity->MVPMatrix(kTextPass), RawBatching::kPerLabel);
    // The raw frames change bindings behind the renderer's state cache: forget them after each.
    auto merged_frame = [&] {
      merged.DrawFrame();
      kvtcore::renderer::GLState::Current()->Reset();
    };
    auto per_label_frame = [&] {
      per_label.DrawFrame();
      kvtcore::renderer::GLState::Current()->Reset();
    };
    kit_frame();
    merged_frame();
    per_label_frame();
    CHECK(glGetError() == GL_NO_ERROR);
    // What drawing each label on its own costs the driver: the share of the kit's time that
    // no kit code can save while labels are entities of their own.
    kvt::bench::Compare("raw GL: the quads with one draw per label and pass",
                        "raw GL: the same quads from one buffer per texture",
                        kvt::bench::Goal::Information(), per_label_frame, merged_frame);
    kvt::bench::Compare("GL frame of 500 outlined labels through render text groups",
                        "raw GL: the same quads with one draw per label and pass",
                        kvt::bench::Goal::Within(1.5), kit_frame, per_label_frame);
    gl_frame_seconds = kvt::bench::SecondsPerRun(kit_frame);
    for (auto& group : groups) group->RemoveEntitiesFromRenderer(&renderer, nullptr);
    renderer.Draw(true, false);
    groups.clear();
    KVTIOSGLContext::setCurrentContext(nullptr);
  }

  // The executing Metal device, with the library the build packs.
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
  REQUIRE(shared->metalResources() != nullptr);
  shared->metalResources()->setResourceFinder(
      std::make_unique<kvtcore::renderer::testing::DirectoryResourceFinder>(
          std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"));
  shared->completeInitialization();
  auto resources = KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr);
  auto metal = shared->metalVectorResources();
  auto groups = MakeGroups<MetalText>(resources, [&](int) { return New<MetalText>(metal); });
  metal->glyphCache()->UpdateOnGPUIfNeeded();
  auto command_buffer =
      KVTMetalCommandBuffer::initWithCommandQueue(shared->metalResources()->commandQueue());
  auto target = New<kvtcore::renderer::MetalRenderTarget>(
      nullptr, command_buffer, shared->metalResources(), platform::metal::PixelFormat::kBGRA8Unorm,
      platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8, kSize,
      kSize, 1.0f, 1.0f, nullptr, nullptr);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, true, {});
  renderer.AddCamera(New<kvtcore::renderer::Camera3D>(
      target, std::vector<KVTPassID>{kOutlinePass, kTextPass}, 1.0f, 100.0f, 0.0f));
  for (auto& group : groups)
    group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass);
  auto metal_frame = [&] {
    renderer.Draw(true, false);
    command_buffer->waitUntilCompleted();
  };
  metal_frame();
  const double metal_seconds = kvt::bench::SecondsPerRun(metal_frame);
  kvt::bench::Record("Metal frame of 500 outlined labels on the executing device",
                     "the kit's GL frame of the same labels", kvt::bench::Goal::Within(2.0),
                     metal_seconds, gl_frame_seconds);
}

}  // namespace kvt_text_frame_bench
