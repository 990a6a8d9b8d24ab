/*
 * Exercises program building, sharing, uniform uploads and feature switching, mostly by counting
 * recorded GL calls rather than by looking at pixels. The GL cases make a test context first and
 * usually install the recorder after the set-up, so that the lists hold only the calls under test.
 * Helper states supply sources that fail at a chosen stage. The last case handles strings alone
 * and needs no context.
 */
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/render_bin.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/time.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace kvt_gl_shader_program_test {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// A shader state whose program has the given sources.
class SourceState : public ShaderState {
 public:
  SourceState(std::string name, std::string vertex, std::string fragment)
      : name_(std::move(name)), vertex_(std::move(vertex)), fragment_(std::move(fragment)) {}
  reffed_ptr<ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<ShaderProgram>(new ShaderProgram(name_, vertex_, fragment_), kAdoptReference);
  }
  // Programs are shared by name within a context, so states with different sources need different
  // names.
  std::string ProgramName() const override { return name_; }

 private:
  const std::string name_, vertex_, fragment_;
};

// Arguments are taken by value and passed on as copies, so a reffed_ptr given here also remains
// with the caller.
template <typename State, typename... A>
reffed_ptr<State> Make(A... arguments) {
  return reffed_ptr<State>(new State(arguments...), kAdoptReference);
}

// vColor is a vec4 here. A fragment shader that declares it as vec3 compiles by itself but cannot
// be linked with this one, which is how the link failure below is produced.
constexpr char kVertex[] = "attribute vec4 aPosition;\n"
                           "varying vec4 vColor;\n"
                           "void main() { vColor = aPosition; gl_Position = aPosition; }\n";

// The names in the calls of one function ("glDeleteShader(5)" gives 5).
std::vector<unsigned> Names(const std::vector<std::string>& calls) {
  std::vector<unsigned> names;
  for (const std::string& call : calls) {
    // For "glDeleteShader(5)" the bracket is at index 14, so the text from 15 on is "5)", and
    // stoul stops at the bracket.
    names.push_back(static_cast<unsigned>(std::stoul(call.substr(call.find('(') + 1))));
  }
  return names;
}

