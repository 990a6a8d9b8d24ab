#pragma once

// The anonymous user cookie the map-data service gives each installation: kept in memory,
// persisted in the shared user defaults, announced by a notification on every change, and
// parked while an incognito cookie is in use. Readers see it as a KVTCrumbetProvider, writers
// as a KVTCrumbetMutator.
//
// States: no cookie; a cookie (restored, or from the server); an incognito cookie with the
// previous one parked. Applying with source 3 parks, restoring unparks, clearing leaves
// nothing. Every storage object observes the change notification and then re-reads the
// persisted cookie, so a change made through another storage object is seen.
//
// Bad input: a stored value that is not a string reads as no cookie.
//
// Threads: every operation takes the object's monitor (recursive). The change notification is
// posted synchronously on the changing thread right after the monitor is left, so that the
// storages' handlers, which take their own monitors, never wait for each other.

#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

inline constexpr char WVCCrumbetStorageCrumbetCookieKey[] = "KVTMapsUserClientCrumbetCookie";
inline constexpr char WVCCrumbetStorageSavedPreIncognitoUserClientCrumbetCookieUserDefaultsKey[] =
    "KVTMapsSavedPreIncognitoUserClientCrumbetCookie";
inline constexpr char WVCCrumbetStorageCrumbetCookieNotificationKey[] =
    "KVTCrumbetStorageCrumbetCookieNotificationKey";

// Where an applied cookie comes from.
inline constexpr uint32_t kKVTCrumbetSourceRestored = 1;
inline constexpr uint32_t kKVTCrumbetSourceServer = 2;
inline constexpr uint32_t kKVTCrumbetSourceIncognito = 3;

class KVTCrumbetProvider {
 public:
  virtual ~KVTCrumbetProvider() = default;
  virtual std::optional<std::string> crumbetCookie() const = 0;
};

class KVTCrumbetMutator {
 public:
  virtual ~KVTCrumbetMutator() = default;
  virtual void applyCrumbet(const std::optional<std::string>& cookie, uint32_t source) = 0;
  virtual void restorePreIncognitoCrumbet() = 0;
  virtual void clearCrumbetStorage() = 0;
};

class KVTCrumbetStorage final : public platform::foundation::Object,
                                public KVTCrumbetProvider,
                                public KVTCrumbetMutator {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Applies a stored cookie (source 1) without a notification, then starts observing.
  static std::shared_ptr<KVTCrumbetStorage>
  initWithSharedUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> defaults);
  ~KVTCrumbetStorage() override;

  std::optional<std::string> crumbetCookie() const override;
  // Nothing happens when the new and current cookies are equal or both empty. Source 3 first
  // parks the current cookie (none removes the parked entry).
  void applyCrumbet(const std::optional<std::string>& cookie, uint32_t source) override;
  // The parked cookie (or none) becomes current; the parked entry goes.
  void restorePreIncognitoCrumbet() override;
  // No cookie, nothing parked.
  void clearCrumbetStorage() override;

  // Re-reads the persisted cookie.
  void updateCachedCrumbetCookie();
  void crumbetCookieDidChange();

 private:
  void storeCookie(const std::optional<std::string>& cookie);
  void postChange();

  mutable std::recursive_mutex monitor_;
  std::optional<std::string> crumbetCookie_;
  std::shared_ptr<platform::foundation::UserDefaults> defaults_;
  std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter_;
  platform::foundation::NotificationCenter::Token observer_;
};
