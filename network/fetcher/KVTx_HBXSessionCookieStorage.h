#pragma once

// The session fetchers' in-memory cookie store, used when the host gives none: cookies in the
// order they were stored, a stored cookie replaced by a new one of the same name, domain and
// path, expired cookies dropped as they are found.
//
// Matching a URL: the host in lower case; a local host ("localhost", "::1", "127.0.0.1")
// matches cookies of local hosts and of "localhost.local"; any other host matches a cookie
// domain that it equals or ends in at a dot (a domain "example.com" counts as ".example.com");
// the path matches when the cookie's is "/" or a prefix of the URL's; a secure cookie needs
// https.
//
// Threads: every member may be called from any thread; each holds the store's monitor.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/recursive_mutex.h"
#include "platform/foundation/urlsession/http_cookie.h"
#include "platform/foundation/urlsession/http_cookie_storage.h"

#include <memory>
#include <optional>
#include <vector>

class KVTx_HBXSessionCookieStorage final : public platform::foundation::HTTPCookieStorage {
 public:
  using Cookie = std::shared_ptr<platform::foundation::HTTPCookie>;

  static std::shared_ptr<KVTx_HBXSessionCookieStorage> init() {
    return std::make_shared<KVTx_HBXSessionCookieStorage>();
  }

  Cookies cookies() const override;
  // Ignored under the "never" policy, and for a cookie without a name, domain or path or one
  // that has expired; a stored cookie of the same name, domain and path is replaced.
  void setCookie(const Cookie& cookie) override;
  // Drops expired cookies first.
  void setCookies(const Cookies& cookies);
  void setCookies(const Cookies& cookies, const std::optional<platform::foundation::URL>& url,
                  const std::optional<platform::foundation::URL>& mainDocumentURL) override;
  void deleteCookie(const Cookie& cookie) override;
  std::optional<Cookies> cookiesForURL(const platform::foundation::URL& url) override;
  void storeCookies(const Cookies& cookies,
                    const std::shared_ptr<platform::foundation::URLSessionTask>& task) override;
  // Calls the completion at once.
  void getCookiesForTask(const std::shared_ptr<platform::foundation::URLSessionTask>& task,
                         const std::function<void(std::optional<Cookies>)>& completion) override;
  // The first stored cookie with the same name, domain and path.
  Cookie cookieMatchingCookie(const Cookie& cookie) const;
  void removeExpiredCookies();
  static bool hasCookieExpired(const platform::foundation::HTTPCookie& cookie);
  void removeAllCookies();

  platform::foundation::HTTPCookieAcceptPolicy cookieAcceptPolicy() const override;
  void setCookieAcceptPolicy(platform::foundation::HTTPCookieAcceptPolicy policy) override;

 private:
  void setCookieLocked(const Cookie& cookie) EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void removeExpiredCookiesLocked() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  Cookie cookieMatchingCookieLocked(const Cookie& cookie) const EXCLUSIVE_LOCKS_REQUIRED(monitor_);

  mutable platform::foundation::RecursiveMutex monitor_;
  std::vector<Cookie> cookies_ GUARDED_BY(monitor_);
  platform::foundation::HTTPCookieAcceptPolicy
      policy_ GUARDED_BY(monitor_) = platform::foundation::HTTPCookieAcceptPolicy::kAlways;
};
