// Photos drawn by the OpenGL and Metal devices on the software rasteriser: the colours seen in
// given directions, golden frames, the two devices' frames against each other, and what the
// Metal device does with what it cannot draw.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/executing_device.h"
#include "platform/metal/layer.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_test_context_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace geo_imagery_viewer::device_frames {
namespace {

namespace gl = kvtcore::renderer::gl;
namespace cg = platform::coregraphics;
namespace metal = platform::metal;

constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 120;
constexpr double kFovY = 60;
constexpr int kImageWidth = 1024;
constexpr int kImageHeight = 512;
constexpr int kTile = 256;

// An offscreen colour buffer of the screen's size, bound while it lives.
class Target {
 public:
  Target() {
    const gl::GLApi& api = gl::Api();
    api.GenRenderbuffers(1, &renderbuffer_);
    api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kScreenWidth, kScreenHeight);
    api.GenFramebuffers(1, &framebuffer_);
    api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                renderbuffer_);
    REQUIRE(api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  }
  ~Target() {
    gl::Api().DeleteFramebuffers(1, &framebuffer_);
    gl::Api().DeleteRenderbuffers(1, &renderbuffer_);
  }
  // RGBA, top row first.
  std::vector<uint8_t> Read() const {
    std::vector<uint8_t> bottom_up(kScreenWidth * kScreenHeight * 4);
    gl::Api().ReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                         bottom_up.data());
    std::vector<uint8_t> rows(bottom_up.size());
    const size_t row = kScreenWidth * 4;
    for (int y = 0; y < kScreenHeight; ++y) {
      std::copy_n(&bottom_up[(kScreenHeight - 1 - y) * row], row, &rows[y * row]);
    }
    return rows;
  }

 private:
  GLuint framebuffer_ = 0;
  GLuint renderbuffer_ = 0;
};

// The heading (degrees from north) seen at a screen pixel of a level camera turned to `heading`
// and pitched up by `pitch`, from the pinhole model alone.
double HeadingAtPixel(double heading, double pitch, double px, double py) {
  const double deg = std::numbers::pi / 180;
  const double ty = std::tan(kFovY / 2 * deg);
  const double tx = ty * kScreenWidth / kScreenHeight;
  const double x = (2 * (px + 0.5) / kScreenWidth - 1) * tx;
  const double y = (1 - 2 * (py + 0.5) / kScreenHeight) * ty;
  const double h = heading * deg;
  const double p = pitch * deg;
  // East, north, up of the forward, right and up axes.
  const double f[3] = {std::sin(h) * std::cos(p), std::cos(h) * std::cos(p), std::sin(p)};
  const double r[3] = {std::cos(h), -std::sin(h), 0};
  const double u[3] = {-std::sin(h) * std::sin(p), -std::cos(h) * std::sin(p), std::cos(p)};
  const double east = f[0] + x * r[0] + y * u[0];
  const double north = f[1] + x * r[1] + y * u[1];
  double out = std::atan2(east, north) / deg;
  return out < 0 ? out + 360 : out;
}

api::Photo Photo() {
  api::Photo photo;
  photo.mutable_id()->set_id("gl");
  photo.mutable_location()->set_latitude(37);
  photo.mutable_location()->set_longitude(-122);
  photo.mutable_location()->set_altitude(10);
  photo.mutable_original_size()->set_width(kImageWidth);
  photo.mutable_original_size()->set_height(kImageHeight);
  photo.mutable_tile_size()->set_width(kTile);
  photo.mutable_tile_size()->set_height(kTile);
  // Drawn only where a scene shows arrows.
  auto* arrow = photo.add_nav_arrows();
  arrow->mutable_id()->set_id("east");
  arrow->set_heading(90);
  return photo;
}

maps_shared::geom::Camera Camera(float heading, float pitch) {
  maps_shared::geom::Camera camera;
  *camera.mutable_location() = Photo().location();
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90 + pitch);
  camera.mutable_screen_size()->set_width(kScreenWidth);
  camera.mutable_screen_size()->set_height(kScreenHeight);
  camera.set_field_of_view_y(kFovY);
  return camera;
}

