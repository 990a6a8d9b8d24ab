/*
 * Assembles the GLSL of plain, dashed and textured strokes from shared pieces of text and feeds
 * the programs their uniforms. Textured builds on dashed and dashed on plain, in the sources,
 * attribute slots, texture units and zoom handling alike. On a draw a state pushes its settings
 * and the camera's values through program setters, most of which skip the GL call when the cached
 * value is unchanged. BindAttributes has to run before linking to take effect, and BindUniforms
 * after it, because the setters use the locations it finds. A further program draws plain strokes
 * with an array of matrices.
 */
#include "Vector/base/gl_stroke_shaders.h"

#include "Vector/base/run_vertex_source.h"
#include "renderer/camera3d.h"
#include "renderer/gl/gl_api.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kvtcore::vector {
namespace gl_stroke_shaders_internal {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// The vertex stage of every stroke program; DASHED and TEXTURED add their parts, selected by
// the text each program is assembled from (they are not run-time switches).
constexpr char kVertexHead[] = R"(precision highp float;
#define CONSUME_AND_REVEAL 1
uniform mat4 uMVPMatrix;
uniform float uPixelSize;
uniform float uZoomInterpolation;
uniform float uWidenIntensity;
uniform float uWidenConstantWidth;
uniform float uCameraViewingAngle;
uniform float uCameraZoom;
uniform vec2 uCameraAxis;
attribute vec2 aOrigin;
attribute vec2 aVector;
attribute vec2 aDirection;
attribute mediump vec2 aTombstoneTexCoords;
attribute lowp vec4 aColorStart;
attribute lowp vec4 aColorEnd;
attribute mediump vec2 aWidthRange;
varying lowp vec4 vColor;
varying mediump vec2 vTombstoneTexCoord;
)";

// aDistance has two parts: x is a fixed distance along the line, y a part that grows with the
// line's width.
constexpr char kDashedVertexDeclarations[] = R"(attribute vec2 aDistance;
attribute mediump float aStippleTTexCoord;
uniform float uStippleZoomScale;
varying mediump vec2 vStippleTexCoord;
varying vec2 vPosition;
)";

// Worked example: a packed size of 240 by 496 is 15 by 31 texels, so the aspect is 32 / 16 = 2. A
// line of width 8 then gets a stamp height of 16, and distance 32 at zoom scale 1 gives t = 2, two
// repetitions. The lower bound of 1 keeps very thin lines from dividing by zero. Dividing the
// offset by the zoom scale and multiplying it back leaves it in repetitions, whatever the zoom.
// Across the line, s snaps to 0 or 1 at the edges and stays 0.5 on the centre.
constexpr char kTexturedVertexDeclarations[] = R"(attribute vec4 aStampRegion;
attribute vec4 aConsumeRegion;
attribute vec2 aCapTexCoords;
uniform float uStampZoomScale;
uniform vec2 uStampAtlasSize;
uniform vec2 uCapAtlasSize;
uniform float uDistanceOffset;
uniform float uAnimationPhase;
varying float vDistance;
varying vec2 vStampTexCoord;
varying vec2 vStampRegion;
varying vec2 vCapTexCoord;
#if CONSUME_AND_REVEAL
varying vec2 vConsumeTexCoord;
varying vec2 vConsumeRegion;
#endif
// The stamp coordinate (s, t) of a region in sixteenths of a texel; `rows` gets the region's
// normalised y and height for the fragment stage. An animated stamp runs along the line by its
// phase, in repetitions of the image.
vec2 StampCoordinate(vec4 packedRegion, float width, float distance, float tombstoneS,
                     out vec2 rows) {
  vec4 region = packedRegion * 0.0625;
  vec4 normalised = vec4(region.xy / uStampAtlasSize, region.zw / uStampAtlasSize);
  float aspect = abs((region.w + 1.0) / (region.z + 1.0));
  float stampHeight = max(1.0, floor(width * aspect + 0.5));
  float t = (distance / stampHeight - uDistanceOffset / uStampZoomScale) * uStampZoomScale -
            uAnimationPhase;
  float s = tombstoneS == 0.5 ? 0.5 : floor(tombstoneS + 0.5);
  rows = vec2(normalised.y, normalised.w);
  return vec2(normalised.x + s * normalised.z, t);
}
)";

