// One panorama frame through the renderer and the OpenGL device against raw GL ES calls drawing
// the same: photo A and photo B (blended over it) with eight zoom-2 tiles each, and eight
// navigation chevrons, into a 1024 x 512 offscreen target on the software rasteriser, finished
// with glFinish. The renderer's share (tile selection, the cache, matrices, chevrons, vertex
// uploads) must stay small next to the GL work. And a frame's tile selection over pyramids of
// tiny tiles against the same view of ordinary ones: bounded by the tiles a frame may take.

#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "platform/gles/display.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace api = geo_imagery_viewer::api;
using kvtcore::renderer::GLContextPool;

constexpr int kWidth = 1024;
constexpr int kHeight = 512;

// Passes everything to the GL device and keeps what the frame drew, for the raw loop to
// repeat.
class Recorder final : public api::RenderingDevice {
 public:
  explicit Recorder(api::RenderingDevice* gl) : gl_(gl) {}
  uint32_t CreateTexture(const api::Image& image) override { return gl_->CreateTexture(image); }
  void ReleaseTexture(uint32_t texture) override { gl_->ReleaseTexture(texture); }
  void BeginFrame(int width, int height) override {
    if (record) draws.clear();
    gl_->BeginFrame(width, height);
  }
  void DrawTriangles(uint32_t texture, std::span<const api::MeshVertex> vertices,
                     const std::array<float, 16>& matrix, float opacity, bool wireframe) override {
    if (record) draws.push_back({texture, {vertices.begin(), vertices.end()}, matrix, opacity});
    gl_->DrawTriangles(texture, vertices, matrix, opacity, wireframe);
  }
  bool EndFrame() override { return gl_->EndFrame(); }

  struct Draw {
    uint32_t texture;
    std::vector<api::MeshVertex> mesh;
    std::array<float, 16> matrix;
    float opacity;
  };
  std::vector<Draw> draws;
  bool record = true;

 private:
  api::RenderingDevice* gl_;
};

class Done final : public api::Callback {
 public:
  void OnComplete(int, const api::PhotoHandle&) override {}
};

// A 1024 x 512 photo in 256-pixel tiles covering 62 x 31 degrees ahead: a 60-degree view on the
// 1024 x 512 screen holds all of it and needs its zoom-2 tiles, all eight. Eight arrows around.
api::Photo Photo(const char* id) {
  api::Photo photo;
  photo.mutable_id()->set_id(id);
  photo.mutable_location()->set_latitude(37);
  photo.mutable_location()->set_longitude(-122);
  photo.mutable_original_size()->set_width(1024);
  photo.mutable_original_size()->set_height(512);
  photo.mutable_tile_size()->set_width(256);
  photo.mutable_tile_size()->set_height(256);
  photo.mutable_equirectangular_size()->set_width(5946);
  photo.mutable_equirectangular_size()->set_height(2973);
  photo.mutable_equirectangular_offset()->set_width(2461);
  photo.mutable_equirectangular_offset()->set_height(1230);
  for (int k = 0; k < 8; ++k) {
    auto* arrow = photo.add_nav_arrows();
    arrow->mutable_id()->set_id("n");
    arrow->set_heading(k * 45.f);
  }
  return photo;
}

GLuint Compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

