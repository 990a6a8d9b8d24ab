#pragma once

// Counterfactual experiment logging of tiles: experiment IDs, each with the clock time it was
// seen, recorded into a bounded reference buffer that the kit's logger drains when it reports
// exposure. The buffer keeps the newest entries: when full, the oldest is dropped.
//
// Thread safety: every member may be called from any thread (tiles are prepared on worker
// threads); the buffer has its own lock.

#include "corelib/base/thread_annotations.h"
#include "metrics/counterfactual/annotation_experiments.h"
#include "platform/foundation/mutex.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class KVTCounterfactualDirective;

class KVTExperimentReferenceBuffer final {
 public:
  struct Reference {
    int32_t experimentId;
    int64_t timeMillis;
    bool operator==(const Reference&) const = default;
  };

  explicit KVTExperimentReferenceBuffer(size_t capacity) : capacity_(capacity) {}

  void addReference(Reference reference);
  // Everything recorded since the last drain, oldest first; the buffer is left empty.
  std::vector<Reference> drain();

 private:
  const size_t capacity_;
  platform::foundation::Mutex mutex_;
  std::deque<Reference> references_ GUARDED_BY(mutex_);
};

// What the logger needs of a render tile: the counterfactual directives it arrived with.
class KVTCounterfactualTile {
 public:
  virtual ~KVTCounterfactualTile() = default;
  virtual const std::vector<std::shared_ptr<KVTCounterfactualDirective>>&
  counterfactualDirectives() const = 0;
};

class KVTTileCounterfactualLogger final : public KVTCounterfactualLogging {
 public:
  // Milliseconds of the clock the kit's logger times its events with.
  using TimingClock = std::function<int64_t()>;

  static std::shared_ptr<KVTTileCounterfactualLogger>
  initWithExperimentReferenceBuffer(std::shared_ptr<KVTExperimentReferenceBuffer> buffer,
                                    TimingClock timingClock);

  void logCounterfactualExperimentIDs(const std::vector<int32_t>& experimentIDs) override;
  // Logs the experiments of the tiles' directives whose zoom range holds `cameraZoom`, each
  // once per call.
  void logCounterfactualsFromRenderTiles(
      const std::vector<std::shared_ptr<KVTCounterfactualTile>>& renderTiles, float cameraZoom);

  KVTTileCounterfactualLogger(std::shared_ptr<KVTExperimentReferenceBuffer> buffer,
                              TimingClock timingClock)
      : buffer_(std::move(buffer)), clock_(std::move(timingClock)) {}

 private:
  const std::shared_ptr<KVTExperimentReferenceBuffer> buffer_;
  const TimingClock clock_;
};