// Widths arrive in eighths: a range of 16 to 32 at interpolation 0.5 gives 24 * 0.125 = 3. The
// interpolation may exceed 1, in which case the width keeps growing while the colour stops at its
// end value. baseWidth is saved before widening so that dashes and stamps keep their proportions.
// The first projection serves only to get a depth; far lines then gain up to 9.333, less the more
// they run along the camera axis, and only at steep viewing angles and high zooms. Positions and
// directions are stored in units of 1/16384, extrusions in 1/8192.
constexpr char kVertexBodyStart[] = R"(void main() {
  float width = mix(aWidthRange.x, aWidthRange.y, uZoomInterpolation) * 0.125;
  float baseWidth = width;
  vColor = mix(aColorStart, aColorEnd, min(uZoomInterpolation, 1.0));
  vTombstoneTexCoord = aTombstoneTexCoords * 0.0000610351562;
  // The vertices span u 0.25-0.75 across the line, but the antialias mask fades over its outer
  // eighths, as Metal lines and overlay lines (u 0-1) sample it: stretched about the centre, the
  // fade falls on the line's edges. The centre (0.5) and which side a vertex is on stay put.
  vTombstoneTexCoord.x = vTombstoneTexCoord.x * 2.0 - 0.5;
  vec2 origin = aOrigin * 0.0000610351562;
  vec2 extrusion = aVector * 0.0001220703125;
  vec4 p = uMVPMatrix * vec4(origin + extrusion * width * uPixelSize, 0.0, 1.0);
  float depth = smoothstep(0.5, 5.0, p.z);
  float extra = depth * 4.0 + depth * depth * 5.333;
  extra *= 1.0 - abs(dot(aDirection * 0.0000610351562, uCameraAxis));
  extra *= smoothstep(0.685, 0.785, uCameraViewingAngle) * smoothstep(13.0, 15.0, uCameraZoom) *
           uWidenIntensity;
  width += extra + uWidenConstantWidth;
  vec2 position = origin + extrusion * width * uPixelSize;
  gl_Position = uMVPMatrix * vec4(position, 0.0, 1.0);
)";

// The factor is 1/512, so one stipple repetition spans 512 distance units at zoom scale 1. With
// aDistance (500, 2), baseWidth 3 and pixel size 2 the distance is 500 + 12 = 512, which gives s =
// 1.
constexpr char kDashedVertexBody[] = R"(  float distance = aDistance.x + aDistance.y * baseWidth * uPixelSize;
  vStippleTexCoord = vec2(distance * 0.001953125 * uStippleZoomScale, aStippleTTexCoord);
  vPosition = position;
)";

// Reads the local `distance` that the dashed body declares, so this text compiles only after that
// one. The consumed image has a region of its own, hence its own stamp height and coordinate. Cap
// coordinates are in sixteenths of a texel, like the regions.
constexpr char kTexturedVertexBody[] = R"(  vDistance = distance;
  vStampTexCoord = StampCoordinate(aStampRegion, baseWidth, distance, vTombstoneTexCoord.x,
                                   vStampRegion);
#if CONSUME_AND_REVEAL
  vConsumeTexCoord = StampCoordinate(aConsumeRegion, baseWidth, distance, vTombstoneTexCoord.x,
                                     vConsumeRegion);
#endif
  vCapTexCoord = aCapTexCoords * 0.0625 / uCapAtlasSize;
)";

// The three defines are defaults; InstantiateProgram passes the same names with the state's flags
// to select the variant, so a name changed here must change there too.
constexpr char kFragmentHead[] = R"(precision mediump float;
#define CONSUME_AND_REVEAL 1
#define MULTIPLY_COLORS 1
#define CLIP 1
uniform sampler2D sTombstoneTexture;
uniform float uAlphaLodBias;
uniform float uAlphaFade;
varying lowp vec4 vColor;
varying mediump vec2 vTombstoneTexCoord;
)";

// The third texture2D argument is a level-of-detail bias. Coverage scales all four channels
// together, as premultiplied colours need.
constexpr char kPlainFragmentBody[] = R"(void main() {
  float a = texture2D(sTombstoneTexture, vTombstoneTexCoord, uAlphaLodBias).a;
  gl_FragColor = vColor * (a * uAlphaFade);
}
)";

// The default precision of this stage is mediump, so the position is declared highp for the clip
// test.
constexpr char kDashedFragmentDeclarations[] = R"(uniform sampler2D sStippleTexture;
varying mediump vec2 vStippleTexCoord;
varying highp vec2 vPosition;
)";

// The clip test runs per fragment on the position before projection, so a widened line that
// reaches past the unit square is cut exactly at its border. Positions of exactly 0 and 1 are
// kept.
constexpr char kDashedFragmentBody[] = R"(void main() {
  float a = texture2D(sTombstoneTexture, vTombstoneTexCoord, uAlphaLodBias).a;
  float stipple = texture2D(sStippleTexture, vStippleTexCoord).a;
#if CLIP
  if (vPosition.x < 0.0 || vPosition.x > 1.0 || vPosition.y < 0.0 || vPosition.y > 1.0) a = 0.0;
#endif
  gl_FragColor = vColor * (a * stipple * uAlphaFade);
}
)";

constexpr char kTexturedFragmentDeclarations[] = R"(uniform sampler2D sStampTexture;
uniform sampler2D sCapTexture;
uniform float uConsumedAlpha[1];
uniform float uConsumedDistance[1];
uniform float uRevealHiddenAlpha[1];
uniform float uRevealedDistance[1];
uniform float uEndDistance[1];
varying highp float vDistance;
varying highp vec2 vStampTexCoord;
varying highp vec2 vStampRegion;
varying highp vec2 vCapTexCoord;
#if CONSUME_AND_REVEAL
varying highp vec2 vConsumeTexCoord;
varying highp vec2 vConsumeRegion;
#endif
)";

