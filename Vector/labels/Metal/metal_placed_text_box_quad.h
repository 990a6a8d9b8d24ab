#pragma once

// The box behind a placed text (a road shield's plate, a highlighted name): one quad of four
// textured vertices in triangle-strip order whose texture coordinates are each vertex's offset
// from the box centre, drawn by the label-box pipeline with a LabelBoxUniformState. The quad
// reaches one pixel beyond half the outline on every side, so the outline's antialiased edge is
// never cut. Positions are label space with y up, in pixels; with a whole perspective scale
// they are rounded to whole pixels (half away from zero) so the box edges stay sharp.
//
// Outline widths come in eighths of a pixel at text scale 1.
//
// Thread safety: builders only; the entity is used on the rendering thread.

#include "Vector/labels/Metal/metal_label_box_uniform_state.h"
#include "model/geometry/rectangle2f.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVTMetalSharedVectorResources;

namespace kvtcore::vector {

// Eighths of a pixel at text scale 1 as pixels at `text_scale`.
float PlacedTextOutlineWidth(int32_t outline_eighths, float text_scale);

struct PlacedTextBoxQuad {
  std::array<renderer::TexturedVertex, 4> vertices;
  math::Vector2f half_size;  // of the box, without its outline
  float half_outline_width = 0;
};

// The quad of the box `rect` (label-local) at text scale t and perspective scale p.
PlacedTextBoxQuad MakePlacedTextBoxQuad(const model::Rectangle2f& rect, float text_scale,
                                        float perspective_scale, int32_t outline_eighths);

// A box entity for `pass` drawn by the label-box pipeline: the four strip-ordered vertices in
// a buffer named `buffer_name`, the uniforms' fragment block; in the screen plane, aligned to
// pixels as asked. Null without Metal resources.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLabelBoxEntity(const KVTMetalSharedVectorResources& resources,
                     const std::array<renderer::TexturedVertex, 4>& vertices,
                     const LabelBoxUniformState::FragmentBlock& block, bool pixel_aligned,
                     renderer::KVTPassID pass, const std::string& buffer_name);

// The box entity for `pass`: the quad as "Background Textbox", a LabelBoxUniformState of fill
// and outline (the fill's colour without one), no corner radius, shadow or caret, and the
// label-box pipeline. It draws in the screen plane and aligns to pixels with a whole
// perspective scale. Null without Metal resources.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreatePlacedTextBoxEntity(const KVTMetalSharedVectorResources& resources,
                          const PlacedTextBoxQuad& quad, bool whole_perspective_scale,
                          uint32_t fill_argb, std::optional<uint32_t> outline_argb,
                          renderer::KVTPassID pass);

}  // namespace kvtcore::vector
