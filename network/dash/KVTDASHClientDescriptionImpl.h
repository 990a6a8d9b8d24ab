#pragma once

// The client description of the DASH bodies: made once per session from the kit's
// configuration and never changed after, but for the first language. The header of every body
// carries the first language, platform, software version and channel; the client-properties
// request carries the rest (clientInformation()).
//
// Absent strings are empty. Thread safety: immutable but for the first language, which has its
// own lock; any thread.

#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTDASHClientDescriptionImpl final : public KVTDASHClientDescription {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null when the token bits have both bit 0 and bit 1, or when the first language or the
  // channel is empty. The release level 1-5 becomes 100-500 (others 0); client type 1 becomes
  // 4 (map kit), 2 becomes 6 (navigation kit), others 2. Versions, the API key and the host's
  // bundle version are kept only when an SDK version is given.
  static std::shared_ptr<KVTDASHClientDescriptionImpl>
  initWithLanguages(const std::vector<std::string>& languages, uint64_t enabledRNVTokens,
                    int32_t kvtReleaseLevel, std::string distributionChannel,
                    std::string SDKVersion, std::string coreVersion, std::string clientVersion,
                    int32_t kvtClientType, std::string APIKey, int32_t screenDensity,
                    int32_t screenScale);
  // The screen codes of the main screen.
  static std::shared_ptr<KVTDASHClientDescriptionImpl>
  initWithLanguages(const std::vector<std::string>& languages, uint64_t enabledRNVTokens,
                    int32_t kvtReleaseLevel, std::string distributionChannel,
                    std::string SDKVersion, std::string coreVersion, std::string clientVersion,
                    int32_t kvtClientType, std::string APIKey);
  // No versions, client type 0, no API key.
  static std::shared_ptr<KVTDASHClientDescriptionImpl>
  initWithLanguages(const std::vector<std::string>& languages, uint64_t enabledRNVTokens,
                    int32_t kvtReleaseLevel, std::string distributionChannel);

  struct Fields {
    int32_t screenDensity = 0;
    int32_t screenScale = 0;
    int32_t releaseLevel = 0;
    int32_t clientType = 0;
    std::string firstLanguage;
    uint64_t enabledRNVTokens = 0;
    std::string platformID;
    std::string osVersion;
    std::string softwareVersion;
    std::string SDKAppVersion;
    std::string clientVersion;
    std::string basedOnRNVVersion;
    std::string APIKey;
    std::string distributionChannel;
    std::string bundleID;
  };
  KVTDASHClientDescriptionImpl(Private, Fields fields);

  std::string bundleID() const override { return fields_.bundleID; }
  std::string SDKAppVersion() const override { return fields_.SDKAppVersion; }
  std::string softwareVersion() const override { return fields_.softwareVersion; }
  std::string platformID() const override { return fields_.platformID; }
  std::string distributionChannel() const override { return fields_.distributionChannel; }
  std::string firstLanguage() const override;
  std::string osVersion() const override { return fields_.osVersion; }
  void setFirstLanguage(std::string language) override;
  int32_t screenDensity() const override { return fields_.screenDensity; }
  int32_t screenScale() const override { return fields_.screenScale; }
  int32_t releaseLevel() const override { return fields_.releaseLevel; }
  int32_t clientType() const override { return fields_.clientType; }
  uint64_t enabledRNVTokens() const override { return fields_.enabledRNVTokens; }
  std::string clientVersion() const override { return fields_.clientVersion; }
  std::string basedOnRNVVersion() const override { return fields_.basedOnRNVVersion; }
  std::string APIKey() const override { return fields_.APIKey; }
  ZRCRef<KVTx_RNVClientInformation> clientInformation() const override;

  // The first language and the token bits take no part.
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;

 private:
  // Everything but the first language, which lives under the lock.
  const Fields fields_;
  mutable platform::foundation::Mutex mutex_;
  std::string firstLanguage_ GUARDED_BY(mutex_);
};
