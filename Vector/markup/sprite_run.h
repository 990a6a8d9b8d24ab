#pragma once

// Runs of sprites: neighbours in a bin that show images of one atlas texture are drawn with one
// call, on GL and on Metal. Each sprite keeps a slot in the run's streams, with its alpha; a
// list in draw order names each quad's slot, its triangles as the sprite's own draw makes them.
// A sprite that joins takes a free slot, and a change of the run's members or order rewrites
// only that list. The run's program does per vertex what the sprite's own program does per draw
// (texture matrix, premultiplied fade), so the picture is the one the sprites draw one by one.
//
// Sprites come in two kinds, each drawing in runs of its own:
// - placed sprites (sprite_placement.h) keep in their slot one record of what does not depend
//   on the camera (the world anchor, the sprite's size and own turn, when the anchor snaps to
//   the pixel grid, and which of the run's shapes, a quad's corners and texture coordinates
//   that the sprites of one image share, it shows); the run draws six vertices a quad without
//   indices, its vertex stage finding the quad's slot in the run's order table, and applies
//   the camera, given as uniforms, as PlacedTransform does on the CPU. A record is rewritten
//   only when its sprite moved, faded, turned or changed its image: a camera move uploads
//   nothing, a change of order only the order's changed blocks (4 bytes a quad). They need the
//   map's camera (a vector::Camera) on their bin: under another they draw nothing. On GL the
//   tables are integer textures (the vertex stage of GL ES 3.0 reads buffers only as
//   attributes); a run too large for them draws its sprites one by one.
// - the others keep four vertices a slot, their quad already carried through their
//   model-view-projection matrix on the CPU, and an index stream lists the slots: a slot is
//   rewritten when its sprite changed or the camera moved.
//
// Metal buffers are written only while no command buffer reads them: the run keeps three
// copies, used in turn, each brought up to date (only its stale slots) when its turn comes and
// its last command buffer has completed.
//
// Thread safety: rendering thread only (with the renderer's GL context current on GL).

#include "renderer/base_entity.h"
#include "renderer/pass_id.h"

#include <cstddef>
#include <memory>

class KVTMetalSharedResources;

namespace kvtcore::renderer {
class EntityRenderer;
class RenderBin;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class SpriteEntity;

// Draws the `count` GL sprites of `run` (as the bin hands a run: every member a SpriteEntity of
// one run key), in order; `streams` keeps the run's streams. Falls back to drawing them one by
// one when the run's program cannot be built.
void DrawGLSpriteRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams);

// The same for Metal sprites; one by one when the run's pipeline or buffers cannot be had.
void DrawMetalSpriteRun(const KVTMetalSharedResources& resources,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams);

}  // namespace kvtcore::vector
