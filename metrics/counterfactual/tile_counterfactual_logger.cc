/*
 * Turns tile directives into timed experiment references. IDs from directives that hold the camera
 * zoom are gathered across all tiles, reduced to one each, stamped with the clock and appended to
 * the shared buffer, where they wait for a drain. IDs logged directly join at the stamping step
 * and are not deduplicated there.
 */
#include "metrics/counterfactual/tile_counterfactual_logger.h"

#include "metrics/counterfactual/counterfactual_directive.h"

#include <algorithm>

void KVTExperimentReferenceBuffer::addReference(Reference reference) {
  // With no capacity the full check below would hold for an empty deque, and popping from that is
  // undefined.
  if (capacity_ == 0) return;
  platform::foundation::MutexLock lock(mutex_);
  if (references_.size() == capacity_) references_.pop_front();
  references_.push_back(reference);
}

std::vector<KVTExperimentReferenceBuffer::Reference> KVTExperimentReferenceBuffer::drain() {
  platform::foundation::MutexLock lock(mutex_);
  std::vector<Reference> out(references_.begin(), references_.end());
  references_.clear();
  return out;
}

std::shared_ptr<KVTTileCounterfactualLogger>
KVTTileCounterfactualLogger::initWithExperimentReferenceBuffer(
    std::shared_ptr<KVTExperimentReferenceBuffer> buffer, TimingClock timingClock) {
  if (!buffer || !timingClock) return nullptr;
  return std::make_shared<KVTTileCounterfactualLogger>(std::move(buffer), std::move(timingClock));
}

void KVTTileCounterfactualLogger::logCounterfactualExperimentIDs(
    const std::vector<int32_t>& experimentIDs) {
  if (experimentIDs.empty()) return;
  // Read once, so all IDs of one call carry the same time.
  const int64_t now = clock_();
  for (const int32_t id : experimentIDs) buffer_->addReference({id, now});
}

void KVTTileCounterfactualLogger::logCounterfactualsFromRenderTiles(
    const std::vector<std::shared_ptr<KVTCounterfactualTile>>& renderTiles, float cameraZoom) {
  std::vector<int32_t> ids;
  for (const auto& tile : renderTiles) {
    if (!tile) continue;
    for (const auto& directive : tile->counterfactualDirectives()) {
      if (directive && directive->holdsZoom(cameraZoom)) ids.push_back(directive->experimentId());
    }
  }
  // std::unique removes only neighbouring duplicates, so the IDs must be sorted first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  logCounterfactualExperimentIDs(ids);
}
