#pragma once

// The GL half of a point label's boxes (see point_label_backgrounds.h): a plain rectangle in
// not-premultiplied vertex colours, its entity and its fade.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

struct BackgroundElement;

struct GLBackgroundVertex {
  float x, y;
  uint8_t rgba[4];  // not premultiplied
};
static_assert(sizeof(GLBackgroundVertex) == 12);

struct GLBackgroundGeometry {
  std::vector<GLBackgroundVertex> vertices;
  std::vector<uint16_t> indices;
};

// `stroke_width_px` is the stroke width times the render scale.
GLBackgroundGeometry MakeGLBackground(const BackgroundElement& box, float stroke_width_px);

// Null without geometry (an empty GL box).
KVTx_base::reffed_ptr<renderer::BaseEntity> CreateGLBackgroundEntity(const BackgroundElement& box,
                                                                     float stroke_width_px,
                                                                     renderer::KVTPassID pass,
                                                                     const std::string& name);
// False when the entity is not a GL entity; else gives its shader alpha on `pass` the value,
// setting `*changed` when it did not have it already.
bool SetGLBackgroundAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                          bool* changed);

}  // namespace kvtcore::vector