// The stamp is one region of an atlas, so repetition is done by hand with fract; texture wrapping
// would run into neighbouring images. A region at y 0.25 with height 0.5 and t = 2.5 samples row
// 0.25 + 0.5 * 0.5 = 0.5. Up to the consumed distance the second image replaces the colour
// altogether, without the line colour; a consumed distance of 0 switches this off even at the
// line's start. Beyond the revealed distance alpha is multiplied by the hidden alpha. Unlike the
// dashed shader, a position of exactly 0 is clipped here.
constexpr char kTexturedFragmentBody[] = R"(void main() {
  float a = texture2D(sTombstoneTexture, vTombstoneTexCoord, uAlphaLodBias).a;
  float stipple = texture2D(sStippleTexture, vStippleTexCoord).a;
#if CLIP
  if (vPosition.x <= 0.0 || vPosition.x > 1.0 || vPosition.y <= 0.0 || vPosition.y > 1.0) a = 0.0;
#endif
  vec4 stamp = texture2D(sStampTexture,
                         vec2(vStampTexCoord.x, vStampRegion.x + fract(vStampTexCoord.y) * vStampRegion.y));
  float cap = texture2D(sCapTexture, vCapTexCoord).a;
  float alpha = a * stipple * cap;
#if MULTIPLY_COLORS
  vec4 color = vColor * stamp;
#else
  vec4 color = mix(vColor, stamp, stamp.a);
#endif
#if CONSUME_AND_REVEAL
  float d = min(uEndDistance[0], vDistance);
  vec4 consumed = texture2D(sStampTexture, vec2(vConsumeTexCoord.x,
                            vConsumeRegion.x + fract(vConsumeTexCoord.y) * vConsumeRegion.y)) *
                  uConsumedAlpha[0];
  if (d <= uConsumedDistance[0] && uConsumedDistance[0] > 0.0) color = consumed;
  alpha *= d <= uRevealedDistance[0] ? 1.0 : uRevealHiddenAlpha[0];
#endif
  alpha *= uAlphaFade;
  gl_FragColor = color * alpha;
}
)";

// Declarations must precede main, and the body pieces leave main open, so the closing brace is
// added last. Textured needs dashed as well, because its body uses the dashed distance.
std::string VertexSource(bool dashed, bool textured) {
  std::string source = kVertexHead;
  if (dashed) source += kDashedVertexDeclarations;
  if (textured) source += kTexturedVertexDeclarations;
  source += kVertexBodyStart;
  if (dashed) source += kDashedVertexBody;
  if (textured) source += kTexturedVertexBody;
  return source + "}\n";
}

// Each fragment body is a complete main, so exactly one is appended. The textured body reads the
// stipple sampler and vPosition, which come from the dashed declarations.
std::string FragmentSource(bool dashed, bool textured) {
  std::string source = kFragmentHead;
  if (dashed) source += kDashedFragmentDeclarations;
  if (textured) return source + kTexturedFragmentDeclarations + kTexturedFragmentBody;
  return source + (dashed ? kDashedFragmentBody : kPlainFragmentBody);
}

// Gives null for a camera of another kind; callers have to check before using it.
const vector::Camera* MapCamera(const reffed_ptr<renderer::Camera3D>& camera) {
  return dynamic_cast<const vector::Camera*>(camera.get());
}

}  // namespace gl_stroke_shaders_internal
using namespace gl_stroke_shaders_internal;

// These strings are built during static initialisation, so static initialisers in other source
// files must not read them: the order between files is not fixed.
const std::string StrokeShader::k_vsh = VertexSource(false, false);
const std::string StrokeShader::k_fsh = FragmentSource(false, false);
const std::string DashedStrokeShader::k_vsh = VertexSource(true, false);
const std::string DashedStrokeShader::k_fsh = FragmentSource(true, false);
const std::string TexturedStrokeShader::k_vsh = VertexSource(true, true);
const std::string TexturedStrokeShader::k_fsh = FragmentSource(true, true);

// --- Programs ---

KVTStrokeShaderProgram::KVTStrokeShaderProgram(const std::string& name,
                                               const std::string& vertex_source,
                                               const std::string& fragment_source)
    : ShaderProgram(name, vertex_source, fragment_source) {}

void KVTStrokeShaderProgram::SendIfChanged(int location, float value, float* cached) {
  // The comparison is exact and the cache mirrors what the GL program holds. A setter that wrote
  // the uniform without updating the cache would make a later send be skipped wrongly. The write
  // goes to the current program, so this one must be current.
  if (value == *cached) return;
  *cached = value;
  renderer::gl::Api().Uniform1f(location, value);
}

// For the uniforms that the fragment stage declares as arrays of one element.
void KVTStrokeShaderProgram::SendArrayIfChanged(int location, float value, float* cached) {
  if (value == *cached) return;
  *cached = value;
  renderer::gl::Api().Uniform1fv(location, 1, &value);
}

