/*
 * Checks which calls of the state object reach GL and which its cache holds back. Each test first
 * makes a GLTestContext, because states, name pools and capability queries need a current context.
 * Most then compare the calls gathered by a RecordingGLApi with an expected list. The recorder is
 * made after the setup, or cleared before the step under test, so that the list holds that step's
 * calls alone. Pools outlive a test because they are process-wide, so the pool test empties them
 * before it counts. The last test reads FrameStats instead of recorded calls.
 */
#include "renderer/gl/gl_state.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace {

using gl::Call;
using gl::RecordingGLApi;

TEST_CASE("a fresh state issues each setter's first call, then skips equal values") {
  GLTestContext context;
  GLState* state = context.state();
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> first;  // the calls of the first use; a repeat issues none
  };
  // The rows share one state and run in order. The viewport at 0 has to precede the 4 by 4 one,
  // since it is skipped only while the cache still holds its starting zeros. Rows such as the
  // scissor at 0, 0, 0, 0 or program 0 pass exactly the values a new cache holds, so their first
  // call can only come from the dirty flag, not from a difference in values.
  const Case cases[] = {
      {"viewport at 0", [&] { state->Viewport(0, 0, 0, 0); }, {}},
      {"viewport", [&] { state->Viewport(0, 0, 4, 4); }, {Call("glViewport", 0, 0, 4, 4)}},
      {"scissor", [&] { state->Scissor(0, 0, 0, 0); }, {Call("glScissor", 0, 0, 0, 0)}},
      {"texture unit 0",
       [&] { state->ActiveTexture(GL_TEXTURE0); },
       {Call("glActiveTexture", GL_TEXTURE0)}},
      {"clear colour",
       [&] { state->ClearColor({0, 0, 0, 0}); },
       {Call("glClearColor", 0.0, 0.0, 0.0, 0.0)}},
      {"clear stencil", [&] { state->ClearStencil(0); }, {Call("glClearStencil", 0)}},
      {"clear depth", [&] { state->ClearDepth(1); }, {Call("glClearDepthf", 1.0)}},
      {"colour mask",
       [&] { state->ColorMask(true, true, true, true); },
       {Call("glColorMask", 1, 1, 1, 1)}},
      {"depth mask", [&] { state->DepthMask(true); }, {Call("glDepthMask", 1)}},
      {"depth function", [&] { state->DepthFunc(GL_LESS); }, {Call("glDepthFunc", GL_LESS)}},
      {"framebuffer",
       [&] { state->BindFramebuffer(0); },
       {Call("glBindFramebuffer", GL_FRAMEBUFFER, 0)}},
      {"renderbuffer",
       [&] { state->BindRenderbuffer(0); },
       {Call("glBindRenderbuffer", GL_RENDERBUFFER, 0)}},
      {"front face", [&] { state->FrontFace(GL_CCW); }, {Call("glFrontFace", GL_CCW)}},
      {"vertex array", [&] { state->BindVertexArray(0); }, {Call("glBindVertexArrayOES", 0)}},
      {"blend function",
       [&] { state->BlendFunc(GL_ONE, GL_ZERO); },
       {Call("glBlendFunc", GL_ONE, GL_ZERO)}},
      {"stencil function",
       [&] { state->StencilFunc(GL_ALWAYS, 0, 0xFF); },
       {Call("glStencilFunc", GL_ALWAYS, 0, 0xFF)}},
      {"stencil mask", [&] { state->StencilMask(0xFF); }, {Call("glStencilMask", 0xFF)}},
      {"stencil operations",
       [&] { state->StencilOp(GL_KEEP, GL_KEEP, GL_KEEP); },
       {Call("glStencilOp", GL_KEEP, GL_KEEP, GL_KEEP)}},
      {"polygon offset", [&] { state->PolygonOffset(0, 0); }, {Call("glPolygonOffset", 0.0, 0.0)}},
      {"program", [&] { state->UseProgram(0); }, {Call("glUseProgram", 0)}},
      {"line width", [&] { state->LineWidth(1); }, {Call("glLineWidth", 1.0)}},
      {"blending off", [&] { state->DisableBlend(); }, {Call("glDisable", GL_BLEND)}},
      {"culling on", [&] { state->EnableCullFace(); }, {Call("glEnable", GL_CULL_FACE)}},
      {"depth test off", [&] { state->DisableDepthTest(); }, {Call("glDisable", GL_DEPTH_TEST)}},
      {"offset fill on",
       [&] { state->EnablePolygonOffsetFill(); },
       {Call("glEnable", GL_POLYGON_OFFSET_FILL)}},
      {"scissor test off",
       [&] { state->DisableScissorTest(); },
       {Call("glDisable", GL_SCISSOR_TEST)}},
      {"stencil test on", [&] { state->EnableStencilTest(); }, {Call("glEnable", GL_STENCIL_TEST)}},
  };
  RecordingGLApi recorder;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    recorder.clear();
    c.set();
    CHECK(recorder.calls() == c.first);
    // Emptied between the two uses, so that the second check sees the repeat alone.
    recorder.clear();
    c.set();
    CHECK(recorder.calls().empty());
  }

  // After Reset every flagged setter speaks again, with the values it had.
  state->Reset();
  // Three setters follow but two calls are expected. The viewport has no dirty flag, so its cached
  // 0, 0, 4, 4 from the table survives Reset and the equal call is skipped.
  recorder.clear();
  state->FrontFace(GL_CCW);
  state->EnableStencilTest();
  state->Viewport(0, 0, 4, 4);
  CHECK(recorder.calls() ==
        std::vector<std::string>{Call("glFrontFace", GL_CCW), Call("glEnable", GL_STENCIL_TEST)});
  // GL keeps an error until it is read, so one read at the end covers the calls made before it.
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("binding name 0 only updates the cache") {
  GLTestContext context;
  GLState* state = context.state();
  unsigned buffers[2], textures[1];
  state->GenBuffers(2, buffers);
  state->GenTextures(1, textures);
  // A unit has to be selected first: without one, the texture binds below would bypass the cache
  // this test looks at. It also comes before the recorder, which keeps glActiveTexture out of the
  // expected list.
  state->ActiveTexture(GL_TEXTURE0);

  RecordingGLApi recorder;
  // Three binds give two GL calls. The 0 in the middle sends nothing but replaces the cached name,
  // so the third bind differs from the cache and is issued again. If 0 left the cache alone, the
  // third would be skipped as a repeat.
  state->BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  state->BindBuffer(GL_ARRAY_BUFFER, 0);
  state->BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  state->BindTexture(textures[0]);
  state->BindTexture(0);
  state->BindTexture(textures[0]);
  CHECK(recorder.calls() == std::vector<std::string>{
                                Call("glBindBuffer", GL_ARRAY_BUFFER, buffers[0]),
                                Call("glBindBuffer", GL_ARRAY_BUFFER, buffers[0]),
                                Call("glBindTexture", GL_TEXTURE_2D, textures[0]),
                                Call("glBindTexture", GL_TEXTURE_2D, textures[0]),
                            });

  // The element array binding belongs to the vertex array: a new one forgets it.
  unsigned vertex_array = 0;
  state->GenVertexArrays(1, &vertex_array);
  // Bound while the old vertex array is current, so the name is in the cache when the array
  // changes. Without the forgetting, the second bind of the same name would be skipped and the new
  // vertex array would have no index buffer.
  state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  state->BindVertexArray(vertex_array);
  // Drops the first element bind and the vertex array bind from the list, which leaves one call to
  // expect.
  recorder.clear();
  state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  CHECK(recorder.calls() ==
        std::vector<std::string>{Call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, buffers[1])});

  // With vertex array 0 bound first, the delete does not hit the array in use, which GL would
  // otherwise unbind by itself.
  state->BindVertexArray(0);
  state->DeleteVertexArrays(1, &vertex_array);
  GLState::DeleteBuffers(2, buffers);
  GLState::DeleteTextures(1, textures);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("textures bound with no cached unit selected go to GL uncached") {
  GLTestContext context;
  GLState* state = context.state();
  unsigned texture = 0;
  state->GenTextures(1, &texture);
  RecordingGLApi recorder;
  // No unit selected yet, then a unit past the eight the cache covers.
  for (unsigned unit : {0u, GL_TEXTURE0 + 9u}) {
    // The value 0 stands for making no selection at all. That round has to come first, while the
    // fresh state still has no unit; the second selects unit 9, beyond the cached units 0 to 7.
    if (unit != 0) state->ActiveTexture(unit);
    recorder.clear();
    state->BindTexture(texture);
    state->BindTexture(texture);
    // Two equal binds must give two equal calls; a cached unit would have swallowed the second.
    CHECK(recorder.calls() ==
          std::vector<std::string>(2, Call("glBindTexture", GL_TEXTURE_2D, texture)));
  }
  state->BindTexture(0);
  GLState::DeleteTextures(1, &texture);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("recycled texture names: the newest are reused, the oldest deleted past the limit") {
  GLTestContext context;
  GLState* state = context.state();
  // Names left by earlier tests would count towards the limit and shift the numbers below.
  GLState::RecoverResources();  // an empty pool

  std::vector<unsigned> names(111);
  state->GenTextures(111, names.data());
  {
    RecordingGLApi recorder;
    GLState::DeleteTextures(111, names.data());
    // 111 names exceed the limit of 110, so the pool is cut to 100 at once: 111 - 100 = 11 names
    // go, in a single delete call. With 110 names nothing would have been deleted.
    CHECK(recorder.calls() == std::vector<std::string>{Call("glDeleteTextures", 11, names.data())});
  }
  {
    // The 100 kept are the newest, in pool order.
    RecordingGLApi recorder;
    std::vector<unsigned> kept(100);
    state->GenTextures(100, kept.data());
    CHECK(recorder.calls().empty());
    // Indices 0 to 10 were the oldest and are gone; indices 11 to 110 are the 100 that stayed.
    // Taking them all leaves the pool empty for the next step.
    CHECK(kept == std::vector<unsigned>(names.begin() + 11, names.end()));
  }

  // Two pooled names come first, the third is generated.
  std::vector<unsigned> two(2), three(3);
  state->GenTextures(2, two.data());
  GLState::DeleteTextures(2, two.data());
  {
    RecordingGLApi recorder;
    state->GenTextures(3, three.data());
    // The expected call asks for 1 name and writes it to the third slot, because the first two
    // slots were filled from the pool.
    CHECK(recorder.calls() == std::vector<std::string>{Call("glGenTextures", 1, three.data() + 2)});
  }
  CHECK(std::vector<unsigned>(three.begin(), three.begin() + 2) == two);
  GLState::DeleteTextures(3, three.data());
  GLState::RecoverResources();

  // Without a current context, names only wait in the pool, however many.
  std::vector<unsigned> waiting(111);
  state->GenTextures(111, waiting.data());
  // A context is current per thread, so this new thread has none and the pool cannot trim itself
  // there, although 111 is past the limit. The join is needed before the names are taken back
  // below.
  std::thread([&] {
    RecordingGLApi recorder;
    GLState::DeleteTextures(111, waiting.data());
    CHECK(recorder.calls().empty());
  }).join();
  std::vector<unsigned> back(111);
  state->GenTextures(111, back.data());
  // All 111 return in the order they were given up, which shows that none was deleted or replaced
  // by a newly generated one.
  CHECK(back == waiting);
  // On this thread a context is current, so this return does trim the pool; RecoverResources then
  // deletes what is left.
  GLState::DeleteTextures(111, back.data());
  GLState::RecoverResources();
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("recovering resources makes every state bind its shared objects again") {
  GLTestContext context;
  GLState* state = context.state();
  unsigned buffer = 0, texture = 0;
  state->GenBuffers(1, &buffer);
  state->GenTextures(1, &texture);
  state->ActiveTexture(GL_TEXTURE0);
  // Both bindings enter the cache here. Each round below binds them again, so the second round
  // also starts from cached names and tests Flush by itself.
  state->BindBuffer(GL_ARRAY_BUFFER, buffer);
  state->BindTexture(texture);

  for (const auto& invalidate : std::vector<std::function<void()>>{
           [] { GLState::RecoverResources(); }, [] { GLState::Flush(); }}) {
    // Runs before the recorder exists, so the GL calls of the invalidation itself stay out of the
    // list.
    invalidate();
    RecordingGLApi recorder;
    state->BindBuffer(GL_ARRAY_BUFFER, buffer);
    state->BindTexture(texture);
    // The names have not changed, so without the invalidation both binds would be skipped and the
    // list would be empty.
    CHECK(recorder.calls() == std::vector<std::string>{
                                  Call("glBindBuffer", GL_ARRAY_BUFFER, buffer),
                                  Call("glBindTexture", GL_TEXTURE_2D, texture),
                              });
  }
  GLState::DeleteBuffers(1, &buffer);
  GLState::DeleteTextures(1, &texture);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("capabilities: extensions are whole tokens, limits come from GL") {
  GLTestContext context;
  struct Case {
    const char* name;
    bool supported;
  };
  // GL_OES_packed is the beginning of a listed extension and the empty name occurs in any text, so
  // a plain substring search would wrongly accept both. The rows expecting true depend on what the
  // test context's software renderer lists.
  const Case cases[] = {
      {"GL_OES_packed_depth_stencil", true},
      {"GL_OES_packed", false},
      {"GL_EXT_discard_framebuffer", true},
      {"GL_OES_vertex_array_object", true},
      {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(GLState::ExtensionSupported(c.name) == c.supported);
  }
  // Lower bounds, since the exact limits depend on the driver.
  CHECK(GLState::GetMaxTextureSize() >= 2048);
  CHECK(GLState::GetMaxLineWidth() >= 1);
  CHECK(GLState::GetOpenGLContextAPI() == 0);
}

TEST_CASE("the bound texture is asked of GL; other targets are reported") {
  GLTestContext context;
  GLState* state = context.state();
  unsigned texture = 0;
  state->GenTextures(1, &texture);
  state->ActiveTexture(GL_TEXTURE0);
  state->BindTexture(texture);
  CHECK(state->GetBoundTexture(GL_TEXTURE_2D) == texture);
  // A texture unit has a separate binding for each target, so the 2D bind leaves the cube map's at
  // 0.
  CHECK(state->GetBoundTexture(GL_TEXTURE_CUBE_MAP) == 0);
  ReportRecorder reports;
  CHECK(state->GetBoundTexture(GL_ARRAY_BUFFER) == 0);
  // 34962 is GL_ARRAY_BUFFER in decimal (0x8892).
  CHECK(reports.messages() == std::vector<std::string>{"Invalid target 34962 received"});
  GLState::DeleteTextures(1, &texture);
}



TEST_CASE("a frame's statistics count the calls that reach GL, and only inside the frame") {
  GLTestContext context;
  GLState* state = context.state();
  unsigned buffer = 0;
  state->GenBuffers(1, &buffer);
  const uint8_t bytes[64] = {};
  struct Case {
    const char* name;
    std::function<void()> calls;
    FrameStats expected;
  };
  // The expected values follow the field order of FrameStats: draws first, state changes second,
  // uploaded bytes fourth. The loop does not compare the third.
  const Case cases[] = {
      {"a program set twice is one change",
       [&] {
         state->UseProgram(0);
         state->UseProgram(0);
       },
       {0, 1, 0, 0}},
      {"blending switched on and kept",
       [&] {
         state->EnableBlend();
         state->EnableBlend();
       },
       {0, 1, 0, 0}},
      {"two draws",
       [&] {
         // Drawing 0 vertices still counts, because the statistic counts draw calls and not what
         // they draw.
         state->DrawArrays(GL_TRIANGLES, 0, 0);
         state->DrawArrays(GL_LINES, 0, 0);
       },
       {2, 0, 0, 0}},
      {"a buffer bound and filled",
       [&] {
         state->BindBuffer(GL_ARRAY_BUFFER, buffer);
         state->BufferData(GL_ARRAY_BUFFER, 64, bytes, GL_STATIC_DRAW);
         // Adds its size, not its offset: 64 bytes from BufferData and 16 from here make the
         // expected 80. The one state change is the bind. The next row binds nothing itself and
         // works on the buffer this row left bound.
         state->BufferSubData(GL_ARRAY_BUFFER, 16, 16, bytes);
       },
       {0, 1, 0, 80}},
      {"storage made without bytes uploads none",
       [&] { state->BufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW); }, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Every cached value dirty: each case's first call reaches GL.
    state->Reset();
    FrameStats stats;
    {
      // The frame lasts as long as this object, so the inner block ends the counting before the
      // checks read the numbers.
      const frame_stats::Scope scope(&stats);
      c.calls();
    }
    CHECK(stats.draws == c.expected.draws);
    CHECK(stats.state_changes == c.expected.state_changes);
    CHECK(stats.bytes_uploaded == c.expected.bytes_uploaded);
    // Outside a frame nothing is counted anywhere.
    c.calls();
    // With no scope alive there is no record that the repeated calls could be added to.
    CHECK(frame_stats::Current() == nullptr);
  }
  GLState::DeleteBuffers(1, &buffer);
}

}  // namespace
}  // namespace renderer
}  // namespace kvtcore
