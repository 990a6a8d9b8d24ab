/*
 * Holds the values the server assigns to this installation, mirrors them in user defaults and
 * copies them into outgoing client information. The constructor loads them, the update methods
 * change memory and defaults within one hold of mutex_, and clearing runs through
 * clearRNVServerTokensWithExceptionKeys into synchronizeToClientTokenOptions. Methods ending in
 * Locked, and setDefault, expect the caller to hold mutex_. The crumbet provider, mutator and
 * monitor and the notification centre are called with it released.
 */
#include "network/dash/KVTDASHClientStateImpl.h"

#include "corelib/strings/ascii.h"
#include "platform/foundation/data.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/trait_collection.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_information.schema.platform.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/crumbet/KVTCrumbetStorage.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/device/KVTScreenInfo.h"

#include <algorithm>

using platform::foundation::MutexLock;

namespace kvt_dash_client_state {

// Copies by serialising and parsing again, so the state keeps a message of its own and not a part
// of the server's reply.
ZRCRef<KVTx_RNVBiskelTokenProto> CopyToken(const KVTx_RNVBiskelTokenProto& token) {
  return KVTx_RNVBiskelTokenProto::parseFromData(token.data()->view(), nullptr);
}

// Folds an empty string into nullopt, so callers need only one test for absence.
std::optional<std::string> NonEmpty(std::optional<std::string> text) {
  if (text.has_value() && text->empty()) return std::nullopt;
  return text;
}

}  // namespace kvt_dash_client_state

constinit const platform::foundation::ObjectClass KVTDASHClientStateImpl::kClass{
    "KVTDASHClientStateImpl", &KVTDASHClientState::kClass};

std::shared_ptr<KVTDASHClientStateImpl> KVTDASHClientStateImpl::init() {
  return initWithDefaults(nullptr);
}

std::shared_ptr<KVTDASHClientStateImpl> KVTDASHClientStateImpl::initWithDefaults(
    std::shared_ptr<platform::foundation::UserDefaults> defaults) {
  return std::make_shared<KVTDASHClientStateImpl>(Private{}, std::move(defaults));
}

std::shared_ptr<KVTDASHClientStateImpl> KVTDASHClientStateImpl::defaultStateImpl() {
  // The static is initialised once even when threads race for it. The pointer is never deleted, so
  // the state is not destroyed at exit while other threads may still use it.
  static const auto* state =
      new std::shared_ptr<KVTDASHClientStateImpl>(initWithDefaults(InjectSharedUserDefaults()));
  return *state;
}

KVTDASHClientStateImpl::KVTDASHClientStateImpl(
    Private, std::shared_ptr<platform::foundation::UserDefaults> defaults)
    : defaults_(std::move(defaults)), cookieStore_(defaults_) {
  MutexLock lock(mutex_);
  userCookie_ = cookieStore_.LoadCookie();
  // Without defaults the cohort, country and token stay unset and the object works from memory
  // alone.
  if (defaults_ == nullptr) return;
  clientCohort_ = defaults_->stringForKey(kKVTMapsUserClientCohortKey);
  legalCountry_ = defaults_->stringForKey(kKVTMapsUserClientLegalCountryKey);
  if (auto data = defaults_->dataForKey(kKVTMapsUserClientBiskelTokenKey);
      data != nullptr && data->length() > 0) {
    biskelToken_ = KVTx_RNVBiskelTokenProto::parseFromData(data->view(), nullptr);
  }
}

// nullopt removes the key, whereas an empty string is stored as a value.
void KVTDASHClientStateImpl::setDefault(std::string_view key, std::optional<std::string> value) {
  if (defaults_ == nullptr) return;
  if (value.has_value()) {
    defaults_->setObject(std::move(*value), key);
  } else {
    defaults_->removeObjectForKey(key);
  }
}

void KVTDASHClientStateImpl::setCrumbetMonitor(
    std::weak_ptr<KVTDASHClientStateCrumbetMonitor> monitor) {
  MutexLock lock(mutex_);
  crumbetMonitor_ = std::move(monitor);
}

std::shared_ptr<KVTDASHClientStateCrumbetMonitor> KVTDASHClientStateImpl::crumbetMonitor() const {
  MutexLock lock(mutex_);
  // The strong pointer is null once the monitor has gone, and otherwise keeps it alive while the
  // caller uses it.
  return crumbetMonitor_.lock();
}

std::optional<std::string> KVTDASHClientStateImpl::crumbetCookie() const {
  auto provider = InjectOptionalKVTCrumbetProvider();
  return provider == nullptr ? std::nullopt : provider->crumbetCookie();
}

uint64_t KVTDASHClientStateImpl::userCookie() const {
  MutexLock lock(mutex_);
  return userCookie_;
}