class Done final : public api::Callback {
 public:
  void OnComplete(int, const api::PhotoHandle&) override {}
};

// The photo shown through one rendering device: a renderer over a fake platform whose tiles
// come from the generated image.
class Views {
 public:
  explicit Views(api::RenderingDevice* device) {
    platform_.device_override = device;
    renderer_ = api::Renderer::CreateRendererWithDefaults(&platform_, false);
    renderer_->OnSurfaceCreated();
    renderer_->CreatePhoto(Photo(), std::make_unique<Done>());
    platform_.tiles.AnswerAll(kImageWidth, kImageHeight, kTile);
    handle_.id.set_id("gl");
  }

  api::Renderer& renderer() { return *renderer_; }

  // Draws the view once every tile it needs is in.
  api::RenderResult Show(const maps_shared::geom::Camera& camera,
                         const api::RenderOptions& options) {
    renderer_->SetPhotos(handle_);
    for (int k = 0; k < 4; ++k) {
      renderer_->Render(camera, options);
      platform_.tiles.AnswerAll(kImageWidth, kImageHeight, kTile);
    }
    // A device running behind (a loaded machine) may drop a frame for want of a free drawable;
    // the renderer then asks for another.
    api::RenderResult result = renderer_->Render(camera, options);
    for (int k = 0; k < 20 && result.has_needs_more_frames(); ++k) {
      result = renderer_->Render(camera, options);
    }
    REQUIRE_FALSE(result.has_needs_more_frames());
    return result;
  }

 private:
  geo_imagery_viewer::testing::FakePlatform platform_;
  std::unique_ptr<api::Renderer> renderer_;
  api::PhotoHandle handle_;
};

// A Metal layer of the screen's size on the executing device, and the bundle of the shader
// library the build packs.
struct MetalScreen {
  MetalScreen() {
    REQUIRE(device != nullptr);
    layer->setDevice(device);
    REQUIRE(bundle != nullptr);
  }

  // The last presented frame once everything committed so far has run: the device runs command
  // buffers one after another in commit order, so an empty one committed now finishes last.
  std::vector<uint8_t> Read() const {
    auto fence = device->newCommandQueue()->commandBuffer();
    fence->commit();
    fence->waitUntilCompleted();
    const metal::LayerFrame frame = layer->lastPresentedFrame();
    REQUIRE(frame.width == kScreenWidth);
    REQUIRE(frame.height == kScreenHeight);
    return frame.rgba;
  }

  std::shared_ptr<metal::Device> device = metal::ExecutingDevice::Shared();
  std::shared_ptr<metal::Layer> layer = metal::Layer::create();
  std::shared_ptr<platform::foundation::Bundle> bundle =
      platform::foundation::Bundle::bundleWithPath(KVT_PANORAMA_BUNDLE_DIR);
};

// Five points spread over the screen show the colour of the heading the pinhole model sees
// there, within 3. Each point is at least 5 degrees inside its colour band in every view here
// (the centre looks at a band edge).
void CheckHeadingColours(const std::vector<uint8_t>& rgba, float heading, float pitch) {
  for (auto [px, py] : {std::pair{60, 50}, {25, 5}, {100, 15}, {5, 85}, {100, 90}}) {
    const double seen = HeadingAtPixel(heading, pitch, px, py);
    REQUIRE(std::fmod(seen, 30) > 5);
    REQUIRE(std::fmod(seen, 30) < 25);
    CAPTURE(px);
    CAPTURE(py);
    const auto expected = geo_imagery_viewer::testing::BandColour(0.5 + seen / 360);
    const uint8_t* p = &rgba[(py * kScreenWidth + px) * 4];
    for (int c = 0; c < 3; ++c) CHECK(std::abs(p[c] - expected[c]) <= 3);
  }
}

std::string GoldenName(float heading, float pitch) {
  return "heading_" + std::to_string(static_cast<int>(heading)) + "_pitch_" +
         (pitch < 0 ? "down" : "up");
}

