// A transfer's response: header lines read within their bounds, cookies stored, redirects,
// Basic challenges and the final response decided once the headers are complete, and the
// delegate's answers to the redirect, the challenge and the response taken up.

#include "platform/foundation/urlsession/transfer.h"

#include "platform/additions/string_encoding.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/http_cookie.h"
#include "platform/foundation/urlsession/http_cookie_storage.h"
#include "platform/foundation/urlsession/http_text.h"
#include "platform/foundation/urlsession/input_stream.h"
#include "platform/foundation/urlsession/local_url.h"
#include "platform/foundation/urlsession/resume_data.h"
#include "platform/foundation/urlsession/transfer_engine.h"
#include "platform/foundation/urlsession/transfer_internal.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/oslog/system_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace platform::foundation::urlsession_internal {

using http_text::LowerASCII;
using http_text::StartsWithIgnoringCase;
using http_text::TrimSpace;

namespace {

// Servers send headers of a few kilobytes; these bounds stop a hostile one early.
constexpr size_t kMaxHeaderBytes = 256 * 1024;
constexpr size_t kMaxHeaderLines = 1000;
constexpr int kMaxRedirects = 16;

// A server may only send us on to another server: a redirect to a local file (or any scheme
// served from this machine) would hand the caller what the server chose to read here.
bool IsNetworkScheme(const URL& url) {
  const std::string scheme = URLScheme(url);
  return scheme == "http" || scheme == "https";
}

Error RefusedRedirect(const URL& target) {
  return URLError(kURLErrorUnsupportedURL,
                  "A redirect to a " + URLScheme(target) + ": URL is refused.",
                  target.absoluteString());
}

bool IsRedirectStatus(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// The Basic challenge among the response's authenticate headers: its realm, or nullopt when
// none offers Basic.
std::optional<std::optional<std::string>> BasicChallenge(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::string_view text = TrimSpace(line);
    if (!StartsWithIgnoringCase(text, "basic")) continue;
    if (text.size() > 5 && text[5] != ' ' && text[5] != '\t') continue;
    std::optional<std::string> realm;
    const std::string lower = LowerASCII(text);
    const size_t at = lower.find("realm=");
    if (at != std::string::npos) {
      std::string_view value = text.substr(at + 6);
      if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        realm = std::string(value.substr(0, value.find('"')));
      } else {
        realm = std::string(value.substr(0, value.find_first_of(", ")));
      }
    }
    return realm;
  }
  return std::nullopt;
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  static const std::shared_ptr<KVTx_HBXStringEncoding> encoding =
      KVTx_HBXStringEncoding::rfc4648Base64StringEncoding();
  return "Basic " + encoding->encodeString(user + ":" + password, nullptr).value_or("");
}

// Resolves `location` against `base` as a browser does; nullopt when it does not form a URL.
std::optional<URL> ResolveLocation(const URL& base, std::string_view location) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<URL> resolved;
  const std::string locationText(TrimSpace(location));
  if (curl_url_set(handle, CURLUPART_URL, base.absoluteString().c_str(), 0) == CURLUE_OK &&
      curl_url_set(handle, CURLUPART_URL, locationText.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
      resolved = URL::create(text);
      curl_free(text);
    }
  }
  curl_url_cleanup(handle);
  return resolved;
}

}  // namespace

// ----- Headers

