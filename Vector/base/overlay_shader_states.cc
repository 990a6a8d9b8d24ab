/*
 * Builds the GLSL text for three kinds of overlay line, wraps it in programs, and feeds those
 * programs from shader states. On a draw, a state's CopyDataToGL runs the base class's copy first
 * and then passes its own values to the setters of its program, which write GL uniforms. A run
 * program is made by editing the text of the single-entity stages, or for plain fills by
 * generating it, so that a vertex selects its matrix by an index. Attribute locations must be
 * bound before the program links, uniform locations can be read only after it, and the setters
 * need their program current.
 */
#include "Vector/base/overlay_shader_states.h"

#include "Vector/base/run_vertex_source.h"
#include "renderer/gl/gl_api.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <string>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace overlay_shader_states {

// Alpha rises over 1 / (kAlphaSlope × width) of the line's across coordinate.
constexpr float kAlphaSlope = 0.7f;
// 10/7: where thin lines' fringe meets the fixed fringe of wide ones.
constexpr float kFringeWidth = 1.4285715f;

}  // namespace overlay_shader_states

// GradientRunVertexSource finds whole lines of this text, newline included, and replaces them.
// Changing the aPosition declaration, the gl_Position line or either vAcross line means changing
// the matching search string there too.
const char* const GLGradientShader::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "attribute vec2 aPosition;\n"
    "attribute lowp vec4 aColor;\n"
    "attribute float aTextureCoord;\n"
    "varying lowp vec4 vColor;\n"
    "varying float vAcross;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
    "  vColor = aColor;\n"
    "  vAcross = aTextureCoord;\n"
    "}\n";

// The fade scales only the vertex alpha, then the texel multiplies all four channels. The across
// coordinate is remapped from -1..1 to 0..1 for the lookup, so the centre line (0) samples s =
// 0.5, while t stays at 0.5 along the whole line. The run variant matches the uSlope declaration
// and the text "uSlope *" literally.
const char* const GLGradientShader::k_fsh =
    "precision mediump float;\n"
    "uniform mediump float uSlope;\n"
    "uniform sampler2D sTexture0;\n"
    "varying lowp vec4 vColor;\n"
    "varying float vAcross;\n"
    "void main() {\n"
    "  float alpha = min(1.0, uSlope * (1.0 - abs(vAcross)));\n"
    "  vec4 texel = texture2D(sTexture0, vec2((vAcross + 1.0) * 0.5, 0.5));\n"
    "  gl_FragColor = vec4(vColor.rgb, vColor.a * alpha) * texel;\n"
    "}\n";

GLGradientShaderProgram::GLGradientShaderProgram()
    : ShaderProgram("GLGradientShaderProgram", GLGradientShader::k_vsh, GLGradientShader::k_fsh) {}

GLGradientShaderProgram::GLGradientShaderProgram(const std::string& name,
                                                 const std::string& vertex_source,
                                                 const std::string& fragment_source)
    : ShaderProgram(name, vertex_source, fragment_source) {}

