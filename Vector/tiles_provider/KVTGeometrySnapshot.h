#pragma once

// KVTGeometrySnapshot: the batch-logging elements and the maps metadata containers of the tiles
// a frame showed, taken when the shown set of metadata changed. Immutable; the tile updater
// builds it on the rendering thread and the map view keeps the last one on the main thread.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <memory>
#include <utility>
#include <vector>

class KVTx_LQVCMapsMetadataContainer;

class KVTGeometrySnapshot {
 public:
  using BatchLoggingElements = std::vector<std::shared_ptr<const platform::foundation::Object>>;
  using MetadataContainers = std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>>;

  static std::shared_ptr<KVTGeometrySnapshot>
  initWithBatchLoggingElements(BatchLoggingElements batchLoggingElements,
                               MetadataContainers mapsMetadataContainers) {
    return std::make_shared<KVTGeometrySnapshot>(std::move(batchLoggingElements),
                                                 std::move(mapsMetadataContainers));
  }
  KVTGeometrySnapshot(BatchLoggingElements batchLoggingElements,
                      MetadataContainers mapsMetadataContainers)
      : batchLoggingElements_(std::move(batchLoggingElements)),
        mapsMetadataContainers_(std::move(mapsMetadataContainers)) {}

  const BatchLoggingElements& batchLoggingElements() const { return batchLoggingElements_; }
  const MetadataContainers& mapsMetadataContainers() const { return mapsMetadataContainers_; }

 private:
  const BatchLoggingElements batchLoggingElements_;
  const MetadataContainers mapsMetadataContainers_;
};
