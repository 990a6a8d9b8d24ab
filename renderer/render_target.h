#pragma once

// kvtcore::renderer::RenderTarget: the surface the renderer draws into: its size in pixels,
// its scale (pixels per point), a second scale that model sizes are multiplied by, the clear
// colour, the offset of the projection centre, the culling and depth-test switches, and the
// frame hooks that the GL and Metal back ends implement. Cameras listen for size changes and
// keep their matrices current.
//
// Thread safety: rendering thread only.

#include "model/geometry/vector2f.h"
#include "renderer/math/vector3f.h"
#include "renderer/reffed_ptr.h"
#include "renderer/resource.h"

#include <cstdint>
#include <set>
#include <string>

namespace kvtcore::renderer {

class EntityRenderer;

class RenderTarget : public Resource {
 public:
  class SizeChangedListener {
   public:
    virtual void OnRenderTargetSizeChanged(RenderTarget* target, int32_t width, int32_t height) = 0;

   protected:
    ~SizeChangedListener() = default;
  };

  enum CullingMode : int32_t {
    kCullingNone = 0,
    kCullingFrontClockwise = 1,
    kCullingFrontCounterClockwise = 2,
  };

  RenderTarget(int32_t width, int32_t height, float scale, float secondary_scale,
               const math::Vector2f& center_offset = {});

  virtual void PreDraw(EntityRenderer* renderer) {}
  virtual void PostDraw(EntityRenderer* renderer) {}
  // False when nothing can be drawn into the target this frame.
  virtual bool FrameStart() { return true; }
  virtual void FrameEnd() {}
  // Ends the frame but leaves presenting to the host; by default the same as FrameEnd.
  virtual void FrameEndDeferred() { FrameEnd(); }
  virtual void SetClearColor(const math::Vector4f& color) { clear_color_ = color; }
  // Stores the size and tells every listener; nothing when the size is unchanged.
  virtual void SetSize(int32_t width, int32_t height);
  // "<RenderTarget>" (the class's short name).
  virtual std::string StringValue() const;
  // True for the GL back end's targets only.
  virtual bool IsOpenGL() const { return false; }

  // Stores the offset and tells every listener (with the current size) when it changed.
  void set_center_offset(const math::Vector2f& offset);
  // A listener is registered once however often it is added; it is not owned.
  void AddSizeChangeListener(SizeChangedListener* listener);
  // Reports "Listener isn't registered." when it is not.
  void RemoveSizeChangeListener(SizeChangedListener* listener);
  // A plain target of the same size, scales and centre offset, with the default clear colour,
  // culling and depth test: what a copied camera draws into.
  KVTx_base::reffed_ptr<RenderTarget> DummyPlaceholderClone() const;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  float scale() const { return scale_; }
  float secondary_scale() const { return secondary_scale_; }
  const math::Vector4f& clear_color() const { return clear_color_; }
  const math::Vector2f& center_offset() const { return center_offset_; }
  CullingMode culling_mode() const { return culling_mode_; }
  void set_culling_mode(CullingMode mode) { culling_mode_ = mode; }
  bool depth_test_enabled() const { return depth_test_enabled_; }
  void set_depth_test_enabled(bool enabled) { depth_test_enabled_ = enabled; }

 protected:
  ~RenderTarget() override = default;

 private:
  void NotifySizeListeners();

  int32_t width_;
  int32_t height_;
  float scale_;
  float secondary_scale_;
  math::Vector4f clear_color_{0, 0, 0, 1};
  std::set<SizeChangedListener*> size_listeners_;
  math::Vector2f center_offset_;
  CullingMode culling_mode_ = kCullingFrontCounterClockwise;
  bool depth_test_enabled_ = true;
};

}  // namespace kvtcore::renderer
