#pragma once

// URL sessions: make tasks that load URLs and report to one delegate on one delegate queue.
//
// - http and https go over the network through one process-wide transfer thread. Redirects,
//   Basic authentication and server trust are put to the delegate (url_session_delegate.h);
//   cookies come from and go to the configuration's storage; gzip and deflate bodies arrive
//   decoded. Plain http is refused (kURLErrorAppTransportSecurityRequiresSecureConnection)
//   unless the application allows arbitrary loads (transport_security.h). TLS is verified
//   against the system's certificates and the extra CA file, always.
// - "data" URLs are decoded and file URLs read (never written) without the network; their
//   response is a plain URLResponse. Any other scheme fails with kURLErrorUnsupportedURL.
// - Request and server input is checked: over-long headers (more than 256 KiB or 1,000 lines
//   in one response) fail with kURLErrorBadServerResponse, a chain of more than 16 redirects
//   with kURLErrorHTTPTooManyRedirects; nothing a server sends can crash the session or make
//   it wait beyond the bounds the request's time-out sets each stage of an exchange
//   (url_session_configuration.h).
//
// A session holds its delegate until it is invalidated: finishTasksAndInvalidate lets the
// running tasks end first, invalidateAndCancel cancels them; the delegate then hears
// sessionDidBecomeInvalid and is released. Task makers answer null once the session was
// invalidated or when the request has no URL.
//
// Thread safety: every member may be called from any thread. Delegate calls run on the
// delegate queue (a serial queue of the session's own, targeting the queue given, so that they
// stay in order whatever queue that is).

#include "platform/foundation/urlsession/url_request.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace platform::foundation {

class Data;
class URLSessionConfiguration;
class URLSessionDataTask;
class URLSessionDelegate;
class URLSessionDownloadTask;
class URLSessionTask;
class URLSessionUploadTask;

namespace urlsession_internal {
class SessionCore;
}  // namespace urlsession_internal

class URLSession : public std::enable_shared_from_this<URLSession> {
  struct Private {};

 public:
  // `delegateQueue` null: a serial queue of the session's own.
  static std::shared_ptr<URLSession>
  sessionWithConfiguration(const std::shared_ptr<const URLSessionConfiguration>& configuration,
                           std::shared_ptr<URLSessionDelegate> delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue);

  URLSession(Private, std::shared_ptr<urlsession_internal::SessionCore> core);
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // A copy of the configuration the session was made with.
  std::shared_ptr<URLSessionConfiguration> configuration() const;
  // Null once the session has become invalid.
  std::shared_ptr<URLSessionDelegate> delegate() const;
  // The queue the caller gave (null when none).
  std::shared_ptr<dispatch::Queue> delegateQueue() const;

  std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request);
  std::shared_ptr<URLSessionUploadTask> uploadTaskWithRequest(const URLRequest& request,
                                                              std::shared_ptr<Data> body);
  std::shared_ptr<URLSessionUploadTask> uploadTaskWithRequest(const URLRequest& request,
                                                              const std::filesystem::path& file);
  // The body comes from the delegate's taskNeedNewBodyStream.
  std::shared_ptr<URLSessionUploadTask> uploadTaskWithStreamedRequest(const URLRequest& request);
  std::shared_ptr<URLSessionDownloadTask> downloadTaskWithRequest(const URLRequest& request);
  // Null when the data is not resume data this process's sessions made.
  std::shared_ptr<URLSessionDownloadTask> downloadTaskWithResumeData(std::shared_ptr<Data> data);

  // The tasks that have not completed, on the delegate queue.
  void getTasksWithCompletionHandler(
      std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>,
                         std::vector<std::shared_ptr<URLSessionUploadTask>>,
                         std::vector<std::shared_ptr<URLSessionDownloadTask>>)>
          completion);

  void finishTasksAndInvalidate();
  void invalidateAndCancel();

  const std::shared_ptr<urlsession_internal::SessionCore>& core() const { return core_; }

 private:
  const std::shared_ptr<urlsession_internal::SessionCore> core_;
};

}  // namespace platform::foundation