// Fixed slots let vertex arrays be set up by number without asking the program. Slots 0 to 6 are
// taken here, 7 and 8 by the dashed program and 9 to 11 by the textured one, so a new attribute
// needs a slot outside these. GL accepts names that a shader does not use as attributes, which
// happens in the run program with member records.
void KVTStrokeShaderProgram::BindAttributes(unsigned program) {
  const renderer::gl::GLApi& api = renderer::gl::Api();
  api.BindAttribLocation(program, 0, "aOrigin");
  api.BindAttribLocation(program, 1, "aVector");
  api.BindAttribLocation(program, 6, "aDirection");
  api.BindAttribLocation(program, 2, "aTombstoneTexCoords");
  api.BindAttribLocation(program, 3, "aColorStart");
  api.BindAttribLocation(program, 4, "aColorEnd");
  api.BindAttribLocation(program, 5, "aWidthRange");
}

void KVTStrokeShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  // Samplers hold texture unit numbers: the line mask is on unit 0, and the subclasses put stipple
  // on 1, stamp on 2 and cap on 3. Textures must be bound to match.
  api.Uniform1i(GetUniformLocation(program, "sTombstoneTexture"), 0);
  pixel_size_location_ = GetUniformLocation(program, "uPixelSize");
  zoom_interpolation_location_ = GetUniformLocation(program, "uZoomInterpolation");
  alpha_lod_bias_location_ = GetUniformLocation(program, "uAlphaLodBias");
  alpha_fade_location_ = GetUniformLocation(program, "uAlphaFade");
  widen_intensity_location_ = GetUniformLocation(program, "uWidenIntensity");
  widen_constant_width_location_ = GetUniformLocation(program, "uWidenConstantWidth");
  viewing_angle_location_ = GetUniformLocation(program, "uCameraViewingAngle");
  camera_zoom_location_ = GetUniformLocation(program, "uCameraZoom");
  camera_axis_location_ = GetUniformLocation(program, "uCameraAxis");
  // A new link starts every uniform at 0: send the cached values that are not.
  api.Uniform1f(pixel_size_location_, pixel_size_);
  api.Uniform1f(zoom_interpolation_location_, zoom_interpolation_);
  api.Uniform1f(alpha_lod_bias_location_, alpha_lod_bias_);
  api.Uniform1f(alpha_fade_location_, alpha_fade_);
  api.Uniform1f(widen_intensity_location_, widen_intensity_);
  api.Uniform1f(widen_constant_width_location_, widen_constant_width_);
  api.Uniform1f(viewing_angle_location_, viewing_angle_);
  api.Uniform1f(camera_zoom_location_, camera_zoom_);
  api.Uniform2f(camera_axis_location_, camera_axis_[0], camera_axis_[1]);
}

// Returns whether the camera zoom or the base zoom changed; the overrides rely on this to skip
// their own scale calculations when nothing moved.
bool KVTStrokeShaderProgram::SetZoomLevels(float camera_zoom, int32_t base_zoom,
                                           uint32_t zoom_count) {
  if (camera_zoom != camera_zoom_) {
    camera_zoom_ = camera_zoom;
    renderer::gl::Api().Uniform1f(camera_zoom_location_, camera_zoom);
  } else if (base_zoom == base_zoom_) {
    return false;
  }
  base_zoom_ = base_zoom;
  const float base = static_cast<float>(base_zoom);
  // The sum is made in 64 bits because int32_t plus uint32_t would be computed as unsigned and
  // wrap for a negative base. Base 14 with three zooms gives last = 16.
  const float last = static_cast<float>(static_cast<int64_t>(base_zoom) + zoom_count - 1);
  // Gives the position within the current zoom step. With base 14 and last 16, zoom 15.4 gives 0.4
  // and zoom 13.9 gives 0. Zoom 18.5 gives 2.5, since the steps end at 16; the vertex stage then
  // extrapolates the width and holds the colour.
  const float interpolation =
      base > camera_zoom ? 0.0f : camera_zoom - std::min(last, std::trunc(camera_zoom));
  SendIfChanged(zoom_interpolation_location_, interpolation, &zoom_interpolation_);
  return true;
}

void KVTStrokeShaderProgram::SetPixelSize(float value) {
  SendIfChanged(pixel_size_location_, value, &pixel_size_);
}
void KVTStrokeShaderProgram::SetAlphaLodBias(float value) {
  SendIfChanged(alpha_lod_bias_location_, value, &alpha_lod_bias_);
}
void KVTStrokeShaderProgram::SetAlphaFade(float value) {
  SendIfChanged(alpha_fade_location_, value, &alpha_fade_);
}
void KVTStrokeShaderProgram::SetWidenThinLinesIntensity(float value) {
  SendIfChanged(widen_intensity_location_, value, &widen_intensity_);
}
void KVTStrokeShaderProgram::SetWidenThinLinesConstantWidth(float value) {
  SendIfChanged(widen_constant_width_location_, value, &widen_constant_width_);
}
void KVTStrokeShaderProgram::SetCameraViewingAngle(float value) {
  SendIfChanged(viewing_angle_location_, value, &viewing_angle_);
}
// The two components share one uniform, so a change in either resends both.
void KVTStrokeShaderProgram::SetCameraAxis(float x, float y) {
  if (x == camera_axis_[0] && y == camera_axis_[1]) return;
  camera_axis_[0] = x;
  camera_axis_[1] = y;
  renderer::gl::Api().Uniform2f(camera_axis_location_, x, y);
}

