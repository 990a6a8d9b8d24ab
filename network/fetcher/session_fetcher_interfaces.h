#pragma once

// What the session fetcher shares with the kit's services above it: the error domain of its
// HTTP status failures and the protocol of the host's authoriser, which signs its requests.

#include "platform/foundation/error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KVTx_HBXSessionFetcherServiceProtocol;

namespace platform::foundation {
class URLRequest;
}  // namespace platform::foundation

// HTTP status failures of the session fetcher; the code is the HTTP status.
inline constexpr char KVTx_kHBXSessionFetcherStatusDomain[] = "com.orbano.HTTPStatus";

// Something that authorises the session fetcher's requests (the host's authorisation
// provider). The fetcher hands it a copy of each request to sign in place. Optional members
// are called only when their supports…() twin answers true.
//
// Threads: the fetcher calls it from whatever thread its begin runs on; answers may come from
// any thread.
class HBXFetcherAuthorizationProtocol {
 public:
  using Request = std::shared_ptr<platform::foundation::URLRequest>;
  // Called once when the request is signed (no error) or cannot be.
  using DidFinish =
      std::function<void(HBXFetcherAuthorizationProtocol& authorizer, const Request& request,
                         const std::optional<platform::foundation::Error>& error)>;

  virtual ~HBXFetcherAuthorizationProtocol() = default;

  virtual void authorizeRequest(const Request& request, DidFinish didFinish) = 0;
  virtual void stopAuthorization() = 0;
  virtual void stopAuthorizationForRequest(const platform::foundation::URLRequest& request) = 0;
  virtual bool isAuthorizingRequest(const platform::foundation::URLRequest& request) const = 0;
  virtual bool isAuthorizedRequest(const platform::foundation::URLRequest& request) const = 0;
  virtual std::string userEmail() const = 0;

  // Signs the request and calls the handler once (no error: signed).
  virtual bool supportsAuthorizeRequestCompletionHandler() const { return false; }
  virtual void authorizeRequestCompletionHandler(
      const Request& request,
      std::function<void(const std::optional<platform::foundation::Error>&)> handler) {}
  // Prepares a new credential after the server refused the current one (a 401); true when
  // signing again may help.
  virtual bool supportsPrimeForRefresh() const { return false; }
  virtual bool primeForRefresh() { return false; }
  // Whether the authoriser holds a credential it can sign with, and whether it signs requests
  // to any host or only to secure ones; the fetcher asks neither and signs every request it
  // hands over.
  virtual bool canAuthorize() const { return false; }
  virtual bool shouldAuthorizeAllRequests() const { return false; }
  virtual void setShouldAuthorizeAllRequests(bool shouldAuthorizeAllRequests) {}
  // The service the authoriser serves, held weakly; the default keeps none.
  virtual std::shared_ptr<KVTx_HBXSessionFetcherServiceProtocol> fetcherService() const {
    return nullptr;
  }
  virtual void setFetcherService(std::weak_ptr<KVTx_HBXSessionFetcherServiceProtocol> service) {}
};
