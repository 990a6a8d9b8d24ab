/*
 * Takes a snapshot of the app, the device and the kit's configuration, and serves it through
 * getters and as a client-information message. The shorter factories delegate to the longest one,
 * which checks its arguments, maps the numeric codes and fills a Fields before anything is
 * constructed; its null result passes straight through them. After construction only
 * firstLanguage_ can change, so clientInformation(), isEqual() and hash() read fields_ without a
 * lock.
 */
#include "network/dash/KVTDASHClientDescriptionImpl.h"

#include "platform/foundation/bundle.h"
#include "platform/uikit/device.h"
#include "schemas/mobile_protocol/client_information.schema.platform.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/device/KVTSystemInfo.h"
#include "sdk/utils/KVTDeviceUtilities.h"

#include <functional>

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTDASHClientDescriptionImpl::kClass{
    "KVTDASHClientDescriptionImpl", &KVTDASHClientDescription::kClass};

std::shared_ptr<KVTDASHClientDescriptionImpl> KVTDASHClientDescriptionImpl::initWithLanguages(
    const std::vector<std::string>& languages, uint64_t enabledRNVTokens, int32_t kvtReleaseLevel,
    std::string distributionChannel, std::string SDKVersion, std::string coreVersion,
    std::string clientVersion, int32_t kvtClientType, std::string APIKey, int32_t screenDensity,
    int32_t screenScale) {
  // The client token and the anonymous cookie exclude each other on the server.
  if ((enabledRNVTokens & kKVTRNVTokenBiskel) != 0 &&
      (enabledRNVTokens & kKVTRNVTokenCrumbet) != 0) {
    return nullptr;
  }
  // The empty() test must come first, because front() on an empty vector is undefined. Languages
  // after the first are ignored.
  if (languages.empty() || languages.front().empty() || distributionChannel.empty()) {
    return nullptr;
  }
  const std::shared_ptr<platform::foundation::Bundle> mainBundle =
      platform::foundation::Bundle::mainBundle();
  // A missing bundle or key gives an empty version and does not stop the creation.
  const std::string hostVersion =
      mainBundle == nullptr
          ? std::string()
          : mainBundle->objectForInfoDictionaryKey("CFBundleVersion").value_or("");
  // Decides whose version is the software version. With SDK version "2.1" in a host at "57",
  // softwareVersion is "2.1" and SDKAppVersion "57"; with no SDK version, softwareVersion is "57"
  // and SDKAppVersion stays empty.
  const bool hasSDK = !SDKVersion.empty();

  Fields fields;
  fields.screenDensity = screenDensity;
  fields.screenScale = screenScale;
  // Level 3 gives 300, while 0 and 6 both give 0. The range is tested before the multiplication,
  // so a huge level cannot overflow.
  fields.releaseLevel = kvtReleaseLevel >= 1 && kvtReleaseLevel <= 5 ? kvtReleaseLevel * 100 : 0;
  fields.clientType = kvtClientType == 1 ? 4 : kvtClientType == 2 ? 6 : 2;
  fields.firstLanguage = languages.front();
  fields.enabledRNVTokens = enabledRNVTokens;
  fields.platformID = "ios:" + KVTSystemInfo::deviceModel();
  fields.osVersion = platform::uikit::Device::currentDevice().systemVersion();
  fields.softwareVersion = hasSDK ? SDKVersion : hostVersion;
  // Without an SDK version the core version and API key passed in are dropped; clientVersion, set
  // below, is kept either way.
  if (hasSDK) {
    fields.SDKAppVersion = hostVersion;
    fields.basedOnRNVVersion = std::move(coreVersion);
    fields.APIKey = std::move(APIKey);
  }
  fields.clientVersion = std::move(clientVersion);
  fields.distributionChannel = std::move(distributionChannel);
  fields.bundleID =
      mainBundle == nullptr ? std::string() : mainBundle->bundleIdentifier().value_or("");
  return std::make_shared<KVTDASHClientDescriptionImpl>(Private{}, std::move(fields));
}

std::shared_ptr<KVTDASHClientDescriptionImpl> KVTDASHClientDescriptionImpl::initWithLanguages(
    const std::vector<std::string>& languages, uint64_t enabledRNVTokens, int32_t kvtReleaseLevel,
    std::string distributionChannel, std::string SDKVersion, std::string coreVersion,
    std::string clientVersion, int32_t kvtClientType, std::string APIKey) {
  // The screen values are read once, here, and stay as they were for the life of the object.
  return initWithLanguages(languages, enabledRNVTokens, kvtReleaseLevel,
                           std::move(distributionChannel), std::move(SDKVersion),
                           std::move(coreVersion), std::move(clientVersion), kvtClientType,
                           std::move(APIKey), KVTClientPropertiesMainScreenPixelDensity(),
                           KVTClientInformationIosMainScreenScale());
}

std::shared_ptr<KVTDASHClientDescriptionImpl>
KVTDASHClientDescriptionImpl::initWithLanguages(const std::vector<std::string>& languages,
                                                uint64_t enabledRNVTokens, int32_t kvtReleaseLevel,
                                                std::string distributionChannel) {
  // The empty SDK version makes the host's bundle version the software version, and client type 0
  // maps to 2.
  return initWithLanguages(languages, enabledRNVTokens, kvtReleaseLevel,
                           std::move(distributionChannel), {}, {}, {}, 0, {});
}

