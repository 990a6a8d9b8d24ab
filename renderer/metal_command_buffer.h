#pragma once

// What the entity renderer needs of the Metal back end's command buffer: a call at the start
// of every frame (before anything is encoded) and one at its end (after every render target
// has ended its frame). The Metal back end implements it; a renderer created without one
// draws with OpenGL ES.
//
// Thread safety: called on the rendering thread only.

namespace kvtcore::renderer {

class MetalCommandBuffer {
 public:
  virtual ~MetalCommandBuffer() = default;

  // Takes a new command buffer for the frame.
  virtual void frameStart() = 0;
  // Commits the frame's command buffer, whether or not anything was drawn.
  virtual void commit() = 0;
};

}  // namespace kvtcore::renderer
