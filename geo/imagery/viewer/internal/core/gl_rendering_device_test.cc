// Photos drawn by the OpenGL device on the software rasteriser: the colours seen in given
// directions, and golden frames.

#include "geo/imagery/viewer/internal/api/renderer.h"
#include "geo/imagery/viewer/internal/api/rendering_devices.h"
#include "geo/imagery/viewer/internal/core/fake_platform_test_util.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_test_context_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace geo_imagery_viewer::gl_frames {
namespace {

namespace gl = kvtcore::renderer::gl;
namespace cg = platform::coregraphics;

constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 120;
// Vertical, in degrees. On the 4:3 screen the horizontal half-extent is tan(30) * 4 / 3 = 0.77, so
// a level view spans about 75 degrees across.
constexpr double kFovY = 60;
constexpr int kImageWidth = 1024;
constexpr int kImageHeight = 512;
constexpr int kTile = 256;

// An offscreen colour buffer of the screen's size, bound while it lives.
class Target {
 public:
  // Needs a current GL context. The framebuffer stays bound after construction, which is what
  // Read() relies on when it fetches the pixels.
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
  // Has to run while the context still exists. Deleting the bound framebuffer puts the binding
  // back to the default one.
  ~Target() {
    gl::Api().DeleteFramebuffers(1, &framebuffer_);
    gl::Api().DeleteRenderbuffers(1, &renderbuffer_);
  }
  // RGBA, top row first.
  std::vector<uint8_t> Read() const {
    // A row is 640 bytes, a multiple of GL's default pack alignment of 4, so no padding comes
    // between rows.
    std::vector<uint8_t> bottom_up(kScreenWidth * kScreenHeight * 4);
    gl::Api().ReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                         bottom_up.data());
    std::vector<uint8_t> rows(bottom_up.size());
    const size_t row = kScreenWidth * 4;
    for (int y = 0; y < kScreenHeight; ++y) {
      // ReadPixels delivers the bottom row first, so output row 0 is taken from row 119.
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
  // Adding 0.5 aims at the pixel's centre, and y is flipped because py counts downwards. For
  // heading 0, pitch 30 and pixel (100, 15), x is 0.197 and y is 0.428.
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
  // Only the ratio matters, so the ray need not have unit length. For that same pixel east is
  // 0.197 and north is 0.866 - 0.428 * 0.5 = 0.652, which gives 16.8 degrees. Directions west of
  // north come out negative and are lifted by 360.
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
  return photo;
}

// Stands exactly where the photo was taken, so HeadingAtPixel() can work from directions alone.
// Tilt counts from straight down: pitch -30 becomes tilt 60, below the horizon.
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

// `rgba` must hold a whole screen with the top row first, as Read() returns it.
void MatchGolden(const std::vector<uint8_t>& rgba, const std::string& name) {
  auto image = cg::Image::create(
      kScreenWidth, kScreenHeight, 8, 32, kScreenWidth * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
      platform::foundation::Data::create(std::string(rgba.begin(), rgba.end())));
  REQUIRE(image != nullptr);
  cg::MatchGoldenImage(*image, std::string(KVT_PANORAMA_GOLDEN_DIR) + "/" + name + ".png");
}

TEST_CASE("the GL device shows each heading's colour where the view looks") {
  // The order of these locals matters, since they die in reverse: the target frees its GL objects
  // before the context goes, and the device outlives the platform that holds a bare pointer to it.
  kvtcore::renderer::GLTestContext context;
  Target target;
  auto device = api::CreateOpenGLRenderingDevice();
  geo_imagery_viewer::testing::FakePlatform platform;
  platform.device_override = device.get();
  auto renderer = api::Renderer::CreateRendererWithDefaults(&platform, false);
  renderer->OnSurfaceCreated();
  renderer->CreatePhoto(Photo(), std::make_unique<Done>());
  platform.tiles.AnswerAll(kImageWidth, kImageHeight, kTile);
  api::PhotoHandle handle;
  handle.id.set_id("gl");
  api::RenderOptions options;

  for (float heading : {0.f, 90.f, 180.f, 270.f}) {
    for (float pitch : {-30.f, 30.f}) {
      CAPTURE(heading);
      CAPTURE(pitch);
      renderer->SetPhotos(handle);
      // Until every tile in view is in.
      for (int k = 0; k < 4; ++k) {
        renderer->Render(Camera(heading, pitch), options);
        platform.tiles.AnswerAll(kImageWidth, kImageHeight, kTile);
      }
      REQUIRE_FALSE(renderer->Render(Camera(heading, pitch), options).has_needs_more_frames());
      const std::vector<uint8_t> rgba = target.Read();
      // Five points spread over the screen, each at least 5 degrees inside its colour band in
      // every view here (the centre looks at a band edge).
      for (auto [px, py] : {std::pair{60, 50}, {25, 5}, {100, 15}, {5, 85}, {100, 90}}) {
        const double seen = HeadingAtPixel(heading, pitch, px, py);
        // Bands are 30 degrees wide. This guards the choice of points rather than the device:
        // close to an edge, filtering could blend two colours.
        REQUIRE(std::fmod(seen, 30) > 5);
        REQUIRE(std::fmod(seen, 30) < 25);
        CAPTURE(px);
        CAPTURE(py);
        // Heading 0 lies in the middle of the image, hence the 0.5: a heading of 16.8 gives 0.547.
        // Beyond heading 180 the fraction passes 1 and is handed over unwrapped.
        const auto expected = geo_imagery_viewer::testing::BandColour(0.5 + seen / 360);
        const uint8_t* p = &rgba[(py * kScreenWidth + px) * 4];
        // Leaves room for 3 levels of rounding and filtering in a channel; alpha is not compared
        // here.
        for (int c = 0; c < 3; ++c) CHECK(std::abs(p[c] - expected[c]) <= 3);
      }
      MatchGolden(rgba, "heading_" + std::to_string(static_cast<int>(heading)) + "_pitch_" +
                            (pitch < 0 ? "down" : "up"));
    }
  }
  renderer.reset();
}

}  // namespace
}  // namespace geo_imagery_viewer::gl_frames
