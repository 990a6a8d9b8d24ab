/*
 * Decides whether the panorama viewer renders with Metal, and hands photo service creation to an
 * installable provider. The renderer choice is settled in order: a test override, an environment
 * variable, then a boolean kept in user defaults and refreshed from client parameters. The
 * defaults value is latched on first use, so the answer from that source stays the same until the
 * latch is reset. The provider sits in one process-wide slot, and callers that find it empty
 * return null or zero.
 */
#include "sdk/interfaces/panorama.h"

#include "platform/foundation/user_defaults.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/provider_slot.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/services/KVTUserDefaultsServices.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace {
KVTProviderSlot<KVTPanoramaProvider>& PanoramaProviderSlot() {
  // Allocated on first use and never deleted, so the slot stays usable by code that runs during
  // static destruction.
  static auto* slot = new KVTProviderSlot<KVTPanoramaProvider>();
  return *slot;
}
}  // namespace

// constinit forces compile-time initialization, so static initializers elsewhere can use this
// class object whatever order they run in.
constinit const platform::foundation::ObjectClass KVTMobileMapsPhotoService::kClass{
    "KVTMobileMapsPhotoService", &platform::foundation::Object::kClass};

std::shared_ptr<KVTPanoramaProvider>
KVTSetPanoramaProvider(std::shared_ptr<KVTPanoramaProvider> provider) {
  return PanoramaProviderSlot().exchange(std::move(provider));
}
std::shared_ptr<KVTPanoramaProvider> KVTInstalledPanoramaProvider() {
  return PanoramaProviderSlot().get();
}

namespace {

// An override_value of 0 means no override, 1 forces Metal on and other values force it off. The
// sticky field has meaning only while sticky_set is true.
struct MetalFlagState {
  int32_t override_value = 0;
  bool sticky_set = false;
  bool sticky = false;
};
MetalFlagState& MetalState() {
  static MetalFlagState state;  // main thread only
  return state;
}

// The value's truth as a string's boolValue reads it: skipping leading blanks, an optional sign
// and zeros, true for a leading 'Y', 'y', 'T', 't' or a digit 1-9.
bool StringBoolValue(std::string_view s) {
  // For example, " -07" passes the blank, the sign and the zero, then stops at 7 and is true,
  // while "0x1" stops at x and is false.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  // Empty strings and strings of only zeros, such as "000", end here.
  if (i >= s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

bool KVTPanoramaMetalFlag::shouldUsePanoramaMetalWithParams(
    const std::shared_ptr<KVTClientParametersValidator>& params) {
  // The lambda holds its own reference to params. With null params the completion never runs, so
  // the value already in user defaults decides.
  return shouldUsePanoramaMetalWithCheck([params](std::function<void()> completion) {
    if (params) params->checkClientParametersWithCompletion(std::move(completion));
  });
}

bool KVTPanoramaMetalFlag::shouldUsePanoramaMetalWithCheck(
    const std::function<void(std::function<void()>)>& check) {
  MetalFlagState& state = MetalState();
  // This returns before the latch is touched, so clearing the override later still lets the stored
  // value be latched afresh.
  if (state.override_value != 0) return state.override_value == 1;
  // Being set is enough to decide: an empty variable yields false rather than falling through to
  // user defaults.
  if (const char* env = std::getenv("KVT_USE_METAL_RENDERER")) return StringBoolValue(env);
  // The check runs on each call that gets this far, even once the answer is latched, which keeps
  // the stored value current for a later process. The completion captures nothing from this frame,
  // so it may run after the function has returned.
  check([] {
    std::shared_ptr<KVTPavoraParameters> pavora = InjectKVTPavoraParameters();
    ZRCRef<KVTx_RNVImageryViewerParametersProto> viewer =
        pavora ? pavora->imageryViewerParameters() : nullptr;
    // Absent parameters store false, replacing an earlier true.
    kvt_StandardFallbackSharedUserDefaults()->setBool(
        viewer != nullptr && viewer->irnvEnableMetalForPanoramaSdk(), kKVTPanoramaMetalDefaultsKey);
  });
  // Sees the refreshed value only if the completion has already run; otherwise this is the value
  // from an earlier refresh.
  const bool stored =
      kvt_StandardFallbackSharedUserDefaults()->boolForKey(kKVTPanoramaMetalDefaultsKey);
  // Latches the first value read. If that was false and a completion later stores true, calls keep
  // returning false until the latch is reset.
  if (!state.sticky_set) {
    state.sticky_set = true;
    state.sticky = stored;
  }
  return state.sticky;
}

void KVTPanoramaMetalFlag::setMetalFlagOverrideForTesting(int32_t value) {
  MetalState().override_value = value;
}
int32_t KVTPanoramaMetalFlag::metalFlagOverrideForTesting() {
  return MetalState().override_value;
}
void KVTPanoramaMetalFlag::resetClientParamsStickinessForFlagTesting() {
  // Clearing the marker is enough, because the next read that reaches the latch overwrites sticky.
  // The override and the stored default are left alone.
  MetalState().sticky_set = false;
}
void KVTPanoramaMetalFlag::setCachedUserDefaultsValueForFlagTesting(
    const platform::foundation::Value& value) {
  // Uses the same key as the client parameter refresh, which can overwrite it. A value already
  // latched does not change until the stickiness is reset.
  kvt_StandardFallbackSharedUserDefaults()->setObject(value, kKVTPanoramaMetalDefaultsKey);
}
platform::foundation::Value KVTPanoramaMetalFlag::cachedUserDefaultsValueForFlagTesting() {
  return kvt_StandardFallbackSharedUserDefaults()->objectForKey(kKVTPanoramaMetalDefaultsKey);
}

int32_t KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() {
  auto provider =
      PanoramaProviderSlot().getOptionalFor("panorama", "the stored panorama renderer choice");
  // Zero also stands for having no provider, so callers cannot tell that case from a provider that
  // reports zero.
  return provider == nullptr ? 0 : provider->lastStoredPanoramaMetalFlagValue();
}

std::shared_ptr<KVTMobileMapsPhotoService>
KVTMobileMapsPhotoService::initWithFetcher(std::shared_ptr<KVTHybridFetcher> fetcher,
                                           std::shared_ptr<platform::foundation::Object>) {
  // The returned service comes from the provider, not from this object, and the second argument is
  // ignored. Without a provider the result is null, so callers must check it.
  auto provider = PanoramaProviderSlot().getOptionalFor("panorama", "a photo service");
  return provider == nullptr ? nullptr : provider->makePhotoService(std::move(fetcher));
}

// This body and those below drop the request and never invoke the handler, so a caller must not
// depend on a callback from them.
void KVTMobileMapsPhotoService::listEntityPhotosWithRequest(
    ZRCRef<KVTx_RNVTactilePhotoRequestProto>, ListEntityPhotosHandler) {}
void KVTMobileMapsPhotoService::deletePhotoWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                       PhotoOperationHandler) {}
void KVTMobileMapsPhotoService::dismissPrivatePhotoWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                               PhotoOperationHandler) {}
void KVTMobileMapsPhotoService::listPrivatePhotosWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                             PhotoOperationHandler) {}
void KVTMobileMapsPhotoService::listUserPhotosWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                          PhotoOperationHandler) {}
void KVTMobileMapsPhotoService::takeDownPhotoWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                         PhotoOperationHandler) {}
void KVTMobileMapsPhotoService::updatePhotoWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                       PhotoOperationHandler) {}
void KVTMobileMapsPhotoService::votePhotoWithRequest(ZRCRef<KVTx_ZRCMessage>,
                                                     PhotoOperationHandler) {}
