/*
 * Supplies the GLSL and the uniform handling for buildings that turn transparent with depth. On a
 * draw, a state's CopyDataToGL runs the general upload, then casts its program to the fading type
 * and passes on the camera's fade depths and, in the alpha variant, the state's alpha.
 * BindUniforms has to run before those setters take effect, since it finds the locations they
 * write to.
 */
#include "Vector/base/gl_building_fading_shaders.h"

#include "Vector/base/gl_vector_shaders.h"
#include "renderer/gl/gl_api.h"
#include "renderer/vector/camera.h"

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Depth is taken per vertex after the perspective divide, and the resulting alpha is interpolated
// across the triangle. With a fade from 0.5 to 0.9, a vertex at depth 0.7 is halfway, smoothstep
// gives 0.5 and its alpha is halved. The colour channels pass through unscaled.
const char* const GLBuildingFadingShader::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "uniform float uFadeStart;\n"
    "uniform float uFadeEnd;\n"
    "attribute vec4 aPosition;\n"
    "attribute lowp vec4 aColor;\n"
    "varying lowp vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * aPosition;\n"
    "  float fade = 1.0 - smoothstep(uFadeStart, uFadeEnd, gl_Position.z / gl_Position.w);\n"
    "  vColor = vec4(aColor.rgb, aColor.a * fade);\n"
    "}\n";

// Differs from the shader above in one more factor: uAlpha 0.5, vertex alpha 0.8 and fade 0.5 give
// 0.2.
const char* const GLBuildingFadingShaderWithAlpha::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "uniform float uFadeStart;\n"
    "uniform float uFadeEnd;\n"
    "uniform lowp float uAlpha;\n"
    "attribute vec4 aPosition;\n"
    "attribute lowp vec4 aColor;\n"
    "varying lowp vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * aPosition;\n"
    "  float fade = 1.0 - smoothstep(uFadeStart, uFadeEnd, gl_Position.z / gl_Position.w);\n"
    "  vColor = vec4(aColor.rgb, uAlpha * aColor.a * fade);\n"
    "}\n";

GLBaseFadingShaderProgram::GLBaseFadingShaderProgram(const std::string& name,
                                                     const std::string& vertex_source,
                                                     const std::string& fragment_source)
    : ShaderProgram(name, vertex_source, fragment_source) {}

// The stored values are sent without comparing. A freshly linked program holds 0 in its uniforms
// while the fields start at -1, so a camera depth of -1 would look unchanged to the setter and the
// shader would keep 0.
void GLBaseFadingShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  fade_start_location_ = GetUniformLocation(program, "uFadeStart");
  api.Uniform1f(fade_start_location_, fade_start_);
  fade_end_location_ = GetUniformLocation(program, "uFadeEnd");
  api.Uniform1f(fade_end_location_, fade_end_);
}

void GLBaseFadingShaderProgram::SetFadeStartEndFromCamera(const reffed_ptr<renderer::Camera3D>& camera) {
  const auto* map_camera = dynamic_cast<const vector::Camera*>(camera.get());
  // With any other kind of camera the program keeps the fade depths it had.
  if (map_camera == nullptr) return;
  const float start = map_camera->GetBuildingsFadeStartZ();
  if (start != fade_start_) {
    fade_start_ = start;
    renderer::gl::Api().Uniform1f(fade_start_location_, start);
  }
  const float end = map_camera->GetBuildingsFadeEndZ();
  if (end != fade_end_) {
    fade_end_ = end;
    renderer::gl::Api().Uniform1f(fade_end_location_, end);
  }
}

// The fragment stage is borrowed from GLBasicShader, so the varyings declared in k_vsh must fit
// that shader for the program to link.
GLBuildingFadingShaderProgram::GLBuildingFadingShaderProgram(const std::string& name)
    : GLBaseFadingShaderProgram(name, GLBuildingFadingShader::k_vsh, GLBasicShader::k_fsh) {}

GLBuildingFadingAlphaShaderProgram::GLBuildingFadingAlphaShaderProgram(const std::string& name)
    : GLBaseFadingShaderProgram(name, GLBuildingFadingShaderWithAlpha::k_vsh,
                                GLBasicShader::k_fsh) {}

void GLBuildingFadingAlphaShaderProgram::BindUniforms(unsigned program) {
  GLBaseFadingShaderProgram::BindUniforms(program);
  alpha_location_ = GetUniformLocation(program, "uAlpha");
  // Sends the initial 1 as well; the 0 left by linking would make every building invisible.
  renderer::gl::Api().Uniform1f(alpha_location_, alpha_);
}

void GLBuildingFadingAlphaShaderProgram::SetAlpha(float alpha) {
  if (alpha == alpha_) return;
  alpha_ = alpha;
  renderer::gl::Api().Uniform1f(alpha_location_, alpha);
}

void GLBuildingFadingShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                               const reffed_ptr<renderer::Camera3D>& camera,
                                               const math::Matrix4f& mvp,
                                               renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  // The cast is unchecked and relies on InstantiateProgram creating a GLBaseFadingShaderProgram. A
  // change to one needs a look at the other.
  static_cast<GLBaseFadingShaderProgram*>(program().get())->SetFadeStartEndFromCamera(camera);
}

reffed_ptr<renderer::ShaderProgram> GLBuildingFadingShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLBuildingFadingShaderProgram(ProgramName()),
                                             kAdoptReference);
}

void GLBuildingFadingAlphaShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                                    const reffed_ptr<renderer::Camera3D>& camera,
                                                    const math::Matrix4f& mvp,
                                                    renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  auto* fading = static_cast<GLBuildingFadingAlphaShaderProgram*>(program().get());
  // States with the same program name share one program, so it may still hold the alpha of another
  // state's draw. That is why alpha is handed over on each draw, with the program's comparison
  // dropping repeats.
  fading->SetAlpha(alpha());
  fading->SetFadeStartEndFromCamera(camera);
}

reffed_ptr<renderer::ShaderProgram> GLBuildingFadingAlphaShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLBuildingFadingAlphaShaderProgram(ProgramName()),
                                             kAdoptReference);
}

}  // namespace kvtcore::vector