void MatchGolden(const std::vector<uint8_t>& rgba, const std::string& name) {
  auto image = cg::Image::create(
      kScreenWidth, kScreenHeight, 8, 32, kScreenWidth * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
      platform::foundation::Data::create(std::string(rgba.begin(), rgba.end())));
  REQUIRE(image != nullptr);
  cg::MatchGoldenImage(*image, std::string(KVT_PANORAMA_GOLDEN_DIR) + "/" + name + ".png");
}

constexpr float kHeadings[] = {0, 90, 180, 270};
constexpr float kPitches[] = {-30, 30};

TEST_CASE("the GL device shows each heading's colour where the view looks") {
  kvtcore::renderer::GLTestContext context;
  Target target;
  auto device = api::CreateOpenGLRenderingDevice();
  Views views(device.get());
  for (float heading : kHeadings) {
    for (float pitch : kPitches) {
      CAPTURE(heading);
      CAPTURE(pitch);
      views.Show(Camera(heading, pitch), api::RenderOptions());
      const std::vector<uint8_t> rgba = target.Read();
      CheckHeadingColours(rgba, heading, pitch);
      MatchGolden(rgba, GoldenName(heading, pitch));
    }
  }
}

// Both devices run on the same software rasteriser, with the same sampling and blending, and
// cover the same pixels: the Metal device draws into a top-left origin and flips nothing else,
// so even pixels on band, tile and triangle edges agree.
constexpr int kDeviceTolerance = 1;

TEST_CASE("the Metal device draws the frames the GL device draws") {
  kvtcore::renderer::GLTestContext context;
  Target target;
  auto gl_device = api::CreateOpenGLRenderingDevice();
  Views gl(gl_device.get());
  MetalScreen screen;
  auto metal_device = api::CreateMetalRenderingDevice(screen.layer, screen.bundle);
  Views metal(metal_device.get());

  struct Scene {
    float heading;
    float pitch;
    bool wireframe;
    float arrows;  // opacity
    float photo;   // opacity
  };
  std::vector<Scene> scenes;
  for (float heading : kHeadings) {
    for (float pitch : kPitches) scenes.push_back({heading, pitch, false, 0, 1});
  }
  // Lines, and a faded photo under half-transparent chevrons.
  scenes.push_back({45, -30, true, 0, 1});
  scenes.push_back({90, -60, false, 0.5f, 0.6f});
  for (const Scene& scene : scenes) {
    CAPTURE(scene.heading);
    CAPTURE(scene.pitch);
    CAPTURE(scene.wireframe);
    CAPTURE(scene.arrows);
    api::RenderOptions options;
    options.set_photo_a_opacity(scene.photo);
    options.set_ui_nav_arrow_opacity(scene.arrows);
    gl.renderer().SetWireframeRendering(scene.wireframe);
    metal.renderer().SetWireframeRendering(scene.wireframe);
    const auto camera = Camera(scene.heading, scene.pitch);
    CHECK(gl.Show(camera, options).has_nav_arrows_rendered() == (scene.arrows > 0));
    metal.Show(camera, options);
    const std::vector<uint8_t> expected = target.Read();
    const std::vector<uint8_t> rgba = screen.Read();
    REQUIRE(rgba.size() == expected.size());
    int worst = 0;
    for (size_t k = 0; k < rgba.size(); k += 4) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgba[k + c] - expected[k + c]));
    }
    CHECK(worst <= kDeviceTolerance);
    if (scene.arrows > 0) {
      // The chevron shows: half-white over the photo at 0.6 it has every channel at 127 or more,
      // while each faded band colour keeps one below 115.
      int chevron_pixels = 0;
      for (size_t k = 0; k < rgba.size(); k += 4) {
        chevron_pixels += std::min({rgba[k], rgba[k + 1], rgba[k + 2]}) >= 127;
      }
      CHECK(chevron_pixels > 0);
    }
    if (!scene.wireframe && scene.arrows == 0) {
      CheckHeadingColours(rgba, scene.heading, scene.pitch);
      MatchGolden(rgba, GoldenName(scene.heading, scene.pitch));
    }
  }
}