namespace {

// The run program's vertex stage; with member records, the record attributes become the
// entity's uniforms, read where the plain program reads the attributes.
std::string StrokeRunVertexSource(int matrices, bool member_records) {
  // Starts from the plain stroke's text, so changes to the plain vertex pieces reach the run
  // program as well.
  std::string source = RunVertexSource(VertexSource(false, false), matrices);
  if (!member_records) return source;
  // This text must match the declarations in kVertexHead character by character. If it is not
  // found, replace gets npos as its position and throws std::out_of_range.
  const std::string attributes = "attribute lowp vec4 aColorStart;\n"
                                 "attribute lowp vec4 aColorEnd;\n"
                                 "attribute mediump vec2 aWidthRange;\n";
  // Each entity owns three consecutive vectors: start colour, end colour, and the width range in
  // xy. Entity 2 reads vectors 6, 7 and 8, and an array for 10 matrices has 30. The macros take
  // over the attribute names, so the body of main stays as it is. With its matrix, an entity uses
  // seven uniform vectors, which limits how many fit in one program.
  source.replace(source.find(attributes), attributes.size(),
                 "uniform mediump vec4 uRecords[" + std::to_string(3 * matrices) +
                     "];\n"
                     "#define aColorStart uRecords[3 * int(aEntity)]\n"
                     "#define aColorEnd uRecords[3 * int(aEntity) + 1]\n"
                     "#define aWidthRange uRecords[3 * int(aEntity) + 2].xy\n");
  return source;
}

}  // namespace

KVTStrokeRunShaderProgram::KVTStrokeRunShaderProgram(const std::string& name, int matrices,
                                                     bool member_records)
    : KVTStrokeShaderProgram(name, StrokeRunVertexSource(matrices, member_records),
                             StrokeShader::k_fsh) {}

// The entity slot has to differ from slots 0 to 6, which the base call has just assigned.
void KVTStrokeRunShaderProgram::BindAttributes(unsigned program) {
  KVTStrokeShaderProgram::BindAttributes(program);
  renderer::gl::Api().BindAttribLocation(program, kEntityAttribute, "aEntity");
}

void KVTStrokeRunShaderProgram::BindUniforms(unsigned program) {
  KVTStrokeShaderProgram::BindUniforms(program);
  // Only the locations are looked up here; unlike the scalar uniforms, matrices and records have
  // no cached copy to resend, so after a new link the caller has to supply them again.
  matrices_location_ = GetUniformLocation(program, "uMVPMatrices");
  records_location_ = GetUniformLocation(program, "uRecords");
}

// Expects 16 floats per matrix, column by column; OpenGL ES 2 does not accept a transpose flag
// other than GL_FALSE. The count must stay within the number of matrices the program was built
// for.
void KVTStrokeRunShaderProgram::SetMVPMatrices(const float* columns, int count) {
  renderer::gl::Api().UniformMatrix4fv(matrices_location_, count, GL_FALSE, columns);
}

// `count` is in entities, not vectors: 10 entities send 30 vectors, read from 120 floats. This
// applies to programs built with member records, as the others do not declare uRecords.
void KVTStrokeRunShaderProgram::SetRecords(const float* vectors, int count) {
  renderer::gl::Api().Uniform4fv(records_location_, count * 3, vectors);
}

