#include "renderer/render_bin.h"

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
