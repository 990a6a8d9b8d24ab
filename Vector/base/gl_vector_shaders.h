#pragma once

// The vector map's three GL shader pairs (GLSL ES 1.00):
//
//   state                          program name (cache key)                      draws
//   GLBasicShaderState             "GLBasicShaderState"                          vertex colours
//   GLAlphaShaderState             "GLAlphaShaderState"                          vertex colours x
//   alpha GLAlphaOnlyTextureShaderState  "GLAlphaOnlyTextureShaderProgram[FixedColor]" a texture's
//   alpha
//                                  as coverage, coloured per vertex or by one fixed colour
//
// The two alpha-only texture programs call themselves "GLAlphaOnlyTextureShaderProgram" but
// are cached apart by their states' program names, since their sources and uniforms differ.
// A texture contributes only its alpha (glyph coverage); the colour's RGB passes unchanged.
//
// Programs keep the last value of every uniform they uploaded and skip equal uploads, so many
// entities with the same alpha, colour or texture matrix upload it once. Asking a fixed-colour
// program for a vertex-colour alpha (or the reverse) is misuse: it is reported and ignored, as
// such a program has no location for that uniform.
//
// Thread safety: rendering thread only, with the context current.

#include "model/geometry/packed_matrix3f.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/math/vector3f.h"

#include <string>

namespace kvtcore::vector {

struct GLBasicShader {
  static const char* const k_vsh;
  static const char* const k_fsh;
};
struct GLAlphaShader {
  static const char* const k_vsh;
};
struct GLAttributedShader {
  static const char* const k_vsh;
  static const char* const k_fsh;
};
struct GLFixedColorShader {
  static const char* const k_vsh;
  static const char* const k_fsh;
};

class GLBasicShaderProgram : public renderer::ShaderProgram {
 public:
  GLBasicShaderProgram();
};

class GLBasicShaderState : public renderer::ShaderState {
 public:
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "GLBasicShaderState"; }
};

class GLAlphaShaderProgram : public renderer::ShaderProgram {
 public:
  GLAlphaShaderProgram();
  // Uploads the cached alpha: 0.5 until a draw sets another.
  void BindUniforms(unsigned program) override;
  void SetAlpha(float alpha);
  float alpha() const { return alpha_; }

 private:
  int32_t alpha_location_ = -1;
  float alpha_ = 0.5f;
};

class GLAlphaShaderState : public renderer::ShaderState {
 public:
  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "GLAlphaShaderState"; }

  float alpha() const { return alpha_; }
  void set_alpha(float alpha) { alpha_ = alpha; }

 private:
  float alpha_ = 1.0f;
};

class GLAlphaOnlyTextureShaderProgram : public renderer::ShaderProgram {
 public:
  explicit GLAlphaOnlyTextureShaderProgram(bool use_fixed_color);
  // Texture unit 0, the cached texture matrix, then the cached colour (fixed colour) or alpha.
  void BindUniforms(unsigned program) override;
  void SetTextureMatrix(const math::Matrix3f& matrix);
  // Fixed-colour programs only; otherwise reported and ignored.
  void SetColor(const math::Vector4f& color);
  // Vertex-colour programs only; otherwise reported and ignored.
  void SetAlpha(float alpha);

  bool use_fixed_color() const { return use_fixed_color_; }

 private:
  const bool use_fixed_color_;
  int32_t texture_location_ = -1;
  int32_t texture_matrix_location_ = -1;
  int32_t color_location_ = -1;
  int32_t alpha_location_ = -1;
  math::PackedMatrix3f texture_matrix_ = math::PackedMatrix3f::Identity();
  math::Vector4f color_{1, 1, 1, 1};
  float alpha_ = 1.0f;
};

class GLAlphaOnlyTextureShaderState : public renderer::ShaderState {
 public:
  // Vertex colours.
  GLAlphaOnlyTextureShaderState();
  // One fixed colour (R, G, B, A in 0-1) for every vertex.
  explicit GLAlphaOnlyTextureShaderState(const math::Vector4f& color);

  // After the matrix: the texture matrix of the entity's texture state (slot 0) for the pass,
  // then the colour with its alpha times the state's alpha (fixed colour) or the alpha.
  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override;

  bool use_fixed_color() const { return use_fixed_color_; }
  const math::Vector4f& color() const { return color_; }
  float alpha() const { return alpha_; }
  void set_alpha(float alpha) { alpha_ = alpha; }

 private:
  const bool use_fixed_color_;
  const math::Vector4f color_;
  float alpha_ = 1.0f;
};

}  // namespace kvtcore::vector