// The base call comes along because an override replaces it; without it the shared attributes
// would get slots of the linker's choosing.
void KVTDashedStrokeShaderProgram::BindAttributes(unsigned program) {
  KVTStrokeShaderProgram::BindAttributes(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  api.BindAttribLocation(program, 7, "aDistance");
  api.BindAttribLocation(program, 8, "aStippleTTexCoord");
}

void KVTDashedStrokeShaderProgram::BindUniforms(unsigned program) {
  KVTStrokeShaderProgram::BindUniforms(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  api.Uniform1i(GetUniformLocation(program, "sStippleTexture"), 1);
  stipple_zoom_scale_location_ = GetUniformLocation(program, "uStippleZoomScale");
  // Resends the cached scale, since SetZoomLevels sends it only when the value changes.
  api.Uniform1f(stipple_zoom_scale_location_, stipple_zoom_scale_);
}

bool KVTDashedStrokeShaderProgram::SetZoomLevels(float camera_zoom, int32_t base_zoom,
                                                 uint32_t zoom_count) {
  // With an unchanged zoom the stipple scale is still valid, and the false result travels on to
  // the textured override.
  if (!KVTStrokeShaderProgram::SetZoomLevels(camera_zoom, base_zoom, zoom_count)) return false;
  const float above_base = camera_zoom - static_cast<float>(base_zoom);
  const float integral = std::trunc(above_base);
  const float fraction = above_base - integral;
  // The dash scale moves in half-zoom steps, so the pattern does not slide continuously during a
  // zoom. With base 14, zoom 16.7 gives 2 + 0.5 and a scale of about 5.66, while 16.5 stays at 2
  // and a scale of 4. Just below the base, at 13.25, trunc gives 0 and the negative fraction adds
  // nothing, so the scale is 1.
  SendIfChanged(stipple_zoom_scale_location_,
                std::exp2(integral + (fraction > 0.5f ? 0.5f : 0.0f)), &stipple_zoom_scale_);
  return true;
}

void KVTTexturedStrokeShaderProgram::BindAttributes(unsigned program) {
  KVTDashedStrokeShaderProgram::BindAttributes(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  api.BindAttribLocation(program, 9, "aStampRegion");
  api.BindAttribLocation(program, 10, "aConsumeRegion");
  api.BindAttribLocation(program, 11, "aCapTexCoords");
}

void KVTTexturedStrokeShaderProgram::BindUniforms(unsigned program) {
  KVTDashedStrokeShaderProgram::BindUniforms(program);
  const renderer::gl::GLApi& api = renderer::gl::Api();
  // Units 2 and 3 follow the mask on 0 and the stipple on 1, which the base calls have set.
  api.Uniform1i(GetUniformLocation(program, "sStampTexture"), 2);
  api.Uniform1i(GetUniformLocation(program, "sCapTexture"), 3);
  stamp_zoom_scale_location_ = GetUniformLocation(program, "uStampZoomScale");
  stamp_atlas_size_location_ = GetUniformLocation(program, "uStampAtlasSize");
  cap_atlas_size_location_ = GetUniformLocation(program, "uCapAtlasSize");
  distance_offset_location_ = GetUniformLocation(program, "uDistanceOffset");
  consumed_alpha_location_ = GetUniformLocation(program, "uConsumedAlpha");
  consumed_distance_location_ = GetUniformLocation(program, "uConsumedDistance");
  reveal_hidden_alpha_location_ = GetUniformLocation(program, "uRevealHiddenAlpha");
  revealed_distance_location_ = GetUniformLocation(program, "uRevealedDistance");
  end_distance_location_ = GetUniformLocation(program, "uEndDistance");
  animation_phase_location_ = GetUniformLocation(program, "uAnimationPhase");
  api.Uniform1f(stamp_zoom_scale_location_, stamp_zoom_scale_);
  api.Uniform1f(animation_phase_location_, animation_phase_);
  api.Uniform2f(stamp_atlas_size_location_, stamp_atlas_size_[0], stamp_atlas_size_[1]);
  api.Uniform2f(cap_atlas_size_location_, cap_atlas_size_[0], cap_atlas_size_[1]);
  api.Uniform1f(distance_offset_location_, distance_offset_);
  api.Uniform1fv(consumed_alpha_location_, 1, &consumed_alpha_);
  api.Uniform1fv(consumed_distance_location_, 1, &consumed_distance_);
  api.Uniform1fv(reveal_hidden_alpha_location_, 1, &reveal_hidden_alpha_);
  api.Uniform1fv(revealed_distance_location_, 1, &revealed_distance_);
  api.Uniform1fv(end_distance_location_, 1, &end_distance_);
}

// The snap flag is read only when a zoom has changed, so it must be set before this call.
bool KVTTexturedStrokeShaderProgram::SetZoomLevels(float camera_zoom, int32_t base_zoom,
                                                   uint32_t zoom_count) {
  if (!KVTDashedStrokeShaderProgram::SetZoomLevels(camera_zoom, base_zoom, zoom_count)) {
    return false;
  }
  const float above_base = camera_zoom - static_cast<float>(base_zoom);
  // Snapping rounds to the nearest half zoom: 2.3 above the base becomes round(4.6) / 2 = 2.5 and
  // a scale of 2^1.5, about 2.83; without it the scale is 2^1.3, about 2.46. The -1 puts scale 1
  // at one zoom above the base.
  const float v = snap_stamp_scale_ ? std::round(2.0f * above_base) * 0.5f : above_base;
  SendIfChanged(stamp_zoom_scale_location_, std::exp2(v - 1.0f), &stamp_zoom_scale_);
  return true;
}

// The vertex stage divides by this size, so both sides must be nonzero by the time a stroke is
// drawn.
void KVTTexturedStrokeShaderProgram::SetStampAtlasSize(float width, float height) {
  if (width == stamp_atlas_size_[0] && height == stamp_atlas_size_[1]) return;
  stamp_atlas_size_[0] = width;
  stamp_atlas_size_[1] = height;
  renderer::gl::Api().Uniform2f(stamp_atlas_size_location_, width, height);
}
void KVTTexturedStrokeShaderProgram::SetCapAtlasSize(float width, float height) {
  if (width == cap_atlas_size_[0] && height == cap_atlas_size_[1]) return;
  cap_atlas_size_[0] = width;
  cap_atlas_size_[1] = height;
  renderer::gl::Api().Uniform2f(cap_atlas_size_location_, width, height);
}
// Counted in stamp repetitions, since the shader's zoom scale cancels out of it.
void KVTTexturedStrokeShaderProgram::SetDistanceOffset(float value) {
  SendIfChanged(distance_offset_location_, value, &distance_offset_);
}
void KVTTexturedStrokeShaderProgram::SetConsumedAlpha(float value) {
  SendArrayIfChanged(consumed_alpha_location_, value, &consumed_alpha_);
}
// In the units of the vertex distances; the state applies its distance scale before calling. Zero
// means nothing is consumed.
void KVTTexturedStrokeShaderProgram::SetConsumedDistance(float value) {
  SendArrayIfChanged(consumed_distance_location_, value, &consumed_distance_);
}
void KVTTexturedStrokeShaderProgram::SetRevealHiddenAlpha(float value) {
  SendArrayIfChanged(reveal_hidden_alpha_location_, value, &reveal_hidden_alpha_);
}
void KVTTexturedStrokeShaderProgram::SetRevealedDistance(float value) {
  SendArrayIfChanged(revealed_distance_location_, value, &revealed_distance_);
}
// The fragment stage caps its distance at this value, so whatever lies past the end is treated as
// the end when it is tested against the consumed and revealed distances.
void KVTTexturedStrokeShaderProgram::SetEndDistance(float value) {
  SendArrayIfChanged(end_distance_location_, value, &end_distance_);
}
// Whole numbers look like 0, because the fragment stage keeps just the fraction of the stamp
// coordinate.
void KVTTexturedStrokeShaderProgram::SetAnimationPhase(float value) {
  SendIfChanged(animation_phase_location_, value, &animation_phase_);
}

// --- States ---

KVTStrokeShaderState::KVTStrokeShaderState(int32_t base_zoom, uint32_t zoom_count,
                                           float alpha_lod_bias, float pixel_size_scale)
    : base_zoom_(base_zoom), zoom_count_(zoom_count), alpha_lod_bias_(alpha_lod_bias),
      pixel_size_scale_(pixel_size_scale) {}

reffed_ptr<renderer::ShaderProgram> KVTStrokeShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(
      new KVTStrokeShaderProgram(ProgramName(), StrokeShader::k_vsh, StrokeShader::k_fsh),
      kAdoptReference);
}

void KVTStrokeShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                        const reffed_ptr<renderer::Camera3D>& camera,
                                        const math::Matrix4f& mvp, renderer::KVTPassID pass) {
  ShaderState::CopyDataToGL(entity, camera, mvp, pass);
  // The dashed state has no upload step of its own in this path. Its scale, and the stamp scale,
  // are updated when SetZoomLevels is called through the base pointer, so that call needs virtual
  // dispatch.
  SendStrokeUniforms(static_cast<KVTStrokeShaderProgram*>(program().get()), camera);
}

// Sends what can be known from the camera at hand and stops early otherwise. Uniforms not reached
// keep the values of the program's previous draw.
void KVTStrokeShaderState::SendStrokeUniforms(KVTStrokeShaderProgram* stroke_program,
                                              const reffed_ptr<renderer::Camera3D>& camera) const {
  const vector::Camera* map_camera = MapCamera(camera);
  // A camera that is not a map camera counts as zoom 0, so with a base zoom above 0 the lines get
  // their start widths and start colours.
  const float zoom = map_camera != nullptr ? map_camera->GetCameraPosition().zoom : 0.0f;
  stroke_program->SetZoomLevels(zoom, base_zoom_, zoom_count_);
  stroke_program->SetAlphaLodBias(alpha_lod_bias_);
  stroke_program->SetAlphaFade(alpha_fade_);
  if (camera == nullptr) return;
  const float render_scale = camera->render_scale();
  if (map_camera != nullptr) {
    // Becomes uPixelSize, which the shader multiplies by the line width, so both state factors and
    // the render scale change the drawn width in proportion. It also scales the width-dependent
    // part of the dash distance.
    stroke_program->SetPixelSize(pixel_size_scale_ * pixel_size_factor_ *
                                 (map_camera->GetModelSize(1, map_camera->target_distance()) *
                                  render_scale));
  }
  const bool low_resolution = renderer::HasLowResRenderTarget(camera.get());
  // Low-resolution targets get the full depth-dependent widening plus one extra unit on every
  // line; others get 60 percent of it and no constant. Both are added after baseWidth is taken, so
  // dash and stamp sizes are unaffected.
  stroke_program->SetWidenThinLinesIntensity(low_resolution ? 1.0f : 0.6f);
  stroke_program->SetWidenThinLinesConstantWidth(low_resolution ? 1.0f : 0.0f);
  if (map_camera == nullptr) return;
  const CameraPosition& position = map_camera->GetCameraPosition();
  stroke_program->SetCameraViewingAngle(static_cast<float>(position.viewing_angle));
  const math::Vector3f axis = vector::Camera::CalculateCameraAxis(position);
  // Only the x and y parts matter, as lines lie in that plane. Scaling them to length 1 keeps the
  // shader's dot product with a unit direction between -1 and 1.
  const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y);
  if (length > 0) {
    stroke_program->SetCameraAxis(axis.x / length, axis.y / length);
  } else {
    // Avoids a division by zero when the axis has no x or y part. The dot product is then 0 for
    // every line, so direction no longer reduces the widening.
    stroke_program->SetCameraAxis(0, 0);
  }
}

