// The GL engine view's framebuffer on a layer, on the software rasteriser, and the choice of
// rendering device by layer.

#include "geo/imagery/viewer/render/api/platform.h"
#include "panorama/services/gl_context.h"
#include "panorama/services/renderer_choice.h"
#include "platform/gles/layer.h"
#include "platform/metal/layer.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/layer.h"
#include "renderer/gl/extension_list.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"

#include <doctest/doctest.h>

#include <array>
#include <string>
#include <vector>

namespace geo_imagery_viewer::platform_ios {
namespace {

namespace gl = kvtcore::renderer::gl;
using gl::Call;
using kvtcore::renderer::GLTestContext;

// Bounds are in points, and the storage is bounds times scale: 6 x 3 points at scale 2 gives the
// 12 x 6 pixels expected below.
std::shared_ptr<platform::gles::Layer> NewLayer(double width, double height, double scale) {
  auto layer = platform::gles::Layer::create();
  layer->setBounds({0, 0, width, height});
  layer->setContentsScale(scale);
  return layer;
}

// Leaves the queried renderbuffer bound, so a caller that relies on the earlier binding must
// restore it.
GLint RenderbufferSize(unsigned renderbuffer, GLenum which) {
  GLint value = 0;
  gl::Api().BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl::Api().GetRenderbufferParameteriv(GL_RENDERBUFFER, which, &value);
  return value;
}

TEST_CASE("depth and stencil formats choose the renderbuffers beside the layer's colour") {
  GLTestContext context;
  // The 24-bit depth with stencil case expects a packed renderbuffer, so the table makes sense
  // only where GL offers the extension.
  REQUIRE(IVIOSGLContext::IsPackedDepthStencilSupported());
  // `storage` lists the expected glRenderbufferStorage calls in order. The colour buffer is absent
  // from it, because its storage comes from the layer. `complete` tells whether a framebuffer
  // should remain after construction.
  struct Case {
    DepthBufferFormat depth;
    StencilBufferFormat stencil;
    std::vector<std::string> storage;
    bool complete;
  };
  const Case cases[] = {
      // The engine view's choice: colour and 24-bit depth only.
      {kDepthBuffer24,
       kStencilBufferNone,
       {Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, 12, 6)},
       true},
      {kDepthBuffer24,
       kStencilBuffer8,
       {Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, 12, 6)},
       true},
      // Separate buffers are made as asked, though this GL calls the pair incomplete, which
      // leaves no framebuffer.
      {kDepthBuffer16,
       kStencilBuffer8,
       {Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 12, 6),
        Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_STENCIL_INDEX8, 12, 6)},
       false},
      {kDepthBufferNone, kStencilBufferNone, {}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.depth);
    CAPTURE(c.stencil);
    // Created before the target so that it sees the calls made by the target's constructor, and
    // anew for each case so that no calls carry over from the one before.
    gl::RecordingGLApi recorder;
    IVIOSGLContext target(NewLayer(6, 3, 2), c.depth, c.stencil, 6, 3, 2);
    CHECK(recorder.calls("glRenderbufferStorage") == c.storage);
    REQUIRE((target.framebuffer() != 0) == c.complete);
    // An incomplete framebuffer is torn down inside the constructor: the names are back to 0 and
    // one delete has already been recorded while the target is still alive.
    if (!c.complete) {
      CHECK(target.color_renderbuffer() == 0);
      CHECK(target.depth_renderbuffer() == 0);
      CHECK(target.stencil_renderbuffer() == 0);
      CHECK(recorder.calls("glDeleteFramebuffers").size() == 1);
      continue;
    }
    CHECK(RenderbufferSize(target.color_renderbuffer(), GL_RENDERBUFFER_WIDTH) == 12);
    // The expected attachments are gathered in call order, colour first, then depth, then stencil,
    // because the comparison at the end is exact in both order and number.
    std::vector<std::string> attachments = {Call("glFramebufferRenderbuffer", GL_FRAMEBUFFER,
                                                 GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                                 target.color_renderbuffer())};
    // Of the cases that get this far, the one with stencil also has 24-bit depth, so it must have
    // used the packed renderbuffer. The case without depth or stencil enters neither branch and
    // expects the colour attachment alone.
    if (c.stencil == kStencilBuffer8) {
      // One packed renderbuffer, attached twice.
      CHECK(target.depth_renderbuffer() == 0);
      for (GLenum point : {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT}) {
        attachments.push_back(Call("glFramebufferRenderbuffer", GL_FRAMEBUFFER, point,
                                   GL_RENDERBUFFER, target.packed_depth_stencil_renderbuffer()));
      }
    } else if (c.depth != kDepthBufferNone) {
      CHECK(target.packed_depth_stencil_renderbuffer() == 0);
      CHECK(target.stencil_renderbuffer() == 0);
      attachments.push_back(Call("glFramebufferRenderbuffer", GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                 GL_RENDERBUFFER, target.depth_renderbuffer()));
    }
    CHECK(recorder.calls("glFramebufferRenderbuffer") == attachments);
  }
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

