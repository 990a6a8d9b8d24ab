/*
 * Holds the GLSL of the two quad shaders and the program class that picks between them by texture
 * type. The type chosen at construction decides the name, both sources and the extra attribute, so
 * these must agree. The shader state creates the program on demand and names it through the same
 * function.
 */
#include "Vector/base/billboarded_quad_shader.h"

#include "renderer/gl/gl_api.h"

namespace kvtcore::vector {

const char* const BillboardedQuadAlphaOnly::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute vec4 aColor;\n"
    "varying mediump vec2 vTextureCoord;\n"
    "varying lowp vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
    "  vTextureCoord = aTextureCoord;\n"
    "  vColor = aColor;\n"
    "}\n";

// Only alpha is multiplied by the texture; the colour stays as given, so the result is not
// premultiplied. Colour (1, 0, 0, 0.5) over texture alpha 0.5 gives (1, 0, 0, 0.25).
const char* const BillboardedQuadAlphaOnly::k_fsh =
    "varying mediump vec2 vTextureCoord;\n"
    "uniform sampler2D sTexture0;\n"
    "varying lowp vec4 vColor;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(vColor.rgb, (vColor * texture2D(sTexture0, vTextureCoord)).a);\n"
    "}\n";

const char* const BillboardedQuadPremultipliedAlpha::k_vsh =
    "uniform mat4 uMVPMatrix;\n"
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute float aAlpha;\n"
    "varying mediump vec2 vTextureCoord;\n"
    "varying lowp float vAlpha;\n"
    "void main() {\n"
    "  gl_Position = uMVPMatrix * vec4(aPosition, 0.0, 1.0);\n"
    "  vTextureCoord = aTextureCoord;\n"
    "  vAlpha = aAlpha;\n"
    "}\n";

// Scales all four channels together, which keeps a premultiplied texel premultiplied: (0.5, 0, 0,
// 0.5) at alpha 0.5 becomes (0.25, 0, 0, 0.25).
const char* const BillboardedQuadPremultipliedAlpha::k_fsh =
    "varying mediump vec2 vTextureCoord;\n"
    "uniform sampler2D sTexture0;\n"
    "varying lowp float vAlpha;\n"
    "void main() {\n"
    "  gl_FragColor = vAlpha * texture2D(sTexture0, vTextureCoord);\n"
    "}\n";

// Shared with BillboardedQuadShaderState::ProgramName, so a state and the program it makes always
// report the same name.
std::string BillboardedQuadShaderProgram::ProgramNameForType(TextureType type) {
  return type == kPremultipliedAlpha ? "BillboardedQuadShaderProgramOffsetPremultipliedAlpha"
                                     : "BillboardedQuadShaderProgramAlphaOnly";
}

BillboardedQuadShaderProgram::BillboardedQuadShaderProgram(TextureType type)
    : ShaderProgram(ProgramNameForType(type),
                    type == kPremultipliedAlpha ? BillboardedQuadPremultipliedAlpha::k_vsh
                                                : BillboardedQuadAlphaOnly::k_vsh,
                    type == kPremultipliedAlpha ? BillboardedQuadPremultipliedAlpha::k_fsh
                                                : BillboardedQuadAlphaOnly::k_fsh),
      type_(type) {}

void BillboardedQuadShaderProgram::BindAttributes(unsigned program) {
  ShaderProgram::BindAttributes(program);
  // GL applies attribute locations when the program is linked, so this has to run before linking.
  // The alpha-only source has no aAlpha.
  if (type_ == kPremultipliedAlpha) renderer::gl::Api().BindAttribLocation(program, 11, "aAlpha");
}

void BillboardedQuadShaderProgram::BindUniforms(unsigned program) {
  ShaderProgram::BindUniforms(program);
  texture_location_ = GetUniformLocation(program, "sTexture0");
  // glUniform1i writes to the program in use, so this program must be current when the uniforms
  // are bound.
  renderer::gl::Api().Uniform1i(texture_location_, 0);
}

KVTx_base::reffed_ptr<renderer::ShaderProgram> BillboardedQuadShaderState::InstantiateProgram() {
  return KVTx_base::reffed_ptr<renderer::ShaderProgram>(new BillboardedQuadShaderProgram(type_),
                                                        KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
