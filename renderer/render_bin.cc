#include "renderer/render_bin.h"

#include "base/report_error.h"

#include <string>

namespace kvtcore::renderer {

RenderBin::~RenderBin() {
  if (camera_) camera_->UsingUnref();
}

void RenderBin::SetCamera(const KVTx_base::reffed_ptr<Camera3D>& camera) {
  if (!camera || !camera->UsingRef()) return;
  // The new use is taken before the old one is released, so giving a bin its own camera
  // again never lets the camera stop.
  if (camera_) camera_->UsingUnref();
  camera_ = camera;
}

bool RenderBin::TakeUse(BaseEntity* entity) {
  if (entity->UsingRef()) return true;
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Entity %s could not make its GPU objects and is not drawn.",
                          entity->StringValue().c_str());
  return false;
}

std::string RenderBin::pass_id_array_string() const {
  std::string text = "{ ";
  for (const KVTPassID pass : pass_ids_) {
    text += std::to_string(pass);
    text += ' ';
  }
  text += '}';
  return text;
}

}  // namespace kvtcore::renderer
