#pragma once

// kvtcore::renderer::Camera3D: turns the scene into a render target. It holds the view,
// projection and viewport matrices (column-major, Matrix4f) and their products:
//   view_projection = projection * view            (world to normalised device coordinates)
//   combined        = viewport * view_projection    (world to pixels, y growing downwards)
// and keeps them current when the target changes size or centre offset (it listens to the
// target from construction until its destruction). A field of view of 0 or less selects an
// orthographic projection of one unit per pixel. Every view or projection change bumps
// matrix_generation(), so users can tell cached projections apart.
//
// A camera counts as using its render target: its first use takes one of the target's, its
// last releases it.
//
// Thread safety: rendering thread only.

#include "model/geometry/vector2f.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"
#include "renderer/render_target.h"
#include "renderer/resource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::renderer {

class Camera3D;
class EntityRenderer;
class RenderBin;

class ProjectionChangeListener {
 public:
  virtual void OnProjectionChanged(Camera3D* camera, const math::Matrix4f& projection) = 0;

 protected:
  ~ProjectionChangeListener() = default;
};

class Camera3D : public Resource, public RenderTarget::SizeChangedListener {
 public:
  // `near` and `far` are positive distances of the clip planes; `field_of_view` the vertical
  // angle in radians.
  Camera3D(KVTx_base::reffed_ptr<RenderTarget> render_target, std::vector<KVTPassID> pass_ids,
           float near, float far, float field_of_view);

  bool WillStartUsingResource() override { return render_target_->UsingRef(); }
  void DidStopUsingResource() override { render_target_->UsingUnref(); }
  void OnRenderTargetSizeChanged(RenderTarget* target, int32_t width, int32_t height) override;
  virtual std::string StringValue() const;

  void SetViewMatrix(const math::Matrix4f& view);
  void SetLookAt(const math::Vector3f& eye, const math::Vector3f& target, const math::Vector3f& up);
  // Recomputes the projection for the target's current size and offset, then tells the
  // projection listeners.
  void SetProjection(float near, float far, float field_of_view);
  void SetRenderDimensions(int32_t width, int32_t height) {
    render_target_->SetSize(width, height);
  }

  // Listeners are not owned; a listener added twice is told twice.
  void AddProjectionChangeListener(ProjectionChangeListener* listener);
  // Removes every registration of `listener`.
  void RemoveProjectionChangeListener(ProjectionChangeListener* listener);

  // The render target's hooks around a bin's drawing.
  void PreDraw(EntityRenderer* renderer, RenderBin* bin) { render_target_->PreDraw(renderer); }
  void PostDraw(EntityRenderer* renderer, RenderBin* bin) { render_target_->PostDraw(renderer); }

  math::Matrix4f ComputeMVP(const math::Matrix4f& model) const { return view_projection_ * model; }
  math::Matrix4f ComputeMV(const math::Matrix4f& model) const { return view_ * model; }

  // The projection of a w x h pixel target: perspective for fov > 0 (with the view axis moved
  // `offset` pixels right of and above the centre), otherwise orthographic.
  static math::Matrix4f ComputeProjectionMatrix(float w, float h, float near, float far, float fov,
                                                const math::Vector2f& offset);

  const math::Matrix4f& view() const { return view_; }
  const math::Matrix4f& projection() const { return projection_; }
  const math::Matrix4f& view_projection() const { return view_projection_; }
  const math::Matrix4f& viewport() const { return viewport_; }
  const math::Matrix4f& inverse_viewport() const { return inverse_viewport_; }
  const math::Matrix4f& combined() const { return combined_; }
  // Equal to combined() when that has no inverse (combined_invertible() false), as for a
  // target of zero size.
  const math::Matrix4f& inverse_combined() const { return inverse_combined_; }
  bool combined_invertible() const { return combined_invertible_; }
  int32_t matrix_generation() const { return matrix_generation_; }

  const KVTx_base::reffed_ptr<RenderTarget>& render_target() const { return render_target_; }
  const std::vector<KVTPassID>& pass_ids() const { return pass_ids_; }
  float near_plane() const { return near_; }
  float far_plane() const { return far_; }
  float field_of_view() const { return field_of_view_; }
  // The target's width and height in points are both above 0.
  bool has_size() const { return has_size_; }

  int32_t render_width_px() const { return render_target_->width(); }
  int32_t render_height_px() const { return render_target_->height(); }
  float render_scale() const { return render_target_->scale(); }
  float render_width_pt() const { return render_target_->width() / render_target_->scale(); }
  float render_height_pt() const { return render_target_->height() / render_target_->scale(); }

 protected:
  ~Camera3D() override;

  void UpdateVpMatrix();
  void UpdateViewportMatrix();
  void UpdateCombinedMatrix();
  void NotifyProjectionChangeListeners(const math::Matrix4f& projection);

 private:
  void UpdateHasSize();
  void ComputeProjectionForTarget();

  math::Matrix4f view_ = math::Matrix4f::Identity();
  std::vector<ProjectionChangeListener*> projection_listeners_;
  math::Matrix4f viewport_ = math::Matrix4f::Identity();
  math::Matrix4f combined_ = math::Matrix4f::Identity();
  math::Matrix4f inverse_combined_ = math::Matrix4f::Identity();
  math::Matrix4f inverse_viewport_ = math::Matrix4f::Identity();
  math::Matrix4f projection_ = math::Matrix4f::Identity();
  math::Matrix4f view_projection_ = math::Matrix4f::Identity();
  int32_t matrix_generation_ = 0;
  KVTx_base::reffed_ptr<RenderTarget> render_target_;
  std::vector<KVTPassID> pass_ids_;
  float near_;
  float far_;
  float field_of_view_;
  bool has_size_ = false;
  bool combined_invertible_ = false;
};

// Fewer than two pixels per point (the camera's render scale times its target's): thin lines
// widen there so they stay visible. A camera without a target counts as low resolution.
inline bool HasLowResRenderTarget(const Camera3D* camera) {
  if (camera == nullptr || camera->render_target() == nullptr) return true;
  return camera->render_scale() * camera->render_target()->secondary_scale() < 2.0f;
}

}  // namespace kvtcore::renderer