namespace {

// `source` with `from` replaced by `to` once (it must be there).
std::string Replaced(std::string source, const std::string& from, const std::string& to) {
  // If `from` is absent, find gives npos and replace throws std::out_of_range, so a stage that no
  // longer matches its edits stops here instead of reaching GL half edited.
  source.replace(source.find(from), from.size(), to);
  return source;
}

// The gradient stages with the vertex placed for the camera's pixel (ColoredPolylineVertex, in
// the order PlaceColoredPolylineVertex computes it) and the line's slope coming from its
// vertices instead of a uniform.
std::string GradientRunVertexSource(int matrices) {
  // These declarations go in ahead of main, because the position formula substituted next reads
  // uModelPerPixel, aExtrusion and aShrink.
  std::string source = Replaced(
      GLGradientShader::k_vsh, "attribute vec2 aPosition;\n",
      "uniform float uModelPerPixel;\nattribute vec2 aPosition;\nattribute vec4 aExtrusion;\n"
      "attribute vec2 aShrink;\n");
  // Offsets are in pixels and become model units by the final multiplication. With aShrink = (6,
  // 2) and 2.5 units a pixel, shrink is 6 / 2.5 - 2 = 0.4; an aExtrusion of (2, 0, 1, 0) then
  // moves the vertex (1 + 2 × 0.4) × 2.5 = 4.5 units along x. The clamp keeps the xy part between
  // absent and whole at any zoom.
  source = Replaced(source, "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n",
                    "  float shrink = clamp(aShrink.x / uModelPerPixel - aShrink.y, 0.0, 1.0);\n"
                    "  vec2 position =\n"
                    "      aPosition + (aExtrusion.zw + aExtrusion.xy * shrink) * uModelPerPixel;\n"
                    "  gl_Position = uMVPMatrix * vec4(position, 0.0, 1.0);\n");
  // The slope edits apply to what RunVertexSource returns, so they rely on both vAcross lines
  // coming through it unchanged. A line's vertices should all carry the same aSlope: interpolation
  // then leaves vSlope constant over the line.
  return Replaced(Replaced(RunVertexSource(source, matrices), "varying float vAcross;\n",
                           "varying float vAcross;\nattribute mediump float aSlope;\n"
                           "varying mediump float vSlope;\n"),
                  "  vAcross = aTextureCoord;\n",
                  "  vAcross = aTextureCoord;\n  vSlope = aSlope;\n");
}

std::string GradientRunFragmentSource() {
  // The declaration is replaced first, which leaves the multiplication as the only place that
  // still says uSlope. The finished program has no such uniform, so the inherited SetUniforms has
  // no effect on it; sharpness comes from aSlope alone.
  return Replaced(Replaced(GLGradientShader::k_fsh, "uniform mediump float uSlope;\n",
                           "varying mediump float vSlope;\n"),
                  "uSlope *", "vSlope *");
}

}  // namespace

GLGradientRunShaderProgram::GLGradientRunShaderProgram(const std::string& name, int matrices)
    : GLGradientShaderProgram(name, GradientRunVertexSource(matrices),
                              GradientRunFragmentSource()) {}

// GL applies these bindings at the next link, so they must be made before it. Each input needs a
// location of its own, apart from those the base class binds, or two inputs would read the same
// vertex array.
void GLGradientRunShaderProgram::BindAttributes(unsigned program) {
  GLGradientShaderProgram::BindAttributes(program);
  renderer::gl::Api().BindAttribLocation(program, kEntityAttribute, "aEntity");
  renderer::gl::Api().BindAttribLocation(program, kSlopeAttribute, "aSlope");
  renderer::gl::Api().BindAttribLocation(program, kExtrusionAttribute, "aExtrusion");
  renderer::gl::Api().BindAttribLocation(program, kShrinkAttribute, "aShrink");
}

void GLGradientRunShaderProgram::BindUniforms(unsigned program) {
  GLGradientShaderProgram::BindUniforms(program);
  matrices_location_ = GetUniformLocation(program, "uMVPMatrices");
  model_per_pixel_location_ = GetUniformLocation(program, "uModelPerPixel");
}

// Reads 16 × count floats: 48 for three entities, whose vertices then carry aEntity 0, 1 or 2.
// Entries from `count` up keep whatever an earlier draw left in them, so no vertex of this draw
// may index them.
void GLGradientRunShaderProgram::SetMVPMatrices(const float* columns, int count) {
  renderer::gl::Api().UniformMatrix4fv(matrices_location_, count, GL_FALSE, columns);
}

// The vertex stage divides by this value, hence the need for a positive one. It is the only thing
// to resend when the zoom changes; the mesh itself can stay as it is.
void GLGradientRunShaderProgram::SetModelPerPixel(float model_per_pixel) {
  renderer::gl::Api().Uniform1f(model_per_pixel_location_, model_per_pixel);
}

