/*
 * Checks the basic, alpha and alpha-only texture states: which program each gets, which uniform
 * uploads reach GL and how misuse is reported. Use links a state's program and makes it current;
 * the tests then call CopyDataToGL or a program setter and inspect the calls held by a
 * RecordingGLApi. Where the recorder is created matters, because uploads made while linking count
 * only if it already exists.
 */
#include "Vector/base/gl_vector_shaders.h"
#include "renderer/camera3d.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

namespace kvt_vector_gl_vector_shaders_test {
using namespace kvtcore::vector;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Matrix3f;
using kvtcore::math::Matrix4f;
using kvtcore::renderer::GLEntity;
using kvtcore::renderer::GLState;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ReportRecorder;
using kvtcore::renderer::ShaderState;
using kvtcore::renderer::TextureState;
using kvtcore::renderer::gl::RecordingGLApi;

template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Links the state's program (through the context's cache) and makes it current.
void Use(ShaderState* state) {
  // Stops the test case if linking fails, before the program is dereferenced.
  REQUIRE(state->UsingRef());
  GLState::Current()->UseProgram(state->program()->program());
}

// An entity drawing in pass 1 with a texture whose matrix is `matrix`.
reffed_ptr<GLEntity> TexturedEntity(const Matrix3f& matrix) {
  // The pass number must match the one given to CopyDataToGL, which looks the texture up by pass;
  // with another number the matrix upload would not take place.
  auto entity = New<GLEntity>();
  auto texture = New<TextureState>(0u);
  texture->SetTextureMatrix(matrix);
  entity->SetState(texture, 1);
  return entity;
}

// The third group holds the translation (0.25, 0.5). It has to differ from the identity that a new
// program caches, or the first draw would upload nothing.
constexpr Matrix3f kShifted = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.5f, 1, 0}}};

TEST_CASE("alpha-only texture states get one program per colour mode, both named alike") {
  GLTestContext gl;
  auto vertex_colors = New<GLAlphaOnlyTextureShaderState>();
  auto fixed = New<GLAlphaOnlyTextureShaderState>(kvtcore::math::Vector4f{1, 0, 0, 0.5f});
  Use(vertex_colors.get());
  Use(fixed.get());
  CHECK(vertex_colors->ProgramName() == "GLAlphaOnlyTextureShaderProgram");
  CHECK(fixed->ProgramName() == "GLAlphaOnlyTextureShaderProgramFixedColor");
  // Compares the program objects, as the names they report are equal and could not tell them
  // apart.
  CHECK(vertex_colors->program() != fixed->program());
  CHECK(vertex_colors->program()->name() == "GLAlphaOnlyTextureShaderProgram");
  CHECK(fixed->program()->name() == "GLAlphaOnlyTextureShaderProgram");
  // Each of the three state kinds links its sources.
  auto basic = New<GLBasicShaderState>();
  auto alpha = New<GLAlphaShaderState>();
  Use(basic.get());
  Use(alpha.get());
  CHECK(basic->program()->program() != 0);
  CHECK(alpha->program()->program() != 0);
  for (ShaderState* s :
       {static_cast<ShaderState*>(vertex_colors.get()), static_cast<ShaderState*>(fixed.get()),
        static_cast<ShaderState*>(basic.get()), static_cast<ShaderState*>(alpha.get())}) {
    // Gives back the use taken by Use for each of the four states, while the context is still
    // alive.
    s->UsingUnref();
  }
}

// doctest runs the test case again for each subcase, so each starts with a new context and its
// programs do not inherit uniform values from the other.
TEST_CASE("uniforms are uploaded only when they change") {
  GLTestContext gl;
  SUBCASE("a fixed colour is scaled by the state's alpha, once") {
    auto state = New<GLAlphaOnlyTextureShaderState>(kvtcore::math::Vector4f{1, 0, 0, 0.5f});
    state->set_alpha(0.5f);
    Use(state.get());
    auto entity = TexturedEntity(kShifted);
    // Created after Use, so the white colour and identity matrix sent while binding are left out
    // of the counts below.
    RecordingGLApi recorder;
    state->CopyDataToGL(entity, nullptr, Matrix4f::Identity(), 1);
    state->CopyDataToGL(entity, nullptr, Matrix4f::Identity(), 1);
    CHECK(recorder.calls("glUniform4f").size() == 1);
    REQUIRE(!recorder.calls("glUniform4f").empty());
    // The expected alpha is 0.5 * 0.5 = 0.25. The search text starts after the location, since GL
    // chooses that number.
    CHECK(recorder.calls("glUniform4f")[0].find(", 1, 0, 0, 0.25)") != std::string::npos);
    // Two draws with the same texture matrix upload it once.
    CHECK(recorder.calls("glUniformMatrix3fv").size() == 1);
    state->UsingUnref();
  }
  SUBCASE("the alpha program holds 0.5 until a draw sets the state's alpha") {
    auto state = New<GLAlphaShaderState>();
    // Created before Use this time, because the upload made while binding is what the first checks
    // look at.
    RecordingGLApi recorder;
    Use(state.get());
    const auto bound = recorder.calls("glUniform1f");
    REQUIRE(bound.size() == 1);
    CHECK(bound[0].find(", 0.5)") != std::string::npos);
    // Drops the bind-time call so that only draws are counted. The first draw moves the program
    // from 0.5 to the state's default of 1 and uploads; the second finds 1 cached and sends
    // nothing.
    recorder.clear();
    state->CopyDataToGL(nullptr, nullptr, Matrix4f::Identity(), 1);
    state->CopyDataToGL(nullptr, nullptr, Matrix4f::Identity(), 1);
    REQUIRE(recorder.calls("glUniform1f").size() == 1);
    CHECK(recorder.calls("glUniform1f")[0].find(", 1)") != std::string::npos);
    state->UsingUnref();
  }
}

TEST_CASE("a colour call on the wrong kind of program is reported and does nothing") {
  GLTestContext gl;
  auto vertex_colors = New<GLAlphaOnlyTextureShaderState>();
  auto fixed = New<GLAlphaOnlyTextureShaderState>(kvtcore::math::Vector4f{0, 1, 0, 1});
  Use(vertex_colors.get());
  Use(fixed.get());
  auto* vertex_program =
      static_cast<GLAlphaOnlyTextureShaderProgram*>(vertex_colors->program().get());
  auto* fixed_program = static_cast<GLAlphaOnlyTextureShaderProgram*>(fixed->program().get());
  // Both recorders start after linking, so they see only the two misplaced calls.
  ReportRecorder reports;
  RecordingGLApi recorder;
  // White equals the program's cached colour, yet a report is still expected, as the mode is
  // tested before the value. The 0.25 below differs from the cached alpha of 1, so without the
  // mode test it would be sent to GL.
  vertex_program->SetColor({1, 1, 1, 1});
  fixed_program->SetAlpha(0.25f);
  CHECK(recorder.calls().empty());
  const auto recorded = reports.reports();
  // REQUIRE guards the indexing below. The reports come in call order: first the colour call, then
  // the alpha call.
  REQUIRE(recorded.size() == 2);
  CHECK(recorded[0].message.find("Should not be called if !use_fixed_color.") != std::string::npos);
  CHECK(recorded[1].message.find("Should not be called if use_fixed_color.") != std::string::npos);
  vertex_colors->UsingUnref();
  fixed->UsingUnref();
}

}  // namespace kvt_vector_gl_vector_shaders_test
