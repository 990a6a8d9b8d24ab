#pragma once

// KVTTilesProviderMap: the vector map view as the tiles provider sees it. The provider holds it
// weakly, takes its rendering thread once at creation, and reports each frame's tile results to
// it on the main thread: copyrights, the last stable geometry snapshot, whether the last update
// had all tiles, and a nudge to re-evaluate the map's instability reasons (which the view reads
// back from the provider's flags). The map's owner drives it through the wider interface
// that includes this one (mapview/KVTMapRendering.h), which this library cannot see.
//
// KVTTilesProviderMapDelegate: the map's delegate as the tap items of map features reach it.
//
// Threads: every call comes on the main thread, which is also the rendering thread.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class KVTGeometrySnapshot;
class KVTModelFeatureEntityUIItem;
class KVTScreenInfo;
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

class KVTTilesProviderMap;

class KVTTilesProviderMapDelegate {
 public:
  virtual ~KVTTilesProviderMapDelegate() = default;
  virtual void mapDidTapFeatureItem(KVTTilesProviderMap* map,
                                    const std::shared_ptr<KVTModelFeatureEntityUIItem>& item) {}
  virtual void mapDidTapCallout(KVTTilesProviderMap* map,
                                const std::shared_ptr<KVTModelFeatureEntityUIItem>& item) {}
};

class KVTTilesProviderMap {
 public:
  virtual ~KVTTilesProviderMap() = default;

  virtual std::shared_ptr<platform::foundation::Thread> renderingThread() const = 0;
  virtual std::shared_ptr<KVTTilesProviderMapDelegate> delegate() const = 0;
  virtual std::shared_ptr<KVTScreenInfo> screenInfo() const = 0;
  // The last tile update had every tile (resumes a paused indoor tile observer).
  virtual void lastUpdateHadAllTiles() = 0;
  // Recomputes the map's instability reasons from the provider's flags; notifies on change.
  virtual void signalDelegateIfMapStabilityChanged() = 0;
  virtual void didUpdateVisibleCopyrights(const std::set<std::string>& copyrights,
                                          const std::set<std::string>& imageryCopyrights,
                                          int32_t copyrightYear) = 0;
  virtual void setLastStableGeometrySnapshot(std::shared_ptr<KVTGeometrySnapshot> snapshot) = 0;
};