namespace {

// The coloured program's stages with a matrix per entity and the colour from the vertex.
std::string ColoredRunVertexSource(int matrices) {
  // Each entity takes five vertex uniform vectors, four for the matrix and one for the colour, so
  // 8 entities use 40 of the 128 that OpenGL ES 2.0 guarantees. The colour is looked up here,
  // which spares the fragment stage any array indexing. All three vertices of a triangle must name
  // the same entity, or its corners would be placed by different matrices.
  return "uniform mat4 uMVPMatrices[" + std::to_string(matrices) +
         "];\n"
         "uniform lowp vec4 uColors[" +
         std::to_string(matrices) +
         "];\n"
         "attribute vec4 aPosition;\n"
         "attribute float aEntity;\n"
         "varying lowp vec4 vColor;\n"
         "void main() {\n"
         " gl_Position = uMVPMatrices[int(aEntity)] * aPosition;\n"
         " vColor = uColors[int(aEntity)];\n"
         "}\n";
}

// No default float precision is declared, which is legal only while every float here has its own
// qualifier, as the lowp varying does.
constexpr char kColoredRunFragmentSource[] = "varying lowp vec4 vColor;\n"
                                             "void main() {\n"
                                             " gl_FragColor = vColor;\n"
                                             "}\n";

}  // namespace

GLColoredRunShaderProgram::GLColoredRunShaderProgram(const std::string& name, int matrices)
    : ShaderProgram(name, ColoredRunVertexSource(matrices), kColoredRunFragmentSource) {}

void GLColoredRunShaderProgram::BindAttributes(unsigned program) {
  ShaderProgram::BindAttributes(program);
  renderer::gl::Api().BindAttribLocation(program, kEntityAttribute, "aEntity");
}

// Locations belong to one linked program, so they are looked up again whenever it is linked.
void GLColoredRunShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  matrices_location_ = GetUniformLocation(program, "uMVPMatrices");
  colors_location_ = GetUniformLocation(program, "uColors");
}

void GLColoredRunShaderProgram::SetMVPMatrices(const float* columns, int count) {
  renderer::gl::Api().UniformMatrix4fv(matrices_location_, count, GL_FALSE, columns);
}

// Colour i belongs to the entity whose matrix is entry i of SetMVPMatrices, so both arrays must be
// filled in the same order and cover the same entities.
void GLColoredRunShaderProgram::SetColors(const float* colors, int count) {
  renderer::gl::Api().Uniform4fv(colors_location_, count, colors);
}

void GLGradientShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  slope_location_ = GetUniformLocation(program, "uSlope");
}

void GLGradientShaderProgram::SetUniforms(float slope) {
  renderer::gl::Api().Uniform1f(slope_location_, slope);
}

// ProgramName is the same for every width, so lines of different widths can share one program. The
// slope is therefore sent on each draw; otherwise a line would fade with the sharpness of the one
// drawn before it. The cast relies on program() being what InstantiateProgram makes.
void GLGradientShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                         const reffed_ptr<renderer::Camera3D>& camera,
                                         const math::Matrix4f& mvp, renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  static_cast<GLGradientShaderProgram*>(program().get())->SetUniforms(slope());
}

float GLGradientShaderState::slope() const {
  return width_ * overlay_shader_states::kAlphaSlope * 0.5f;
}

reffed_ptr<renderer::ShaderProgram> GLGradientShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLGradientShaderProgram, kAdoptReference);
}

// Only the x of the texture coordinate is used, as the across position from 0 to 1; y is free.
const char* const GLAntialiasShader::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying float vAcross;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
    "  vAcross = aTextureCoord.x;\n"
    "}\n";

// The bracket is the distance to the nearer edge: 0 at either edge and 0.5 in the middle. A slope
// of 1.4 peaks at alpha 0.7, while a slope of 2.8 reaches 1 at 0.357 from each edge and stays
// there between.
const char* const GLAntialiasShader::k_fsh =
    "precision mediump float;\n"
    "uniform lowp vec4 uColor;\n"
    "uniform float uSlope;\n"
    "varying float vAcross;\n"
    "void main() {\n"
    "  float alpha = min(1.0, uSlope * (0.5 - abs(vAcross - 0.5)));\n"
    "  gl_FragColor = vec4(uColor.rgb, uColor.a * alpha);\n"
    "}\n";

