/*
 * Supplies the GLSL text for the built-in programs and moves per-entity values into their
 * uniforms. Where a state has values of its own, its CopyDataToGL runs the base class copy, casts
 * program() to the class its InstantiateProgram creates, and calls that program's setters. The
 * last uploaded values are cached in the program, not the state, because GL keeps uniform values
 * per program object. BindUniforms must run before a setter can reach GL: it finds the locations
 * and brings cache and GL back in step. glUniform calls act on the program in use, so this program
 * has to be current for both.
 */
#include "renderer/gl/builtin_shaders.h"

#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"

namespace kvtcore {
namespace renderer {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// The varying must keep the same name and type in the paired fragment source, or the program fails
// to link.
constexpr char kDefaultVertexSource[] = "uniform mat4 uMVPMatrix;\n"
                                        "attribute vec4 aPosition;\n"
                                        "attribute lowp vec4 aColor;\n"
                                        "varying lowp vec4 color;\n"
                                        "void main() {\n"
                                        " gl_Position = uMVPMatrix * aPosition;\n"
                                        " color = aColor;\n"
                                        "}\n";

// Paired with both the default and the alpha vertex source, so renaming `color` here means
// changing both. The lowp qualifier is required: GLSL ES gives floats no default precision in
// fragment shaders.
constexpr char kDefaultFragmentSource[] = "varying lowp vec4 color;\n"
                                          "void main() {\n"
                                          " gl_FragColor = color;\n"
                                          "}\n";

// Scales alpha per vertex and leaves rgb alone: a vertex alpha of 0.8 with uAlpha 0.5 gives 0.4.
constexpr char kAlphaVertexSource[] = "uniform mat4 uMVPMatrix;\n"
                                      "uniform lowp float uAlpha;\n"
                                      "attribute vec4 aPosition;\n"
                                      "attribute lowp vec4 aColor;\n"
                                      "varying lowp vec4 color;\n"
                                      "void main() {\n"
                                      " gl_Position = uMVPMatrix * aPosition;\n"
                                      " color = vec4(aColor.rgb, aColor.a * uAlpha);\n"
                                      "}\n";

constexpr char kColoredVertexSource[] = "uniform mat4 uMVPMatrix;\n"
                                        "attribute vec4 aPosition;\n"
                                        "void main() {\n"
                                        " gl_Position = uMVPMatrix * aPosition;\n"
                                        "}\n";

constexpr char kColoredFragmentSource[] = "uniform lowp vec4 uColor;\n"
                                          "void main() {\n"
                                          " gl_FragColor = uColor;\n"
                                          "}\n";

constexpr char kTextureVertexSource[] = "uniform mat4 uMVPMatrix;\n"
                                        "attribute highp vec4 aPosition;\n"
                                        "attribute mediump vec2 aTextureCoord;\n"
                                        "varying mediump vec2 vTextureCoord;\n"
                                        "void main() {\n"
                                        "  gl_Position = uMVPMatrix * aPosition;\n"
                                        "  vTextureCoord = aTextureCoord;\n"
                                        "}\n";

constexpr char kTextureFragmentSource[] = "varying mediump vec2 vTextureCoord;\n"
                                          "uniform sampler2D sTexture0;\n"
                                          "void main() {\n"
                                          "  gl_FragColor = texture2D(sTexture0, vTextureCoord);\n"
                                          "}\n";

// The 1.0 appended to the coordinate lets the matrix's third column translate it. A matrix that
// scales by 0.5 and shifts by 0.25 turns (1, 0) into (0.75, 0.25). The third component is dropped
// without a divide, so only affine matrices work as expected.
constexpr char kAdjustableTextureVertexSource[] =
    "uniform mat4 uMVPMatrix;\n"
    "uniform mat3 uTextureMatrix;\n"
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying vec2 vTextureCoord;\n"
    "void main() {\n"
    " gl_Position = uMVPMatrix * aPosition;\n"
    " vTextureCoord = (uTextureMatrix * vec3(aTextureCoord, 1.0)).xy;\n"
    "}\n";

constexpr char kAdjustableTextureFragmentSource[] =
    "varying mediump vec2 vTextureCoord;\n"
    "uniform lowp vec4 uColor;\n"
    "uniform sampler2D sTexture0;\n"
    "void main() {\n"
    " gl_FragColor = texture2D(sTexture0, vTextureCoord) * uColor;\n"
    "}\n";

// Takes constructor arguments by value and returns the base pointer type that InstantiateProgram
// needs. kAdoptReference makes the pointer take over the reference the new object starts with
// instead of adding one.
template <typename Program, typename... A>
reffed_ptr<ShaderProgram> New(A... arguments) {
  return reffed_ptr<ShaderProgram>(new Program(arguments...), kAdoptReference);
}

}  // namespace

DefaultShaderProgram::DefaultShaderProgram()
    : ShaderProgram("DefaultShaderProgram", kDefaultVertexSource, kDefaultFragmentSource) {}

reffed_ptr<ShaderProgram> DefaultShaderState::InstantiateProgram() {
  return New<DefaultShaderProgram>();
}

DefaultAlphaShaderProgram::DefaultAlphaShaderProgram()
    : ShaderProgram("AlphaShaderProgram", kAlphaVertexSource, kDefaultFragmentSource) {}

void DefaultAlphaShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  alpha_location_ = GetUniformLocation(program, "uAlpha");
  // A freshly linked program has 0 in its uniforms while alpha_ may already hold the wanted value.
  // The flag forces the next SetAlpha through, even for an equal alpha.
  alpha_needs_upload_ = true;
}

