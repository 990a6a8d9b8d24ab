/*
 * Makes password or server-trust credentials through one constructor, each factory leaving the
 * other kind's parts unset.
 */
#include "platform/foundation/urlsession/url_authentication.h"

namespace platform::foundation {

std::shared_ptr<URLCredential> URLCredential::withUser(std::string user, std::string password,
                                                       URLCredentialPersistence persistence) {
  return std::make_shared<URLCredential>(std::move(user), std::move(password), persistence,
                                         nullptr);
}

std::shared_ptr<URLCredential> URLCredential::forTrust(std::shared_ptr<const ServerTrust> trust) {
  // User and password are nullopt, not empty strings, so hasPassword() is false here, while
  // withUser("u", "") gives true.
  return std::make_shared<URLCredential>(std::nullopt, std::nullopt,
                                         URLCredentialPersistence::kForSession, std::move(trust));
}

}  // namespace platform::foundation
