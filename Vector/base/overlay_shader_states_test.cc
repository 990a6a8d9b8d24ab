/*
 * Checks the overlay states against a real GL context by reading uniforms back from the linked
 * programs, plus the pure width formula without one. The GL cases follow one order: Use obtains
 * the state's program and makes it current, Copy sends the state's values as a draw would,
 * UniformOf reads them back, and UsingUnref balances Use.
 */
#include "Vector/base/overlay_shader_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"

#include <doctest/doctest.h>

#include <string>

namespace overlay_shader_states_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::DistanceConsumedShaderState;
using kvtcore::renderer::GLState;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ShaderState;
using kvtcore::vector::GLAntialiasShaderState;
using kvtcore::vector::GLGradientShaderState;
namespace gl = kvtcore::renderer::gl;
namespace math = kvtcore::math;

template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Making the program current matters because glUniform calls write to whichever program is in use.
// Every call needs a matching UsingUnref while the context still exists.
void Use(ShaderState* state) {
  REQUIRE(state->UsingRef());
  GLState::Current()->UseProgram(state->program()->program());
}

// The first component of a uniform (vectors are read whole: GL writes every component).
float UniformOf(ShaderState* state, const char* name) {
  const unsigned program = state->program()->program();
  // The -1 filling stays in place if the name is not an active uniform, since GL then writes
  // nothing; no check here expects -1, so a missing uniform fails its check.
  float value[4] = {-1, -1, -1, -1};
  gl::Api().GetUniformfv(program, gl::Api().GetUniformLocation(program, name), value);
  return value[0];
}

// The entity and camera are empty references; the overrides under test only pass them on to the
// base class.
void Copy(ShaderState* state) {
  state->CopyDataToGL({}, {}, math::Matrix4f::Identity(), 0);
}

TEST_CASE("the antialias width: a wide fringe for thin lines, a fixed one for wide lines") {
  struct Case {
    float w;
    float expected;
  };
  // The cases cover the guard (0 and -1), the thin formula (0.7 × 10/7 = 1, so 2 × sqrt(1) = 2),
  // the exact threshold, which takes the wide formula and doubles, and a wide line.
  const Case cases[] = {
      {0, 0}, {-1, 0}, {0.7f, 2}, {1.4285715f, 1.4285715f * 2}, {3, 3 + 10 / 7.0f}};
  for (const Case& c : cases) {
    CAPTURE(c.w);
    CHECK(GLAntialiasShaderState::AntialiasWidth(c.w) == doctest::Approx(c.expected));
  }
}

TEST_CASE("overlay programs link, and each state sends its slope and colour") {
  GLTestContext context;
  const auto gradient = New<GLGradientShaderState>(4.0f);
  CHECK(gradient->ProgramName() == "GLGradientShader");
  Use(gradient.get());
  Copy(gradient.get());
  // 4 × 0.7 × 0.5 = 1.4. The antialias state below reaches the same slope from width 2, because
  // its formula has no half.
  CHECK(UniformOf(gradient.get(), "uSlope") == doctest::Approx(1.4f));
  gradient->UsingUnref();

  const auto antialias = New<GLAntialiasShaderState>(math::Vector4f(0.25f, 0.5f, 0.75f, 1), 2.0f);
  CHECK(antialias->ProgramName() == "GLAntialiasShader");
  Use(antialias.get());
  Copy(antialias.get());
  CHECK(UniformOf(antialias.get(), "uSlope") == doctest::Approx(1.4f));
  CHECK(UniformOf(antialias.get(), "uColor") == doctest::Approx(0.25f));
  antialias->UsingUnref();
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("the distance program's two variants are separate programs with their own values") {
  GLTestContext context;
  const auto desaturate = New<DistanceConsumedShaderState>(true);
  const auto texture = New<DistanceConsumedShaderState>(false);
  CHECK(desaturate->ProgramName() != texture->ProgramName());
  Use(desaturate.get());
  Use(texture.get());
  CHECK(desaturate->program()->program() != texture->program()->program());

  // Before any draw the programs hold the initial values.
  GLState::Current()->UseProgram(desaturate->program()->program());
  // Nothing has been copied yet, so these values can only come from BindUniforms, which sends the
  // initial ones; GL's own default would be 0.
  CHECK(UniformOf(desaturate.get(), "uConsumedAlpha") == 1.0f);
  CHECK(UniformOf(desaturate.get(), "uConsumedDesaturation") == doctest::Approx(0.86f));

  desaturate->consumed_distance = 120;
  desaturate->hidden_distance = 300;
  desaturate->hidden_alpha = 0.5f;
  desaturate->consumed_desaturation = 0.25f;
  Copy(desaturate.get());
  CHECK(UniformOf(desaturate.get(), "uConsumedDistance") == 120);
  CHECK(UniformOf(desaturate.get(), "uHiddenDistance") == 300);
  CHECK(UniformOf(desaturate.get(), "uHiddenAlpha") == 0.5f);
  CHECK(UniformOf(desaturate.get(), "uConsumedDesaturation") == 0.25f);

  // A copy for the other variant carries the values over; the texture row is its own.
  const auto copied = New<DistanceConsumedShaderState>(*desaturate, false);
  CHECK(copied->ProgramName() == texture->ProgramName());
  CHECK(copied->consumed_distance == 120);
  CHECK(copied->hidden_alpha == 0.5f);
  // The desaturating program is still current from the steps above, so the switch has to come
  // before Copy or the values would go to the wrong program.
  GLState::Current()->UseProgram(texture->program()->program());
  texture->consumed_texture_t = 0.75f;
  Copy(texture.get());
  CHECK(UniformOf(texture.get(), "uConsumedTextureT") == 0.75f);
  // Still 0 although the other variant was sent 120, which shows that the two programs share no
  // uniform values. `copied` was never given to Use, so it needs no UsingUnref.
  CHECK(UniformOf(texture.get(), "uConsumedDistance") == 0);

  desaturate->UsingUnref();
  texture->UsingUnref();
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

}  // namespace overlay_shader_states_test
