/*
 * Holds one optional cookie string in memory and in the user defaults, with a second defaults key
 * for the parked copy. A change runs in two phases: under the monitor the member and the stored
 * keys are updated, then, once it is left, postChange posts the notification. The handler of each
 * observing storage, the changing one included, answers by re-reading the stored value and posts
 * nothing itself, so the exchange ends there. A storage made without defaults keeps its cookie in
 * memory only and neither posts nor observes.
 */
#include "sdk/crumbet/KVTCrumbetStorage.h"

#include "platform/foundation/user_defaults.h"
#include "sdk/utils/KVTEquality.h"

namespace {
constexpr std::string_view kCrumbetStorageProtocols[] = {"KVTCrumbetProvider", "KVTCrumbetMutator"};

// No value removes the key; an empty string is a value and is written as one.
void Store(platform::foundation::UserDefaults& defaults, const std::optional<std::string>& value,
           std::string_view key) {
  if (value) {
    defaults.setObject(platform::foundation::Value(*value), key);
  } else {
    defaults.removeObjectForKey(key);
  }
}
}  // namespace

constinit const platform::foundation::ObjectClass KVTCrumbetStorage::kClass{
    "KVTCrumbetStorage", &platform::foundation::Object::kClass, kCrumbetStorageProtocols};

std::shared_ptr<KVTCrumbetStorage> KVTCrumbetStorage::initWithSharedUserDefaults(
    std::shared_ptr<platform::foundation::UserDefaults> defaults) {
  auto storage = std::make_shared<KVTCrumbetStorage>();
  storage->defaults_ = std::move(defaults);
  if (storage->defaults_ == nullptr) return storage;
  // No notification centre yet: restoring posts nothing.
  if (auto stored = storage->defaults_->stringForKey(WVCCrumbetStorageCrumbetCookieKey)) {
    storage->applyCrumbet(stored, kKVTCrumbetSourceRestored);
  }
  std::lock_guard lock(storage->monitor_);
  storage->notificationCenter_ = platform::foundation::NotificationCenter::defaultCenter();
  // The callback holds the storage weakly: a strong capture would let the registration keep the
  // storage alive, and the destructor that removes it would not run.
  std::weak_ptr<KVTCrumbetStorage> weak = storage;
  storage->observer_ = storage->notificationCenter_->addObserver(
      WVCCrumbetStorageCrumbetCookieNotificationKey, nullptr, [weak](const auto&) {
        if (auto self = weak.lock()) self->crumbetCookieDidChange();
      });
  return storage;
}

KVTCrumbetStorage::~KVTCrumbetStorage() {
  // The centre is null when creation stopped early for lack of defaults; nothing was registered
  // then.
  if (notificationCenter_ != nullptr) notificationCenter_->removeObserver(observer_);
}

std::optional<std::string> KVTCrumbetStorage::crumbetCookie() const {
  std::lock_guard lock(monitor_);
  return crumbetCookie_;
}

void KVTCrumbetStorage::applyCrumbet(const std::optional<std::string>& cookie, uint32_t source) {
  {
    std::lock_guard lock(monitor_);
    if (KVTAreStringsEqualOrBothEmpty(cookie, crumbetCookie_)) return;
    // Parking has to come before the assignment below, which overwrites the cookie to be parked.
    // With "a" current, applying "i" from source 3 parks "a" and stores "i".
    if (source == kKVTCrumbetSourceIncognito && defaults_ != nullptr) {
      Store(*defaults_, crumbetCookie_,
            WVCCrumbetStorageSavedPreIncognitoUserClientCrumbetCookieUserDefaultsKey);
    }
    crumbetCookie_ = cookie;
    storeCookie(crumbetCookie_);
  }
  postChange();
}

void KVTCrumbetStorage::restorePreIncognitoCrumbet() {
  {
    std::lock_guard lock(monitor_);
    if (defaults_ == nullptr) return;
    // With nothing parked this reads none, so the current cookie is dropped and its stored key
    // removed as well.
    crumbetCookie_ = defaults_->stringForKey(
        WVCCrumbetStorageSavedPreIncognitoUserClientCrumbetCookieUserDefaultsKey);
    storeCookie(crumbetCookie_);
    defaults_->removeObjectForKey(
        WVCCrumbetStorageSavedPreIncognitoUserClientCrumbetCookieUserDefaultsKey);
  }
  postChange();
}

void KVTCrumbetStorage::clearCrumbetStorage() {
  {
    std::lock_guard lock(monitor_);
    crumbetCookie_.reset();
    if (defaults_ != nullptr) {
      defaults_->removeObjectForKey(WVCCrumbetStorageCrumbetCookieKey);
      defaults_->removeObjectForKey(
          WVCCrumbetStorageSavedPreIncognitoUserClientCrumbetCookieUserDefaultsKey);
    }
  }
  postChange();
}

void KVTCrumbetStorage::updateCachedCrumbetCookie() {
  std::lock_guard lock(monitor_);
  if (defaults_ == nullptr) return;
  crumbetCookie_ = defaults_->stringForKey(WVCCrumbetStorageCrumbetCookieKey);
}

void KVTCrumbetStorage::crumbetCookieDidChange() {
  updateCachedCrumbetCookie();
}

// Takes no lock itself; both callers already hold the monitor, which keeps the member and the
// stored key in step.
void KVTCrumbetStorage::storeCookie(const std::optional<std::string>& cookie) {
  if (defaults_ != nullptr) Store(*defaults_, cookie, WVCCrumbetStorageCrumbetCookieKey);
}

void KVTCrumbetStorage::postChange() {
  // Posted after the monitor is left: every storage's handler takes its own monitor, so two
  // storages posting while holding theirs could each wait for the other's.
  std::shared_ptr<platform::foundation::NotificationCenter> center;
  {
    std::lock_guard lock(monitor_);
    center = notificationCenter_;
  }
  if (center != nullptr) {
    center->postNotification(WVCCrumbetStorageCrumbetCookieNotificationKey);
  }
}
