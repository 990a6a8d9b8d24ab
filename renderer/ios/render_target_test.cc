/*
 * Drives FBORenderTarget and GLLayerRenderTarget on a test GL context, covering framebuffer
 * lifetime, storage sizes, presenting, discarding and failed builds. The layer tests get their
 * objects from NewLayer and NewLayerTarget. Where the GL calls themselves matter, a RecordingGLApi
 * collects them, while ReportRecorder and ScopedCapture gather reports, logs and platform
 * messages. Each test also checks that no GL error is left pending.
 */
#include "platform/gles/layer.h"
#include "platform/oslog/system_log.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/ios/gl_layer_render_target.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Bounds are in points and the scale turns them into pixels: 8 x 4 at scale 2 makes a 16 x 8
// drawable.
std::shared_ptr<platform::gles::Layer> NewLayer(double width, double height, double scale) {
  auto layer = platform::gles::Layer::create();
  layer->setBounds({0, 0, width, height});
  layer->setContentsScale(scale);
  return layer;
}

// The target's own size is fixed at 16 x 8. That equals the drawable in the resize test, but the
// other tests use layers of different sizes, where the storage follows the layer. The returned
// pointer adopts the reference the new object starts with.
reffed_ptr<GLLayerRenderTarget> NewLayerTarget(std::shared_ptr<platform::gles::Layer> layer,
                                               DepthBufferFormat depth,
                                               StencilBufferFormat stencil) {
  return reffed_ptr<GLLayerRenderTarget>(
      new GLLayerRenderTarget(std::move(layer), depth, stencil, 16, 8, 2, 1), kAdoptReference);
}

// Binds through gl::Api() directly and leaves the given renderbuffer bound afterwards.
GLint RenderbufferSize(unsigned renderbuffer, GLenum which) {
  GLint value = 0;
  gl::Api().BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl::Api().GetRenderbufferParameteriv(GL_RENDERBUFFER, which, &value);
  return value;
}

