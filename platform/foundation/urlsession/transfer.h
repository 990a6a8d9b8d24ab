#pragma once

// One task's loading, on the transfer thread: a chain of attempts (the first request, then one
// per followed redirect and per credential sent), each a libcurl easy handle or a local
// source, with the delegate's questions in between.
//
// Phases of the current attempt:
//   waiting for a body stream -> running (request out, headers coming) -> one question at a
//   time (redirect, Basic challenge, response disposition) while the transfer stays paused ->
//   streaming the body -> done.
// Server trust: the certificate store decides inside the handshake. A delegate that wants to
// judge (wantsServerTrustChallengeForTask) is asked with the handshake already failed, so the
// transfer thread never waits for it; the attempt is made again once it answered, and the new
// handshake takes its verdict for the same server certificate.
// Questions carry the transfer's generation; an answer to an older question, or one arriving
// after the task ended, is ignored. A question not answered within the request's time-out fails
// the task with kURLErrorTimedOut.
// Time-outs: libcurl bounds the connection (TLS handshake included) by the request's time-out;
// from then on the exchange keeps the bounds of exchange_pace.h, checked with the questions'
// deadlines, and one it passes fails the task with kURLErrorTimedOut saying which and how far
// the exchange came.
//
// Thread safety: every member runs on the transfer thread; only the flow-control and
// progress counters shared with delegate blocks are atomic.

#include "platform/foundation/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/urlsession/exchange_pace.h"
#include "platform/foundation/urlsession/session_core.h"
#include "platform/foundation/urlsession/tls_trust.h"
#include "platform/foundation/urlsession/url_authentication.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/urlsession/url_session_delegate.h"

#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

class Data;
class HTTPURLResponse;
class InputStream;
class URLResponse;
class URLSessionTask;

namespace urlsession_internal {

class LocalSource;

// Counters shared between the transfer thread and delegate blocks.
struct TransferShare {
  // Body bytes handed to the delegate queue and not yet delivered; above a bound the transfer
  // pauses until the delegate caught up.
  std::atomic<int64_t> undelivered{0};
  std::atomic<bool> flowPaused{false};
  // Progress reports: at most one waits on the delegate queue; it reports what accrued.
  std::atomic<int64_t> sentTotal{0};
  std::atomic<bool> sendReportPending{false};
  std::atomic<int64_t> writtenTotal{0};
  std::atomic<bool> writeReportPending{false};
  // Read and written on the delegate queue only.
  int64_t sentReported = 0;
  int64_t writtenReported = 0;
};

class Transfer final : public TrustJudge {
 public:
  Transfer(CURLM* multi, std::shared_ptr<URLSessionTask> task, std::shared_ptr<SessionCore> core);
  ~Transfer() override;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  uint64_t identifier() const;
  bool isDone() const { return phase_ == Phase::kDone; }
  CURL* easy() const { return easy_; }

  void start();
  void cancel(std::function<void(std::shared_ptr<Data>)> resumeData);
  // The easy handle finished with `result`.
  void onCurlDone(CURLcode result);
  // A local source delivers its next chunk; true when it has more to deliver right away.
  bool pumpLocal();
  // Fails the task when a question stayed unanswered past its deadline, or the exchange
  // passed one of its bounds.
  void checkDeadline(TimePoint now);
  // When checkDeadline is next due.
  TimePoint deadline() const;
  // The delegate caught up with the body: go on receiving.
  void resumeFlow();

  // Answers, posted to the transfer thread by the delegate's completion handlers.
  void onBodyStream(uint64_t generation, std::shared_ptr<InputStream> stream);
  void onRedirectAnswer(uint64_t generation, std::optional<URLRequest> request);
  void onChallengeAnswer(uint64_t generation, URLSessionAuthChallengeDisposition disposition,
                         std::shared_ptr<URLCredential> credential);
  void onResponseDisposition(uint64_t generation, URLSessionResponseDisposition disposition);
  void onTrustAnswer(uint64_t generation, URLSessionAuthChallengeDisposition disposition,
                     std::shared_ptr<URLCredential> credential);

  // TrustJudge.
  void secureHandshakeBegan() override { handshakeBegan_ = true; }
  std::string trustHost() const override;
  bool judgeTrust(const std::shared_ptr<const ServerTrust>& trust,
                  const std::string& leafDigest) override;

  // libcurl callbacks.
  size_t onHeaderLine(const char* data, size_t size);
  size_t onBody(const char* data, size_t size);
  size_t readBody(char* buffer, size_t size);
  int seekBody(curl_off_t offset);
  void onProgress(curl_off_t downloaded, curl_off_t uploaded);

 private:
  enum class Phase {
    kIdle,
    kWaitingBodyStream,
    kRunning,
    kAwaitingRedirect,
    kAwaitingChallenge,
    kAwaitingDisposition,
    kAwaitingTrust,
    kStreaming,
    kDone,
  };