GLAntialiasShaderProgram::GLAntialiasShaderProgram()
    : ShaderProgram("GLAntialiasShaderProgram", GLAntialiasShader::k_vsh,
                    GLAntialiasShader::k_fsh) {}

void GLAntialiasShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  color_location_ = GetUniformLocation(program, "uColor");
  slope_location_ = GetUniformLocation(program, "uSlope");
}

void GLAntialiasShaderProgram::SetUniforms(const math::Vector4f& colour, float slope) {
  const renderer::gl::GLApi& api = renderer::gl::Api();
  api.Uniform4f(color_location_, colour.x, colour.y, colour.z, colour.w);
  api.Uniform1f(slope_location_, slope);
}

float GLAntialiasShaderState::AntialiasWidth(float w) {
  using overlay_shader_states::kFringeWidth;
  // Written as a negated test so that NaN also ends up as 0, along with zero and negative widths.
  if (!(w > 0)) return 0;
  // Keeps the alpha summed across the line equal to w. For w = 0.7 the result is 2 × sqrt(0.7 ×
  // 10/7) = 2; drawn at that width the profile is a triangle peaking at 0.7, with area 2 × 0.7 / 2
  // = 0.7.
  if (w < kFringeWidth) return 2 * std::sqrt(w * kFringeWidth);
  // Here the profile has a flat top and a 10/7 ramp on each side, and the two ramps together lose
  // 10/7 of area, which this adds back. Both formulas give 20/7 at w = 10/7, so the width does not
  // jump there.
  return w + kFringeWidth;
}

void GLAntialiasShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                          const reffed_ptr<renderer::Camera3D>& camera,
                                          const math::Matrix4f& mvp, renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  // No half factor, unlike the gradient's slope, because across spans one unit here instead of
  // two. Width 2 gives 1.4.
  static_cast<GLAntialiasShaderProgram*>(program().get())
      ->SetUniforms(colour_, width_ * overlay_shader_states::kAlphaSlope);
}

reffed_ptr<renderer::ShaderProgram> GLAntialiasShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(new GLAntialiasShaderProgram, kAdoptReference);
}

}  // namespace kvtcore::vector

