#pragma once

// The renderer's five general-purpose shader pairs, each a program class holding its sources
// and uniforms and a shader state class holding the per-entity values and the program name
// (the key of the context's program cache):
//
//   state                          program name                                 draws
//   DefaultShaderState             "DefaultShaderProgram"                       vertex colours
//   DefaultAlphaShaderState        "AlphaShaderProgram"                         vertex colours x
//   alpha ColoredShaderState             "ColoredShaderProgram"                       one colour
//   TextureShaderState             "TextureShaderProgram"                       texture unit 0
//   AdjustableTextureShaderState   "AdjustableTextureShaderProgram[Premultiplied]"
//                                                      unit 0 through a texture matrix, tinted
//
// A program uploads a uniform only when its value differs from the last one uploaded since the
// program looked its uniforms up, so entities sharing a program and a value upload it once.
// Global alphas scale the alpha channel only, except for a premultiplied adjustable texture,
// where the whole tint is scaled.
//
// Thread safety: rendering thread only.

#include "model/geometry/packed_matrix3f.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/math/vector3f.h"

#include <string>

namespace kvtcore {
namespace renderer {

class DefaultShaderProgram : public ShaderProgram {
 public:
  DefaultShaderProgram();
};

class DefaultShaderState : public ShaderState {
 public:
  KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "DefaultShaderProgram"; }
};

class DefaultAlphaShaderProgram : public ShaderProgram {
 public:
  DefaultAlphaShaderProgram();
  void BindUniforms(unsigned program) override;
  void SetAlpha(float alpha);

 private:
  int alpha_location_ = -1;
  float alpha_ = 1;
  bool alpha_needs_upload_ = true;
};

// A state with a global alpha that its owner sets; subclasses name the program.
class AlphaShaderState : public ShaderState {
 public:
  float alpha() const { return alpha_; }
  void set_alpha(float alpha) { alpha_ = alpha; }

 private:
  float alpha_ = 1;
};

class DefaultAlphaShaderState : public AlphaShaderState {
 public:
  void CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                    const KVTx_base::reffed_ptr<Camera3D>& camera, const math::Matrix4f& mvp,
                    KVTPassID pass) override;
  KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "AlphaShaderProgram"; }
};

class ColoredShaderProgram : public ShaderProgram {
 public:
  ColoredShaderProgram();
  void BindUniforms(unsigned program) override;
  void SetColor(const math::Vector4f& color);

 private:
  int color_location_ = -1;
  math::Vector4f color_;
  bool color_needs_upload_ = true;
};

class ColoredShaderState : public ShaderState {
 public:
  ColoredShaderState(float red, float green, float blue, float alpha);
  explicit ColoredShaderState(const math::Vector4f& color);

  // Uploads the colour, its alpha multiplied by the state's alpha.
  void CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                    const KVTx_base::reffed_ptr<Camera3D>& camera, const math::Matrix4f& mvp,
                    KVTPassID pass) override;
  KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "ColoredShaderProgram"; }

  const math::Vector4f& color() const { return color_; }
  void set_color(const math::Vector4f& color) { color_ = color; }
  float alpha() const { return alpha_; }
  void set_alpha(float alpha) { alpha_ = alpha; }

 private:
  math::Vector4f color_;
  float alpha_ = 1;
};

class TextureShaderProgram : public ShaderProgram {
 public:
  TextureShaderProgram();
  void BindUniforms(unsigned program) override;
};

class TextureShaderState : public ShaderState {
 public:
  KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "TextureShaderProgram"; }
};

class AdjustableTextureShaderProgram : public ShaderProgram {
 public:
  explicit AdjustableTextureShaderProgram(bool premultiplied);
  void BindUniforms(unsigned program) override;
  void SetTextureMatrix(const math::Matrix3f& matrix);
  void SetTintColorAndAlpha(const math::Vector4f& tint, float alpha);
  // Uploads the colour made of the cached tint and alpha.
  void SetColorUniform();

 private:
  void UploadTextureMatrix();

  const bool premultiplied_;
  int texture_matrix_location_ = -1;
  int color_location_ = -1;
  math::PackedMatrix3f texture_matrix_ = math::PackedMatrix3f::Identity();
  float alpha_ = 1;
  math::Vector4f tint_{1, 1, 1, 1};
};

class AdjustableTextureShaderState : public ShaderState {
 public:
  explicit AdjustableTextureShaderState(bool premultiplied);

  // After the matrix: the texture matrix of the entity's unit-0 texture state for the pass,
  // then the tint and alpha.
  void CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                    const KVTx_base::reffed_ptr<Camera3D>& camera, const math::Matrix4f& mvp,
                    KVTPassID pass) override;
  KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override;

  float alpha() const { return alpha_; }
  void set_alpha(float alpha) { alpha_ = alpha; }
  const math::Vector4f& tint_color() const { return tint_; }
  void set_tint_color(const math::Vector4f& tint) { tint_ = tint; }
  bool premultiplied() const { return premultiplied_; }

 private:
  float alpha_ = 1;
  math::Vector4f tint_{1, 1, 1, 1};
  const bool premultiplied_;
};

}  // namespace renderer
}  // namespace kvtcore
