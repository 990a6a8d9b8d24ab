/*
 * Keeps a camera's matrices in step with its view, its projection settings and the size of its
 * render target. The projection times the view gives the view-projection, and the viewport times
 * that gives the combined matrix, whose inverse is kept too. Each change recomputes only what
 * depends on it, in that order, because every step reads the stored result of the one before.
 * Projection listeners hear of new settings and size changes, not of a new view.
 */
#include "renderer/camera3d.h"

#include "base/class_name.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvtcore::renderer {

using math::Matrix4f;

Camera3D::Camera3D(KVTx_base::reffed_ptr<RenderTarget> render_target,
                   std::vector<KVTPassID> pass_ids, float near, float far, float field_of_view)
    : render_target_(std::move(render_target)), pass_ids_(std::move(pass_ids)), near_(near),
      far_(far), field_of_view_(field_of_view) {
  UpdateHasSize();
  ComputeProjectionForTarget();
  // The target holds a bare pointer to this camera, so the destructor must take it back;
  // render_target_ keeps the target alive until then.
  render_target_->AddSizeChangeListener(this);
  UpdateVpMatrix();
  UpdateViewportMatrix();
  UpdateCombinedMatrix();
}

Camera3D::~Camera3D() {
  render_target_->RemoveSizeChangeListener(this);
}

std::string Camera3D::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

Matrix4f Camera3D::ComputeProjectionMatrix(float w, float h, float n, float f, float fov,
                                           const math::Vector2f& offset) {
  Matrix4f m{};
  // A field of view of zero or less, or NaN, selects an orthographic projection centred on the
  // axis: with w = 800, x = 400 lands on 1, and z = -n lands on -1.
  if (!(fov > 0)) {
    m(0, 0) = 2 / w;
    m(1, 1) = 2 / h;
    m(2, 2) = -2 / (f - n);
    m(2, 3) = -(f + n) / (f - n);
    m(3, 3) = 1;
    return m;
  }
  const float aspect = h != 0 ? w / h : 1;
  if (w == 0 || h == 0 || (offset.x == 0 && offset.y == 0)) {
    const float g = 1 / std::tan(fov / 2);
    m(0, 0) = g / aspect;
    m(1, 1) = g;
    m(2, 2) = (n + f) / (n - f);
    m(3, 2) = -1;
    m(2, 3) = 2 * f * n / (n - f);
    return m;
  }
  // Shifts the frustum sideways without turning the camera. With w = 800 and offset.x = 80, right
  // is 0.4 of the width and left -0.6, so a point on the view axis lands at 0.2, which is 80 units
  // right of the centre.
  const float height = 2 * n * std::tan(fov / 2);
  const float width = aspect * height;
  const float right = width * (0.5f - offset.x / w);
  const float top = height * (0.5f - offset.y / h);
  const float left = right - width;
  const float bottom = top - height;
  m(0, 0) = 2 * n / (right - left);
  m(1, 1) = 2 * n / (top - bottom);
  m(0, 2) = (right + left) / (right - left);
  m(1, 2) = (top + bottom) / (top - bottom);
  m(2, 2) = -(f + n) / (f - n);
  m(3, 2) = -1;
  m(2, 3) = -2 * f * n / (f - n);
  return m;
}

void Camera3D::UpdateHasSize() {
  has_size_ = render_width_pt() > 0 && render_height_pt() > 0;
}

void Camera3D::ComputeProjectionForTarget() {
  projection_ = ComputeProjectionMatrix(static_cast<float>(render_target_->width()),
                                        static_cast<float>(render_target_->height()), near_, far_,
                                        field_of_view_, render_target_->center_offset());
}

void Camera3D::UpdateVpMatrix() {
  view_projection_ = projection_ * view_;
  // Moves with every recomputation, even one that gives equal values.
  ++matrix_generation_;
}

void Camera3D::UpdateViewportMatrix() {
  const float w = static_cast<float>(render_target_->width());
  const float h = static_cast<float>(render_target_->height());
  // Takes normalised coordinates to target units with y pointing down: on 800 by 600, (-1, 1) goes
  // to (0, 0) and (1, -1) to (800, 600). Depth is unchanged.
  viewport_ = Matrix4f{};
  viewport_(0, 0) = w / 2;
  viewport_(1, 1) = -h / 2;
  viewport_(2, 2) = 1;
  viewport_(0, 3) = w / 2;
  viewport_(1, 3) = h / 2;
  viewport_(3, 3) = 1;
  inverse_viewport_ = viewport_.Inverted(nullptr);
}

void Camera3D::UpdateCombinedMatrix() {
  combined_ = viewport_ * view_projection_;
  inverse_combined_ = combined_.Inverted(&combined_invertible_);
}

void Camera3D::SetViewMatrix(const Matrix4f& view) {
  view_ = view;
  UpdateVpMatrix();
  UpdateCombinedMatrix();
}

void Camera3D::SetLookAt(const math::Vector3f& eye, const math::Vector3f& target,
                         const math::Vector3f& up) {
  SetViewMatrix(Matrix4f::MakeLookAt(eye, target, up));
}

void Camera3D::SetProjection(float near, float far, float field_of_view) {
  near_ = near;
  far_ = far;
  field_of_view_ = field_of_view;
  ComputeProjectionForTarget();
  UpdateVpMatrix();
  UpdateCombinedMatrix();
  // Told last, so a listener that reads the camera finds every matrix up to date.
  NotifyProjectionChangeListeners(projection_);
}

void Camera3D::OnRenderTargetSizeChanged(RenderTarget* target, int32_t width, int32_t height) {
  UpdateHasSize();
  projection_ = ComputeProjectionMatrix(static_cast<float>(width), static_cast<float>(height),
                                        near_, far_, field_of_view_, target->center_offset());
  UpdateVpMatrix();
  UpdateViewportMatrix();
  UpdateCombinedMatrix();
  NotifyProjectionChangeListeners(projection_);
}

void Camera3D::AddProjectionChangeListener(ProjectionChangeListener* listener) {
  projection_listeners_.push_back(listener);
}

void Camera3D::RemoveProjectionChangeListener(ProjectionChangeListener* listener) {
  // Erases every entry equal to the listener, so one removal undoes repeated additions.
  std::erase(projection_listeners_, listener);
}

void Camera3D::NotifyProjectionChangeListeners(const Matrix4f& projection) {
  // A listener must not add or remove projection listeners from this call, as that would
  // invalidate the iteration.
  for (ProjectionChangeListener* listener : projection_listeners_) {
    listener->OnProjectionChanged(this, projection);
  }
}

}  // namespace kvtcore::renderer
