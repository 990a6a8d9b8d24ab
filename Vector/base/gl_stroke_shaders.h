#pragma once

// The GL stroke programs of the tile and overlay lines, three of increasing capability:
//
//   state / program                    program name                             adds
//   KVTStrokeShaderState/Program       "Stroke Shader Program"                  antialiased lines
//   KVTDashedStrokeShaderState/Program "Dashed Stroke Shader Program with clip"  dashes, clipping
//                                      (" without clip")
//   KVTTexturedStrokeShaderState/...   "Textured " or "TexturedConsumeReveal ",  stamped images,
//                                      "MultiplyColors " or "BlendColors ",      caps, consumed
//                                      then the dashed name                      and revealed parts
//
// Sources are GLSL ES 1.00 with switches "#define CLIP 1", "#define CONSUME_AND_REVEAL 1" and
// "#define MULTIPLY_COLORS 1", turned off per program through ShaderSourceWithFeature.
//
// Vertex attributes (fixed point, scaled in the shader): 0 aOrigin (1/16384), 1 aVector
// (1/8192), 6 aDirection (1/16384), 2 aTombstoneTexCoords (1/16384), 3 aColorStart,
// 4 aColorEnd, 5 aWidthRange (eighths of a point); dashed and textured: 7 aDistance (pixels,
// multiples of the width), 8 aStippleTTexCoord; textured: 9 aStampRegion, 10 aConsumeRegion,
// 11 aCapTexCoords (sixteenths of a texel). Textures: 0 antialias ("tombstone"), 1 stipple,
// 2 stamp, 3 cap.
//
// The textured program's stamps run along the line by "uAnimationPhase", the animation phase
// of its state (repetitions of the image, in [0, 1)), which the layer of animated strokes
// advances every frame.
//
// Every program caches the last value of each uniform it sent and sends a value only when it
// differs, so consecutive draws with equal values send nothing. The zoom uniforms change only
// through SetZoomLevels, which does nothing (and answers false) while the camera zoom and the
// base zoom stay the same.
//
// Thread safety: rendering thread only, with the context current.

#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"

#include <cstdint>
#include <string>

namespace kvtcore::vector {

struct StrokeShader {
  static const std::string k_vsh;
  static const std::string k_fsh;
};
struct DashedStrokeShader {
  static const std::string k_vsh;
  static const std::string k_fsh;
};
struct TexturedStrokeShader {
  static const std::string k_vsh;
  static const std::string k_fsh;
};

class KVTStrokeShaderProgram : public renderer::ShaderProgram {
 public:
  KVTStrokeShaderProgram(const std::string& name, const std::string& vertex_source,
                         const std::string& fragment_source);

  void BindUniforms(unsigned program) override;
  // The seven attributes of every stroke program (not the base's own).
  void BindAttributes(unsigned program) override;
  // Camera zoom, the layer's base zoom and zoom count; false when nothing changed.
  virtual bool SetZoomLevels(float camera_zoom, int32_t base_zoom, uint32_t zoom_count);

  void SetPixelSize(float value);
  void SetAlphaLodBias(float value);
  void SetAlphaFade(float value);
  void SetWidenThinLinesIntensity(float value);
  void SetWidenThinLinesConstantWidth(float value);
  void SetCameraViewingAngle(float value);
  void SetCameraAxis(float x, float y);

 protected:
  ~KVTStrokeShaderProgram() override = default;

  // Sends `value` to `location` when it differs from `*cached`.
  static void SendIfChanged(int location, float value, float* cached);
  static void SendArrayIfChanged(int location, float value, float* cached);

