#pragma once

// The fixed-function part of an entity's render state, one small entity state per slot:
// blending, stencil, polygon offset and culling, line width, depth test, colour mask and
// depth mask. Each is immutable after construction (shared freely between entities and passes)
// and turns itself into calls on the calling thread's current GLState.
//
// Between entities a state sees its slot's neighbours (a slot only ever holds states of its own
// class): PreDraw knows the state it replaces, PostDraw the state that follows. So switches
// that a follower needs stay on (two blended entities in a row never disable blending in
// between), and the GL defaults the renderer assumes between entities are restored only when a
// slot becomes empty: blending, stencil test, polygon offset fill, culling and depth test off,
// front faces counter-clockwise, line width 1, colour and depth writes on.
//
// Enumerated parameters are GL enumerants, passed to GL unchanged.
//
// Thread safety: applied on the rendering thread with the context current.

#include "renderer/entity_state.h"

#include <cstdint>
#include <string>

namespace kvtcore {
namespace renderer {

class BlendState : public EntityState {
 public:
  using SourceFactor = unsigned;       // GL_ONE, GL_SRC_ALPHA, ...
  using DestinationFactor = unsigned;  // GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, ...

  // GL_ONE, GL_ZERO.
  BlendState();
  BlendState(SourceFactor source, DestinationFactor destination);

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

  SourceFactor source() const { return source_; }
  DestinationFactor destination() const { return destination_; }

 private:
  const SourceFactor source_;
  const DestinationFactor destination_;
};

class StencilState : public EntityState {
 public:
  using StencilFunc = unsigned;  // GL_ALWAYS, GL_EQUAL, ...
  using StencilOp = unsigned;    // GL_KEEP, GL_REPLACE, ...

  StencilState(StencilFunc function, int32_t reference, uint32_t compare_mask, uint32_t write_mask,
               StencilOp fail, StencilOp depth_fail, StencilOp pass);

  // Without a predecessor: enables the test and sets function, write mask and operations;
  // after another stencil state, only the calls whose arguments differ.
  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

 private:
  const StencilFunc function_;
  const int32_t reference_;
  const uint32_t compare_mask_;
  const uint32_t write_mask_;
  const StencilOp fail_;
  const StencilOp depth_fail_;
  const StencilOp pass_;
};

class PolygonState : public EntityState {
 public:
  // Any value but 0 and 1 culls with counter-clockwise front faces.
  enum CullingDirection : int32_t {
    kNoCulling = 0,
    kCullFrontClockwise = 1,
    kCullFrontCounterClockwise = 2,
  };

  // No offset.
  explicit PolygonState(CullingDirection direction);
  // With the offset, culling with counter-clockwise front faces.
  PolygonState(float factor, float units);
  PolygonState(CullingDirection direction, float factor, float units);

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

  bool has_offset() const { return has_offset_; }
  float factor() const { return factor_; }
  float units() const { return units_; }

 private:
  const float factor_;
  const float units_;
  const bool has_offset_;
  const CullingDirection direction_;
};

class LineState : public EntityState {
 public:
  explicit LineState(float width);

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

 private:
  const float width_;
};

class DepthBufferState : public EntityState {
 public:
  using DepthFunc = unsigned;  // GL_LESS, GL_LEQUAL, ...

  explicit DepthBufferState(DepthFunc function);

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

  DepthFunc function() const { return function_; }

 private:
  const DepthFunc function_;
};

class ColorMaskState : public EntityState {
 public:
  ColorMaskState(bool red, bool green, bool blue, bool alpha);

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

 private:
  const bool red_, green_, blue_, alpha_;
};

class DepthMaskState : public EntityState {
 public:
  explicit DepthMaskState(bool write_depth);

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  std::string StringValue() const override;

 private:
  const bool write_depth_;
};

}  // namespace renderer
}  // namespace kvtcore
