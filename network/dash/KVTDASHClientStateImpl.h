#pragma once

// The DASH client state: what the map-data server has told this installation about itself
// (user cookie, cohort, legal country, client token), kept in user defaults so that it
// survives a restart. The anonymous cookie lives with the cookie services; the state only
// relays it.
//
// States of the user cookie: 0 (none) until the reply of the user-cookie request gives one,
// then that value until the tokens are cleared. The record on disk is signed
// (network/dash/cookie_store.h); one that does not verify loads as 0. Unparsable token bytes
// load as no token.
//
// Thread safety: every member may be called from any thread; reads and writes of the fields
// and of their defaults keys happen under one lock. Notifications and the cookie monitor are
// called after the lock is left, so observers may call back into the state.

#include "network/dash/cookie_store.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

inline constexpr char kKVTMapsUserClientCohortKey[] = "KVTMapsUserClientCohort";
inline constexpr char kKVTMapsUserClientLegalCountryKey[] = "kKVTMapsUserClientLegalCountry";
inline constexpr char kKVTMapsUserClientBiskelTokenKey[] = "KVTMapsUserClientBiskelToken";
inline constexpr char kKVTDefaultKeyUGCDisableWhileLoggedOut[] =
    "kKVTDefaultKeyUGCDisableWhileLoggedOut";

class KVTDASHClientStateImpl final : public KVTDASHClientState {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Over no defaults: nothing is loaded or stored.
  static std::shared_ptr<KVTDASHClientStateImpl> init();
  static std::shared_ptr<KVTDASHClientStateImpl>
  initWithDefaults(std::shared_ptr<platform::foundation::UserDefaults> defaults);
  // One per process, over the shared user defaults.
  static std::shared_ptr<KVTDASHClientStateImpl> defaultStateImpl();

  KVTDASHClientStateImpl(Private, std::shared_ptr<platform::foundation::UserDefaults> defaults);

  void setCrumbetMonitor(std::weak_ptr<KVTDASHClientStateCrumbetMonitor> monitor) override;
  std::shared_ptr<KVTDASHClientStateCrumbetMonitor> crumbetMonitor() const;
  std::optional<std::string> crumbetCookie() const override;
  uint64_t userCookie() const override;
  void updateUserCookie(uint64_t cookie) override;
  std::optional<std::string> clientCohort() const override;
  std::optional<std::string> legalCountry() const override;
  ZRCRef<KVTx_RNVBiskelTokenProto> biskelToken() const override;
  bool attributedUGCDisabled() const override;
  using KVTDASHClientState::updateFromRNVClientPropertiesResponseProto;
  void
  updateFromRNVClientPropertiesResponseProto(const KVTx_RNVClientPropertiesResponseProto& reply,
                                             bool skipUserState, bool skipCrumbet) override;
  void synchronizeToClientTokenOptions(uint64_t enabledRNVTokens) override;
  void clearRNVServerTokensWithExceptionKeys(const std::vector<std::string>& keys) override;
  void updateClientInformationWithState(KVTx_RNVClientInformation& message) override;
  void setCellularInfo(std::weak_ptr<KVTCellularInfo> cellularInfo) override;
  std::shared_ptr<platform::foundation::Locale> locale() const override;
  void setLocale(std::shared_ptr<platform::foundation::Locale> locale) override;
  ZRCRef<KVTx_RNVAutomotiveContext> automotiveContext() const override;
  void setAutomotiveContext(ZRCRef<KVTx_RNVAutomotiveContext> context) override;

 private:
  std::optional<std::string> legalCountryLocked() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::optional<std::string> SIMCountryCodeLocked() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void dropBiskelTokenLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void setDefault(std::string_view key, std::optional<std::string> value)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable platform::foundation::Mutex mutex_;
  uint64_t userCookie_ GUARDED_BY(mutex_) = 0;
  std::optional<std::string> clientCohort_ GUARDED_BY(mutex_);
  std::optional<std::string> legalCountry_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RNVBiskelTokenProto> biskelToken_ GUARDED_BY(mutex_);
  const std::shared_ptr<platform::foundation::UserDefaults> defaults_;
  kvtcore::dash::CookieStore cookieStore_ GUARDED_BY(mutex_);
  std::weak_ptr<KVTDASHClientStateCrumbetMonitor> crumbetMonitor_ GUARDED_BY(mutex_);
  std::weak_ptr<KVTCellularInfo> cellularInfo_ GUARDED_BY(mutex_);
  std::shared_ptr<platform::foundation::Locale> locale_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RNVAutomotiveContext> automotiveContext_ GUARDED_BY(mutex_);
};