size_t Transfer::onHeaderLine(const char* data, size_t size) {
  headerBytes_ += size;
  ++headerLines_;
  if (headerBytes_ > kMaxHeaderBytes || headerLines_ > kMaxHeaderLines) {
    callbackFailure_ = URLError(kURLErrorBadServerResponse, "The server sent too many headers.",
                                request_.url()->absoluteString());
    return 0;
  }
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (headersComplete_) return size;  // trailers of a chunked body

  if (line.substr(0, 5) == "HTTP/") {
    // A status line: a new response (after an interim 1xx one).
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) {
      callbackFailure_ = URLError(kURLErrorBadServerResponse, "The status line is malformed.",
                                  request_.url()->absoluteString());
      return 0;
    }
    const std::string_view code = line.substr(space + 1, 3);
    int status = 0;
    for (char c : code) {
      if (c < '0' || c > '9') {
        callbackFailure_ = URLError(kURLErrorBadServerResponse, "The status code is malformed.",
                                    request_.url()->absoluteString());
        return 0;
      }
      status = status * 10 + (c - '0');
    }
    if (status < 100) {
      callbackFailure_ = URLError(kURLErrorBadServerResponse, "The status code is not valid.",
                                  request_.url()->absoluteString());
      return 0;
    }
    status_ = status;
    httpVersion_ = std::string(line.substr(0, space));
    responseHeaders_ = HTTPHeaderFields();
    setCookieLines_.clear();
    authenticateLines_.clear();
    lastHeaderName_.clear();
    return size;
  }
  if (line.empty()) {
    if (status_ == 0) {
      callbackFailure_ = URLError(kURLErrorBadServerResponse, "The response has no status line.",
                                  request_.url()->absoluteString());
      return 0;
    }
    if (status_ < 200) return size;  // interim response; the real one follows
    headersComplete_ = true;
    if (pace_.has_value()) pace_->headComplete(Clock::now());
    const bool goesOn = onHeadersComplete();
    // A question to the delegate holds the body back meanwhile.
    holdPace();
    return goesOn ? size : 0;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded continuation of the previous field.
    if (!lastHeaderName_.empty()) {
      const std::string* previous = responseHeaders_.find(lastHeaderName_);
      std::string joined = previous != nullptr ? *previous : std::string();
      joined += ' ';
      joined += TrimSpace(line);
      responseHeaders_.set(lastHeaderName_, joined);
    }
    return size;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size;
  const std::string_view name = line.substr(0, colon);
  if (!IsToken(name)) return size;
  const std::string_view value = TrimSpace(line.substr(colon + 1));
  responseHeaders_.add(name, value);
  lastHeaderName_ = std::string(name);
  if (EqualsIgnoringCase(name, "Set-Cookie")) setCookieLines_.emplace_back(value);
  const bool proxyAsks = status_ == 407 && EqualsIgnoringCase(name, "Proxy-Authenticate");
  if ((status_ == 401 && EqualsIgnoringCase(name, "WWW-Authenticate")) || proxyAsks) {
    authenticateLines_.emplace_back(value);
  }
  return size;
}

void Transfer::storeCookies() {
  const URLSessionConfiguration& configuration = core_->configuration();
  const std::shared_ptr<HTTPCookieStorage>& storage = configuration.httpCookieStorage();
  if (storage == nullptr || !configuration.httpShouldSetCookies() ||
      !request_.httpShouldHandleCookies() || setCookieLines_.empty()) {
    return;
  }
  HTTPCookieStorage::Cookies cookies;
  const auto now = std::chrono::system_clock::now();
  for (const std::string& line : setCookieLines_) {
    if (auto cookie = HTTPCookie::parseSetCookie(line, *request_.url(), now)) {
      cookies.push_back(std::move(cookie));
    }
  }
  if (!cookies.empty()) storage->storeCookies(cookies, task_);
}