// With no cookie held, 42 is saved; a later 43 is ignored, and so is 0 at any time. The member
// takes what SaveCookie returns, not the argument.
void KVTDASHClientStateImpl::updateUserCookie(uint64_t cookie) {
  MutexLock lock(mutex_);
  // The server issues one cookie per installation: a second answer must not replace it.
  if (cookie == 0 || userCookie_ != 0) return;
  userCookie_ = cookieStore_.SaveCookie(cookie);
}

std::optional<std::string> KVTDASHClientStateImpl::clientCohort() const {
  MutexLock lock(mutex_);
  return clientCohort_;
}

std::optional<std::string> KVTDASHClientStateImpl::SIMCountryCodeLocked() const {
  const std::shared_ptr<KVTCellularInfo> cellular = cellularInfo_.lock();
  if (cellular == nullptr) return std::nullopt;
  std::optional<std::string> code = kvt_dash_client_state::NonEmpty(cellular->SIMCountryCode());
  // The code is put in upper case, so "us" from the SIM is reported as "US".
  if (code.has_value()) KVTx_corex::AsciiStrToUpper(&*code);
  return code;
}

// Takes the first source that answers: the server's country, then the SIM, then the locale. An
// empty stored country counts as none, so "" with a SIM code of "de" gives "DE".
std::optional<std::string> KVTDASHClientStateImpl::legalCountryLocked() const {
  if (legalCountry_.has_value() && !legalCountry_->empty()) return legalCountry_;
  if (std::optional<std::string> sim = SIMCountryCodeLocked()) return sim;
  const std::shared_ptr<platform::foundation::Locale> locale =
      locale_ != nullptr ? locale_ : platform::foundation::Locale::currentLocale();
  return locale == nullptr ? std::nullopt : locale->countryCode();
}

std::optional<std::string> KVTDASHClientStateImpl::legalCountry() const {
  MutexLock lock(mutex_);
  return legalCountryLocked();
}

ZRCRef<KVTx_RNVBiskelTokenProto> KVTDASHClientStateImpl::biskelToken() const {
  MutexLock lock(mutex_);
  // The reference is shared with the caller. Updates replace the whole message and do not edit it,
  // so a token handed out earlier keeps its content.
  return biskelToken_;
}

bool KVTDASHClientStateImpl::attributedUGCDisabled() const {
  MutexLock lock(mutex_);
  // Read from the defaults on each call and not cached, so a changed setting shows at once.
  return defaults_ != nullptr && defaults_->boolForKey(kKVTDefaultKeyUGCDisableWhileLoggedOut);
}

// Works in two phases: under the lock it updates the fields and notes what changed, and after the
// lock it tells the others. Fields absent from the reply leave the stored values alone.
void KVTDASHClientStateImpl::updateFromRNVClientPropertiesResponseProto(
    const KVTx_RNVClientPropertiesResponseProto& reply, bool skipUserState, bool skipCrumbet) {
  std::optional<std::string> appliedCrumbet;
  bool legalCountryChanged = false;
  std::shared_ptr<KVTDASHClientStateCrumbetMonitor> monitor;
  {
    MutexLock lock(mutex_);
    if (!skipUserState) {
      if (reply.hasNewCohort()) {
        clientCohort_ = std::string(reply.newCohort());
        setDefault(kKVTMapsUserClientCohortKey, clientCohort_);
      }
      if (reply.hasBiskelToken()) {
        biskelToken_ = kvt_dash_client_state::CopyToken(*reply.biskelToken());
        if (defaults_ != nullptr && biskelToken_ != nullptr) {
          defaults_->setObject(
              platform::foundation::Data::create(std::string(biskelToken_->data()->view())),
              kKVTMapsUserClientBiskelTokenKey);
        }
      }
    }
    // Only noted here; the cookie is handed to the mutator once the lock is released.
    if (!skipCrumbet && reply.hasNewCrumbetNidCookie()) {
      appliedCrumbet = std::string(reply.newCrumbetNidCookie());
    }
    // The legal country follows the server even when the user's own state is left alone.
    if (reply.hasNewLegalCountry()) {
      legalCountry_ = std::string(reply.newLegalCountry());
      setDefault(kKVTMapsUserClientLegalCountryKey, legalCountry_);
      // Set whenever the reply carries a country, even the one already held, so observers may be
      // notified without a real change.
      legalCountryChanged = true;
    }
    // Taken under the lock as a strong pointer, so the monitor survives until the call at the end
    // even if it is replaced meanwhile.
    monitor = crumbetMonitor_.lock();
  }
  if (appliedCrumbet.has_value()) {
    // Comes before the notification and the monitor call, so observers that ask for
    // crumbetCookie() do so after the new cookie was handed over.
    if (auto mutator = InjectOptionalKVTCrumbetMutator()) {
      mutator->applyCrumbet(appliedCrumbet, kKVTCrumbetSourceServer);
    }
  }
  if (legalCountryChanged) {
    // shared_from_this() needs an object owned by a shared_ptr, which the factories provide.
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kLegalCountryChangedNotification, shared_from_this());
  }
  if (appliedCrumbet.has_value() && monitor != nullptr) {
    monitor->clientStateCrumbetCookieChanged(
        std::static_pointer_cast<KVTDASHClientState>(shared_from_this()), appliedCrumbet);
  }
}

