// One frame through the GL back end against raw GL ES calls drawing the same: 2,000 quads in
// three state sets (opaque red; blended blue; depth-tested green) into a 256 x 256 offscreen
// target, cleared first and finished with glFinish, both on the software rasteriser. The back
// end's share (entity states through the cache, uniforms, vertex arrays) must stay small next
// to the GL work itself.

#include "platform/gles/display.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/bench/quad_scene.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/ios_gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/render_bin.h"
#include "renderer/time.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <vector>

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using namespace kvtcore::renderer;

using bench::kQuads;
using bench::kSets;
using bench::kSize;
using bench::QuadVertices;

// The clock stands still, so repeated frames all see the same time.
class StillTime final : public Time {
 public:
  double CurrentUpTime() const override { return 1; }
};

constexpr char kVertexSource[] = "uniform mat4 uMVPMatrix;\nattribute vec4 aPosition;\n"
                                 "void main() { gl_Position = uMVPMatrix * aPosition; }\n";
constexpr char kFragmentSource[] =
    "uniform lowp vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n";

GLuint Compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// Sets up the same scene for both sides, compares their pixels, and only then times them against
// each other. Everything runs in one GL context, so each frame has to set the state it depends on
// and not rely on what the other side left.
TEST_CASE("GL back end frame") {
  platform::gles::UseSoftwareRendererForTesting();
  auto context =
      KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                   GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context != nullptr);
  // GL calls act on the calling thread's current context, so this has to succeed before either
  // side makes its objects.
  REQUIRE(KVTIOSGLContext::setCurrentContext(context));

  // The kit: entities in one ordered bin, grouped by state set.
  StillTime time;
  auto renderer = std::make_unique<EntityRenderer>(nullptr, &time, true,
                                                   std::vector<std::unique_ptr<RenderBin>>{});
  reffed_ptr<FBORenderTarget> target(new FBORenderTarget(kSize, kSize, 1, 1), kAdoptReference);
  target->set_depth_test_enabled(false);
  // The pass, the near and far distances (1 and 100) and the final 0 define the kit's view; the
  // raw side passes the same numbers to ComputeProjectionMatrix, and the images match only while
  // the two agree.
  renderer->AddCamera(reffed_ptr<Camera3D>(
      new Camera3D(target, std::vector<KVTPassID>{1}, 1.0f, 100.0f, 0.0f), kAdoptReference));
  const auto& colors = bench::kSetColors;
  bench::AddQuadEntities(*renderer);
  // One frame ahead of the timing, so that work done only on a first draw is not measured.
  // glFinish waits until that work is complete.
  renderer->Draw(true, false);
  glFinish();

  // Raw GL: the same quads, programs, uniforms and switches, straight into a framebuffer.
  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexSource));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragmentSource));
  // A binding takes effect at the next link, so it must come before glLinkProgram. It pins
  // aPosition to index 0, which the vertex arrays below use directly.
  glBindAttribLocation(program, 0, "aPosition");
  glLinkProgram(program);
  // Uniform locations exist only once the program is linked.
  const GLint mvp_location = glGetUniformLocation(program, "uMVPMatrix");
  const GLint color_location = glGetUniformLocation(program, "uColor");
  const kvtcore::math::Matrix4f mvp =
      Camera3D::ComputeProjectionMatrix(kSize, kSize, 1.0f, 100.0f, 0.0f, {});
  std::vector<GLuint> arrays(kQuads), buffers(kQuads);
  const kvtcore::renderer::gl::GLApi& api = kvtcore::renderer::gl::SystemApi();
  api.GenVertexArraysOES(kQuads, arrays.data());
  glGenBuffers(kQuads, buffers.data());
  for (int i = 0; i < kQuads; ++i) {
    const std::vector<float> vertices = QuadVertices(i);
    // With the vertex array bound, the enable and pointer calls below are recorded in it,
    // including the buffer bound at that moment. A draw then needs only one bind per quad.
    api.BindVertexArrayOES(arrays[i]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 4), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Three floats per vertex, tightly packed: the stride is 3 x 4 = 12 bytes, and the four
    // vertices of a strip span 48.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  }
  // Unbinding keeps later vertex set-up from changing the last quad's array.
  api.BindVertexArrayOES(0);
  GLuint framebuffer = 0, renderbuffers[2] = {};
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(2, renderbuffers);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            renderbuffers[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, kSize, kSize);
  // One packed renderbuffer serves both depth and stencil. OpenGL ES 2 has no combined attachment
  // point, so it is attached twice.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            renderbuffers[1]);
  REQUIRE(glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  auto raw_frame = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The switches as the kit's target sets them at the start of a frame.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glUseProgram(program);
    // Uniform values stay with the program, so one upload per frame serves all quads; only the
    // colour changes between sets.
    glUniformMatrix4fv(mvp_location, 1, GL_FALSE, &mvp.columns[0][0]);
    for (int s = 0; s < kSets; ++s) {
      glUniform4f(color_location, colors[s][0], colors[s][1], colors[s][2], colors[s][3]);
      // Set 0 runs with the switches from the start of the frame. Set 1 adds blending, and set 2
      // turns it off again and enables the depth test, so the order of the sets matters.
      if (s == 1) glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      if (s == 2) glDisable(GL_BLEND), glEnable(GL_DEPTH_TEST), glDepthFunc(GL_LESS);
      // Quad i belongs to set i % kSets. With 2,000 quads and 3 sets, set 0 draws 0, 3, ... 1998
      // (667 quads), set 1 draws 1, 4, ... 1999 (667) and set 2 draws 2, 5, ... 1997 (666).
      for (int i = s; i < kQuads; i += kSets) {
        api.BindVertexArrayOES(arrays[i]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      }
    }
    glDisable(GL_DEPTH_TEST);
    api.BindVertexArrayOES(0);
    // GL may return before drawing is done; waiting here puts the rasterising inside the measured
    // time, as in the kit's frame.
    glFinish();
  };
  // The raw frame leaves GL as the state cache does not know it: the kit's frame starts over.
  auto kit_frame = [&] {
    // The reset runs inside the timed function, so its cost, and that of setting state again
    // afterwards, counts towards the kit.
    context->glState()->Reset();
    renderer->Draw(true, false);
    glFinish();
  };
  // Both draw the same pixels.
  std::vector<uint8_t> kit_pixels(kSize * kSize * 4), raw_pixels(kSize * kSize * 4);
  kit_frame();
  target->SnapshotToMemory(kit_pixels.data());
  raw_frame();
  // Reads the bound framebuffer, which is still the raw one because raw_frame leaves it bound.
  // Four bytes per pixel make 256 x 256 x 4 = 262,144 bytes, the size of each vector.
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, raw_pixels.data());
  // Exact equality, alpha included: the timing means something only if both sides produce the same
  // image.
  CHECK(kit_pixels == raw_pixels);

  kvt::bench::Compare("GL back end frame: 2,000 quads in 3 state sets, 256 x 256, glFinish",
                      "raw GL ES calls drawing the same", kvt::bench::Goal::Within(1.3), kit_frame,
                      raw_frame);
  // GL holds an error flag until it is queried, so a single check at the end also catches errors
  // raised earlier and not yet read.
  CHECK(glGetError() == GL_NO_ERROR);

  // Names are deleted in the current context, so this has to precede the call that clears it.
  api.DeleteVertexArraysOES(kQuads, arrays.data());
  glDeleteBuffers(kQuads, buffers.data());
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(2, renderbuffers);
  glDeleteProgram(program);
  renderer.reset();
  KVTIOSGLContext::setCurrentContext(nullptr);
}

}  // namespace
