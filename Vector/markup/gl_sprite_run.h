#pragma once

// The GL half of the runs of sprites (sprite_run.h): the run programs, their streams and, for
// placed sprites, their tables in integer textures.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "renderer/base_entity.h"
#include "renderer/pass_id.h"

#include <cstddef>
#include <memory>

namespace kvtcore::renderer {
class EntityRenderer;
class RenderBin;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// Draws the `count` GL sprites of `run` (as the bin hands a run: every member a SpriteEntity of
// one run key), in order; `streams` keeps the run's streams. Falls back to drawing them one by
// one when the run's program cannot be built.
void DrawGLSpriteRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams);

}  // namespace kvtcore::vector