KVTDashedStrokeShaderState::KVTDashedStrokeShaderState(int32_t base_zoom, uint32_t zoom_count,
                                                       float alpha_lod_bias,
                                                       float pixel_size_scale, bool clip)
    : KVTStrokeShaderState(base_zoom, zoom_count, alpha_lod_bias, pixel_size_scale), clip_(clip) {}

// The clip flag changes the fragment source, so it has to show in the name; otherwise the two
// variants could not be told apart by name.
std::string KVTDashedStrokeShaderState::BaseProgramName() const {
  return std::string("Dashed Stroke Shader Program") + (clip_ ? " with clip" : " without clip");
}

reffed_ptr<renderer::ShaderProgram> KVTDashedStrokeShaderState::InstantiateProgram() {
  return reffed_ptr<renderer::ShaderProgram>(
      new KVTDashedStrokeShaderProgram(
          ProgramName(), DashedStrokeShader::k_vsh,
          renderer::ShaderProgram::ShaderSourceWithFeature(DashedStrokeShader::k_fsh, "CLIP", clip_)),
      kAdoptReference);
}

KVTTexturedStrokeShaderState::KVTTexturedStrokeShaderState(
    int32_t base_zoom, uint32_t zoom_count, float alpha_lod_bias, float pixel_size_scale,
    float distance_scale, bool clip, ColoringMode coloring_mode, bool snap_stamp_scale,
    bool consume_and_reveal)
    : KVTDashedStrokeShaderState(base_zoom, zoom_count, alpha_lod_bias, pixel_size_scale, clip),
      snap_stamp_scale_(snap_stamp_scale), consume_and_reveal_(consume_and_reveal),
      distance_scale_(distance_scale), coloring_mode_(coloring_mode) {}