bool Transfer::onHeadersComplete() {
  const URL& url = *request_.url();
  auto response =
      std::make_shared<const HTTPURLResponse>(url, status_, httpVersion_, responseHeaders_);
  storeCookies();

  if (IsRedirectStatus(status_)) {
    if (const std::string* location = responseHeaders_.find("Location")) {
      if (std::optional<URL> target = ResolveLocation(url, *location)) {
        if (!IsNetworkScheme(*target)) {
          callbackFailure_ = RefusedRedirect(*target);
          return false;
        }
        if (redirects_ >= kMaxRedirects) {
          callbackFailure_ =
              URLError(kURLErrorHTTPTooManyRedirects, "Too many redirects.", url.absoluteString());
          return false;
        }
        ++redirects_;
        metrics_.redirectCount = redirects_;
        URLRequest next = request_;
        next.setURL(target);
        // 307 and 308 repeat the request as it was; 303 asks for a GET; 300 to 302 turn a
        // POST into a GET, as browsers do.
        const std::string& method = request_.httpMethod();
        const bool becomesGET = status_ == 303
                                    ? method != "HEAD"
                                    : status_ != 307 && status_ != 308 && method == "POST";
        if (becomesGET) {
          next.setHTTPMethod("GET");
          next.setHTTPBody(nullptr);
          next.setHTTPBodyStream(nullptr);
          next.setValueForHTTPHeaderField(std::nullopt, "Content-Type");
          next.setValueForHTTPHeaderField(std::nullopt, "Content-Length");
        }
        if (!(URLOrigin::of(*target) == URLOrigin::of(url))) {
          next.setValueForHTTPHeaderField(std::nullopt, "Authorization");
          next.setValueForHTTPHeaderField(std::nullopt, "Proxy-Authorization");
        }
        pendingResponse_ = response;
        phase_ = Phase::kAwaitingRedirect;
        const uint64_t question = nextQuestion();
        const uint64_t id = identifier();
        core_->deliver(
            [task = task_, response, next = std::move(next), question,
             id](URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session) mutable {
              delegate.taskWillPerformHTTPRedirection(
                  session, task, response, std::move(next),
                  CallOnce<std::optional<URLRequest>>([id, question](auto answer) {
                    PostToTransfer(id, [question, answer](Transfer& transfer) {
                      transfer.onRedirectAnswer(question, answer);
                    });
                  }));
            });
        return true;
      }
    }
  }

  const bool isProxy = status_ == 407 && core_->configuration().proxyURL().has_value();
  if (status_ == 401 || isProxy) {
    if (std::optional<std::optional<std::string>> realm = BasicChallenge(authenticateLines_)) {
      const URLOrigin origin = URLOrigin::of(url);
      auto space = std::make_shared<const URLProtectionSpace>(
          origin.host, origin.port, origin.scheme, *realm, kURLAuthenticationMethodHTTPBasic,
          isProxy);
      const int which = isProxy ? 1 : 0;
      auto challenge = std::make_shared<const URLAuthenticationChallenge>(
          space, lastCredential_[which], credentialsSent_[which], response);
      pendingResponse_ = response;
      phase_ = Phase::kAwaitingChallenge;
      const uint64_t question = nextQuestion();
      const uint64_t id = identifier();
      core_->deliver([task = task_, challenge, question, id](
                         URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session) {
        delegate.taskDidReceiveChallenge(
            session, task, challenge,
            CallOnce<URLSessionAuthChallengeDisposition, std::shared_ptr<URLCredential>>(
                [id, question](auto disposition, auto credential) {
                  PostToTransfer(id, [question, disposition, credential](Transfer& transfer) {
                    transfer.onChallengeAnswer(question, disposition, credential);
                  });
                }));
      });
      return true;
    }
  }
  return deliverFinalResponse(response);
}