 private:
  int pixel_size_location_ = -1, zoom_interpolation_location_ = -1,
      alpha_lod_bias_location_ = -1, alpha_fade_location_ = -1, widen_intensity_location_ = -1,
      widen_constant_width_location_ = -1, viewing_angle_location_ = -1,
      camera_zoom_location_ = -1, camera_axis_location_ = -1;
  float pixel_size_ = 0, zoom_interpolation_ = 0, alpha_lod_bias_ = 0, alpha_fade_ = 1,
        widen_intensity_ = 1, widen_constant_width_ = 0, viewing_angle_ = 0, camera_zoom_ = 0;
  float camera_axis_[2] = {0, 1};
  int32_t base_zoom_ = 0;
};

// The plain stroke program for strokes of several entities in one draw: each vertex names its
// entity (attribute 7, aEntity) and so its matrix in uMVPMatrices, an array of `matrices`;
// everything else is the plain program's, so each stroke draws as it would alone. With
// `member_records`, an entity whose vertices all take one colour-and-width record has it as
// uniforms of its own (uRecords, three an entity) instead of on every vertex.
class KVTStrokeRunShaderProgram : public KVTStrokeShaderProgram {
 public:
  static constexpr unsigned kEntityAttribute = 7;

  KVTStrokeRunShaderProgram(const std::string& name, int matrices, bool member_records = false);

  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;
  // Matrices [0, count) of the array, column-major, 16 floats each.
  void SetMVPMatrices(const float* columns, int count);
  // With member records: records [0, count), each three vec4s (start colour, end colour, the
  // width range in x and y).
  void SetRecords(const float* vectors, int count);

 protected:
  ~KVTStrokeRunShaderProgram() override = default;

 private:
  int matrices_location_ = -1;
  int records_location_ = -1;
};

class KVTDashedStrokeShaderProgram : public KVTStrokeShaderProgram {
 public:
  using KVTStrokeShaderProgram::KVTStrokeShaderProgram;

  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;
  bool SetZoomLevels(float camera_zoom, int32_t base_zoom, uint32_t zoom_count) override;

 protected:
  ~KVTDashedStrokeShaderProgram() override = default;

 private:
  int stipple_zoom_scale_location_ = -1;
  float stipple_zoom_scale_ = 1;
};

class KVTTexturedStrokeShaderProgram : public KVTDashedStrokeShaderProgram {
 public:
  using KVTDashedStrokeShaderProgram::KVTDashedStrokeShaderProgram;

  void BindUniforms(unsigned program) override;
  void BindAttributes(unsigned program) override;
  bool SetZoomLevels(float camera_zoom, int32_t base_zoom, uint32_t zoom_count) override;

  void SetStampAtlasSize(float width, float height);
  void SetCapAtlasSize(float width, float height);
  void SetDistanceOffset(float value);
  void SetConsumedAlpha(float value);
  void SetConsumedDistance(float value);
  void SetRevealHiddenAlpha(float value);
  void SetRevealedDistance(float value);
  void SetEndDistance(float value);
  void SetAnimationPhase(float value);
  // Whether the stamp scale snaps to half zoom levels (true until set).
  void set_snap_stamp_scale(bool snap) { snap_stamp_scale_ = snap; }

 protected:
  ~KVTTexturedStrokeShaderProgram() override = default;

 private:
  int stamp_zoom_scale_location_ = -1, stamp_atlas_size_location_ = -1,
      cap_atlas_size_location_ = -1, distance_offset_location_ = -1,
      consumed_alpha_location_ = -1, consumed_distance_location_ = -1,
      reveal_hidden_alpha_location_ = -1, revealed_distance_location_ = -1,
      end_distance_location_ = -1, animation_phase_location_ = -1;
  float stamp_zoom_scale_ = 1;
  float stamp_atlas_size_[2] = {2048, 256};
  float cap_atlas_size_[2] = {2048, 256};
  float distance_offset_ = 0, consumed_alpha_ = 1, consumed_distance_ = 0,
        reveal_hidden_alpha_ = 0, revealed_distance_ = 0, end_distance_ = 3.4028235e38f,
        animation_phase_ = 0;
  bool snap_stamp_scale_ = true;
};

class KVTStrokeShaderState : public renderer::ShaderState {
 public:
  KVTStrokeShaderState(int32_t base_zoom, uint32_t zoom_count, float alpha_lod_bias,
                       float pixel_size_scale);

  // The matrix, the zoom levels, then the per-draw uniforms of every stroke program.
  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string ProgramName() const override { return BaseProgramName(); }
  virtual std::string BaseProgramName() const { return "Stroke Shader Program"; }

