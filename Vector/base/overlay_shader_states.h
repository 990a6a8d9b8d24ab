#pragma once

// The GL shader states of host overlays:
//
//   state                         program name (cache key)                       uniforms
//   GLGradientShaderState         "GLGradientShader"                             uSlope
//   GLAntialiasShaderState        "GLAntialiasShader"                            uColor, uSlope
//   DistanceConsumedShaderState   "DistanceConsumedShaderProgram desaturate"     distances, alphas
//                                 "DistanceConsumedShaderProgram texture"
//
// The gradient, coloured and distance programs have run variants that draw the shapes of
// several entities in one call, each vertex picking its entity's matrix.
//
// The gradient state draws coloured polylines whose vertices carry colours and an across
// coordinate from -1 to 1, fading the edges and sampling a texture across the width. The
// antialias state draws one colour with an across coordinate from 0 to 1. The distance state
// draws the part of a line up to the consumed distance differently (greyed, or from another
// row of the stroke texture) and hides what lies beyond the hidden distance (the reveal).
//
// The distance programs send a uniform only when its value changed; the others send theirs at
// every draw.
//
// Thread safety: rendering thread only, with the context current.

#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/math/vector3f.h"

#include <string>

namespace kvtcore::vector {

struct GLGradientShader {
  static const char* const k_vsh;
  static const char* const k_fsh;
};

class GLGradientShaderProgram : public renderer::ShaderProgram {
 public:
  GLGradientShaderProgram();
  void BindUniforms(unsigned program) override;
  // The program is current.
  void SetUniforms(float slope);

 protected:
  // A program of other sources with the same uniforms.
  GLGradientShaderProgram(const std::string& name, const std::string& vertex_source,
                          const std::string& fragment_source);
  ~GLGradientShaderProgram() override = default;

 private:
  int slope_location_ = -1;
};

// The gradient program for the polylines of several entities in one draw: each vertex names
// its entity (attribute 7, aEntity) and so its matrix in uMVPMatrices, an array of `matrices`,
// and carries its line's fade sharpness (attribute 8, aSlope: the uSlope its line's own state
// sends), so that lines of different widths share a draw as their colours do. A vertex is one
// of a mesh for every zoom (ColoredPolylineVertex): aPosition is its centre, aExtrusion its
// offset and fade in pixels, aShrink its shrink, and the vertex stage places it where the
// camera's pixel is uModelPerPixel model units, as the CPU places the vertices of a line drawn
// alone; everything else is the gradient program's, so each line draws as it would alone.
class GLGradientRunShaderProgram : public GLGradientShaderProgram {
 public:
  static constexpr unsigned kExtrusionAttribute = 1;
  static constexpr unsigned kShrinkAttribute = 3;
  static constexpr unsigned kEntityAttribute = 7;
  static constexpr unsigned kSlopeAttribute = 8;

  GLGradientRunShaderProgram(const std::string& name, int matrices);
  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;
  // Matrices [0, count) of the array, column-major, 16 floats each.
  void SetMVPMatrices(const float* columns, int count);
  // The model size of the camera's pixel; positive.
  void SetModelPerPixel(float model_per_pixel);

 protected:
  ~GLGradientRunShaderProgram() override = default;

 private:
  int matrices_location_ = -1;
  int model_per_pixel_location_ = -1;
};

// The coloured program (one uniform colour, ColoredShaderState) for the fills of several
// entities in one draw: each vertex names its entity (attribute 7, aEntity) and so its matrix
// in uMVPMatrices and its colour in uColors, arrays of `matrices`; the vertices carry no colour.
// The position and the colour reach the fragment as the coloured program's do, so each fill
// draws as it would alone.
class GLColoredRunShaderProgram : public renderer::ShaderProgram {
 public:
  static constexpr unsigned kEntityAttribute = 7;

  GLColoredRunShaderProgram(const std::string& name, int matrices);
  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;
  // Matrices [0, count) of the array, column-major, 16 floats each.
  void SetMVPMatrices(const float* columns, int count);
  // Colours [0, count) of the array, one an entity, four floats each.
  void SetColors(const float* colors, int count);

 protected:
  ~GLColoredRunShaderProgram() override = default;

 private:
  int matrices_location_ = -1;
  int colors_location_ = -1;
};

class GLGradientShaderState : public renderer::ShaderState {
 public:
  // The fade sharpness: the last 1 / (0.35 × width) of the half width fades out.
  explicit GLGradientShaderState(float width) : width_(width) {}

  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "GLGradientShader"; }

  // The uSlope the state sends.
  float slope() const;

 private:
  const float width_;
};

