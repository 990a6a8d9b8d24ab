#pragma once

// The GL entity of a glyph group's quads: six ColoredTexturedVertex per quad (a triangle list),
// the atlas's texture state, source-alpha blending, a vertex-colour alpha-only texture shader.

#include "Vector/text_entities/glyph_group.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <vector>

namespace kvtcore::renderer {
class GLEntity;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector::text {

KVTx_base::reffed_ptr<renderer::GLEntity>
CreateGLEntity(const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
               const std::vector<GlyphQuad>& quads, renderer::KVTPassID pass,
               bool draws_in_screen_plane);
}  // namespace kvtcore::vector::text