bool Transfer::deliverFinalResponse(std::shared_ptr<const URLResponse> response) {
  finalResponseDelivered_ = true;
  TaskAccess::setResponse(*task_, response);
  if (auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(response)) {
    if (auto tag = http->valueForHTTPHeaderField("ETag")) entityTag_ = *tag;
    if (auto modified = http->valueForHTTPHeaderField("Last-Modified")) lastModified_ = *modified;
  }

  if (task_->kind() == URLSessionTask::Kind::kDownload) {
    const bool resumed = StatusCodeOf(response.get()) == 206 && downloadBase_ > 0;
    if (downloadPath_.empty()) downloadPath_ = NewDownloadFilePath();
    if (!resumed) downloadBase_ = 0;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resumed ? O_APPEND : O_TRUNC);
    if (downloadFd_ >= 0) ::close(downloadFd_);
    downloadFd_ = ::open(downloadPath_.c_str(), flags, 0600);
    if (downloadFd_ < 0) {
      callbackFailure_ = URLError(kURLErrorCannotCreateFile, "The download file cannot be made.",
                                  response->url().absoluteString());
      return false;
    }
    const int64_t expected = response->expectedContentLength();
    downloadExpected_ = expected >= 0 ? expected + downloadBase_ : -1;
    share_->writtenTotal.store(downloadBase_);
    if (resumed) {
      const int64_t offset = downloadBase_;
      const int64_t total = downloadExpected_;
      core_->deliver([task = task_, offset, total](URLSessionDelegate& delegate,
                                                   const std::shared_ptr<URLSession>& session) {
        delegate.downloadTaskDidResume(
            session, std::static_pointer_cast<URLSessionDownloadTask>(task), offset, total);
      });
    }
    phase_ = Phase::kStreaming;
    return true;
  }

  phase_ = Phase::kAwaitingDisposition;
  const uint64_t question = nextQuestion();
  const uint64_t id = identifier();
  core_->deliver([task = task_, response, question,
                  id](URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session) {
    delegate.dataTaskDidReceiveResponse(
        session, std::static_pointer_cast<URLSessionDataTask>(task), response,
        CallOnce<URLSessionResponseDisposition>([id, question](auto disposition) {
          PostToTransfer(id, [question, disposition](Transfer& transfer) {
            transfer.onResponseDisposition(question, disposition);
          });
        }));
  });
  return true;
}

// ----- Answers

void Transfer::onRedirectAnswer(uint64_t generation, std::optional<URLRequest> request) {
  if (generation != generation_ || phase_ != Phase::kAwaitingRedirect) return;
  deadline_ = kDistantFuture;
  if (!request.has_value() || !request->url().has_value()) {
    if (!deliverFinalResponse(pendingResponse_)) {
      finish(callbackFailure_);
      return;
    }
    resumeReceiving();
    return;
  }
  if (!IsNetworkScheme(*request->url())) {
    finish(RefusedRedirect(*request->url()));
    return;
  }
  const URL previous = *request_.url();
  if (!(URLOrigin::of(*request->url()) == URLOrigin::of(previous))) {
    authHeaders_ = HTTPHeaderFields();
    lastCredential_[0] = nullptr;
    credentialsSent_[0] = 0;
  }
  const std::string& method = request->httpMethod();
  if (method == "GET" || method == "HEAD") sendBody_ = false;
  request_ = std::move(*request);
  startAttempt();
}

void Transfer::onChallengeAnswer(uint64_t generation,
                                 URLSessionAuthChallengeDisposition disposition,
                                 std::shared_ptr<URLCredential> credential) {
  if (generation != generation_ || phase_ != Phase::kAwaitingChallenge) return;
  deadline_ = kDistantFuture;
  const bool isProxy = status_ == 407;
  const int which = isProxy ? 1 : 0;
  if (disposition == URLSessionAuthChallengeDisposition::kCancelAuthenticationChallenge) {
    finish(URLError(kURLErrorCancelled, "The authentication challenge was cancelled.",
                    request_.url()->absoluteString()));
    return;
  }
  if (disposition == URLSessionAuthChallengeDisposition::kUseCredential && credential != nullptr &&
      credential->user().has_value() && credential->password().has_value()) {
    authHeaders_.set(isProxy ? "Proxy-Authorization" : "Authorization",
                     BasicAuthorization(*credential->user(), *credential->password()));
    lastCredential_[which] = std::move(credential);
    ++credentialsSent_[which];
    startAttempt();
    return;
  }
  if (!deliverFinalResponse(pendingResponse_)) {
    finish(callbackFailure_);
    return;
  }
  resumeReceiving();
}

void Transfer::onResponseDisposition(uint64_t generation,
                                     URLSessionResponseDisposition disposition) {
  if (generation != generation_ || phase_ != Phase::kAwaitingDisposition) return;
  deadline_ = kDistantFuture;
  if (disposition == URLSessionResponseDisposition::kCancel) {
    finish(URLError(kURLErrorCancelled, "The response was refused.",
                    request_.url()->absoluteString()));
    return;
  }
  phase_ = Phase::kStreaming;
  resumeReceiving();
}

}  // namespace platform::foundation::urlsession_internal