// The name reflects the three flags that change the source, giving eight variants, such as
// "Textured BlendColors Dashed Stroke Shader Program with clip". The snap flag is left out because
// it is set on the program at each draw and does not alter the text.
std::string KVTTexturedStrokeShaderState::BaseProgramName() const {
  return std::string(consume_and_reveal_ ? "TexturedConsumeReveal " : "Textured ") +
         (coloring_mode_ == kColoringModeMultiply ? "MultiplyColors " : "BlendColors ") +
         KVTDashedStrokeShaderState::BaseProgramName();
}

reffed_ptr<renderer::ShaderProgram> KVTTexturedStrokeShaderState::InstantiateProgram() {
  // Both stages must get the same CONSUME_AND_REVEAL value: a fragment stage that reads varyings
  // the vertex stage does not declare fails to link. The other two switches occur only in the
  // fragment text.
  const std::string vertex = renderer::ShaderProgram::ShaderSourceWithFeature(
      TexturedStrokeShader::k_vsh, "CONSUME_AND_REVEAL", consume_and_reveal_);
  const std::string fragment = renderer::ShaderProgram::ShaderSourceWithFeatures(
      TexturedStrokeShader::k_fsh, {{"CONSUME_AND_REVEAL", consume_and_reveal_},
                                    {"MULTIPLY_COLORS", coloring_mode_ == kColoringModeMultiply},
                                    {"CLIP", clip()}});
  return reffed_ptr<renderer::ShaderProgram>(
      new KVTTexturedStrokeShaderProgram(ProgramName(), vertex, fragment), kAdoptReference);
}

void KVTTexturedStrokeShaderState::CopyDataToGL(const reffed_ptr<renderer::GLEntity>& entity,
                                                const reffed_ptr<renderer::Camera3D>& camera,
                                                const math::Matrix4f& mvp,
                                                renderer::KVTPassID pass) {
  auto* textured = static_cast<KVTTexturedStrokeShaderProgram*>(program().get());
  // The snap flag must be in place before the base call at the end, which runs SetZoomLevels and
  // reads it. These setters write uniforms straight away, so the program must be current on entry.
  textured->set_snap_stamp_scale(snap_stamp_scale_);
  textured->SetStampAtlasSize(stamp_atlas_size_[0], stamp_atlas_size_[1]);
  textured->SetCapAtlasSize(cap_atlas_size_[0], cap_atlas_size_[1]);
  textured->SetDistanceOffset(distance_offset_);
  textured->SetConsumedAlpha(consumed_alpha_);
  // Consumed, revealed and end distances are converted to the units of the vertex distances: with
  // a scale of 0.5, 200 becomes 100. All three need the same factor, since the shader compares
  // them with one distance. The offset above is in repetitions and is passed unscaled.
  textured->SetConsumedDistance(consumed_distance_ * distance_scale_);
  textured->SetRevealHiddenAlpha(reveal_hidden_alpha_);
  textured->SetRevealedDistance(revealed_distance_ * distance_scale_);
  textured->SetEndDistance(end_distance_ * distance_scale_);
  textured->SetAnimationPhase(animation_phase_);
  KVTStrokeShaderState::CopyDataToGL(entity, camera, mvp, pass);
}

}  // namespace kvtcore::vector
