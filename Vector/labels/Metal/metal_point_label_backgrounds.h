#pragma once

// The Metal half of a point label's boxes (see point_label_backgrounds.h): one quad the
// label-box shader draws corners, outline, shadow and caret on, its entity and its fade.

#include "Vector/labels/Metal/metal_label_box_uniform_state.h"
#include "Vector/labels/background_element.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <string>

class KVTMetalSharedVectorResources;

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

struct MetalBackgroundQuad {
  std::array<renderer::TexturedVertex, 4> vertices;  // strip order
  LabelBoxUniformState::FragmentBlock block;
};

// `outline_width_px` is the stroke width times the render scale; with `pixel_aligned` the
// corners are rounded to whole pixels.
MetalBackgroundQuad MakeMetalBackgroundQuad(const BackgroundElement& box, float outline_width_px,
                                            bool pixel_aligned);

// Null without Metal resources.
KVTx_base::reffed_ptr<renderer::BaseEntity>
CreateMetalBackgroundEntity(const KVTMetalSharedVectorResources& resources,
                            const BackgroundElement& box, float outline_width_px,
                            bool pixel_aligned, renderer::KVTPassID pass, const std::string& name);

// False when the entity is not a Metal entity; else gives its box opacity on `pass` the value,
// setting `*changed` when it did not have it already.
bool SetMetalBackgroundAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                             bool* changed);

}  // namespace kvtcore::vector