void DefaultAlphaShaderProgram::SetAlpha(float alpha) {
  if (!alpha_needs_upload_ && alpha == alpha_) return;
  alpha_ = alpha;
  alpha_needs_upload_ = false;
  gl::Api().Uniform1f(alpha_location_, alpha);
}

void DefaultAlphaShaderState::CopyDataToGL(const reffed_ptr<GLEntity>& entity,
                                           const reffed_ptr<Camera3D>& camera,
                                           const math::Matrix4f& mvp, KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  // The cast is unchecked. It holds because programs are shared by name, so "AlphaShaderProgram"
  // must stay reserved for this program class.
  static_cast<DefaultAlphaShaderProgram*>(program().get())->SetAlpha(alpha());
}

reffed_ptr<ShaderProgram> DefaultAlphaShaderState::InstantiateProgram() {
  return New<DefaultAlphaShaderProgram>();
}

ColoredShaderProgram::ColoredShaderProgram()
    : ShaderProgram("ColoredShaderProgram", kColoredVertexSource, kColoredFragmentSource) {}

void ColoredShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  color_location_ = GetUniformLocation(program, "uColor");
  // Without this, a first colour equal to the cached color_ would be skipped and GL would go on
  // drawing with its initial zeros.
  color_needs_upload_ = true;
}

// Compares all four components exactly, so a change in any one of them resends the whole vector.
void ColoredShaderProgram::SetColor(const math::Vector4f& color) {
  if (!color_needs_upload_ && color == color_) return;
  color_ = color;
  color_needs_upload_ = false;
  gl::Api().Uniform4f(color_location_, color.x, color.y, color.z, color.w);
}

ColoredShaderState::ColoredShaderState(float red, float green, float blue, float alpha)
    : ColoredShaderState(math::Vector4f{red, green, blue, alpha}) {}

ColoredShaderState::ColoredShaderState(const math::Vector4f& color) : color_(color) {}

void ColoredShaderState::CopyDataToGL(const reffed_ptr<GLEntity>& entity,
                                      const reffed_ptr<Camera3D>& camera, const math::Matrix4f& mvp,
                                      KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  // Scales a copy so that color_ keeps the owner's value. Scaling in place would compound on each
  // draw: alpha 0.5 on an opaque colour would give 0.5, then 0.25.
  math::Vector4f color = color_;
  if (alpha_ != 1.0f) color.w *= alpha_;
  static_cast<ColoredShaderProgram*>(program().get())->SetColor(color);
}

reffed_ptr<ShaderProgram> ColoredShaderState::InstantiateProgram() {
  return New<ColoredShaderProgram>();
}

TextureShaderProgram::TextureShaderProgram()
    : ShaderProgram("TextureShaderProgram", kTextureVertexSource, kTextureFragmentSource) {}

void TextureShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  // The value is a texture unit index, not a texture name. It never changes afterwards, so setting
  // it once per lookup is enough.
  gl::Api().Uniform1i(GetUniformLocation(program, "sTexture0"), 0);
}