struct GLAntialiasShader {
  static const char* const k_vsh;
  static const char* const k_fsh;
};

class GLAntialiasShaderProgram : public renderer::ShaderProgram {
 public:
  GLAntialiasShaderProgram();
  void BindUniforms(unsigned program) override;
  // The program is current.
  void SetUniforms(const math::Vector4f& colour, float slope);

 protected:
  ~GLAntialiasShaderProgram() override = default;

 private:
  int color_location_ = -1;
  int slope_location_ = -1;
};

class GLAntialiasShaderState : public renderer::ShaderState {
 public:
  GLAntialiasShaderState(const math::Vector4f& colour, float width)
      : colour_(colour), width_(width) {}

  // The drawn width of a line `w` pixels wide: thin lines get a wider, fainter fringe, wide ones
  // a fringe of 10/7 pixel.
  static float AntialiasWidth(float w);

  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return "GLAntialiasShader"; }

 private:
  const math::Vector4f colour_;
  const float width_;
};

}  // namespace kvtcore::vector

namespace kvtcore::renderer {

struct DistanceConsumedShader {
  static const char* const k_vsh;
  static const char* const k_fsh;
};

class DistanceConsumedShaderProgram : public ShaderProgram {
 public:
  explicit DistanceConsumedShaderProgram(bool desaturate);

  void BindUniforms(unsigned program) override;
  // Binds "aDistance" to location 7.
  void BindAttributes(unsigned program) override;

  // Each sends its uniform when the value differs from the last one sent; the program is
  // current.
  void SetConsumedAlpha(float value);
  void SetConsumedDesaturation(float value);  // the desaturating variant only
  void SetConsumedTextureT(float value);      // the texture variant only
  void SetConsumedDistance(float value);
  void SetHiddenAlpha(float value);
  void SetHiddenDistance(float value);

 protected:
  // A program of another vertex stage with the same uniforms.
  DistanceConsumedShaderProgram(const std::string& name, const std::string& vertex_source,
                                bool desaturate);
  ~DistanceConsumedShaderProgram() override = default;

 private:
  struct Uniform {
    const char* name;
    float value;
    int location = -1;
  };
  void Set(Uniform& uniform, float value);

  const bool desaturate_;
  Uniform consumed_alpha_{"uConsumedAlpha", 1.0f};
  Uniform consumed_desaturation_{"uConsumedDesaturation", 0.86f};
  Uniform consumed_texture_t_{"uConsumedTextureT", 0};
  Uniform consumed_distance_{"uConsumedDistance", 0};
  Uniform hidden_alpha_{"uHiddenAlpha", 0};
  Uniform hidden_distance_{"uHiddenDistance", 0};
};

// The distance program for the breadcrumb lines of several entities in one draw: each vertex
// names its entity (attribute 5, aEntity) and so its matrix in uMVPMatrices, an array of
// `matrices`; everything else is the distance program's, so each line draws as it would alone.
class DistanceConsumedRunShaderProgram : public DistanceConsumedShaderProgram {
 public:
  static constexpr unsigned kEntityAttribute = 5;

  DistanceConsumedRunShaderProgram(const std::string& name, int matrices, bool desaturate);
  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;
  // Matrices [0, count) of the array, column-major, 16 floats each.
  void SetMVPMatrices(const float* columns, int count);

 protected:
  ~DistanceConsumedRunShaderProgram() override = default;

 private:
  int matrices_location_ = -1;
};

class DistanceConsumedShaderState : public ShaderState {
 public:
  explicit DistanceConsumedShaderState(bool desaturate) : desaturate_(desaturate) {}
  // The other state's values with this state's variant.
  DistanceConsumedShaderState(const DistanceConsumedShaderState& other, bool desaturate);

  void CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                    const KVTx_base::reffed_ptr<Camera3D>& camera, const math::Matrix4f& mvp,
                    KVTPassID pass) override;
  KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override {
    return desaturate_ ? "DistanceConsumedShaderProgram desaturate"
                       : "DistanceConsumedShaderProgram texture";
  }

  bool desaturate() const { return desaturate_; }
  // Whether the other state sends the same uniforms.
  bool SameUniforms(const DistanceConsumedShaderState& other) const;
  // Sends the uniforms to `program` (current), a program of this state's variant.
  void SendUniforms(DistanceConsumedShaderProgram* program) const;
  float consumed_alpha = 1.0f;
  float consumed_desaturation = 0.86f;
  float consumed_texture_t = 0;
  float consumed_distance = 0;
  float hidden_alpha = 0;
  float hidden_distance = 0;

 private:
  const bool desaturate_;
};

}  // namespace kvtcore::renderer
