/*
 * Tests the GL layer with real contexts on the software renderer. The drawable's size is checked
 * first, without GL; the other cases give a renderbuffer the layer's storage, draw into it through
 * a framebuffer, present it and compare the pixels that arrive in the layer or in a bitmap of its
 * tree. The last case checks that unusable drawables are refused with a log message and no GL
 * error. The order within a case matters: a current context, then storage, then attachment, then
 * drawing, then the present.
 */
#include "platform/gles/context.h"
#include "platform/gles/display.h"
#include "platform/gles/layer.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/transaction.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

namespace platform::gles {
namespace {

TEST_CASE("the drawable is the bounds' size in pixels") {
  struct Case {
    LayerRect bounds;
    double scale;
    int32_t width, height;
  };
  // In the second row 100.4 x 2 = 200.8 rounds to 201 and 50.5 x 2 is 101; the origin plays no
  // part. The last three are 0 x 0: a zero width, a negative width, and a width of 1e12, which is
  // beyond int32_t.
  const Case cases[] = {
      {{0, 0, 100, 50}, 1, 100, 50}, {{10, 20, 100.4, 50.5}, 2, 201, 101}, {{0, 0, 0, 50}, 2, 0, 0},
      {{0, 0, -3, 5}, 1, 0, 0},      {{0, 0, 1e12, 1}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    auto layer = Layer::create();
    layer->setBounds(c.bounds);
    layer->setContentsScale(c.scale);
    const PixelSize size = layer->drawableSize();
    CHECK(size.width == c.width);
    CHECK(size.height == c.height);
  }
}

// Makes a new GL ES 2 context current for one test and leaves none current at its end. Declared
// first in a test, it is destroyed last, so the test's own GL deletions still have a context.
struct CurrentContext {
  CurrentContext() {
    UseSoftwareRendererForTesting();
    context = Context::create(RenderingAPI::kOpenGLES2);
    REQUIRE(context != nullptr);
    REQUIRE(Context::setCurrentContext(context));
  }
  ~CurrentContext() { Context::setCurrentContext(nullptr); }
  std::shared_ptr<Context> context;
};

TEST_CASE("presenting copies the renderbuffer into the layer, top row first") {
  CurrentContext current;
  auto layer = Layer::create();
  layer->setBounds({0, 0, 2, 3});
  // 2 x 3 points at scale 2 make the 4 x 6 pixel frame checked below.
  layer->setContentsScale(2);

  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  REQUIRE(current.context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer));
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  REQUIRE(glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  // Blue everywhere, red in GL's bottom row.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // The scissor box limits the second clear to GL's row 0, the bottom one, across all 4 pixels.
  glScissor(0, 0, 4, 1);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  REQUIRE(current.context->presentRenderbuffer(GL_RENDERBUFFER));
  const LayerFrame frame = layer->lastPresentedFrame();
  REQUIRE(frame.width == 4);
  REQUIRE(frame.height == 6);
  CHECK(layer->presentedFrameCount() == 1);
  const auto pixel = [&](int x, int y) {
    // Rows are 4 pixels of 4 bytes without padding: pixel (3, 5) starts at byte (5 x 4 + 3) x 4 =
    // 92, the last pixel of the 96 bytes.
    const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * 4 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  CHECK(pixel(0, 0) == std::vector<int>{0, 0, 255, 255});
  // GL's bottom row must come last in the frame. Row 4 just above it is still blue, which shows
  // that the rows were reversed and that only one of them is red.
  CHECK(pixel(3, 5) == std::vector<int>{255, 0, 0, 255});
  CHECK(pixel(3, 4) == std::vector<int>{0, 0, 255, 255});

  // The caller's bindings are as they were.
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  CHECK(bound == static_cast<GLint>(framebuffer));
  CHECK(glGetError() == GL_NO_ERROR);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

TEST_CASE("each present shows only its own frame, at its own size") {
  CurrentContext current;
  auto layer = Layer::create();
  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glGenFramebuffers(1, &framebuffer);
  struct Present {
    LayerRect bounds;
    float red, green;
  };
  // Larger, then smaller with an odd row count (its middle row stays put), then larger again:
  // each present reads into storage a previous frame left.
  const Present presents[] = {{{0, 0, 4, 6}, 1, 0}, {{0, 0, 3, 5}, 0, 1}, {{0, 0, 5, 7}, 1, 1}};
  int count = 0;
  for (const Present& p : presents) {
    // The layer keeps its scale of 1, so a drawable has as many pixels as its bounds have points.
    layer->setBounds(p.bounds);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // The same renderbuffer gets new storage for each size, so the storage must be set again
    // before the framebuffer is attached and drawn into.
    REQUIRE(current.context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    // The colour everywhere, black in GL's bottom row.
    glClearColor(p.red, p.green, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, static_cast<GLsizei>(p.bounds.width), 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    REQUIRE(current.context->presentRenderbuffer(GL_RENDERBUFFER));

    const LayerFrame frame = layer->lastPresentedFrame();
    CHECK(layer->presentedFrameCount() == ++count);
    const auto width = static_cast<int>(p.bounds.width), height = static_cast<int>(p.bounds.height);
    REQUIRE(frame.width == width);
    REQUIRE(frame.height == height);
    // An exact size shows that nothing of a larger earlier frame is left at the end: after 4 x 6 x
    // 4 = 96 bytes the second frame must have just 3 x 5 x 4 = 60.
    REQUIRE(frame.rgba.size() == static_cast<size_t>(width * height * 4));
    std::vector<uint8_t> expected;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The black row is drawn at GL's bottom and so is expected as the frame's last row.
        if (y == height - 1) {
          expected.insert(expected.end(), {0, 0, 0, 255});
        } else {
          // The colours are 0 or 1, which become exactly 0 or 255, so the frames can be compared
          // without a tolerance.
          expected.insert(expected.end(), {static_cast<uint8_t>(p.red * 255),
                                           static_cast<uint8_t>(p.green * 255), 0, 255});
        }
      }
    }
    CHECK(frame.rgba == expected);
  }
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

TEST_CASE("as a sublayer it takes the tree's geometry and shows its frame in the tree") {
  CurrentContext current;
  auto root = quartzcore::Layer::create();
  root->setFrame({{0, 0}, {4, 4}});
  root->setBackgroundColor(
      coregraphics::Color::create(coregraphics::ColorSpace::deviceRGB(), {1, 1, 1, 1}));
  auto layer = Layer::create();
  root->addSublayer(layer);
  // The base class's setter is the way a tree places a layer. It must reach the layer's own
  // drawing bounds through geometryDidChange, which the next two checks show.
  static_cast<quartzcore::Layer&>(*layer).setFrame({{1, 1}, {2, 2}});
  CHECK(layer->bounds().width == 2);
  CHECK(layer->drawableSize().width == 2);

  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  REQUIRE(current.context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer));
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  REQUIRE(current.context->presentRenderbuffer(GL_RENDERBUFFER));

  // A 4 x 4 bitmap of 4 bytes a pixel has rows of 16 bytes, the stride that the pixel lookup below
  // uses.
  auto bitmap = coregraphics::BitmapContext::create(
      nullptr, 4, 4, 8, 16, coregraphics::ColorSpace::deviceRGB(),
      coregraphics::BitmapInfoWithAlpha(coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(bitmap != nullptr);
  root->renderInContext(*bitmap);
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = bitmap->data() + y * 16 + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // The sublayer covers columns and rows 1 and 2. Its green frame must show there, and the root's
  // white background must remain at the corners outside it.
  CHECK(pixel(0, 0) == std::vector<int>{255, 255, 255, 255});
  CHECK(pixel(1, 1) == std::vector<int>{0, 255, 0, 255});
  CHECK(pixel(2, 2) == std::vector<int>{0, 255, 0, 255});
  CHECK(pixel(3, 3) == std::vector<int>{255, 255, 255, 255});
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  quartzcore::Transaction::flush();
}

TEST_CASE("a drawable without pixels or a renderbuffer without a drawable is refused") {
  CurrentContext current;
  // Capturing starts before the refusals so that their messages can be counted.
  oslog::ScopedCapture log;
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  auto empty = Layer::create();
  // A new layer has empty bounds, so its drawable is 0 x 0.
  CHECK_FALSE(current.context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, empty));
  auto huge = Layer::create();
  // A million pixels a side still fits int32_t, so drawableSize gives the full size and the
  // refusal has to come from the context.
  huge->setBounds({0, 0, 1e6, 1e6});
  CHECK_FALSE(current.context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, huge));
  // Neither attempt gave the renderbuffer a drawable, so there is no layer to present into.
  CHECK_FALSE(current.context->presentRenderbuffer(GL_RENDERBUFFER));
  // One message for each of the three refusals.
  CHECK_MESSAGE(log.messages().size() == 3, log.messages());
  CHECK(glGetError() == GL_NO_ERROR);
  glDeleteRenderbuffers(1, &renderbuffer);
}

}  // namespace
}  // namespace platform::gles