TEST_CASE("Panorama GL frame") {
  platform::gles::UseSoftwareRendererForTesting();
  auto context =
      KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                   GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context != nullptr);
  REQUIRE(KVTIOSGLContext::setCurrentContext(context));
  GLuint framebuffer = 0, renderbuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  REQUIRE(glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);

  auto gl_device = api::CreateOpenGLRenderingDevice();
  Recorder device(gl_device.get());
  geo_imagery_viewer::testing::FakePlatform platform;
  platform.device_override = &device;
  auto renderer = api::Renderer::CreateRendererWithDefaults(&platform, false);
  renderer->OnSurfaceCreated();
  for (const char* id : {"a", "b"}) renderer->CreatePhoto(Photo(id), std::make_unique<Done>());
  maps_shared::geom::Camera camera;
  camera.mutable_location()->set_latitude(37);
  camera.mutable_location()->set_longitude(-122);
  camera.mutable_rotation()->set_tilt(90);
  camera.mutable_screen_size()->set_width(kWidth);
  camera.mutable_screen_size()->set_height(kHeight);
  camera.set_field_of_view_y(60);
  api::RenderOptions options;
  options.set_photo_b_opacity(0.5f);
  options.set_photo_b_hi_res_fetch_disabled(false);
  options.set_ui_nav_arrow_opacity(1);
  api::PhotoHandle a, b;
  a.id.set_id("a");
  b.id.set_id("b");
  for (int k = 0; k < 4; ++k) {
    platform.tiles.AnswerAll(1024, 512, 256);
    renderer->SetPhotos(a, b);
    renderer->Render(camera, options);
  }
  REQUIRE(renderer->SetPhotos(a, b) == 0);
  REQUIRE_FALSE(renderer->Render(camera, options).has_needs_more_frames());
  // Eight tiles of each photo, then the chevrons in one draw.
  REQUIRE(device.draws.size() == 17);
  device.record = false;
  const std::vector<Recorder::Draw> recorded = device.draws;

  // Raw GL: the same meshes in static buffers, one program, the same textures and blending.
  constexpr char kVertex[] =
      "uniform mat4 m;\nattribute vec3 p;\nattribute vec2 t;\nvarying vec2 v;\n"
      "void main() { v = t; gl_Position = m * vec4(p, 1.0); }\n";
  constexpr char kFragment[] =
      "precision mediump float;\nuniform sampler2D s;\nuniform float o;\nvarying vec2 v;\n"
      "void main() { vec4 c = texture2D(s, v); gl_FragColor = vec4(c.rgb, c.a * o); }\n";
  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertex));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragment));
  glBindAttribLocation(program, 0, "p");
  glBindAttribLocation(program, 1, "t");
  glLinkProgram(program);
  const GLint m = glGetUniformLocation(program, "m");
  const GLint o = glGetUniformLocation(program, "o");
  std::vector<GLuint> buffers(recorded.size());
  glGenBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  for (size_t k = 0; k < buffers.size(); ++k) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[k]);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(recorded[k].mesh.size() * sizeof(api::MeshVertex)),
                 recorded[k].mesh.data(), GL_STATIC_DRAW);
  }
  auto raw_frame = [&] {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    for (size_t k = 0; k < buffers.size(); ++k) {
      const Recorder::Draw& draw = recorded[k];
      glUniformMatrix4fv(m, 1, GL_FALSE, draw.matrix.data());
      glUniform1f(o, draw.opacity);
      glBindTexture(GL_TEXTURE_2D, draw.texture);
      glBindBuffer(GL_ARRAY_BUFFER, buffers[k]);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(api::MeshVertex), nullptr);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(api::MeshVertex),
                            reinterpret_cast<const void*>(3 * sizeof(float)));
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(draw.mesh.size()));
    }
    glFinish();
  };
  auto kit_frame = [&] {
    renderer->Render(camera, options);
    glFinish();
  };
  // Both draw the same pixels.
  std::vector<uint8_t> kit_pixels(kWidth * kHeight * 4), raw_pixels(kWidth * kHeight * 4);
  kit_frame();
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, kit_pixels.data());
  raw_frame();
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, raw_pixels.data());
  size_t differing = 0;
  int worst = 0;
  for (size_t k = 0; k < kit_pixels.size(); ++k) {
    const int d = std::abs(kit_pixels[k] - raw_pixels[k]);
    differing += d != 0;
    worst = std::max(worst, d);
  }
  INFO("differing channels " << differing << ", worst " << worst);
  CHECK(differing == 0);

  kvt::bench::Compare(
      "Panorama GL frame: A and B at zoom 2 (8 tiles each) and 8 arrows, 1024 x 512, glFinish",
      "raw GL ES calls drawing the same textured triangles", kvt::bench::Goal::Within(1.3),
      kit_frame, raw_frame);
  CHECK(glGetError() == GL_NO_ERROR);

  glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  glDeleteProgram(program);
  renderer.reset();
  gl_device.reset();
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  KVTIOSGLContext::setCurrentContext(nullptr);
}

}  // namespace

namespace {

// An 8,192 x 4,096 panorama cut into `tile`-pixel tiles.
api::Photo Pyramid(int tile) {
  api::Photo photo = Photo("pyramid");
  photo.clear_equirectangular_size();
  photo.clear_equirectangular_offset();
  photo.mutable_original_size()->set_width(8192);
  photo.mutable_original_size()->set_height(4096);
  photo.mutable_tile_size()->set_width(tile);
  photo.mutable_tile_size()->set_height(tile);
  return photo;
}

TEST_CASE("Panorama tile selection over pyramids no server cuts") {
  // A 2,048-pixel-high view, looking level and at the pole, where a view spans every heading.
  maps_shared::geom::Camera level;
  level.mutable_location()->set_latitude(37);
  level.mutable_location()->set_longitude(-122);
  level.mutable_rotation()->set_tilt(90);
  level.mutable_screen_size()->set_width(2732);
  level.mutable_screen_size()->set_height(2048);
  level.set_field_of_view_y(60);
  maps_shared::geom::Camera pole = level;
  pole.mutable_rotation()->set_tilt(0);
  const geo_imagery_viewer::pano::Metadata sample(Pyramid(512));
  // bench-goals: {tile}=2; {(camera == &level ? "level" : "at the pole")}=level
  // bench-goals: {tile}=4; {(camera == &level ? "level" : "at the pole")}=level
  // bench-goals: {tile}=64; {(camera == &level ? "level" : "at the pole")}=level
  // bench-goals: {tile}=2; {(camera == &level ? "level" : "at the pole")}=at the pole
  // bench-goals: {tile}=4; {(camera == &level ? "level" : "at the pole")}=at the pole
  // bench-goals: {tile}=64; {(camera == &level ? "level" : "at the pole")}=at the pole
  for (const auto* camera : {&level, &pole}) {
    const geo_imagery_viewer::model::Camera view(*camera);
    auto select = [&](const geo_imagery_viewer::pano::Metadata& metadata) {
      kvt::bench::DoNotOptimize(geo_imagery_viewer::core::SelectTiles(
          metadata, view, false, geo_imagery_viewer::core::kDefaultMaxTileBytes));
    };
    for (const int tile : {2, 4, geo_imagery_viewer::pano::TileSpec::kMinTileSide}) {
      const geo_imagery_viewer::pano::Metadata hostile(Pyramid(tile));
      // Before the selection was bounded, 4-pixel tiles took seconds a frame, 58,141 requests.
      kvt::bench::Compare(
          "Panorama tile selection, 8192 x 4096 in " + std::to_string(tile) + "-pixel tiles, " +
              (camera == &level ? "level" : "at the pole"),
          "the same view of 512-pixel tiles", kvt::bench::Goal::Within(50),
          [&] { select(hostile); }, [&] { select(sample); });
    }
  }
}

}  // namespace