namespace kvtcore::renderer {

// The consumed coordinate keeps the stroke's s and swaps only the row, so the consumed pattern
// stays aligned with the normal one along the line. DistanceConsumedRunShaderProgram passes this
// same text through RunVertexSource.
const char* const DistanceConsumedShader::k_vsh =
    "precision highp float;\n"
    "uniform mat4 uMVPMatrix;\n"
    "uniform lowp float uConsumedTextureT;\n"
    "attribute float aDistance;\n"
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying float vDistance;\n"
    "varying vec2 vTextureCoord;\n"
    "varying vec2 vConsumedTextureCoord;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * aPosition;\n"
    "  vDistance = aDistance;\n"
    "  vTextureCoord = aTextureCoord;\n"
    "  vConsumedTextureCoord = vec2(aTextureCoord.s, uConsumedTextureT);\n"
    "}\n";

// step(a, b) is 1 when b >= a, so both limits are inclusive: a point exactly at the consumed
// distance is consumed, and one exactly at the hidden distance is still shown. With consumed 120,
// hidden 300 and hidden alpha 0.5, distance 100 gets the consumed colour, 200 the normal one and
// 400 half of the normal one. Both alphas scale all four channels. The grey weights sum to 1, so
// white stays white.
const char* const DistanceConsumedShader::k_fsh =
    "#define ANIMATED_REVEAL 1\n"
    "#define CONSUMED_TEXTURE 1\n"
    "precision highp float;\n"
    "uniform sampler2D sTexture0;\n"
    "uniform lowp float uConsumedAlpha;\n"
    "uniform lowp float uConsumedDesaturation;\n"
    "uniform float uConsumedDistance;\n"
    "uniform lowp float uHiddenAlpha;\n"
    "uniform float uHiddenDistance;\n"
    "varying float vDistance;\n"
    "varying vec2 vTextureCoord;\n"
    "varying vec2 vConsumedTextureCoord;\n"
    "void main() {\n"
    "  vec4 color = texture2D(sTexture0, vTextureCoord);\n"
    "#if CONSUMED_TEXTURE\n"
    "  vec4 consumedColor = texture2D(sTexture0, vConsumedTextureCoord);\n"
    "#else\n"
    "  float grey = dot(color.rgb, vec3(0.3, 0.59, 0.11));\n"
    "  vec4 consumedColor = vec4(mix(color.rgb, vec3(grey), uConsumedDesaturation), color.a);\n"
    "#endif\n"
    "  consumedColor *= uConsumedAlpha;\n"
    "  color = mix(color, consumedColor, step(vDistance, uConsumedDistance));\n"
    "#if ANIMATED_REVEAL\n"
    "  color *= mix(1.0, uHiddenAlpha, 1.0 - step(vDistance, uHiddenDistance));\n"
    "#endif\n"
    "  gl_FragColor = color;\n"
    "}\n";

DistanceConsumedShaderProgram::DistanceConsumedShaderProgram(bool desaturate)
    : DistanceConsumedShaderProgram("DistanceConsumedShaderProgram", DistanceConsumedShader::k_vsh,
                                    desaturate) {}

// The flag is inverted: desaturate turns CONSUMED_TEXTURE off, which selects the grey branch of
// the fragment stage. The choice is compiled in, so a program keeps its variant for life.
DistanceConsumedShaderProgram::DistanceConsumedShaderProgram(const std::string& name,
                                                             const std::string& vertex_source,
                                                             bool desaturate)
    : ShaderProgram(
          name, vertex_source,
          ShaderSourceWithFeature(DistanceConsumedShader::k_fsh, "CONSUMED_TEXTURE", !desaturate)),
      desaturate_(desaturate) {}

// Location 7 is taken by the distance here, which is why the run variant of this program puts
// aEntity at 5 and not at 7 like the other run programs.
void DistanceConsumedShaderProgram::BindAttributes(unsigned program) {
  ShaderProgram::BindAttributes(program);
  gl::Api().BindAttribLocation(program, 7, "aDistance");
}

void DistanceConsumedShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  const gl::GLApi& api = gl::Api();
  // GL sets uniforms to zero at link, while the remembered values start at, for example, 1 for the
  // consumed alpha. Sending them all once makes the two agree; without it Set(1) would see no
  // change and GL would keep 0. The program must be current here.
  for (Uniform* uniform : {&consumed_alpha_, &consumed_desaturation_, &consumed_texture_t_,
                           &consumed_distance_, &hidden_alpha_, &hidden_distance_}) {
    uniform->location = GetUniformLocation(program, uniform->name);
    api.Uniform1fv(uniform->location, 1, &uniform->value);
  }
  // The sampler reads texture unit 0, so the stroke texture has to be bound there.
  api.Uniform1i(GetUniformLocation(program, "sTexture0"), 0);
}

// The remembered value stands for what GL holds in this program, whichever state sent it. Calling
// this with another program current would leave the two out of step, and later calls with the same
// value would be skipped. Drawing again with an unchanged distance of 120 costs no GL call.
void DistanceConsumedShaderProgram::Set(Uniform& uniform, float value) {
  if (value == uniform.value) return;
  uniform.value = value;
  gl::Api().Uniform1fv(uniform.location, 1, &uniform.value);
}

void DistanceConsumedShaderProgram::SetConsumedAlpha(float value) {
  Set(consumed_alpha_, value);
}
// The texture variant's fragment stage compiles out the branch that reads this uniform, so the
// value is dropped there; SetConsumedTextureT is the mirror case.
void DistanceConsumedShaderProgram::SetConsumedDesaturation(float value) {
  if (desaturate_) Set(consumed_desaturation_, value);
}
void DistanceConsumedShaderProgram::SetConsumedTextureT(float value) {
  if (!desaturate_) Set(consumed_texture_t_, value);
}
void DistanceConsumedShaderProgram::SetConsumedDistance(float value) {
  Set(consumed_distance_, value);
}
void DistanceConsumedShaderProgram::SetHiddenAlpha(float value) {
  Set(hidden_alpha_, value);
}
void DistanceConsumedShaderProgram::SetHiddenDistance(float value) {
  Set(hidden_distance_, value);
}

