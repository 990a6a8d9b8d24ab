#pragma once

// The shader of camera-facing textured quads (multi-sprite entities, glyph batches), in two
// texture types:
//
//   type                   program name                                          colour
//   kAlphaOnly (0)         "BillboardedQuadShaderProgramAlphaOnly"               vertex colour,
//                                                                                texture alpha
//   kPremultipliedAlpha(1) "BillboardedQuadShaderProgramOffsetPremultipliedAlpha" texture x aAlpha
//
// Attributes: aPosition (vec2) 0, aTextureCoord 4, aColor 2 (alpha-only) or aAlpha 11
// (premultiplied). The texture is read from unit 0 ("sTexture0").
//
// Thread safety: rendering thread only, with the context current.

#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"

#include <cstdint>
#include <string>

namespace kvtcore::vector {

struct BillboardedQuadAlphaOnly {
  static const char* const k_vsh;
  static const char* const k_fsh;
};
struct BillboardedQuadPremultipliedAlpha {
  static const char* const k_vsh;
  static const char* const k_fsh;
};

class BillboardedQuadShaderProgram : public renderer::ShaderProgram {
 public:
  enum TextureType : int32_t { kAlphaOnly = 0, kPremultipliedAlpha = 1 };

  explicit BillboardedQuadShaderProgram(TextureType type);

  static std::string ProgramNameForType(TextureType type);
  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;

  TextureType texture_type() const { return type_; }

 protected:
  ~BillboardedQuadShaderProgram() override = default;

 private:
  const TextureType type_;
  int texture_location_ = -1;
};

class BillboardedQuadShaderState : public renderer::ShaderState {
 public:
  explicit BillboardedQuadShaderState(BillboardedQuadShaderProgram::TextureType type)
      : type_(type) {}

  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override {
    return BillboardedQuadShaderProgram::ProgramNameForType(type_);
  }

 private:
  const BillboardedQuadShaderProgram::TextureType type_;
};

}  // namespace kvtcore::vector
