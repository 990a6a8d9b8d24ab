#pragma once

// The shaders that fade building colours out with depth: a building vertex keeps its colour up
// to the camera's fade-start depth and loses its alpha smoothly until the fade-end depth (both
// normalised device depths z / w of the camera; -1 without tilt).
//
//   state                               program name (cache key)               extra uniform
//   GLBuildingFadingShaderState         "GLBuildingFadingShaderProgram"
//   GLBuildingFadingAlphaShaderState    "GLBuildingFadingAlphaShaderProgram"   uAlpha
//
// The programs keep the fade start, fade end and alpha they sent last and send a value again
// only when it changes, so a still camera costs no uniform calls after the first draw.
//
// Thread safety: rendering thread only, with the context current.

#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"

#include <string>

namespace kvtcore::vector {

struct GLBuildingFadingShader {
  static const char* const k_vsh;
};
struct GLBuildingFadingShaderWithAlpha {
  static const char* const k_vsh;
};

class GLBaseFadingShaderProgram : public renderer::ShaderProgram {
 public:
  GLBaseFadingShaderProgram(const std::string& name, const std::string& vertex_source,
                            const std::string& fragment_source);

  // Looks up the fade uniforms and sends the stored values.
  void BindUniforms(unsigned program) override;
  // Sends the camera's fade depths that differ from the stored ones. The program is current.
  void SetFadeStartEndFromCamera(const KVTx_base::reffed_ptr<renderer::Camera3D>& camera);

 protected:
  ~GLBaseFadingShaderProgram() override = default;

 private:
  float fade_start_ = -1;
  int fade_start_location_ = -1;
  float fade_end_ = -1;
  int fade_end_location_ = -1;
};

class GLBuildingFadingShaderProgram : public GLBaseFadingShaderProgram {
 public:
  explicit GLBuildingFadingShaderProgram(const std::string& name);

 protected:
  ~GLBuildingFadingShaderProgram() override = default;
};

class GLBuildingFadingAlphaShaderProgram : public GLBaseFadingShaderProgram {
 public:
  explicit GLBuildingFadingAlphaShaderProgram(const std::string& name);

  void BindUniforms(unsigned program) override;
  void SetAlpha(float alpha);

 protected:
  ~GLBuildingFadingAlphaShaderProgram() override = default;

 private:
  int alpha_location_ = -1;
  float alpha_ = 1;
};

class GLBuildingFadingShaderState : public renderer::ShaderState {
 public:
  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "GLBuildingFadingShaderProgram"; }
};

class GLBuildingFadingAlphaShaderState : public renderer::AlphaShaderState {
 public:
  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "GLBuildingFadingAlphaShaderProgram"; }
};

}  // namespace kvtcore::vector
