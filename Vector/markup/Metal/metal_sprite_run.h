#pragma once

// The Metal half of the runs of sprites (sprite_run.h): the run's buffers, three copies of which
// a draw writes the newest that no frame still reads (metal_copy_choice.h), and its draw.
//
// Thread safety: rendering thread only.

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

// Draws the `count` Metal sprites of `run` (as the bin hands a run: every member a
// SpriteEntity of one run key), in order; `streams` keeps the run's streams. One by one when
// the run's pipeline or buffers cannot be had.
void DrawMetalSpriteRun(const KVTMetalSharedResources& resources,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams);

}  // namespace kvtcore::vector