// firstLanguage_ is copied from the member fields_, not from the moved-from parameter, which
// relies on fields_ being declared first. Later language changes touch only firstLanguage_;
// fields_.firstLanguage keeps the initial value.
KVTDASHClientDescriptionImpl::KVTDASHClientDescriptionImpl(Private, Fields fields)
    : fields_(std::move(fields)), firstLanguage_(fields_.firstLanguage) {}

std::string KVTDASHClientDescriptionImpl::firstLanguage() const {
  MutexLock lock(mutex_);
  return firstLanguage_;
}

void KVTDASHClientDescriptionImpl::setFirstLanguage(std::string language) {
  MutexLock lock(mutex_);
  firstLanguage_ = std::move(language);
}

// Builds a new message on each call, so the caller may change it freely. The first language, the
// token bits and screenDensity are not put in it.
ZRCRef<KVTx_RNVClientInformation> KVTDASHClientDescriptionImpl::clientInformation() const {
  auto info = KVTx_RNVClientInformation::create();
  // The test is on the host's version, not on the SDK version: an SDK inside a host without a
  // bundle version is reported below as RnvIos.
  const bool hasSDKAppVersion = !fields_.SDKAppVersion.empty();
  if (hasSDKAppVersion) info->setApiApplicationVersion(fields_.SDKAppVersion);
  info->setApplicationName(fields_.bundleID);
  if (!fields_.basedOnRNVVersion.empty()) info->setBasedOnRnvVersion(fields_.basedOnRNVVersion);
  info->setClientPlatform(fields_.platformID);
  info->setClientType(hasSDKAppVersion ? RNVClientInformation_ClientType_MapsIosSdk
                                       : RNVClientInformation_ClientType_RnvIos);
  // Independent of the type set above: this one carries the code mapped at creation (2, 4 or 6),
  // whatever SDKAppVersion holds.
  info->setClientTypeV2(static_cast<RNVClientInformation_ClientType>(fields_.clientType));
  info->setDistributionChannel(fields_.distributionChannel);
  info->setReleaseLevel(static_cast<RNVReleaseLevel>(fields_.releaseLevel));
  info->setOsVersion(fields_.osVersion);
  auto density = KVTx_RNVClientInformation_PixelDensity::create();
  density->setIosScreenScale(
      static_cast<RNVClientInformation_PixelDensity_IosScreenScale>(fields_.screenScale));
  info->setPixelDensity(std::move(density));
  info->setSoftwareVersion(fields_.softwareVersion);
  // A client version is sent in every case: with none configured and software version "57", both
  // fields carry "57".
  info->setClientVersion(fields_.clientVersion.empty() ? fields_.softwareVersion
                                                       : fields_.clientVersion);
  info->setUiType(KVTIsiPadIdiom() ? RNVClientInformation_UiType_Tablet
                                   : RNVClientInformation_UiType_Phone);
  auto ios = KVTx_RNVClientInformation_MapsMobileSDKsMetadata_IosMetadata::create();
  // Set without a condition, so a description made without an SDK sends this metadata with an
  // empty key.
  ios->setApiKey(fields_.APIKey);
  ios->setBundleId(fields_.bundleID);
  auto sdks = KVTx_RNVClientInformation_MapsMobileSDKsMetadata::create();
  sdks->setIosMetadata(std::move(ios));
  info->setMapsMobileSdksMetadata(std::move(sdks));
  return info;
}

bool KVTDASHClientDescriptionImpl::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  // The cast gives null for a null pointer as well as for another type, so both compare unequal.
  const auto* description = dynamic_cast<const KVTDASHClientDescriptionImpl*>(other);
  if (description == nullptr) return false;
  const Fields& a = fields_;
  const Fields& b = description->fields_;
  // The plain fields go first because && stops at the first difference; the two messages are built
  // only when all of these match.
  return a.platformID == b.platformID && a.osVersion == b.osVersion &&
         a.softwareVersion == b.softwareVersion && a.SDKAppVersion == b.SDKAppVersion &&
         a.clientVersion == b.clientVersion && a.basedOnRNVVersion == b.basedOnRNVVersion &&
         a.APIKey == b.APIKey && a.distributionChannel == b.distributionChannel &&
         a.bundleID == b.bundleID && a.screenDensity == b.screenDensity &&
         a.screenScale == b.screenScale && a.releaseLevel == b.releaseLevel &&
         a.clientType == b.clientType &&
         clientInformation()->isEqual(*description->clientInformation());
}

// Each part hashed here is also compared by isEqual(), so equal descriptions get equal hashes.
// screenDensity and releaseLevel are compared there but not mixed in directly, which can only add
// collisions. A field added here must be added to isEqual() too.
size_t KVTDASHClientDescriptionImpl::hash() const {
  const std::hash<std::string> h;
  const Fields& f = fields_;
  return h(f.platformID) ^ h(f.osVersion) ^ h(f.softwareVersion) ^ h(f.SDKAppVersion) ^
         h(f.clientVersion) ^ h(f.basedOnRNVVersion) ^ h(f.APIKey) ^ h(f.distributionChannel) ^
         h(f.bundleID) ^ static_cast<size_t>(clientInformation()->hash()) ^
         static_cast<size_t>(f.screenScale) ^ static_cast<size_t>(f.clientType);
}
