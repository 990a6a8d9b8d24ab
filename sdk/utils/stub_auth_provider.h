#pragma once

// An authoriser that authorises nothing: requests pass as they are, it never reports a
// request as authorised or in progress, and it has no user.
//
// Thread safety: stateless.

#include "platform/foundation/object.h"
#include "sdk/interfaces/network.h"

#include <functional>
#include <memory>
#include <string>

class KVTStubAuthProvider final : public platform::foundation::Object,
                                  public KVTSessionFetcherAuthorizer {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Does nothing; `didFinish` is not called.
  void authorizeRequest(const platform::foundation::Object* request,
                        const std::function<void()>& didFinish) {}
  void stopAuthorization() {}
  void stopAuthorizationForRequest(const platform::foundation::Object* request) {}
  bool isAuthorizedRequest(const platform::foundation::Object* request) const { return false; }
  bool isAuthorizingRequest(const platform::foundation::Object* request) const { return false; }
  std::string userEmail() const { return ""; }
};