reffed_ptr<ShaderProgram> TextureShaderState::InstantiateProgram() {
  return New<TextureShaderProgram>();
}

AdjustableTextureShaderProgram::AdjustableTextureShaderProgram(bool premultiplied)
    : ShaderProgram(premultiplied ? "AdjustableTextureShaderProgramPremultiplied"
                                  : "AdjustableTextureShaderProgram",
                    kAdjustableTextureVertexSource, kAdjustableTextureFragmentSource),
      premultiplied_(premultiplied) {}

// Uploads the cached matrix and colour at once instead of raising flags as the alpha and colour
// programs do. The setters can then rely on a plain comparison, because cache and GL agree from
// here on. Each upload must follow the lookup of its own location.
void AdjustableTextureShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  gl::Api().Uniform1i(GetUniformLocation(program, "sTexture0"), 0);
  texture_matrix_location_ = GetUniformLocation(program, "uTextureMatrix");
  UploadTextureMatrix();
  color_location_ = GetUniformLocation(program, "uColor");
  SetColorUniform();
}

void AdjustableTextureShaderProgram::SetTextureMatrix(const math::Matrix3f& matrix) {
  // Packed first so that the comparison and the upload use the same representation.
  const math::PackedMatrix3f packed = math::PackedMatrix3f::FromMatrix3f(matrix);
  if (packed == texture_matrix_) return;
  texture_matrix_ = packed;
  UploadTextureMatrix();
}

void AdjustableTextureShaderProgram::UploadTextureMatrix() {
  // GL_FALSE means no transpose, which OpenGL ES 2 demands, so the packed values have to be in
  // column-major order.
  gl::Api().UniformMatrix3fv(texture_matrix_location_, 1, GL_FALSE, texture_matrix_.values);
}

void AdjustableTextureShaderProgram::SetTintColorAndAlpha(const math::Vector4f& tint, float alpha) {
  if (tint == tint_ && alpha == alpha_) return;
  tint_ = tint;
  alpha_ = alpha;
  SetColorUniform();
}

// Alpha always scales the fourth component; the premultiplied variant scales rgb too. Tint (1,
// 0.5, 0, 1) with alpha 0.5 uploads (1, 0.5, 0, 0.5) normally and (0.5, 0.25, 0, 0.5) when
// premultiplied. The tint's own w never scales rgb, so a translucent tint for a premultiplied
// texture must arrive already premultiplied.
void AdjustableTextureShaderProgram::SetColorUniform() {
  float color[4] = {tint_.x, tint_.y, tint_.z, tint_.w * alpha_};
  if (premultiplied_) {
    for (int i = 0; i < 3; ++i) color[i] *= alpha_;
  }
  gl::Api().Uniform4fv(color_location_, 1, color);
}

AdjustableTextureShaderState::AdjustableTextureShaderState(bool premultiplied)
    : premultiplied_(premultiplied) {}

void AdjustableTextureShaderState::CopyDataToGL(const reffed_ptr<GLEntity>& entity,
                                                const reffed_ptr<Camera3D>& camera,
                                                const math::Matrix4f& mvp, KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  auto* adjustable = static_cast<AdjustableTextureShaderProgram*>(program().get());
  // The pass draws a texture on unit 0; an entity without one keeps the matrix as it is.
  if (entity != nullptr) {
    // Looked up per pass, since an entity's texture state can differ between passes. The cast
    // below relies on this slot holding only TextureState objects.
    KVTx_base::reffed_ptr<EntityState> texture = entity->State(EntityState::kTexture0State, pass);
    if (texture != nullptr) {
      adjustable->SetTextureMatrix(
          static_cast<const TextureState*>(texture.get())->texture_matrix());
    }
  }
  adjustable->SetTintColorAndAlpha(tint_, alpha_);
}

reffed_ptr<ShaderProgram> AdjustableTextureShaderState::InstantiateProgram() {
  return New<AdjustableTextureShaderProgram>(premultiplied_);
}

// These names must match the ones the program's constructor passes on. The two variants need
// different names because premultiplied_ is fixed per program: under one name, a state could be
// given the program with the wrong scaling.
std::string AdjustableTextureShaderState::ProgramName() const {
  return premultiplied_ ? "AdjustableTextureShaderProgramPremultiplied"
                        : "AdjustableTextureShaderProgram";
}

}  // namespace renderer
}  // namespace kvtcore
