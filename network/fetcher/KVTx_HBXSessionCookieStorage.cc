/*
 * Keeps cookies in memory as a list in storing order and answers which of them a URL or a task
 * should carry. Storing goes through setCookieLocked, which applies the "never" policy, rejects
 * incomplete cookies and replaces one of the same name, domain and path; a lookup drops expired
 * cookies before it matches. Entry points that touch the list take the monitor and hand over to
 * the Locked helpers, which expect it held. The monitor has to be recursive, because the
 * policy-checking setCookies calls the plain one while holding it.
 */
#include "network/fetcher/KVTx_HBXSessionCookieStorage.h"

#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/urlsession/url_session_task.h"

#include <algorithm>
#include <chrono>

using platform::foundation::HTTPCookie;
using platform::foundation::HTTPCookieAcceptPolicy;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::URL;

namespace {

// Changes ASCII letters alone, whatever the locale: "EXAMPLE.com" becomes "example.com", and other
// bytes stay as they are.
std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsLocalHostName(std::string_view host) {
  return LowerCase(host) == "localhost" || host == "::1" || host == "127.0.0.1";
}

// The length test must come first: with a longer suffix the unsigned subtraction would wrap and
// substr would throw.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// These three fields are a cookie's identity in the store; value, expiry and the secure flag play
// no part.
bool SameNameDomainAndPath(const HTTPCookie& a, const HTTPCookie& b) {
  return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

}  // namespace

// Returns a copy of the list, so a caller can walk it while other threads store cookies; the
// cookie objects themselves are shared.
KVTx_HBXSessionCookieStorage::Cookies KVTx_HBXSessionCookieStorage::cookies() const {
  RecursiveMutexLock lock(monitor_);
  return cookies_;
}

void KVTx_HBXSessionCookieStorage::setCookie(const Cookie& cookie) {
  RecursiveMutexLock lock(monitor_);
  setCookieLocked(cookie);
}

void KVTx_HBXSessionCookieStorage::setCookieLocked(const Cookie& cookie) {
  if (cookie == nullptr || policy_ == HTTPCookieAcceptPolicy::kNever) return;
  if (cookie->name().empty() || cookie->domain().empty() || cookie->path().empty()) return;
  // The old cookie goes before the expiry check below, so storing an already expired cookie
  // deletes its stored twin and adds nothing. The pointer comes from the list itself, so the find
  // succeeds and erase gets a valid position.
  if (Cookie old = cookieMatchingCookieLocked(cookie)) {
    cookies_.erase(std::find(cookies_.begin(), cookies_.end(), old));
  }
  if (!hasCookieExpired(*cookie)) cookies_.push_back(cookie);
}

void KVTx_HBXSessionCookieStorage::setCookies(const Cookies& cookies) {
  RecursiveMutexLock lock(monitor_);
  removeExpiredCookiesLocked();
  for (const Cookie& cookie : cookies) setCookieLocked(cookie);
}

void KVTx_HBXSessionCookieStorage::setCookies(const Cookies& cookies, const std::optional<URL>& url,
                                              const std::optional<URL>& mainDocumentURL) {
  RecursiveMutexLock lock(monitor_);
  if (policy_ == HTTPCookieAcceptPolicy::kNever) return;
  if (policy_ == HTTPCookieAcceptPolicy::kOnlyFromMainDocumentDomain) {
    const std::string mainHost =
        mainDocumentURL.has_value() ? platform::foundation::URLHost(*mainDocumentURL) : "";
    const std::string host = url.has_value() ? platform::foundation::URLHost(*url) : "";
    if (mainHost.empty() || !EndsWith(host, mainHost)) return;
  }
  setCookies(cookies);
}

void KVTx_HBXSessionCookieStorage::deleteCookie(const Cookie& cookie) {
  RecursiveMutexLock lock(monitor_);
  if (cookie == nullptr) return;
  if (Cookie stored = cookieMatchingCookieLocked(cookie)) {
    cookies_.erase(std::find(cookies_.begin(), cookies_.end(), stored));
  }
}

// Returns nullopt rather than an empty list when nothing matches. Matches keep the order of the
// store.
std::optional<KVTx_HBXSessionCookieStorage::Cookies>
KVTx_HBXSessionCookieStorage::cookiesForURL(const URL& url) {
  RecursiveMutexLock lock(monitor_);
  removeExpiredCookiesLocked();
  const std::string host = platform::foundation::URLHost(url);
  const std::string path = platform::foundation::RemovePercentEncoding(
      platform::foundation::URLComponents::create(url).percentEncodedPath());
  const bool https = platform::foundation::URLScheme(url) == "https";
  const bool localHost = IsLocalHostName(host);
  Cookies found;
  for (const Cookie& cookie : cookies_) {
    bool domainMatches;
    if (localHost) {
      domainMatches =
          IsLocalHostName(cookie->domain()) || LowerCase(cookie->domain()) == "localhost.local";
    } else {
      std::string domain = LowerCase(cookie->domain());
      if (domain.empty() || domain.front() != '.') domain.insert(domain.begin(), '.');
      domainMatches = !host.empty() && EndsWith("." + host, domain);
    }
    if (!domainMatches) continue;
    // "/" is accepted without a comparison, which also covers a URL whose path is empty. A URL
    // path shorter than the cookie's compares unequal.
    if (cookie->path() != "/" && path.compare(0, cookie->path().size(), cookie->path()) != 0) {
      continue;
    }
    if (cookie->isSecure() && !https) continue;
    found.push_back(cookie);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

// No main document is known here, so under the main-document policy the cookies of a task are not
// stored.
void KVTx_HBXSessionCookieStorage::storeCookies(
    const Cookies& cookies, const std::shared_ptr<platform::foundation::URLSessionTask>& task) {
  if (task == nullptr) return;
  const auto request = task->currentRequest();
  setCookies(cookies, request.has_value() ? request->url() : std::nullopt, std::nullopt);
}

// The completion runs on the calling thread after the monitor has been released, and gets nullopt
// when the task, its request, the URL or a match is absent.
void KVTx_HBXSessionCookieStorage::getCookiesForTask(
    const std::shared_ptr<platform::foundation::URLSessionTask>& task,
    const std::function<void(std::optional<Cookies>)>& completion) {
  if (completion == nullptr) return;
  std::optional<Cookies> found;
  if (task != nullptr) {
    const auto request = task->currentRequest();
    if (request.has_value() && request->url().has_value()) found = cookiesForURL(*request->url());
  }
  completion(std::move(found));
}

KVTx_HBXSessionCookieStorage::Cookie
KVTx_HBXSessionCookieStorage::cookieMatchingCookie(const Cookie& cookie) const {
  RecursiveMutexLock lock(monitor_);
  return cookieMatchingCookieLocked(cookie);
}

KVTx_HBXSessionCookieStorage::Cookie
KVTx_HBXSessionCookieStorage::cookieMatchingCookieLocked(const Cookie& cookie) const {
  if (cookie == nullptr) return nullptr;
  for (const Cookie& stored : cookies_) {
    if (SameNameDomainAndPath(*stored, *cookie)) return stored;
  }
  return nullptr;
}

void KVTx_HBXSessionCookieStorage::removeExpiredCookies() {
  RecursiveMutexLock lock(monitor_);
  removeExpiredCookiesLocked();
}

void KVTx_HBXSessionCookieStorage::removeExpiredCookiesLocked() {
  // Walks from the back so that an erase moves just the entries already visited. With three
  // cookies the indexes are 2, 1, 0; an empty list ends the loop at once, without wrapping the
  // unsigned index.
  for (size_t i = cookies_.size(); i-- > 0;) {
    if (hasCookieExpired(*cookies_[i])) cookies_.erase(cookies_.begin() + static_cast<long>(i));
  }
}

bool KVTx_HBXSessionCookieStorage::hasCookieExpired(const HTTPCookie& cookie) {
  // A session cookie never expires on its own.
  if (!cookie.expiresDate().has_value()) return false;
  return *cookie.expiresDate() < std::chrono::system_clock::now();
}

void KVTx_HBXSessionCookieStorage::removeAllCookies() {
  RecursiveMutexLock lock(monitor_);
  cookies_.clear();
}

HTTPCookieAcceptPolicy KVTx_HBXSessionCookieStorage::cookieAcceptPolicy() const {
  RecursiveMutexLock lock(monitor_);
  return policy_;
}

// Affects later storing; cookies already kept stay and are still returned for URLs.
void KVTx_HBXSessionCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
  RecursiveMutexLock lock(monitor_);
  policy_ = policy;
}
