/*
 * Holds the GLSL sources of the vector shaders and the code that feeds their uniforms. A state
 * creates its program through InstantiateProgram; BindUniforms then looks up the locations and
 * uploads the program's cached values. On each draw CopyDataToGL passes the state's values to the
 * program's setters, which upload only what differs from the cache. That skip is right only while
 * the cached fields equal what GL holds, so a uniform must not be written around the setters.
 * glUniform calls act on the current program, which therefore has to be in use before binding or
 * setting.
 */
#include "Vector/base/gl_vector_shaders.h"

#include "base/report_error.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

const char* const GLBasicShader::k_vsh = "uniform mat4 uMVPMatrix;\n"
                                         "attribute vec2 aPosition;\n"
                                         "attribute vec4 aColor;\n"
                                         "uniform float uAlpha;\n"
                                         "varying vec4 vColor;\n"
                                         "void main() {\n"
                                         "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
                                         "  vColor = aColor;\n"
                                         "}\n";

// Also the fragment half of the alpha program, so a change here affects both. The varying needs
// its own precision because GLSL ES fragment shaders have no default one for floats. Its name and
// type must match the vertex shaders' vColor or linking fails.
const char* const GLBasicShader::k_fsh = "varying lowp vec4 vColor;\n"
                                         "void main() {\n"
                                         "  gl_FragColor = vColor;\n"
                                         "}\n";

// Scales only the alpha and leaves RGB alone, so the output is not premultiplied: a vertex alpha
// of 0.8 with uAlpha 0.5 gives 0.4.
const char* const GLAlphaShader::k_vsh = "uniform mat4 uMVPMatrix;\n"
                                         "attribute vec2 aPosition;\n"
                                         "attribute vec4 aColor;\n"
                                         "uniform float uAlpha;\n"
                                         "varying vec4 vColor;\n"
                                         "void main() {\n"
                                         "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
                                         "  vColor = vec4(aColor.rgb, aColor.a * uAlpha);\n"
                                         "}\n";

// The texture coordinate gets a third component of 1 so that the matrix can translate as well as
// scale: with a shift of (0.25, 0.5), the coordinate (0.5, 0.5) becomes (0.75, 1).
const char* const GLAttributedShader::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "uniform mat3 uTextureMatrix;\n"
    "uniform float uAlpha;\n"
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute vec4 aColor;\n"
    "varying vec2 vTextureCoord;\n"
    "varying vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
    "  vTextureCoord = (uTextureMatrix * vec3(aTextureCoord, 1.0)).xy;\n"
    "  vColor = vec4(aColor.rgb, aColor.a * uAlpha);\n"
    "}\n";

// The texel's RGB is dropped. A vertex alpha of 0.5 over a texel alpha of 0.5 gives 0.25, with the
// vertex RGB unchanged.
const char* const GLAttributedShader::k_fsh =
    "varying mediump vec2 vTextureCoord;\n"
    "uniform sampler2D sTexture0;\n"
    "varying lowp vec4 vColor;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(vColor.rgb, (vColor * texture2D(sTexture0, vTextureCoord)).a);\n"
    "}\n";

// Has neither aColor nor uAlpha: the state's alpha reaches this pair already multiplied into
// uColor.
const char* const GLFixedColorShader::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "uniform mat3 uTextureMatrix;\n"
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
    "  vTextureCoord = (uTextureMatrix * vec3(aTextureCoord, 1.0)).xy;\n"
    "}\n";

const char* const GLFixedColorShader::k_fsh =
    "varying mediump vec2 vTextureCoord;\n"
    "uniform sampler2D sTexture0;\n"
    "uniform lowp vec4 uColor;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(uColor.rgb, (uColor * texture2D(sTexture0, vTextureCoord)).a);\n"
    "}\n";

GLBasicShaderProgram::GLBasicShaderProgram()
    : ShaderProgram("GLBasicShaderProgram", GLBasicShader::k_vsh, GLBasicShader::k_fsh) {
  set_name("GLBasicShaderProgram");
}

reffed_ptr<renderer::ShaderProgram> GLBasicShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLBasicShaderProgram, kAdoptReference);
}

GLAlphaShaderProgram::GLAlphaShaderProgram()
    : ShaderProgram("GLAlphaShaderProgram", GLAlphaShader::k_vsh, GLBasicShader::k_fsh) {
  set_name("GLAlphaShaderProgram");
}

// The upload brings GL in line with alpha_, since a newly linked program holds 0 there. Without
// it, a first SetAlpha equal to the cached value would be skipped and the shapes would be drawn
// with alpha 0.
void GLAlphaShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  alpha_location_ = GetUniformLocation(program, "uAlpha");
  renderer::gl::Api().Uniform1f(alpha_location_, alpha_);
}

void GLAlphaShaderProgram::SetAlpha(float alpha) {
  if (alpha == alpha_) return;
  alpha_ = alpha;
  renderer::gl::Api().Uniform1f(alpha_location_, alpha_);
}

void GLAlphaShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                      const reffed_ptr<renderer::Camera3D>& camera,
                                      const math::Matrix4f& mvp, renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  // The program keeps the alpha of the last draw, so a state has to set its own each time. The
  // cast relies on the cache key belonging to this state class alone, so that program() is what
  // InstantiateProgram below creates.
  static_cast<GLAlphaShaderProgram*>(program().get())->SetAlpha(alpha_);
}

