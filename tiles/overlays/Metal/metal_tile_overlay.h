#pragma once

// Which back end a tile overlay builds for: Metal when the entity resources' shared resources
// hold an active Metal device, else GL (also while the resources are missing).
//
// Thread safety: any thread; it reads what the shared resources fixed when they were made.

#include <memory>

class KVTEntityResources;

namespace kvt_tile_overlay {

bool IsMetalActive(const std::shared_ptr<KVTEntityResources>& resources);

}  // namespace kvt_tile_overlay
