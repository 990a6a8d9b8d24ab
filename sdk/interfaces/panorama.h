#pragma once

// What the kit's services call of the panorama interface ahead of it: the stored panorama
// renderer choice and the photo metadata service. Both go through the one installed
// `KVTPanoramaProvider`, which the panorama folder installs and tests replace
// (sdk/testing/startup_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Without a provider, the
// stored choice reads 0 (absent) and the service's maker gives null, each after a report.

#include "platform/foundation/error.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVTHybridFetcher;
class KVTx_RNVTactilePhotoRequestProto;
class KVTx_RNVTactilePhotoResponseProto;
class KVTx_ZRCMessage;

inline constexpr char kKVTPanoramaMetalDefaultsKey[] = "com.orbano.Maps.sdk.EnablePanoramaMetal";

class KVTClientParametersValidator;

// Whether panorama views draw with Metal or with OpenGL ES. The answer sticks for the process:
// the stored server value first read is kept, while every check stores the latest server value
// for the next launch. An override (1 Metal, any other non-zero value OpenGL ES) or the
// environment variable "KVT_USE_METAL_RENDERER" decides first, without consulting the server.
// Threads: main thread.
class KVTPanoramaMetalFlag {
 public:
  // The shared defaults' "com.orbano.Maps.sdk.EnablePanoramaMetal": 2 when YES, 1 when NO, 0
  // when absent.
  static int32_t lastStoredPanoramaMetalFlagValue();

  // Registers with the validator the storing of the server's current value.
  static bool
  shouldUsePanoramaMetalWithParams(const std::shared_ptr<KVTClientParametersValidator>& params);
  // The same decision with the validator's registration given as a function (it receives the
  // completion to run once client parameters are fresh).
  static bool
  shouldUsePanoramaMetalWithCheck(const std::function<void(std::function<void()>)>& check);

  static void setMetalFlagOverrideForTesting(int32_t value);
  static int32_t metalFlagOverrideForTesting();
  // The next decision reads the stored value again.
  static void resetClientParamsStickinessForFlagTesting();
  // Stores the value under the key; a null value removes it.
  static void setCachedUserDefaultsValueForFlagTesting(const platform::foundation::Value& value);
  static platform::foundation::Value cachedUserDefaultsValueForFlagTesting();
};

// The photo metadata service working through the hybrid fetcher.
class KVTMobileMapsPhotoService : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // `GRPCService` is never given by the kit.
  static std::shared_ptr<KVTMobileMapsPhotoService>
  initWithFetcher(std::shared_ptr<KVTHybridFetcher> fetcher,
                  std::shared_ptr<platform::foundation::Object> GRPCService);

  // The decoded reply (null on failure) and the error (none on success).
  using ListEntityPhotosHandler =
      std::function<void(ZRCRef<KVTx_RNVTactilePhotoResponseProto> reply,
                         const std::optional<platform::foundation::Error>& error)>;
  // Sends one list-entity-photos request (DASH request 158); the handler runs once on the main
  // queue. A service that cannot send never calls it.
  virtual void listEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                           ListEntityPhotosHandler handler);

  // The service's other operations. This client offers none of them: each returns at once and
  // never calls its handler.
  using PhotoOperationHandler = std::function<void(
      ZRCRef<KVTx_ZRCMessage> reply, const std::optional<platform::foundation::Error>& error)>;
  virtual void deletePhotoWithRequest(ZRCRef<KVTx_ZRCMessage> request,
                                      PhotoOperationHandler handler);
  virtual void dismissPrivatePhotoWithRequest(ZRCRef<KVTx_ZRCMessage> request,
                                              PhotoOperationHandler handler);
  virtual void listPrivatePhotosWithRequest(ZRCRef<KVTx_ZRCMessage> request,
                                            PhotoOperationHandler handler);
  virtual void listUserPhotosWithRequest(ZRCRef<KVTx_ZRCMessage> request,
                                         PhotoOperationHandler handler);
  virtual void takeDownPhotoWithRequest(ZRCRef<KVTx_ZRCMessage> request,
                                        PhotoOperationHandler handler);
  virtual void updatePhotoWithRequest(ZRCRef<KVTx_ZRCMessage> request,
                                      PhotoOperationHandler handler);
  virtual void votePhotoWithRequest(ZRCRef<KVTx_ZRCMessage> request, PhotoOperationHandler handler);
};

class KVTPanoramaProvider {
 public:
  virtual ~KVTPanoramaProvider() = default;
  virtual int32_t lastStoredPanoramaMetalFlagValue() = 0;
  virtual std::shared_ptr<KVTMobileMapsPhotoService>
  makePhotoService(std::shared_ptr<KVTHybridFetcher> fetcher) = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTPanoramaProvider>
KVTSetPanoramaProvider(std::shared_ptr<KVTPanoramaProvider> provider);
std::shared_ptr<KVTPanoramaProvider> KVTInstalledPanoramaProvider();
