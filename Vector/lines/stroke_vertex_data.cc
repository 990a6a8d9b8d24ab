/*
 * Binds one stroke slot's buffers into vertex arrays ahead of drawing and selects one of them for
 * each draw. WillStartUsingResource pairs the shared geometry with the style buffers of each zoom,
 * PreDraw stores the array for the current zoom, and Draw uses what PreDraw stored.
 * DidStopUsingResource drops the arrays, after which drawing does nothing until they are built
 * again.
 */
#include "Vector/lines/stroke_vertex_data.h"

#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

// The offsets leave no gaps: two floats fill bytes 0 to 7, then three pairs of 16-bit values start
// at 8, 12 and 16, ending at 20. They must follow any change to the vertex layout.
const renderer::VertexAttribute kMarkupVertexAttributes[4] = {{0, 2, GL_FLOAT, false, 0},
                                                              {1, 2, GL_SHORT, false, 8},
                                                              {6, 2, GL_SHORT, false, 12},
                                                              {2, 2, GL_UNSIGNED_SHORT, false, 16}};
// Locations 3 to 5 stay clear of the markup table's 0, 1, 2 and 6, since both buffers feed one
// vertex array. The bytes are normalized, so 255 reads as 1.0, while the shorts keep their integer
// values.
const renderer::VertexAttribute kColorAndWidthVertexAttributes[3] = {
    {3, 4, GL_UNSIGNED_BYTE, true, 0},
    {4, 4, GL_UNSIGNED_BYTE, true, 4},
    {5, 2, GL_UNSIGNED_SHORT, false, 8}};

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace {

// The map camera's zoom; 0 for any other camera.
float CameraZoom(const reffed_ptr<renderer::Camera3D>& camera) {
  const auto* map_camera = dynamic_cast<const Camera*>(camera.get());
  return map_camera != nullptr ? map_camera->GetCameraPosition().zoom : 0.0f;
}

}  // namespace

StrokeVertexData::StrokeVertexData(BufferPtr fixed_tile, BufferPtr fixed_markup, BufferPtr distance,
                                   IndexPtr indices, PerZoom color_and_width, PerZoom stamp,
                                   PerZoom consume, PerZoom stipple, int32_t min_zoom)
    : fixed_tile_(std::move(fixed_tile)), fixed_markup_(std::move(fixed_markup)),
      distance_(std::move(distance)), indices_(std::move(indices)),
      color_and_width_(std::move(color_and_width)), stamp_(std::move(stamp)),
      consume_(std::move(consume)), stipple_(std::move(stipple)), min_zoom_(min_zoom) {}

StrokeVertexData::~StrokeVertexData() = default;

bool StrokeVertexData::WillStartUsingResource() {
  // The colour-and-width list decides the number of arrays, with a minimum of one. Other lists may
  // be shorter: with three colour entries and one stamp entry, only the first array gets a stamp
  // buffer.
  const size_t zooms = std::max<size_t>(1, color_and_width_.size());
  auto at = [](const PerZoom& buffers, size_t z) {
    return z < buffers.size() ? buffers[z] : BufferPtr();
  };
  for (size_t z = 0; z < zooms; ++z) {
    std::vector<BufferPtr> list;
    list.push_back(fixed_tile_ != nullptr ? fixed_tile_ : fixed_markup_);
    if (distance_ != nullptr) list.push_back(distance_);
    if (BufferPtr b = at(color_and_width_, z)) list.push_back(b);
    if (BufferPtr b = at(stamp_, z)) list.push_back(b);
    if (BufferPtr b = at(consume_, z)) list.push_back(b);
    if (BufferPtr b = at(stipple_, z)) list.push_back(b);
    reffed_ptr<renderer::VertexArrayObject> array(
        new renderer::VertexArrayObject(std::move(list), indices_, 4), kAdoptReference);
    // Paired with the UsingUnref in DidStopUsingResource, which has to run before the list is
    // cleared and the references are gone.
    array->UsingRef();
    vertex_arrays_.push_back(std::move(array));
  }
  return true;
}

void StrokeVertexData::DidStopUsingResource() {
  for (auto& array : vertex_arrays_) array->UsingUnref();
  vertex_arrays_.clear();
  current_.reset();
}

size_t StrokeVertexData::SlotForZoom(float zoom) const {
  // Converting NaN or infinity to an integer is undefined, so such a zoom takes slot 0.
  if (vertex_arrays_.empty() || !std::isfinite(zoom)) return 0;
  // With a minimum zoom of 14 and three arrays, zoom 15.8 gives slot 1, 12.0 gives -2 and clamps
  // to 0, and 20 gives 6 and clamps to 2. The signed type matters, as an unsigned one would wrap
  // below the minimum.
  const int64_t slot = static_cast<int64_t>(zoom) - min_zoom_;
  return static_cast<size_t>(
      std::clamp<int64_t>(slot, 0, static_cast<int64_t>(vertex_arrays_.size()) - 1));
}

void StrokeVertexData::PreDraw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin) {
  if (vertex_arrays_.empty()) return;
  const float zoom = bin != nullptr ? CameraZoom(bin->camera()) : 0.0f;
  current_ = vertex_arrays_[SlotForZoom(zoom)];
  current_->PreDraw(renderer, bin);
}

void StrokeVertexData::Draw(renderer::EntityRenderer* renderer) {
  if (current_ != nullptr) current_->Draw(renderer);
}

std::string StrokeVertexData::StringValue() const {
  return "<StrokeVertexData>";
}

}  // namespace kvtcore::vector