  float alpha_fade() const { return alpha_fade_; }
  void set_alpha_fade(float alpha) { alpha_fade_ = alpha; }

  // Sends what CopyDataToGL sends after the matrix to `program`, which may draw the strokes
  // of several states with equal uniforms (SameStrokeUniforms) at once.
  void SendStrokeUniforms(KVTStrokeShaderProgram* program,
                          const KVTx_base::reffed_ptr<renderer::Camera3D>& camera) const;
  bool SameStrokeUniforms(const KVTStrokeShaderState& other) const {
    return base_zoom_ == other.base_zoom_ && zoom_count_ == other.zoom_count_ &&
           alpha_lod_bias_ == other.alpha_lod_bias_ && alpha_fade_ == other.alpha_fade_ &&
           pixel_size_scale_ == other.pixel_size_scale_;
  }

 protected:
  ~KVTStrokeShaderState() override = default;

 private:
  const float pixel_size_factor_ = 1.0666667f;  // 16 / 15
  const int32_t base_zoom_;
  const uint32_t zoom_count_;
  const float alpha_lod_bias_;
  float alpha_fade_ = 1.0f;
  const float pixel_size_scale_;
};

class KVTDashedStrokeShaderState : public KVTStrokeShaderState {
 public:
  KVTDashedStrokeShaderState(int32_t base_zoom, uint32_t zoom_count, float alpha_lod_bias,
                             float pixel_size_scale, bool clip);

  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string BaseProgramName() const override;

  bool clip() const { return clip_; }

 protected:
  ~KVTDashedStrokeShaderState() override = default;

 private:
  const bool clip_;
};

class KVTTexturedStrokeShaderState : public KVTDashedStrokeShaderState {
 public:
  enum ColoringMode : int32_t { kColoringModeBlend = 0, kColoringModeMultiply = 1 };

  KVTTexturedStrokeShaderState(int32_t base_zoom, uint32_t zoom_count, float alpha_lod_bias,
                               float pixel_size_scale, float distance_scale, bool clip,
                               ColoringMode coloring_mode, bool snap_stamp_scale,
                               bool consume_and_reveal);

  // The textured uniforms (distances scaled by the distance scale), then the plain ones.
  void CopyDataToGL(const KVTx_base::reffed_ptr<renderer::GLEntity>& entity,
                    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                    const math::Matrix4f& mvp, renderer::KVTPassID pass) override;
  KVTx_base::reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override;
  std::string BaseProgramName() const override;

  // Written by the owner of a client-overlay layer.
  void set_stamp_atlas_size(float width, float height) { stamp_atlas_size_[0] = width, stamp_atlas_size_[1] = height; }
  void set_cap_atlas_size(float width, float height) { cap_atlas_size_[0] = width, cap_atlas_size_[1] = height; }
  void set_distance_offset(float value) { distance_offset_ = value; }
  void set_consumed_alpha(float value) { consumed_alpha_ = value; }
  void set_consumed_distance(float value) { consumed_distance_ = value; }
  void set_reveal_hidden_alpha(float value) { reveal_hidden_alpha_ = value; }
  void set_revealed_distance(float value) { revealed_distance_ = value; }
  void set_end_distance(float value) { end_distance_ = value; }
  // Written by the layer of animated stamps each frame (on the rendering thread), in [0, 1): how
  // far the stamps have run along the line, in repetitions of the image.
  float animation_phase() const { return animation_phase_; }
  void set_animation_phase(float phase) { animation_phase_ = phase; }

 protected:
  ~KVTTexturedStrokeShaderState() override = default;

 private:
  const bool snap_stamp_scale_;
  const bool consume_and_reveal_;
  const float distance_scale_;
  const ColoringMode coloring_mode_;
  float stamp_atlas_size_[2] = {2048, 256};
  float cap_atlas_size_[2] = {2048, 256};
  float distance_offset_ = 0;
  float consumed_alpha_ = 1;
  float consumed_distance_ = 0;
  float reveal_hidden_alpha_ = 0;
  float revealed_distance_ = 0;
  float end_distance_ = 3.4028235e38f;
  float animation_phase_ = 0;
};

}  // namespace kvtcore::vector
