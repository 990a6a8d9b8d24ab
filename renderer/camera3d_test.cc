/*
 * Checks the camera's matrices against numbers worked out by hand, then how it keeps up with its
 * target. Several cases share one setup, a 400 by 200 target with planes at 1 and 3 and a
 * right-angle field of view, for which the numbers come out round. The static projection function
 * is tested without a target. The other cases use a fake target and drive the camera through size
 * and offset changes, listeners and use counts.
 */
#include "renderer/camera3d.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvtcore::renderer {
namespace kvt_renderer_camera3d_test {

using math::Matrix4f;
using math::Vector4f;
using testing::FakeRenderTarget;
using testing::Make;

constexpr float kHalfPi = 1.5707963267948966f;

void CheckColumns(const Matrix4f& m, const float (&columns)[4][4]) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      CAPTURE(c);
      CAPTURE(r);
      CHECK(m.columns[c][r] == doctest::Approx(columns[c][r]));
    }
  }
}

// Listens to target and camera at once, so one object shows which change reaches whom: a resize or
// an offset change raises both counts.
class CountingListener : public RenderTarget::SizeChangedListener, public ProjectionChangeListener {
 public:
  void OnRenderTargetSizeChanged(RenderTarget*, int32_t w, int32_t h) override {
    ++sizes;
    width = w;
  }
  void OnProjectionChanged(Camera3D*, const Matrix4f&) override { ++projections; }
  int sizes = 0, projections = 0, width = 0;
};

TEST_CASE("perspective and orthographic projections") {
  // The cotangent of half the angle is 1, so the x scale is 200 / 400 = 0.5. Depth gives (3 + 1) /
  // (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3; the -1 puts the distance into w.
  const float centred[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, -3, 0}};
  CheckColumns(Camera3D::ComputeProjectionMatrix(400, 200, 1, 3, kHalfPi, {0, 0}), centred);
  // The off-centre form agrees as the offset shrinks to nothing.
  CheckColumns(Camera3D::ComputeProjectionMatrix(400, 200, 1, 3, kHalfPi, {1e-6f, 1e-6f}), centred);
  // The view axis lands `offset` pixels right of and above the centre.
  const Matrix4f shifted = Camera3D::ComputeProjectionMatrix(400, 200, 1, 3, kHalfPi, {40, 20});
  // A depth of -2 lies between the planes and makes w 2. After the divide x is 0.2, which times
  // the half width of 200 is 40 pixels.
  const Vector4f axis = shifted * Vector4f{0, 0, -2, 1};
  CHECK(axis.x / axis.w * 200 == doctest::Approx(40));
  CHECK(axis.y / axis.w * 100 == doctest::Approx(20));
  // A field of view of 0 is orthographic, one unit per pixel, offset ignored.
  const float ortho[4][4] = {{0.005f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, -1, 0}, {0, 0, -2, 1}};
  // The scales are 2 / 400 and 2 / 200, and w stays 1, so there is no perspective divide.
  CheckColumns(Camera3D::ComputeProjectionMatrix(400, 200, 1, 3, 0, {40, 20}), ortho);
  CheckColumns(Camera3D::ComputeProjectionMatrix(400, 200, 1, 3, 0, {0, 0}), ortho);
}

TEST_CASE("the viewport maps device corners to pixel corners, y downwards") {
  auto target = Make<FakeRenderTarget>("t", 400, 200, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 1.0f, 3.0f, kHalfPi);
  CHECK(camera->viewport() * Vector4f{-1, 1, 0, 1} == Vector4f{0, 0, 0, 1});
  CHECK(camera->viewport() * Vector4f{1, -1, 0, 1} == Vector4f{400, 200, 0, 1});
  const Vector4f back = camera->inverse_viewport() * Vector4f{400, 200, 0, 1};
  CHECK(back.x == doctest::Approx(1));
  CHECK(back.y == doctest::Approx(-1));
  // combined = viewport * projection * view: a point on the axis lands mid-screen.
  const Vector4f c = camera->combined() * Vector4f{0, 0, -2, 1};
  CHECK(c.x / c.w == doctest::Approx(200));
  CHECK(c.y / c.w == doctest::Approx(100));
  CHECK(camera->combined_invertible());
}

