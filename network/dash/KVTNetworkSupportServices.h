#pragma once

// Small services around the connection, each bound in the registry by its interface: the
// user-agent string, the collector of extra fetcher headers, the network feature flags, and
// the tracing hooks the connection calls around each request.
//
// Thread safety: immutable after creation; any thread.

#include "platform/foundation/object.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

// "<application identifier>[ <SDK identifier>] <system version> (gzip)".
std::string
KVTUserAgentWithBundleAndSDKIdentifier(std::shared_ptr<platform::foundation::Bundle> bundle,
                                       std::string_view SDKIdentifier);

// The headers of every bound header source, taken when the collector is made.
class KVTNetworkFetcherHeadersImpl final : public KVTNetworkFetcherHeaders {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The sources bound in the registry.
  static std::shared_ptr<KVTNetworkFetcherHeadersImpl> init();
  explicit KVTNetworkFetcherHeadersImpl(
      std::vector<std::shared_ptr<KVTNetworkFetcherHeaderSource>> sources);

  // A new dictionary of the sources' headers in source order; a later source overrides an
  // equal key, a source with none adds nothing.
  std::map<std::string, std::string> headers() const override;

 private:
  const std::vector<std::shared_ptr<KVTNetworkFetcherHeaderSource>> networkFetcherHeaderSources_;
};

// Both flags are off: the features they guard do not exist in this kit.
class KVTNetworkFlagsImpl final : public KVTNetworkFlags {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  std::shared_ptr<KVTBoolExperimentFlag>
  enableHybridDirectionsServiceUsingKVTRPCClientFlag() const override;
  std::shared_ptr<KVTBoolExperimentFlag>
  enableNetworkPathMonitorProvidedInformationFlag() const override;
};

// Tracing hooks around a request: nothing is traced in this kit. Transport 1 is the DASH
// connection, 0 the RPC layer.
inline void KVTBeginPreRpcSignpost() {}
inline void KVTEndPreRpcSignpost(int32_t /*requestID*/, int64_t /*startTime*/,
                                 int32_t /*transport*/) {}
inline void KVTBeginPostRpcSignpost(int32_t /*requestID*/, int64_t /*startTime*/,
                                    int32_t /*transport*/) {}
inline void KVTEndPostRpcSignpost() {}
