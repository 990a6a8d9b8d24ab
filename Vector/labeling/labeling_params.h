#pragma once

// kvtcore::vector::LabelingParams: what label building on the labeling thread needs besides
// the candidates: a camera of its own, the map's state flags and the resources. The labeler
// facade makes a fresh one for every callout preparation. Built on one thread, then only read.

#include "renderer/reffed_ptr.h"
#include "renderer/vector/camera.h"

#include <memory>

class KVTCoreServerResourceManager;
class KVTEntityResources;
class KVTStyleTable;

namespace kvtcore::vector {

struct LabelingParams {
  // A clone of the labeling camera (a placeholder render target of its own); null without one.
  KVTx_base::reffed_ptr<Camera> camera;
  std::shared_ptr<KVTCoreServerResourceManager> resource_manager;
  std::shared_ptr<KVTEntityResources> entity_resources;
  // Whether the feature labeler may create labels for features that have none.
  bool labels_may_be_created = false;
  bool camera_moving = false;
  bool following_user = false;
  std::shared_ptr<KVTStyleTable> global_style_table;
  // New labels fade in and removed ones fade out.
  bool fade = true;
  bool navigating = false;
};

}  // namespace kvtcore::vector