TEST_CASE("cameras follow their target's size and count every matrix change") {
  ReportRecorder recorder;
  auto target = Make<FakeRenderTarget>("t", 400, 200, nullptr, 2);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 1.0f, 3.0f, kHalfPi);
  CountingListener listener;
  camera->AddProjectionChangeListener(&listener);
  target->AddSizeChangeListener(&listener);
  target->AddSizeChangeListener(&listener);
  // Later checks compare differences only, as building the camera may already have moved the
  // counter.
  const int32_t generation = camera->matrix_generation();
  CHECK(camera->render_width_pt() == 200);

  target->SetSize(400, 200);  // unchanged: nobody hears of it
  CHECK(listener.sizes == 0);
  CHECK(camera->matrix_generation() == generation);

  // The target becomes square, so the x scale goes from 0.5 to 1. The whole resize counts as one
  // generation.
  camera->SetRenderDimensions(200, 200);
  CHECK(listener.sizes == 1);  // registered once
  CHECK(listener.projections == 1);
  CHECK(camera->matrix_generation() == generation + 1);
  CHECK(camera->projection().columns[0][0] == doctest::Approx(1));

  // An offset change arrives through the size callback, with the width still 200.
  target->set_center_offset({10, 0});
  CHECK(listener.sizes == 2);
  CHECK(listener.width == 200);
  camera->SetViewMatrix(Matrix4f::Identity());
  camera->SetProjection(1, 3, kHalfPi);
  // Resize, offset, view and projection make four, though the last two set values the camera
  // already had. The view change tells no projection listener, hence 3 below.
  CHECK(camera->matrix_generation() == generation + 4);
  CHECK(listener.projections == 3);

  camera->RemoveProjectionChangeListener(&listener);
  target->RemoveSizeChangeListener(&listener);
  CHECK_MESSAGE(recorder.messages().empty(), recorder.messages());
  // The second add was ignored, so the removal above took the only registration and this one gets
  // reported.
  target->RemoveSizeChangeListener(&listener);
  CHECK(recorder.messages() == std::vector<std::string>{"Listener isn't registered."});
}

TEST_CASE("a camera's use holds its target, and a placeholder clone copies the size") {
  auto target = Make<FakeRenderTarget>("t", 30, 20, nullptr, 3);
  target->SetClearColor({1, 0, 0, 1});
  target->set_culling_mode(RenderTarget::kCullingNone);
  target->set_center_offset({2, 1});
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 1.0f, 3.0f, kHalfPi);
  CHECK(camera->UsingRef());
  CHECK(target->use_count() == 1);
  camera->UsingUnref();
  CHECK(target->use_count() == 0);

  const auto clone = target->DummyPlaceholderClone();
  CHECK(clone->width() == 30);
  CHECK(clone->height() == 20);
  CHECK(clone->scale() == 3);
  CHECK(clone->center_offset() == math::Vector2f{2, 1});
  // Clear colour and culling mode were changed on the source, yet the clone shows defaults, unlike
  // size, scale and offset.
  CHECK(clone->clear_color() == Vector4f{0, 0, 0, 1});
  CHECK(clone->culling_mode() == RenderTarget::kCullingFrontCounterClockwise);
  CHECK(clone->depth_test_enabled());
  CHECK(clone->StringValue() == "<RenderTarget>");
}

TEST_CASE("a target without size leaves the combined matrix without inverse") {
  auto target = Make<FakeRenderTarget>("t", 0, 0, nullptr);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 1.0f, 3.0f, kHalfPi);
  CHECK_FALSE(camera->has_size());
  CHECK_FALSE(camera->combined_invertible());
  CHECK(camera->inverse_combined() == camera->combined());
}

}  // namespace kvt_renderer_camera3d_test
}  // namespace kvtcore::renderer