TEST_CASE("a shader that does not build leaves no GL object and refuses to be used") {
  struct Case {
    const char* name;
    const char* fragment;
    // The force flag expected in the report: false for a compile failure, true for a link failure.
    bool force;
    const char* report_start;
    bool links;  // the program is made and linked before the failure
  };
  // 35632 is GL_FRAGMENT_SHADER, so the first report also shows that the vertex shader got through
  // and the fragment shader failed.
  const Case cases[] = {
      {"compile", "void main() { gl_FragColor = undefined_name; }\n", false,
       "Could not compile shader 35632:\n", false},
      {"link", "varying lowp vec3 vColor;\nvoid main() { gl_FragColor = vec4(vColor, 1.0); }\n",
       true, "Could not link program:\n", true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    GLTestContext context;
    auto state = Make<SourceState>(std::string("broken-") + c.name, kVertex, c.fragment);
    ReportRecorder reports;
    gl::RecordingGLApi recorder;
    CHECK_FALSE(state->UsingRef());
    CHECK(state->use_count() == 0);

    // Every shader and program made on the way is gone again.
    const std::vector<unsigned> shaders = Names(recorder.calls("glDeleteShader"));
    // Equal counts show that as many shaders were deleted as created, including the good vertex
    // shader that was built before the fragment shader failed.
    CHECK(shaders.size() == recorder.calls("glCreateShader").size());
    // GL itself is asked, since a shader deleted while attached to a living program would still
    // count as one.
    for (unsigned shader : shaders) CHECK(gl::Api().IsShader(shader) == GL_FALSE);
    const std::vector<unsigned> programs = Names(recorder.calls("glDeleteProgram"));
    CHECK(programs.size() == recorder.calls("glCreateProgram").size());
    // True when exactly one side holds: the link case must have deleted a program, and the compile
    // case must have none to delete.
    CHECK(c.links != programs.empty());
    for (unsigned program : programs) CHECK(gl::Api().IsProgram(program) == GL_FALSE);
    // Without this the loop below would pass on an empty list.
    REQUIRE_FALSE_MESSAGE(reports.reports().empty(), reports.messages());
    for (const Report& report : reports.reports()) {
      CHECK(report.force == c.force);
      // rfind from position 0 tests for a prefix; what follows is the driver's own log, whose
      // wording varies.
      CHECK(report.message.rfind(c.report_start, 0) == 0);
    }

    // The program stays cached and is tried again at the next use.
    recorder.clear();
    CHECK_FALSE(state->UsingRef());
    // The recorder was cleared before the second use, so a compile found here can only belong to
    // the new attempt.
    CHECK_FALSE(recorder.calls("glCompileShader").empty());
    CHECK(gl::Api().GetError() == GL_NO_ERROR);
  }
}

// Keeps the frame clock still.
class StillTime : public Time {
 public:
  double CurrentUpTime() const override { return 1; }
};

TEST_CASE("an entity whose shader does not build is reported once and never drawn") {
  GLTestContext context;
  StillTime time;
  EntityRenderer renderer(nullptr, &time, true, {});
  auto target = Make<FBORenderTarget>(16, 16, 1.0f, 1.0f);
  // The camera takes pass 1, the number also given with the vertex data and the state below, so a
  // missing draw is due to the shader and not to a pass that nothing renders.
  renderer.AddCamera(Make<Camera3D>(target, std::vector<KVTPassID>{1}, 1.0f, 100.0f, 0.0f));
  auto entity = Make<GLEntity>();
  // Four corners of three floats each, 48 bytes at a stride of 12. No indices are given, so a draw
  // would show up as glDrawArrays, the call looked for below.
  const float quad[] = {0, 0, -10, 8, 0, -10, 0, 8, -10, 8, 8, -10};
  REQUIRE(entity->SetVertexData(
      Make<InterleavedVertexData>(quad, static_cast<int>(sizeof quad), nullptr, 0,
                                  InterleavedVertexData::kPosition3D, GL_TRIANGLE_STRIP, "quad"),
      1));
  REQUIRE(entity->SetState(
      Make<SourceState>("broken-entity", kVertex, "void main() { gl_FragColor = nothing; }\n"), 1));
  ReportRecorder reports;
  renderer.AddEntityDeferred(entity);
  // Installed after the deferred add, yet it still sees the compile: the entity is really added
  // during the first Draw. Three frames give a repeated build or report the chance to appear.
  gl::RecordingGLApi recorder;
  for (int frame = 0; frame < 3; ++frame) renderer.Draw(true, false);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
  CHECK(entity->use_count() == 0);
  CHECK(recorder.calls("glDrawArrays").empty());
  // Built once, as the entity was added; the shader's own report, then the entity's, once.
  const size_t compiles = recorder.calls("glCompileShader").size();
  CHECK(compiles > 0);
  std::vector<std::string> entity_reports;
  // Picks out the entity's report, because the recorder also holds the shader's compile error.
  for (const std::string& message : reports.messages()) {
    if (message.find("GLEntity") != std::string::npos) entity_reports.push_back(message);
  }
  CHECK(entity_reports ==
        std::vector<std::string>{
            "Entity <GLEntity> could not make its GPU objects and is not drawn."});

  // Its removal neither builds it again nor leaves a use behind.
  renderer.RemoveEntityDeferred(entity);
  renderer.Draw(true, false);
  renderer.Draw(true, false);
  CHECK(entity->use_count() == 0);
  // An unchanged total means no compile since the first frames, as this recorder was never
  // cleared.
  CHECK(recorder.calls("glCompileShader").size() == compiles);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("states with one program name share one program, built once") {
  GLTestContext context;
  auto first = Make<DefaultShaderState>();
  auto second = Make<DefaultShaderState>();
  gl::RecordingGLApi recorder;
  REQUIRE(first->UsingRef());
  REQUIRE(second->UsingRef());
  // The same ShaderProgram object is shared, not merely an equal GL name.
  CHECK(first->program() == second->program());
  CHECK(recorder.calls("glCreateProgram").size() == 1);
  CHECK(recorder.calls("glLinkProgram").size() == 1);

  // Both states stop, the context's cache keeps the program until the context ends.
  first->UsingUnref();
  second->UsingUnref();
  CHECK(recorder.calls("glDeleteProgram").empty());
  // The state still hands out its program after its last use has ended, and the name is still live
  // because the cache holds a use of its own.
  const unsigned program = first->program()->program();
  CHECK(gl::Api().IsProgram(program) == GL_TRUE);

  // Other names are other programs, side by side.
  auto texture = Make<TextureShaderState>();
  auto adjustable = Make<AdjustableTextureShaderState>(false);
  auto premultiplied = Make<AdjustableTextureShaderState>(true);
  REQUIRE(texture->UsingRef());
  REQUIRE(adjustable->UsingRef());
  REQUIRE(premultiplied->UsingRef());
  CHECK(texture->program() != adjustable->program());
  CHECK(adjustable->program() != premultiplied->program());
  // The recorder has run since the start, so this is the one shared default program plus the three
  // new ones.
  CHECK(recorder.calls("glCreateProgram").size() == 4);
  texture->UsingUnref();
  adjustable->UsingUnref();
  premultiplied->UsingUnref();
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("the matrix is uploaded when it changes and after the uniforms are looked up again") {
  GLTestContext context;
  auto state = Make<DefaultShaderState>();
  REQUIRE(state->UsingRef());
  // Matrix uploads go to whichever program is current, so the state is made ready before anything
  // is copied.
  state->PreDraw(nullptr, nullptr);
  math::Matrix4f scaled = math::Matrix4f::Identity();
  scaled.columns[0][0] = 2;

  gl::RecordingGLApi recorder;
  state->CopyDataToGL(nullptr, nullptr, math::Matrix4f::Identity(), 1);
  state->CopyDataToGL(nullptr, nullptr, math::Matrix4f::Identity(), 1);
  // The first identity is uploaded although the cached matrix starts as identity, because
  // BindUniforms marked it for upload; the second is skipped.
  CHECK(recorder.calls("glUniformMatrix4fv").size() == 1);
  state->CopyDataToGL(nullptr, nullptr, scaled, 1);
  CHECK(recorder.calls("glUniformMatrix4fv").size() == 2);
  // The matrix stays the same from here on, so only the mark set by this lookup can cause the
  // third upload.
  state->program()->BindUniforms(state->program()->program());
  state->CopyDataToGL(nullptr, nullptr, scaled, 1);
  CHECK(recorder.calls("glUniformMatrix4fv").size() == 3);
  state->UsingUnref();
}

TEST_CASE("coloured states scale the colour's alpha and upload only changes") {
  GLTestContext context;
  // Its effective alpha is 0.5 * 0.5 = 0.25, the value the next state has directly, so the two
  // should upload the same colour.
  auto half = Make<ColoredShaderState>(1.0f, 0.0f, 0.0f, 0.5f);
  half->set_alpha(0.5f);
  auto same = Make<ColoredShaderState>(1.0f, 0.0f, 0.0f, 0.25f);
  auto green = Make<ColoredShaderState>(0.0f, 1.0f, 0.0f, 1.0f);
  REQUIRE(half->UsingRef());
  REQUIRE(same->UsingRef());
  REQUIRE(green->UsingRef());
  // One PreDraw and one location serve all three states, since they share a program.
  half->PreDraw(nullptr, nullptr);
  const int location = gl::Api().GetUniformLocation(half->program()->program(), "uColor");

  gl::RecordingGLApi recorder;
  half->CopyDataToGL(nullptr, nullptr, math::Matrix4f::Identity(), 1);
  same->CopyDataToGL(nullptr, nullptr, math::Matrix4f::Identity(), 1);
  green->CopyDataToGL(nullptr, nullptr, math::Matrix4f::Identity(), 1);
  // Three copies give two calls: the second state repeats the colour already uploaded. The doubles
  // here match the recorded floats because both are written with %g, so 1.0 reads "1".
  CHECK(recorder.calls("glUniform4f") == std::vector<std::string>{
                                             Call("glUniform4f", location, 1.0, 0.0, 0.0, 0.25),
                                             Call("glUniform4f", location, 0.0, 1.0, 0.0, 1.0),
                                         });
  half->UsingUnref();
  same->UsingUnref();
  green->UsingUnref();
}

TEST_CASE("adjustable textures scale the tint by alpha, all of it when premultiplied") {
  struct Case {
    bool premultiplied;
    float expected[4];
  };
  // The tint is white and alpha is 0.5. Premultiplied colour must have its red, green and blue
  // scaled along with alpha, otherwise only alpha changes.
  const Case cases[] = {
      {true, {0.5f, 0.5f, 0.5f, 0.5f}},
      {false, {1.0f, 1.0f, 1.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.premultiplied);
    GLTestContext context;
    auto state = Make<AdjustableTextureShaderState>(c.premultiplied);
    state->set_alpha(0.5f);
    REQUIRE(state->UsingRef());
    state->PreDraw(nullptr, nullptr);
    state->CopyDataToGL(nullptr, nullptr, math::Matrix4f::Identity(), 1);
    const unsigned program = state->program()->program();
    float color[4] = {};
    // The value is read back from the program, so this checks what GL holds rather than which
    // calls were made.
    gl::Api().GetUniformfv(program, gl::Api().GetUniformLocation(program, "uColor"), color);
    // Exact comparison works because 0.5 and 1 have exact float representations.
    for (int i = 0; i < 4; ++i) CHECK(color[i] == c.expected[i]);
    state->UsingUnref();
  }
}

TEST_CASE("features are switched off by rewriting their define") {
  const std::string source = "#define MULTIPLY_COLORS 1\n#define CONSUME_AND_REVEAL 1\nbody\n";
  struct Case {
    std::vector<std::pair<std::string, bool>> features;
    std::string expected;
  };
  // The first case also shows that an enabled feature is left alone; the last two show that an
  // unknown name and an empty list return the source unchanged.
  const Case cases[] = {
      {{{"MULTIPLY_COLORS", false}, {"CONSUME_AND_REVEAL", true}},
       "#define MULTIPLY_COLORS 0\n#define CONSUME_AND_REVEAL 1\nbody\n"},
      {{{"CONSUME_AND_REVEAL", false}},
       "#define MULTIPLY_COLORS 1\n#define CONSUME_AND_REVEAL 0\nbody\n"},
      {{{"ABSENT", false}}, source},
      {{}, source},
  };
  for (const Case& c : cases) {
    CHECK(ShaderProgram::ShaderSourceWithFeatures(source, c.features) == c.expected);
  }
  CHECK(ShaderProgram::ShaderSourceWithFeature(source, "MULTIPLY_COLORS", true) == source);
  // Switching off one feature by itself must equal the first case, where the other feature was
  // listed as enabled.
  CHECK(ShaderProgram::ShaderSourceWithFeature(source, "MULTIPLY_COLORS", false) ==
        cases[0].expected);
}

}  // namespace kvt_gl_shader_program_test
}  // namespace renderer
}  // namespace kvtcore