// Two triangles over the whole screen, straight through the identity matrix.
std::vector<api::MeshVertex> ScreenQuad() {
  return {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0},
          {-1, 1, 0, 0, 0},  {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
}
constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool AllBlack(const std::vector<uint8_t>& rgba) {
  for (size_t k = 0; k < rgba.size(); k += 4) {
    if (rgba[k] != 0 || rgba[k + 1] != 0 || rgba[k + 2] != 0) return false;
  }
  return true;
}

TEST_CASE("the Metal device names every image and draws only those it could make") {
  MetalScreen screen;
  auto device = api::CreateMetalRenderingDevice(screen.layer, screen.bundle);
  struct Case {
    const char* name;
    int width;
    int height;
    size_t bytes;
    bool drawn;
  };
  const uint64_t too_wide = metal::Device::kMaxTextureSide + 1;
  for (const Case& c :
       {Case{"a whole image", 2, 2, 16, true}, Case{"no pixels", 2, 2, 0, false},
        Case{"fewer pixels than its size", 2, 2, 12, false}, Case{"no size", 0, 0, 0, false},
        Case{"a negative size", -2, 2, 16, false},
        Case{"wider than any texture", static_cast<int>(too_wide), 1, too_wide * 4, false}}) {
    CAPTURE(c.name);
    api::Image image;
    image.width = c.width;
    image.height = c.height;
    image.pixels.assign(c.bytes, 255);
    const uint32_t texture = device->CreateTexture(image);
    CHECK(texture != 0);
    device->BeginFrame(kScreenWidth, kScreenHeight);
    device->DrawTriangles(texture, ScreenQuad(), kIdentity, 1, false);
    device->EndFrame();
    const std::vector<uint8_t> rgba = screen.Read();
    CHECK(AllBlack(rgba) == !c.drawn);
    device->ReleaseTexture(texture);
  }
}

TEST_CASE("the Metal device shows no photo without a location, finite angles, a device or its "
          "shaders") {
  struct Case {
    const char* name;
    bool layer_device;
    bool library;
    bool location;
    float heading;
    int frames;  // presented by the render
    bool photo;  // in the frame it presents
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{"everything", true, true, true, 0, 1, true},
                        Case{"no location", true, true, false, 0, 0, false},
                        Case{"a NaN heading", true, true, true, nan, 0, false},
                        Case{"a layer without a device", false, true, true, 0, 0, false},
                        Case{"a bundle without the library", true, false, true, 0, 1, false}}) {
    CAPTURE(c.name);
    MetalScreen screen;
    if (!c.layer_device) screen.layer->setDevice(nullptr);
    // A bundle, of images only.
    auto device = api::CreateMetalRenderingDevice(
        screen.layer, c.library
                          ? screen.bundle
                          : platform::foundation::Bundle::bundleWithPath(KVT_PANORAMA_GOLDEN_DIR));
    Views views(device.get());
    const auto camera = Camera(90, -30);
    views.Show(camera, api::RenderOptions());
    maps_shared::geom::Camera shown = camera;
    if (!c.location) shown.clear_location();
    shown.mutable_rotation()->set_heading(c.heading);
    // Every frame of the views drawn before, so that only the one below is counted.
    if (c.layer_device) screen.Read();
    const int64_t before = screen.layer->presentedFrameCount();
    const api::RenderResult result = views.renderer().Render(shown, api::RenderOptions());
    CHECK(result.has_frame_rendered() == (c.location && !std::isnan(c.heading)));
    if (!c.layer_device) {
      CHECK(screen.layer->presentedFrameCount() == 0);
      continue;
    }
    const std::vector<uint8_t> rgba = screen.Read();
    CHECK(screen.layer->presentedFrameCount() - before == c.frames);
    if (c.frames > 0) CHECK(AllBlack(rgba) == !c.photo);
  }
}

}  // namespace
}  // namespace geo_imagery_viewer::device_frames
