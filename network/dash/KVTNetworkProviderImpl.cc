#include "network/dash/KVTNetworkProviderImpl.h"

#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"

namespace kvt_network_provider {

void ReportMissing(const char* what) {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "network",
                         "The network provider cannot make %s yet.", what);
}

class NetworkProvider final : public KVTNetworkProvider {
 public:
  std::shared_ptr<KVTDASHClientState> defaultClientState() override {
    ReportMissing("a client state");
    return nullptr;
  }
  std::shared_ptr<KVTDASHClientDescription>
  makeClientDescription(std::vector<std::string>, int32_t, int32_t, std::string, std::string,
                        std::string, std::string, int32_t, std::string) override {
    ReportMissing("a client description");
    return nullptr;
  }
  std::shared_ptr<KVTDASHProtobufferRequest>
  makeProtobufferRequest(uint16_t, ZRCRef<KVTx_ZRCMessage>, const ZRCClass*,
                         std::shared_ptr<platform::foundation::Object>,
                         std::shared_ptr<platform::dispatch::Queue>,
                         KVTDASHProtobufferRequest::Handler) override {
    ReportMissing("a protocol-buffer request");
    return nullptr;
  }
  std::shared_ptr<KVTDASHConnection>
  makeConnection(std::shared_ptr<KVTCellularInfo>,
                 std::shared_ptr<KVTDASHClientDescriptionConfiguration>,
                 std::shared_ptr<KVTDASHConnectionServerConfiguration>,
                 std::shared_ptr<KVTNetworkRequestCUITagger>,
                 std::shared_ptr<KVTSessionFetcherService>,
                 std::shared_ptr<KVTTimingClock>) override {
    ReportMissing("a DASH connection");
    return nullptr;
  }
  int32_t cellNetworkTypeForRadioType(std::string_view) override {
    ReportMissing("a cell network type");
    return 0;
  }
  std::shared_ptr<KVTHybridFetcher>
  makeHybridFetcher(std::shared_ptr<KVTDASHConnection>, std::shared_ptr<KVTDASHClientDescription>,
                    std::shared_ptr<KVTDASHClientState>, std::shared_ptr<KVTCellularInfo>,
                    std::optional<std::string>) override {
    ReportMissing("a hybrid fetcher");
    return nullptr;
  }
  std::shared_ptr<KVTServerResetController>
  makeServerResetController(std::shared_ptr<KVTClientParameters>,
                            std::shared_ptr<KVTMapsRavelogClient>) override {
    ReportMissing("a server reset controller");
    return nullptr;
  }
  std::shared_ptr<KVTCoreServerResourceManager>
  makeServerResourceManager(std::shared_ptr<KVTDASHConnection>,
                            std::shared_ptr<platform::foundation::Object>,
                            std::shared_ptr<KVTClientParameters>,
                            std::shared_ptr<KVTCacheStorageDescriptor>, int64_t,
                            int64_t) override {
    ReportMissing("a server resource manager");
    return nullptr;
  }
};

}  // namespace kvt_network_provider

void KVTInstallNetworkProvider() {
  KVTSetNetworkProvider(std::make_shared<kvt_network_provider::NetworkProvider>());
}
