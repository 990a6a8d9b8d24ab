/*
 * Reduces the owner's epoch state to one flag and reports a visual-element type when that flag
 * flips. The factory subscribes to the owner's posts and then measures once itself, so both paths
 * run through updateTileFetchingState. The flag is the state they share, under the mutex.
 */
#include "tiles/KVTSTSUI3Logger.h"

#include "platform/foundation/object.h"
#include "tiles/KVTStyleTableService.h"

#include <utility>

std::shared_ptr<KVTSTSUI3Logger>
KVTSTSUI3Logger::initWithOwner(const std::shared_ptr<KVTStyleTableService>& owner,
                               std::shared_ptr<platform::foundation::Object> userEvent3Logger) {
  auto logger = std::make_shared<KVTSTSUI3Logger>(Private{}, owner, std::move(userEvent3Logger));
  // Weak, so that the observer block does not keep the logger alive and its destructor can run and
  // unsubscribe.
  const std::weak_ptr<KVTSTSUI3Logger> weak = logger;
  logger->observer_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTStyleTableServiceActiveEpochUpdate, owner.get(),
      [weak](const platform::foundation::Notification& notification) {
        if (auto self = weak.lock()) self->updateTileFetchingState(&notification);
      });
  // Measured after subscribing, so an epoch change in between is not missed. The flag starts
  // false: an owner with an active epoch logs nothing here, one without logs 9874.
  logger->updateTileFetchingState(nullptr);
  return logger;
}

KVTSTSUI3Logger::KVTSTSUI3Logger(Private, const std::shared_ptr<KVTStyleTableService>& owner,
                                 std::shared_ptr<platform::foundation::Object> userEvent3Logger)
    : owner_(owner), userEvent3Logger_(std::move(userEvent3Logger)) {}

KVTSTSUI3Logger::~KVTSTSUI3Logger() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observer_);
}

bool KVTSTSUI3Logger::tileFetchingBlocked() const {
  platform::foundation::MutexLock lock(mutex_);
  return tileFetchingBlocked_;
}

void KVTSTSUI3Logger::updateTileFetchingState(const platform::foundation::Notification*) {
  const auto owner = owner_.lock();
  const bool blocked = owner == nullptr || !owner->hasActiveEpoch();
  {
    platform::foundation::MutexLock lock(mutex_);
    if (blocked == tileFetchingBlocked_) return;
    tileFetchingBlocked_ = blocked;
  }
  // Runs after the lock is released, so logging never holds the mutex.
  logAutomatedVEType(blocked ? kTileFetchingBlocked : kTileFetchingUnblocked);
}

void KVTSTSUI3Logger::logAutomatedVEType(int32_t) {}
