#pragma once

// What a URL session tells its delegate and asks of it. Every call arrives on the session's
// delegate queue, one at a time and in the order the events happened. The default bodies are
// what the session does when a delegate does not care: follow redirects, handle challenges by
// default, allow responses, cache nothing it is not given.
//
// Questions carry a completion handler. The session waits for the answer before it goes on
// with that task (a transfer waiting for an answer stays paused); call the handler exactly
// once, from any thread (later calls are ignored). A server-trust question is answered while
// the connection is being set up, and the session's transfer thread waits for it: answer it
// promptly and without waiting for other transfers. An answer not given within the request's
// time-out fails the task with kURLErrorTimedOut.

#include "platform/foundation/error.h"
#include "platform/foundation/urlsession/url_authentication.h"
#include "platform/foundation/urlsession/url_request.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace platform::foundation {

class Data;
class HTTPURLResponse;
class InputStream;
class URLResponse;
class URLSession;
class URLSessionDataTask;
class URLSessionDownloadTask;
class URLSessionTask;
class URLSessionTaskMetrics;
struct CachedURLResponse;

enum class URLSessionResponseDisposition {
  kCancel = 0,  // the task fails with kURLErrorCancelled
  kAllow = 1,
};

class URLSessionDelegate {
 public:
  using Session = std::shared_ptr<URLSession>;
  using Task = std::shared_ptr<URLSessionTask>;
  using DataTask = std::shared_ptr<URLSessionDataTask>;
  using DownloadTask = std::shared_ptr<URLSessionDownloadTask>;
  using ChallengeHandler =
      std::function<void(URLSessionAuthChallengeDisposition, std::shared_ptr<URLCredential>)>;

  virtual ~URLSessionDelegate() = default;

  // Sessions. The last call a session makes; the session then lets go of its delegate.
  virtual void sessionDidBecomeInvalid(const Session& session, const std::optional<Error>& error) {}

  // Tasks.
  // A 3xx response with a "Location" asks whether to follow it with `newRequest` (the
  // location resolved against the current URL, the method and body kept for 307 and 308,
  // "GET" without a body otherwise, "Authorization" and "Proxy-Authorization" dropped when
  // the scheme, host or port change). Answering none delivers the 3xx response as the task's
  // response. After 16 redirects the task fails with kURLErrorHTTPTooManyRedirects.
  virtual void taskWillPerformHTTPRedirection(
      const Session& session, const Task& task, std::shared_ptr<const HTTPURLResponse> response,
      URLRequest newRequest, std::function<void(std::optional<URLRequest>)> completion) {
    completion(std::move(newRequest));
  }
  // Whether the task's server-trust question goes to taskDidReceiveChallenge. Asked on the
  // session's transfer thread during a TLS handshake, so it must answer at once. Without it
  // (the default) the process's certificate store alone decides. When asked, the transfer of
  // that task alone waits for the answer; the handshake is then made again and takes it.
  virtual bool wantsServerTrustChallengeForTask(const Task& task) { return false; }
  virtual void taskDidReceiveChallenge(const Session& session, const Task& task,
                                       std::shared_ptr<const URLAuthenticationChallenge> challenge,
                                       ChallengeHandler completion) {
    completion(URLSessionAuthChallengeDisposition::kPerformDefaultHandling, nullptr);
  }
  // A streamed upload needs its body (first start, redirect, authentication): the stream to
  // read from, or null to fail the task.
  virtual void taskNeedNewBodyStream(const Session& session, const Task& task,
                                     std::function<void(std::shared_ptr<InputStream>)> completion) {
    completion(nullptr);
  }
  virtual void taskDidSendBodyData(const Session& session, const Task& task, int64_t bytesSent,
                                   int64_t totalBytesSent, int64_t totalBytesExpectedToSend) {}
  virtual void
  taskDidFinishCollectingMetrics(const Session& session, const Task& task,
                                 std::shared_ptr<const URLSessionTaskMetrics> metrics) {}
  // The last call for a task: no error on success (any HTTP status is a success here).
  virtual void taskDidComplete(const Session& session, const Task& task,
                               const std::optional<Error>& error) {}

  // Data and upload tasks. The body follows the response in chunks, unless the answer is
  // kCancel.
  virtual void
  dataTaskDidReceiveResponse(const Session& session, const DataTask& task,
                             std::shared_ptr<const URLResponse> response,
                             std::function<void(URLSessionResponseDisposition)> completion) {
    completion(URLSessionResponseDisposition::kAllow);
  }
  virtual void dataTaskDidBecomeDownloadTask(const Session& session, const DataTask& task,
                                             const DownloadTask& downloadTask) {}
  virtual void dataTaskDidReceiveData(const Session& session, const DataTask& task,
                                      std::shared_ptr<Data> data) {}
  virtual void
  dataTaskWillCacheResponse(const Session& session, const DataTask& task,
                            std::shared_ptr<CachedURLResponse> proposed,
                            std::function<void(std::shared_ptr<CachedURLResponse>)> completion) {
    completion(std::move(proposed));
  }

  // Download tasks. The file at `location` is deleted when the call returns: move or copy it
  // away during the call.
  virtual void downloadTaskDidFinishDownloading(const Session& session, const DownloadTask& task,
                                                const std::filesystem::path& location) {}
  virtual void downloadTaskDidWriteData(const Session& session, const DownloadTask& task,
                                        int64_t bytesWritten, int64_t totalBytesWritten,
                                        int64_t totalBytesExpectedToWrite) {}
  virtual void downloadTaskDidResume(const Session& session, const DownloadTask& task,
                                     int64_t fileOffset, int64_t expectedTotalBytes) {}
};

// What a task's transfers took, collected for the delegate.
class URLSessionTaskMetrics {
 public:
  struct Transaction {
    std::string url;
    int statusCode = 0;
    std::string networkProtocolName;  // "http/1.1", "h2", "" for data and file URLs
    bool reusedConnection = false;
    // Seconds from the transaction's start; negative when the step did not happen.
    double connectEnd = -1;
    double secureConnectionEnd = -1;
    double responseStart = -1;
    double responseEnd = -1;
  };

  std::vector<Transaction> transactions;
  int redirectCount = 0;
  double taskDuration = 0;  // seconds from resume to completion
};

}  // namespace platform::foundation
