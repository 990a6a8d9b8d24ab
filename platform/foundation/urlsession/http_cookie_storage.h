#pragma once

// Where a URL session keeps cookies: the storage of its configuration (none: the session
// neither sends nor stores cookies). A session asks the storage for the cookies of a task's
// current URL before each transfer (getCookiesForTask) and hands it the cookies a response
// set (storeCookies); the storage applies its own rules (accept policy, matching, expiry).
//
// Implementations say what their members allow; a session calls them from its transfer
// thread.

#include "platform/foundation/url_components.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::foundation {

class HTTPCookie;
class URLSessionTask;

enum class HTTPCookieAcceptPolicy {
  kAlways = 0,
  kNever = 1,
  // Only from the domain of the request's main document.
  kOnlyFromMainDocumentDomain = 2,
};

class HTTPCookieStorage {
 public:
  using Cookies = std::vector<std::shared_ptr<HTTPCookie>>;

  virtual ~HTTPCookieStorage() = default;

  virtual Cookies cookies() const = 0;
  virtual void setCookie(const std::shared_ptr<HTTPCookie>& cookie) = 0;
  virtual void deleteCookie(const std::shared_ptr<HTTPCookie>& cookie) = 0;
  // The cookies to send to `url`; nullopt when none matches.
  virtual std::optional<Cookies> cookiesForURL(const URL& url) = 0;
  virtual void setCookies(const Cookies& cookies, const std::optional<URL>& url,
                          const std::optional<URL>& mainDocumentURL) = 0;
  // The cookies a response of the task set.
  virtual void storeCookies(const Cookies& cookies,
                            const std::shared_ptr<URLSessionTask>& task) = 0;
  // Calls `completion` with the cookies for the task's current request (nullopt: none).
  virtual void getCookiesForTask(const std::shared_ptr<URLSessionTask>& task,
                                 const std::function<void(std::optional<Cookies>)>& completion) = 0;

  virtual HTTPCookieAcceptPolicy cookieAcceptPolicy() const = 0;
  virtual void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) = 0;
};

}  // namespace platform::foundation