TEST_CASE("an offscreen target is complete in use, refuses when incomplete, keeps its size") {
  GLTestContext context;
  reffed_ptr<FBORenderTarget> target(new FBORenderTarget(8, 4, 1, 1), kAdoptReference);
  REQUIRE(target->UsingRef());
  CHECK(target->packed());
  CHECK(target->framebuffer() != 0);

  ReportRecorder reports;
  // Repeating the current size is accepted silently; the different size on the next line is
  // refused and accounts for the single expected report.
  target->SetSize(8, 4);
  target->SetSize(16, 4);
  CHECK(target->width() == 8);
  CHECK(reports.messages() == std::vector<std::string>{"Can't update size of FBORenderTarget"});
  target->UsingUnref();
  CHECK(target->framebuffer() == 0);

  // A target without pixels cannot be complete. The failed UsingRef must leave the use count at
  // zero, so no UsingUnref follows.
  reffed_ptr<FBORenderTarget> empty(new FBORenderTarget(0, 0, 1, 1), kAdoptReference);
  CHECK_FALSE(empty->UsingRef());
  CHECK(empty->use_count() == 0);
  CHECK_MESSAGE(reports.messages().back() == "Incomplete framebuffer.", reports.messages());
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("a layer target builds its framebuffer at the drawable's size, again after a resize") {
  GLTestContext context;
  auto layer = NewLayer(8, 4, 2);
  auto target = NewLayerTarget(layer, kDepthBuffer24, kStencilBuffer8);
  REQUIRE(target->UsingRef());
  REQUIRE(target->FrameStart());
  REQUIRE(target->framebuffer() != 0);
  // 8 x 4 points at scale 2: the colour buffer is 16 wide and the packed buffer, sized after it,
  // is 8 high.
  CHECK(RenderbufferSize(target->color_renderbuffer(), GL_RENDERBUFFER_WIDTH) == 16);
  CHECK(RenderbufferSize(target->packed_depth_stencil_renderbuffer(), GL_RENDERBUFFER_HEIGHT) == 8);
  target->FrameEnd();
  CHECK(layer->presentedFrameCount() == 1);

  // The same size keeps the framebuffer; another drops it until the next frame start.
  const unsigned framebuffer = target->framebuffer();
  // Equals the size NewLayerTarget passed to the constructor, so SetSize returns early.
  target->SetSize(16, 8);
  CHECK(target->framebuffer() == framebuffer);
  // The layer has to change before the next FrameStart, because the new storage is taken from it:
  // 20 x 10 at scale 2 gives the 40 x 20 passed to SetSize.
  layer->setBounds({0, 0, 20, 10});
  target->SetSize(40, 20);
  CHECK(target->framebuffer() == 0);
  REQUIRE(target->FrameStart());
  CHECK(RenderbufferSize(target->color_renderbuffer(), GL_RENDERBUFFER_WIDTH) == 40);
  CHECK(RenderbufferSize(target->packed_depth_stencil_renderbuffer(), GL_RENDERBUFFER_WIDTH) == 40);
  target->FrameEnd();
  CHECK(layer->lastPresentedFrame().width == 40);
  // Ending the last use must free the framebuffer without a further SetSize or frame.
  target->UsingUnref();
  CHECK(target->framebuffer() == 0);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("depth and stencil formats choose the renderbuffers and whether to discard") {
  GLTestContext context;
  struct Case {
    DepthBufferFormat depth;
    StencilBufferFormat stencil;
    std::vector<std::string> storage;  // beside the colour's, which the layer gives
  };
  // Sizes are 8 x 4, the layer's at scale 1, and not the target's 16 x 8. Only the first case
  // qualifies for a packed buffer.
  const Case cases[] = {
      {kDepthBuffer24,
       kStencilBuffer8,
       {Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, 8, 4)}},
      // Separate buffers: made as asked, though this GL calls the pair incomplete.
      {kDepthBuffer16,
       kStencilBuffer8,
       {Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 4),
        Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_STENCIL_INDEX8, 8, 4)}},
      {kDepthBuffer24,
       kStencilBufferNone,
       {Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, 8, 4)}},
      {kDepthBufferNone, kStencilBufferNone, {}},
  };
  // A framebuffer GL refuses is logged, and the platform says why; nothing else is written.
  ReportRecorder reports;
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.depth);
    CAPTURE(c.stencil);
    auto target = NewLayerTarget(NewLayer(8, 4, 1), c.depth, c.stencil);
    // Installed after the target is made and before FrameStart, so it sees the whole build of this
    // case and nothing from earlier ones.
    gl::RecordingGLApi recorder;
    const bool started = target->FrameStart();
    CHECK(recorder.calls("glRenderbufferStorage") == c.storage);
    // A refused framebuffer stops here, after its storage calls have been compared; there is no
    // frame to end.
    if (!started) continue;
    // Drops the calls of the build, leaving only what FrameEnd does.
    recorder.clear();
    target->FrameEnd();
    const GLenum attachments[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    // One format is enough for a discard, and the call then still lists both attachments: 24-bit
    // depth without stencil expects the same call as the packed case. With neither format no call
    // is expected.
    const bool discards = c.depth != kDepthBufferNone || c.stencil != kStencilBufferNone;
    CHECK(recorder.calls("glDiscardFramebufferEXT") ==
          (discards
               ? std::vector<std::string>{Call("glDiscardFramebufferEXT", 0x8CA8, 2, attachments)}
               : std::vector<std::string>{}));
    // This test starts frames without UsingRef, so it releases the GL objects by calling the hook
    // directly.
    target->DidStopUsingResource();
  }
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
  // Requiring at least one log line proves that the refused path really ran.
  CHECK_FALSE_MESSAGE(reports.logs().empty(), reports.logs());
  for (const std::string& line : reports.logs()) {
    CHECK(line == "GLLayerRenderTarget::CreateFramebuffer() failed.");
  }
  for (const std::string& line : log.messages()) CHECK(line.starts_with("GL: "));
}

TEST_CASE("a layer without pixels or storage skips the frame and makes nothing") {
  GLTestContext context;
  struct Case {
    const char* name;
    double width, height;
  };
  // The first case is stopped by the bounds check; the second gets past it and fails when storage
  // is requested for a million pixels a side.
  const Case cases[] = {{"empty bounds", 0, 10}, {"a drawable GL cannot hold", 1e6, 1e6}};
  // A framebuffer GL refuses is logged, and the platform says why; nothing else is written.
  ReportRecorder reports;
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto target = NewLayerTarget(NewLayer(c.width, c.height, 1), kDepthBuffer24, kStencilBuffer8);
    gl::RecordingGLApi recorder;
    CHECK_FALSE(target->FrameStart());
    // The second try shows that a failed start leaves the target ready to try again.
    CHECK_FALSE(target->FrameStart());
    CHECK(target->framebuffer() == 0);
    CHECK(recorder.calls("glDrawArrays").empty());
    // Every framebuffer generated by a failed attempt must be deleted again. With empty bounds
    // both counts are zero.
    CHECK(recorder.calls("glGenFramebuffers").size() ==
          recorder.calls("glDeleteFramebuffers").size());
    // Zero width picks out the empty-bounds case, which must return before touching GL at all.
    if (c.width == 0) CHECK(recorder.calls().empty());
  }
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
  // These lines come from the oversized drawable, as empty bounds are skipped without logging.
  CHECK_FALSE_MESSAGE(reports.logs().empty(), reports.logs());
  for (const std::string& line : reports.logs()) {
    CHECK(line == "GLLayerRenderTarget::CreateFramebuffer() failed.");
  }
  for (const std::string& line : log.messages()) CHECK(line.starts_with("GL: "));
}

}  // namespace
}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
