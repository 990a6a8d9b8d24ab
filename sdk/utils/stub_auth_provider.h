#pragma once

// An authoriser that authorises nothing: requests pass as they are, it never reports a
// request as authorised or in progress, and it has no user.
//
// Thread safety: stateless.

#include "platform/foundation/object.h"
#include "platform/foundation/urlsession/url_request.h"
#include "sdk/interfaces/network.h"

#include <functional>
#include <memory>
#include <string>

class KVTStubAuthProvider final : public platform::foundation::Object,
                                  public HBXFetcherAuthorizationProtocol {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Does nothing; `didFinish` is not called.
  void authorizeRequest(const Request& request, DidFinish didFinish) override {}
  void stopAuthorization() override {}
  void stopAuthorizationForRequest(const platform::foundation::URLRequest& request) override {}
  bool isAuthorizedRequest(const platform::foundation::URLRequest& request) const override {
    return false;
  }
  bool isAuthorizingRequest(const platform::foundation::URLRequest& request) const override {
    return false;
  }
  std::string userEmail() const override { return ""; }
};