// Follows one target through present, a harmless resize, a real resize and the rebuild. The layer
// begins at 8 x 4 points and scale 2, thus 16 x 8 pixels.
TEST_CASE("a new pixel size drops the framebuffer and the next frame builds it at the layer's") {
  GLTestContext context;
  auto layer = NewLayer(8, 4, 2);
  IVIOSGLContext target(layer, kDepthBuffer24, kStencilBufferNone, 8, 4, 2);
  const unsigned framebuffer = target.framebuffer();
  REQUIRE(framebuffer != 0);
  target.FrameStart();
  target.FrameEnd();
  CHECK(layer->presentedFrameCount() == 1);
  CHECK(layer->lastPresentedFrame().width == 16);

  // Other points and scale, the same pixels: kept.
  target.SetSize(16, 8, 1);
  // 8 x 4 at scale 2 and 16 x 8 at scale 1 both come to 16 x 8 pixels, so even the framebuffer's
  // name is unchanged.
  CHECK(target.framebuffer() == framebuffer);
  // The scale alone, to other pixels: dropped, and nothing is presented meanwhile.
  layer->setContentsScale(3);
  // The target now counts 16 x 1.5 = 24 by 8 x 1.5 = 12 pixels, the same as the layer's 8 x 4
  // points at scale 3. The rebuilt storage follows the layer, which is why its scale is changed
  // too.
  target.SetSize(16, 8, 1.5f);
  CHECK(target.framebuffer() == 0);
  target.FrameEnd();
  CHECK(layer->presentedFrameCount() == 1);

  gl::RecordingGLApi recorder;
  target.FrameStart();
  REQUIRE(target.framebuffer() != 0);
  // These two queries leave the depth renderbuffer bound. The frame calls that follow bind the
  // colour one again, so the presented frame still has the colour buffer's width.
  CHECK(RenderbufferSize(target.color_renderbuffer(), GL_RENDERBUFFER_HEIGHT) == 12);
  CHECK(RenderbufferSize(target.depth_renderbuffer(), GL_RENDERBUFFER_WIDTH) == 24);
  // A second start with the framebuffer already built must still bind it, which the last recorded
  // bind shows.
  target.FrameStart();
  const auto binds = recorder.calls("glBindFramebuffer");
  CHECK(binds.back() == Call("glBindFramebuffer", GL_FRAMEBUFFER, target.framebuffer()));
  target.FrameEnd();
  CHECK(layer->lastPresentedFrame().width == 24);
  target.DeleteFramebuffer();
  CHECK(target.framebuffer() == 0);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

// Covers a view that exists before it has been laid out: failed builds must leave names at 0 and
// no GL error, and a later frame must recover without a new target.
TEST_CASE("a layer without pixels gets no framebuffer until a frame start finds it sized") {
  GLTestContext context;
  platform::oslog::ScopedCapture log;
  auto layer = NewLayer(0, 0, 2);
  IVIOSGLContext target(layer, kDepthBuffer24, kStencilBufferNone, 0, 0, 2);
  CHECK(target.framebuffer() == 0);
  // The build is tried again and fails again, after which FrameEnd returns early and presents
  // nothing.
  target.FrameStart();
  target.FrameEnd();
  CHECK(target.framebuffer() == 0);
  CHECK(layer->presentedFrameCount() == 0);

  layer->setBounds({0, 0, 5, 5});
  // With no framebuffer there is nothing to drop, so this only stores the size. What lets the next
  // build succeed is the layer's new bounds, 5 x 5 points at scale 2, or 10 x 10 pixels.
  target.SetSize(5, 5, 2);
  target.FrameStart();
  CHECK(target.framebuffer() != 0);
  target.FrameEnd();
  CHECK(layer->presentedFrameCount() == 1);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("an extension is listed only under its whole name") {
  struct Case {
    const char* list;
    const char* name;
    bool listed;
  };
  // The second row would pass a plain substring search, as the name is the start of a longer one.
  // The third asks for a name longer than the listed one. Others put the name in the middle or at
  // the end of the list, and an empty name must not match.
  const Case cases[] = {
      {"GL_OES_packed_depth_stencil", "GL_OES_packed_depth_stencil", true},
      {"GL_OES_packed_depth_stencil", "GL_OES_packed_depth", false},
      {"GL_OES_packed_depth_stencil", "GL_OES_packed_depth_stencil_x", false},
      {"GL_A GL_OES_packed_depth_stencil GL_B", "GL_OES_packed_depth_stencil", true},
      {"GL_A GL_B", "GL_B", true},
      {"GL_A GL_B", "", false},
      {"", "GL_A", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.list);
    CAPTURE(c.name);
    CHECK(kvtcore::renderer::ExtensionListContains(c.list, c.name) == c.listed);
  }
  // The table needs no GL, being plain string work. From here the list comes from GL itself, so a
  // context is made first.
  GLTestContext context;
  CHECK(IVIOSGLContext::ExtensionSupported("GL_OES_packed_depth_stencil"));
  CHECK_FALSE(IVIOSGLContext::ExtensionSupported("GL_OES_packed_depth"));
}

TEST_CASE("a Metal layer gets the Metal device, any other layer the OpenGL ES one") {
  GLTestContext context;
  // The GL device clears the bound framebuffer at a frame's start; the Metal device draws into
  // its layer's drawables and leaves it alone.
  const gl::GLApi& glapi = gl::Api();
  // A 4 x 4 offscreen target whose pixels show afterwards whether a device cleared it.
  GLuint renderbuffer = 0, framebuffer = 0;
  glapi.GenRenderbuffers(1, &renderbuffer);
  glapi.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glapi.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 4, 4);
  glapi.GenFramebuffers(1, &framebuffer);
  glapi.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glapi.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                renderbuffer);
  // `gl` is the expected choice: true where the OpenGL ES device should be made, which includes a
  // plain layer and no layer at all.
  struct Case {
    const char* name;
    std::shared_ptr<platform::quartzcore::Layer> layer;
    bool gl;
  };
  const Case cases[] = {
      {"Metal layer", platform::metal::Layer::create(), false},
      {"GL layer", platform::gles::Layer::create(), true},
      {"plain layer", platform::quartzcore::Layer::create(), true},
      {"no layer", nullptr, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Red is painted anew for each case, so a clear made by an earlier device cannot decide a
    // later one.
    glapi.ClearColor(1, 0, 0, 1);
    glapi.Clear(GL_COLOR_BUFFER_BIT);
    std::unique_ptr<api::RenderingDevice> device = CreateRendererForLayer(c.layer, nullptr);
    REQUIRE(device != nullptr);
    device->BeginFrame(4, 4);
    device->EndFrame();
    // The device may have bound another framebuffer during its frame, and ReadPixels reads from
    // the bound one.
    glapi.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::array<uint8_t, 4> pixel{};
    glapi.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    // Only the red channel is compared: 0 means that the device cleared the framebuffer, 255 that
    // the red is untouched.
    CHECK(pixel[0] == (c.gl ? 0 : 255));
  }
  glapi.DeleteFramebuffers(1, &framebuffer);
  glapi.DeleteRenderbuffers(1, &renderbuffer);
  CHECK(glapi.GetError() == GL_NO_ERROR);
}

}  // namespace
}  // namespace geo_imagery_viewer::platform_ios
