#include "sdk/api/mapview/KVTIndoorDisplay.h"

#include "model/tile/KVTPointOfInterestFunctions.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/api/values/KVTUsageEvents.h"
#include "sdk/errors/main_thread.h"
#include "sdk/logging/map_instance_event_logger.h"

#include <algorithm>

namespace kvt_indoor_display {

constexpr int32_t kSetActiveLevelEvent = 1804;
constexpr int32_t kActiveLevelEvent = 1805;
constexpr int32_t kActiveBuildingEvent = 1806;

using Method = KVTIndoorDisplayDelegate::Method;

}  // namespace kvt_indoor_display

namespace kid = kvt_indoor_display;

std::shared_ptr<KVTIndoorDisplay>
KVTIndoorDisplay::initWithLogger(std::weak_ptr<KVTMapInstanceEventLogger> logger) {
  return std::make_shared<KVTIndoorDisplay>(Private{}, std::move(logger));
}

KVTIndoorDisplay::KVTIndoorDisplay(Private, std::weak_ptr<KVTMapInstanceEventLogger> logger)
    : logger_(std::move(logger)) {}

KVTIndoorDisplay::~KVTIndoorDisplay() {
  if (currentIndoorState_ != nullptr) currentIndoorState_->removeActiveLevelChangeListener(this);
}

std::shared_ptr<KVTIndoorDisplayDelegate> KVTIndoorDisplay::delegate() const {
  KVTRequireMainThread();
  return forward_ == nullptr ? nullptr : forward_->kvt_internalDelegate();
}

void KVTIndoorDisplay::setDelegate(const std::shared_ptr<KVTIndoorDisplayDelegate>& delegate) {
  KVTRequireMainThread();
  forward_ = delegate == nullptr ? nullptr : Forward::initWithProtocol(delegate);
}

std::shared_ptr<KVTIndoorBuilding> KVTIndoorDisplay::activeBuilding() {
  KVTRequireMainThread();
  reportEvent(kid::kActiveBuildingEvent);
  return activeBuilding_;
}

std::shared_ptr<KVTIndoorLevel> KVTIndoorDisplay::activeLevel() {
  KVTRequireMainThread();
  reportEvent(kid::kActiveLevelEvent);
  return activeLevel_;
}

void KVTIndoorDisplay::tellActiveLevel() const {
  if (forward_ != nullptr) {
    forward_->call(&KVTIndoorDisplayDelegate::didChangeActiveLevel,
                   kid::Method::kDidChangeActiveLevel, activeLevel_);
  }
}

void KVTIndoorDisplay::setActiveLevel(const std::shared_ptr<KVTIndoorLevel>& level) {
  KVTRequireMainThread();
  if (activeBuilding_ == nullptr) return;
  // Only an underground building may be shown with no level at all.
  if (level == nullptr && !activeBuilding_->isUnderground()) return;
  if (level != nullptr) {
    const auto& levels = activeBuilding_->levels();
    const bool ours = std::any_of(levels.begin(), levels.end(), [&](const auto& candidate) {
      return candidate == level || candidate->isEqual(level.get());
    });
    if (!ours) return;
  }
  reportEvent(kid::kSetActiveLevelEvent);
  if (level == activeLevel_ || (level != nullptr && level->isEqual(activeLevel_.get()))) return;
  activeLevel_ = level;
  if (currentIndoorState_ != nullptr) {
    currentIndoorState_->setActiveLevelID(
        level == nullptr ? kKVTFeatureIDInvalid : level->indoorID(), activeBuilding_->indoorID());
  }
  tellActiveLevel();
}

void KVTIndoorDisplay::updateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                                             std::shared_ptr<KVTIndoorLevel> activeLevel,
                                             const std::shared_ptr<KVTIndoorState>& indoorState) {
  activeBuilding_ = std::move(building);
  if (activeBuilding_ != nullptr) {
    activeLevel_ = std::move(activeLevel);
    updateIndoorState(indoorState);
  } else {
    updateIndoorState(nullptr);
    activeLevel_ = nullptr;
  }
  if (forward_ != nullptr) {
    forward_->call(&KVTIndoorDisplayDelegate::didChangeActiveBuilding,
                   kid::Method::kDidChangeActiveBuilding, activeBuilding_);
  }
  tellActiveLevel();
}

void KVTIndoorDisplay::updateIndoorState(const std::shared_ptr<KVTIndoorState>& indoorState) {
  if (indoorState == currentIndoorState_) return;
  if (currentIndoorState_ != nullptr) currentIndoorState_->removeActiveLevelChangeListener(this);
  currentIndoorState_ = indoorState;
  if (currentIndoorState_ != nullptr) {
    currentIndoorState_->addActiveLevelChangeListener(shared_from_this());
  }
}

void KVTIndoorDisplay::indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                                       KVTFeatureID fromLevel) {
  (void)level, (void)fromLevel;
  if (activeBuilding_ == nullptr || state == nullptr) return;
  // The announcement may be late: what counts is the building's level now.
  const KVTFeatureID id = state->activeLevelIDForBuildingID(activeBuilding_->indoorID());
  if (KVTIndoorIDIsValid(id)) {
    for (const std::shared_ptr<KVTIndoorLevel>& candidate : activeBuilding_->levels()) {
      if (!KVTIndoorIDsAreEqual(candidate->indoorID(), id)) continue;
      if (!candidate->isEqual(activeLevel_.get())) {
        activeLevel_ = candidate;
        tellActiveLevel();
      }
      return;
    }
  } else if (activeLevel_ != nullptr) {
    activeLevel_ = nullptr;
    tellActiveLevel();
  }
}

void KVTIndoorDisplay::reportEvent(int32_t eventType) const {
  if (std::shared_ptr<KVTMapInstanceEventLogger> logger = logger_.lock()) {
    logger->reportMapInstanceEvent(eventType);
    return;
  }
  KVTReportUsageEventToActiveServices(eventType);
}