// Only the matrix varies by entity. Distances and alphas remain single uniforms for the whole
// draw, so lines can share one only if their states agree on them, which SameUniforms tests.
DistanceConsumedRunShaderProgram::DistanceConsumedRunShaderProgram(const std::string& name,
                                                                   int matrices, bool desaturate)
    : DistanceConsumedShaderProgram(
          name, vector::RunVertexSource(DistanceConsumedShader::k_vsh, matrices), desaturate) {}

void DistanceConsumedRunShaderProgram::BindAttributes(unsigned program) {
  DistanceConsumedShaderProgram::BindAttributes(program);
  gl::Api().BindAttribLocation(program, kEntityAttribute, "aEntity");
}

void DistanceConsumedRunShaderProgram::BindUniforms(unsigned program) {
  DistanceConsumedShaderProgram::BindUniforms(program);
  matrices_location_ = GetUniformLocation(program, "uMVPMatrices");
}

void DistanceConsumedRunShaderProgram::SetMVPMatrices(const float* columns, int count) {
  gl::Api().UniformMatrix4fv(matrices_location_, count, GL_FALSE, columns);
}

// The variant is const, so changing it takes a new state. The base class is default-constructed,
// so nothing of the other state's program is carried over. A new uniform field has to be added
// here, in SameUniforms and in SendUniforms.
DistanceConsumedShaderState::DistanceConsumedShaderState(const DistanceConsumedShaderState& other,
                                                         bool desaturate)
    : consumed_alpha(other.consumed_alpha), consumed_desaturation(other.consumed_desaturation),
      consumed_texture_t(other.consumed_texture_t), consumed_distance(other.consumed_distance),
      hidden_alpha(other.hidden_alpha), hidden_distance(other.hidden_distance),
      desaturate_(desaturate) {}

// The cast holds because InstantiateProgram makes this class. ProgramName differs by variant, so a
// state is not handed the cached program of the other variant, whose setters would ignore one of
// its values.
void DistanceConsumedShaderState::CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                                               const KVTx_base::reffed_ptr<Camera3D>& camera,
                                               const math::Matrix4f& mvp, KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  SendUniforms(static_cast<DistanceConsumedShaderProgram*>(program().get()));
}

// Compares exactly, and includes the value that the variant's setter ignores: two desaturating
// states that differ only in consumed_texture_t count as different.
bool DistanceConsumedShaderState::SameUniforms(const DistanceConsumedShaderState& other) const {
  return desaturate_ == other.desaturate_ && consumed_alpha == other.consumed_alpha &&
         consumed_desaturation == other.consumed_desaturation &&
         consumed_texture_t == other.consumed_texture_t &&
         consumed_distance == other.consumed_distance && hidden_alpha == other.hidden_alpha &&
         hidden_distance == other.hidden_distance;
}

// Hands over all six values without testing the variant; the setters drop unchanged values and the
// one that does not apply. A run program can be passed too, since it derives from this class.
void DistanceConsumedShaderState::SendUniforms(DistanceConsumedShaderProgram* program) const {
  program->SetConsumedAlpha(consumed_alpha);
  program->SetConsumedDesaturation(consumed_desaturation);
  program->SetConsumedTextureT(consumed_texture_t);
  program->SetConsumedDistance(consumed_distance);
  program->SetHiddenAlpha(hidden_alpha);
  program->SetHiddenDistance(hidden_distance);
}

KVTx_base::reffed_ptr<ShaderProgram> DistanceConsumedShaderState::InstantiateProgram() {
  return KVTx_base::reffed_ptr<ShaderProgram>(new DistanceConsumedShaderProgram(desaturate_),
                                              KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::renderer
