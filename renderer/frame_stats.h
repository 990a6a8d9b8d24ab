#pragma once

// kvtcore::renderer::FrameStats: what one frame asked of the GPU, for tests and benchmarks (the
// kit never prints it). The renderer opens a record for each of its frames (EntityRenderer::Draw,
// from the queued operations to the commit) and keeps the last one; the back ends count into
// the record open on the calling thread, so work done outside a frame counts nowhere.
//
// - draws: draw calls issued (GL draw calls, Metal encoder draws);
// - state_changes: program or pipeline, texture, blend, depth, stencil, cull and buffer-binding
//   changes that reached the device (those a state cache dropped do not count);
// - vertices_uploaded: vertices of vertex streams written for the device;
// - bytes_uploaded: bytes of buffers and textures written for the device.
//
// Thread safety: a record belongs to the thread that opened it.

#include <cstdint>

namespace kvtcore::renderer {

struct FrameStats {
  uint32_t draws = 0;
  uint32_t state_changes = 0;
  uint64_t vertices_uploaded = 0;
  uint64_t bytes_uploaded = 0;
};

namespace frame_stats {

// The record open on the calling thread, or null.
FrameStats* Current();

inline void CountDraw() {
  if (FrameStats* stats = Current()) ++stats->draws;
}
inline void CountStateChange() {
  if (FrameStats* stats = Current()) ++stats->state_changes;
}
inline void CountUpload(uint64_t vertices, uint64_t bytes) {
  if (FrameStats* stats = Current()) {
    stats->vertices_uploaded += vertices;
    stats->bytes_uploaded += bytes;
  }
}

// Opens `stats` (emptied) as the calling thread's record for its lifetime; the record it
// replaces is open again afterwards.
class Scope {
 public:
  explicit Scope(FrameStats* stats);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  FrameStats* const previous_;
};

}  // namespace frame_stats
}  // namespace kvtcore::renderer
