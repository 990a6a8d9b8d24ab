#pragma once

// The connection's collaborators that the registry makes: the context fetchers (what the
// connection learns before it starts a body), the connection's session fetcher service and
// its versioned user agent.
//
// Thread safety: the context fetchers and the user agent hold nothing mutable; the fetcher
// service is as safe as its base. Any thread.

#include "platform/foundation/object.h"
#include "sdk/interfaces/network.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

// What a connection start needs to know; a new one per request for it.
class KVTDASHConnectionContext final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  bool signedOutStateRequired() const { return signedOutStateRequired_; }
  void setSignedOutStateRequired(bool required) { signedOutStateRequired_ = required; }

 private:
  bool signedOutStateRequired_ = false;
};

// Calls the block at once, on the calling thread, with a new context; no block: nothing.
class KVTSDKDASHConnectionContextFetcherImpl final : public KVTSDKDASHConnectionContextFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  void retrieveContext(
      const std::function<void(std::shared_ptr<KVTDASHConnectionContext>)>& block) override;
};

// The app-attestation variant; the kit attests nothing, so it behaves as the plain one.
class KVTAttestraDASHConnectionContextFetcherImpl final
    : public KVTAttestraDASHConnectionContextFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  void retrieveContext(
      const std::function<void(std::shared_ptr<KVTDASHConnectionContext>)>& block) override;
};

// "KVT-SDK/<a>.<b>.<c>.<d>" for the kit's short version (missing or unparsable parts are 0).
std::string KVTVersionedDASHSDKIdentifier(std::string_view shortVersion);

// The connection fetchers' user agent: the kit's version after the host's identifier.
class KVTVersionedDASHUserAgentImpl final : public KVTVersionedDASHUserAgent {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The kit's short version.
  static std::shared_ptr<KVTVersionedDASHUserAgentImpl>
  initWithMainNSBundle(std::shared_ptr<platform::foundation::Bundle> bundle);
  static std::shared_ptr<KVTVersionedDASHUserAgentImpl>
  initWithMainNSBundle(std::shared_ptr<platform::foundation::Bundle> bundle,
                       std::string_view shortVersion);
  explicit KVTVersionedDASHUserAgentImpl(std::string userAgent)
      : userAgent_(std::move(userAgent)) {}

  std::string userAgent() const override { return userAgent_; }

 private:
  const std::string userAgent_;
};

inline constexpr char kKVTDashConnectionFetcherDelegateQueueLabel[] =
    "KVTDashConnectionFetcherDelegateQueue";

// The connection's session fetcher service: its fetchers carry the given user agent and its
// sessions deliver on "KVTDashConnectionFetcherDelegateQueue".
class KVTConnectionSessionFetcherServiceImpl final : public KVTConnectionSessionFetcherService {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTConnectionSessionFetcherServiceImpl>
  initWithUserAgent(const std::shared_ptr<KVTUserAgent>& userAgent);
};