  void startAttempt();
  void startLocal(const URL& url);
  void startNetwork();
  bool prepareBody();
  curl_slist* buildHeaderList();
  void cleanupAttempt();
  void collectMetrics();
  void askBodyStream();
  // The handshake failed for the delegate's question on trustQuestion_: ask it.
  void askTrust();
  // At the end of a final response's headers. False aborts the transfer (the reason is in
  // callbackFailure_).
  bool onHeadersComplete();
  bool deliverFinalResponse(std::shared_ptr<const URLResponse> response);
  bool deliverBody(const char* data, size_t size);
  // Goes on after a question was answered: completes an attempt that ended meanwhile, else
  // lets the paused transfer receive again.
  void resumeReceiving();
  // Lets the paused transfer receive again: the bytes it held back reach onBody at once.
  void unpauseReceiving();
  void completeAttempt(CURLcode result);
  void finish(std::optional<Error> error);
  void storeCookies();
  void setDeadline();
  uint64_t nextQuestion();
  void reportSent(int64_t total);
  void reportWritten();
  bool shouldPauseForFlow();
  Error errorFor(CURLcode result) const;
  // The connection was not made within the time-out: how long, and whether the TLS handshake
  // had begun.
  Error timeoutError(const std::string& url) const;
  // What libcurl knows of the exchange's progress, told to pace_, and whether the body is
  // held back.
  void observePace(TimePoint now);
  void holdPace();
  // A count that grows as the service's bytes come, seen below libcurl (which shows a head only
  // line by line): the connection's records over TLS, its bytes over plain TCP; none where it
  // cannot be seen.
  std::optional<uint64_t> replyMark() const;
  // The bound the exchange passed, as its error.
  Error paceError(const ExchangePace::Breach& breach) const;

  CURLM* const multi_;
  const std::shared_ptr<URLSessionTask> task_;
  const std::shared_ptr<SessionCore> core_;
  const std::shared_ptr<TransferShare> share_ = std::make_shared<TransferShare>();

  Phase phase_ = Phase::kIdle;
  uint64_t generation_ = 0;
  TimePoint deadline_ = kDistantFuture;
  double timeout_ = 60;
  TimePoint taskStart_;
  URLSessionTaskMetrics metrics_;

  // The request the next attempt sends, and the Basic credentials for its origin.
  URLRequest request_;
  HTTPHeaderFields authHeaders_;
  bool sendBody_ = true;
  int attempts_ = 0;
  int redirects_ = 0;
  int64_t credentialsSent_[2] = {0, 0};  // [0] server, [1] proxy
  std::shared_ptr<const URLCredential> lastCredential_[2];

  // The current attempt.
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::unique_ptr<LocalSource> local_;
  TimePoint attemptStart_;
  // When the easy handle went to libcurl: its times count from here.
  TimePoint networkStart_;
  // The bounds of the attempt's exchange; none for local sources.
  std::optional<ExchangePace> pace_;
  bool requestStarted_ = false;
  std::optional<uint64_t> replyMarkAtStart_;
  bool handshakeBegan_ = false;
  bool attemptDone_ = false;
  CURLcode deferredResult_ = CURLE_OK;
  bool recvPaused_ = false;
  // The response being received.
  int status_ = 0;
  std::string httpVersion_;
  HTTPHeaderFields responseHeaders_;
  std::vector<std::string> setCookieLines_;
  std::vector<std::string> authenticateLines_;
  std::string lastHeaderName_;
  size_t headerBytes_ = 0;
  size_t headerLines_ = 0;
  bool headersComplete_ = false;
  std::shared_ptr<const HTTPURLResponse> pendingResponse_;
  bool finalResponseDelivered_ = false;
  // Decoded body bytes of the final response, against the request's maximumBodyBytes.
  int64_t bodyBytes_ = 0;
  // What a callback saw go wrong; takes precedence over libcurl's code.
  std::optional<Error> callbackFailure_;
  // The server trust the certificate store refused in this attempt's handshake.
  std::shared_ptr<const ServerTrust> rejectedTrust_;
  // The server trust the delegate is to judge (met in a handshake, until it answered), and
  // the digest of its server certificate.
  std::shared_ptr<const ServerTrust> trustQuestion_;
  std::string trustQuestionDigest_;
  // The server certificate (by digest) the delegate accepted: later handshakes take it.
  std::string acceptedLeafDigest_;

  // The body going out.
  std::shared_ptr<Data> uploadData_;
  size_t uploadOffset_ = 0;
  int uploadFd_ = -1;
  std::shared_ptr<InputStream> uploadStream_;
  int64_t uploadLength_ = -1;
  bool hasUploadBody_ = false;

  // Downloads.
  int downloadFd_ = -1;
  std::filesystem::path downloadPath_;
  int64_t downloadBase_ = 0;  // bytes kept from before a resumed transfer
  int64_t downloadExpected_ = -1;
  std::string entityTag_;
  std::string lastModified_;
  bool keepPartialFile_ = false;
};

}  // namespace urlsession_internal
}  // namespace platform::foundation
