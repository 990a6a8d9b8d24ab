/*
 * Checks the stroke shader states and their programs against a GL test context: variant names,
 * linking, initial uniforms, zoom-derived scales and skipped uploads. A test creates a state,
 * passes it to Use, which links its program and makes it current, then reads uniforms back with
 * UniformOf. Setters act on the current program, so Use has to come first. Each successful
 * UsingRef made there is paired with a UsingUnref in the test body once the checks are done.
 */
#include "Vector/base/gl_stroke_shaders.h"

#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace kvt_vector_gl_stroke_shaders_test {
using namespace kvtcore::vector;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLState;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ShaderState;
namespace gl = kvtcore::renderer::gl;

using Textured = KVTTexturedStrokeShaderState;

template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Links the state's program through the context's cache and makes it current.
void Use(ShaderState* state) {
  // REQUIRE ends the test case on failure, so a state whose program did not link never reaches the
  // program() dereference on the next line.
  REQUIRE(state->UsingRef());
  GLState::Current()->UseProgram(state->program()->program());
}

// Reads the value back from GL rather than from the program's own copy, so a setter that only
// updated its copy would be caught. The result starts at -1, which no check in these tests
// expects, so a query that writes nothing cannot pass as a match.
float UniformOf(ShaderState* state, const char* name) {
  const unsigned program = state->program()->program();
  float value = -1;
  gl::Api().GetUniformfv(program, gl::Api().GetUniformLocation(program, name), &value);
  return value;
}

// Covers both clip settings of the dashed and the textured programs, and both colouring modes. The
// name is compared before Use, as it comes from the state's switches and needs no linked program.
TEST_CASE("every stroke program variant compiles, links and is named by its switches") {
  GLTestContext context;
  struct Case {
    reffed_ptr<KVTStrokeShaderState> state;
    const char* name;
  };
  // The states are held by their common base type, so the loop reaches ProgramName and the program
  // through virtual calls. The array is declared after the context and is therefore destroyed
  // before it, while GL is still there.
  const Case cases[] = {
      {New<KVTStrokeShaderState>(12, 3, -1.0f, 1.0f), "Stroke Shader Program"},
      {New<KVTDashedStrokeShaderState>(12, 3, -1.0f, 1.0f, true),
       "Dashed Stroke Shader Program with clip"},
      {New<KVTDashedStrokeShaderState>(12, 3, -1.0f, 1.0f, false),
       "Dashed Stroke Shader Program without clip"},
      {New<Textured>(12, 3, -1.0f, 1.0f, 1.0f, true, Textured::kColoringModeMultiply, true, false),
       "Textured MultiplyColors Dashed Stroke Shader Program with clip"},
      {New<Textured>(12, 3, -1.0f, 1.0f, 1.0f, false, Textured::kColoringModeBlend, false, true),
       "TexturedConsumeReveal BlendColors Dashed Stroke Shader Program without clip"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.state->ProgramName() == c.name);
    Use(c.state.get());
    CHECK(c.state->program()->program() != 0);
    // The initial values that differ from a new link's zeros are sent at link time.
    CHECK(UniformOf(c.state.get(), "uAlphaFade") == 1.0f);
    CHECK(UniformOf(c.state.get(), "uWidenIntensity") == 1.0f);
    c.state->UsingUnref();
  }
  // One check after the loop is enough: GL keeps an error flag set until it is read, so an error
  // from any variant would still show here.
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

// Works on the source strings alone, so it needs no GL context.
TEST_CASE("switched-off features are compiled as 0") {
  // The dashed program without clip rewrites its fragment switch.
  CHECK(kvtcore::renderer::ShaderProgram::ShaderSourceWithFeature(DashedStrokeShader::k_fsh,
                                                                  "CLIP", false)
            .find("#define CLIP 0") != std::string::npos);
  // The stored source has the switch on, which shows that the 0 found above comes from the rewrite
  // and was not there already.
  CHECK(DashedStrokeShader::k_fsh.find("#define CLIP 1") != std::string::npos);
  // Comparing find with 0 asks for the statement at the very start of the source, not just
  // somewhere in it. A default precision applies only to declarations that follow it.
  CHECK(StrokeShader::k_vsh.find("precision highp float;") == 0);
  CHECK(StrokeShader::k_fsh.find("precision mediump float;") == 0);
}

TEST_CASE("zoom levels set the interpolation, stipple and stamp scales") {
  GLTestContext context;
  struct Case {
    float zoom;
    int32_t base;
    float interpolation, stipple, stamp;
  };
  // For base 12, zoom 14.3 leaves 0.3 past level 14, and zoom 12.75 leaves 0.75 past level 12.
  // Zoom 16 is measured from the capped level 14 and gives 2.0, so the interpolation may exceed 1.
  // Below the base, at 11.5, interpolation stays at 0 and stipple at 1, while the stamp scale
  // still shrinks to 2^-1.5, about 0.35.
  const Case cases[] = {
      {14.3f, 12, 0.3f, 4.0f, std::exp2(1.5f)},
      {11.5f, 12, 0.0f, 1.0f, std::exp2(-1.5f)},
      {12.75f, 12, 0.75f, std::exp2(0.5f), std::exp2(0.0f)},
      {16.0f, 12, 2.0f, 16.0f, 8.0f},  // past the last zoom of the layer: base + 2 caps it
  };
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    auto state =
        New<Textured>(c.base, 3u, -1.0f, 1.0f, 1.0f, true, Textured::kColoringModeBlend, true, false);
    Use(state.get());
    auto* program = static_cast<KVTTexturedStrokeShaderProgram*>(state->program().get());
    // True means that the levels differed from those the program held, so the uniforms read below
    // were set by this call.
    CHECK(program->SetZoomLevels(c.zoom, c.base, 3));
    CHECK(UniformOf(state.get(), "uZoomInterpolation") == doctest::Approx(c.interpolation));
    CHECK(UniformOf(state.get(), "uStippleZoomScale") == doctest::Approx(c.stipple));
    CHECK(UniformOf(state.get(), "uStampZoomScale") == doctest::Approx(c.stamp));
    CHECK(UniformOf(state.get(), "uCameraZoom") == doctest::Approx(c.zoom));
    state->UsingUnref();
  }
}

TEST_CASE("an unchanged camera sends nothing") {
  GLTestContext context;
  auto state = New<KVTDashedStrokeShaderState>(12, 3u, -1.0f, 1.0f, true);
  Use(state.get());
  auto* program = static_cast<KVTDashedStrokeShaderProgram*>(state->program().get());
  CHECK(program->SetZoomLevels(14.3f, 12, 3));
  // Created after the first SetZoomLevels, so the uploads of that call are not counted. The
  // repeated levels, the fade of 1 and the axis (0, 1) must all match what the program already
  // holds.
  gl::RecordingGLApi recorder;
  CHECK_FALSE(program->SetZoomLevels(14.3f, 12, 3));
  program->SetAlphaFade(1.0f);
  program->SetCameraAxis(0, 1);
  CHECK(recorder.calls().empty());
  // A new base zoom alone recomputes the interpolation.
  CHECK(program->SetZoomLevels(14.3f, 13, 2));
  // 14.3 gives 0.3 over base 12 and over base 13 alike, so it is the true result of the call above
  // that shows the recompute; this line checks that the value stayed right.
  CHECK(UniformOf(state.get(), "uZoomInterpolation") == doctest::Approx(0.3f));
  state->UsingUnref();
}

}  // namespace kvt_vector_gl_stroke_shaders_test