reffed_ptr<renderer::ShaderProgram> GLAlphaShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLAlphaShaderProgram, kAdoptReference);
}

// One flag picks both halves, because they must agree: the attributed fragment shader reads a
// vColor that the fixed-colour vertex shader does not write. The sources are chosen from the
// parameter, as the member is not yet set while the base is constructed.
GLAlphaOnlyTextureShaderProgram::GLAlphaOnlyTextureShaderProgram(bool use_fixed_color)
    : ShaderProgram("GLAlphaOnlyTextureShaderProgram",
                    use_fixed_color ? GLFixedColorShader::k_vsh : GLAttributedShader::k_vsh,
                    use_fixed_color ? GLFixedColorShader::k_fsh : GLAttributedShader::k_fsh),
      use_fixed_color_(use_fixed_color) {
  set_name("GLAlphaOnlyTextureShaderProgram");
}

void GLAlphaOnlyTextureShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  texture_location_ = GetUniformLocation(program, "sTexture0");
  // The sampler uniform takes a texture unit index, not a texture name.
  api.Uniform1i(texture_location_, 0);
  texture_matrix_location_ = GetUniformLocation(program, "uTextureMatrix");
  api.UniformMatrix3fv(texture_matrix_location_, 1, 0, texture_matrix_.values);
  // Only the uniform that the chosen sources declare is looked up; the other location stays -1.
  if (use_fixed_color_) {
    color_location_ = GetUniformLocation(program, "uColor");
    api.Uniform4f(color_location_, color_.x, color_.y, color_.z, color_.w);
  } else {
    alpha_location_ = GetUniformLocation(program, "uAlpha");
    api.Uniform1f(alpha_location_, alpha_);
  }
}

void GLAlphaOnlyTextureShaderProgram::SetTextureMatrix(const math::Matrix3f& matrix) {
  // Packed first because glUniformMatrix3fv reads nine consecutive floats; the comparison is then
  // made on exactly the values that would be sent.
  const math::PackedMatrix3f packed = math::PackedMatrix3f::FromMatrix3f(matrix);
  if (packed == texture_matrix_) return;
  texture_matrix_ = packed;
  renderer::gl::Api().UniformMatrix3fv(texture_matrix_location_, 1, 0, texture_matrix_.values);
}

void GLAlphaOnlyTextureShaderProgram::SetColor(const math::Vector4f& color) {
  // Tested before the cache is touched, so a misplaced call changes neither color_ nor GL, even if
  // the colour equals the cached one.
  if (!use_fixed_color_) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Should not be called if !use_fixed_color.");
    return;
  }
  if (color == color_) return;
  color_ = color;
  renderer::gl::Api().Uniform4f(color_location_, color_.x, color_.y, color_.z, color_.w);
}

void GLAlphaOnlyTextureShaderProgram::SetAlpha(float alpha) {
  if (use_fixed_color_) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Should not be called if use_fixed_color.");
    return;
  }
  if (alpha == alpha_) return;
  alpha_ = alpha;
  renderer::gl::Api().Uniform1f(alpha_location_, alpha_);
}

// White is only a filler here: in this mode CopyDataToGL does not read color_.
GLAlphaOnlyTextureShaderState::GLAlphaOnlyTextureShaderState()
    : use_fixed_color_(false), color_{1, 1, 1, 1} {}

GLAlphaOnlyTextureShaderState::GLAlphaOnlyTextureShaderState(const math::Vector4f& color)
    : use_fixed_color_(true), color_(color) {}

void GLAlphaOnlyTextureShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                                 const reffed_ptr<renderer::Camera3D>& camera,
                                                 const math::Matrix4f& mvp,
                                                 renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  auto* program = static_cast<GLAlphaOnlyTextureShaderProgram*>(this->program().get());
  // The entity may be null, and it may have no texture for this pass. Either way the matrix step
  // is skipped and the program keeps the matrix it has.
  if (entity != nullptr) {
    reffed_ptr<renderer::EntityState> texture =
        entity->State(renderer::EntityState::kTexture0State, pass);
    if (texture != nullptr) {
      program->SetTextureMatrix(
          static_cast<const renderer::TextureState*>(texture.get())->texture_matrix());
    }
  }
  if (use_fixed_color_) {
    // The product goes into a temporary, so color_ stays as given and set_alpha can change between
    // draws without building up: alpha 0.5 on a colour alpha of 0.5 sends 0.25 every time.
    program->SetColor({color_.x, color_.y, color_.z, color_.w * alpha_});
  } else {
    program->SetAlpha(alpha_);
  }
}

reffed_ptr<renderer::ShaderProgram> GLAlphaOnlyTextureShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLAlphaOnlyTextureShaderProgram(use_fixed_color_),
                                             kAdoptReference);
}

// The name must follow the flag. If both modes shared a key, a state could receive a program of
// the other mode, whose setter would refuse its colour or alpha.
std::string GLAlphaOnlyTextureShaderState::ProgramName() const {
  return use_fixed_color_ ? "GLAlphaOnlyTextureShaderProgramFixedColor"
                          : "GLAlphaOnlyTextureShaderProgram";
}

}  // namespace kvtcore::vector