// Both copies must go: a token left in defaults would be loaded again at the next start.
void KVTDASHClientStateImpl::dropBiskelTokenLocked() {
  biskelToken_ = nullptr;
  setDefault(kKVTMapsUserClientBiskelTokenKey, std::nullopt);
}

// Only removes: a clear bit drops the matching token, and a set bit leaves it as it is. Passing 0
// clears both.
void KVTDASHClientStateImpl::synchronizeToClientTokenOptions(uint64_t enabledRNVTokens) {
  {
    MutexLock lock(mutex_);
    if ((enabledRNVTokens & kKVTRNVTokenBiskel) == 0) dropBiskelTokenLocked();
  }
  if ((enabledRNVTokens & kKVTRNVTokenCrumbet) == 0) {
    if (auto mutator = InjectOptionalKVTCrumbetMutator()) mutator->clearCrumbetStorage();
  }
}

void KVTDASHClientStateImpl::clearRNVServerTokensWithExceptionKeys(
    const std::vector<std::string>& keys) {
  {
    MutexLock lock(mutex_);
    cookieStore_.DeleteCookie();
    userCookie_ = 0;
    // The legal country is the one value a caller can exempt; the user cookie and the tokens go
    // whatever the keys say. The cohort is not touched.
    if (std::find(keys.begin(), keys.end(), kKVTMapsUserClientLegalCountryKey) == keys.end()) {
      legalCountry_.reset();
      setDefault(kKVTMapsUserClientLegalCountryKey, std::nullopt);
    }
  }
  // Must stay outside the block above, because this call locks mutex_ itself.
  synchronizeToClientTokenOptions(0);
}

void KVTDASHClientStateImpl::updateClientInformationWithState(KVTx_RNVClientInformation& message) {
  // Fetched before locking, so the provider is not called with mutex_ held.
  const std::optional<std::string> crumbet = crumbetCookie();
  MutexLock lock(mutex_);
  if (clientCohort_.has_value() && !clientCohort_->empty()) message.setCohort(*clientCohort_);
  // Uses the Locked variant because legalCountry() would take mutex_ again. With no stored country
  // and SIM code "fr", both this field and the SIM field below become "FR".
  if (std::optional<std::string> country = legalCountryLocked()) message.setLegalCountry(*country);
  if (crumbet.has_value()) message.setCrumbetNidCookie(*crumbet);
  if (std::optional<std::string> sim = SIMCountryCodeLocked()) message.setSimCountryCode(*sim);
  // Written in every case, false without defaults, whereas the optional values above are left
  // unset in the message when absent.
  message.setAttributedUgcDisabled(defaults_ != nullptr &&
                                   defaults_->boolForKey(kKVTDefaultKeyUGCDisableWhileLoggedOut));
  message.setIsDarkModeEnabled(
      KVTIsDarkMode(platform::uikit::TraitCollection::currentTraitCollection().get()));
}

void KVTDASHClientStateImpl::setCellularInfo(std::weak_ptr<KVTCellularInfo> cellularInfo) {
  MutexLock lock(mutex_);
  cellularInfo_ = std::move(cellularInfo);
}

std::shared_ptr<platform::foundation::Locale> KVTDASHClientStateImpl::locale() const {
  MutexLock lock(mutex_);
  return locale_;
}

// Null brings back the fallback to the system's current locale in legalCountryLocked().
void KVTDASHClientStateImpl::setLocale(std::shared_ptr<platform::foundation::Locale> locale) {
  MutexLock lock(mutex_);
  locale_ = std::move(locale);
}

ZRCRef<KVTx_RNVAutomotiveContext> KVTDASHClientStateImpl::automotiveContext() const {
  MutexLock lock(mutex_);
  return automotiveContext_;
}

// Kept in memory only: the context is not written to defaults and is gone after a restart.
void KVTDASHClientStateImpl::setAutomotiveContext(ZRCRef<KVTx_RNVAutomotiveContext> context) {
  MutexLock lock(mutex_);
  automotiveContext_ = std::move(context);
}
