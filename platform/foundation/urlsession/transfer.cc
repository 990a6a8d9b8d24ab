/*
 * Drives one task's exchange from its first attempt to its completion, over libcurl or from a
 * local source, as a state machine on phase_. startAttempt picks the way, after cleanupAttempt has
 * cleared what an earlier try left. libcurl calls back into onBody, readBody and onProgress, which
 * pass data on and note failures that completeAttempt turns into the task's error. A question to
 * the delegate parks the transfer until an answer with the current generation_ arrives or the
 * deadline passes. finish is the way out for success and failure alike, and share_ holds counters
 * used here and on the delegate queue.
 */
#include "platform/foundation/urlsession/transfer.h"

#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/http_cookie.h"
#include "platform/foundation/urlsession/http_cookie_storage.h"
#include "platform/foundation/urlsession/input_stream.h"
#include "platform/foundation/urlsession/local_url.h"
#include "platform/foundation/urlsession/resume_data.h"
#include "platform/foundation/urlsession/transfer_engine.h"
#include "platform/foundation/urlsession/transfer_internal.h"
#include "platform/foundation/urlsession/transport_security.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/oslog/system_log.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace platform::foundation::urlsession_internal {

namespace {

// Body bytes waiting for the delegate before the transfer pauses, and the level at which it
// goes on.
constexpr int64_t kMaxUndeliveredBytes = 4 << 20;
constexpr int64_t kResumeFlowBytes = 1 << 20;
constexpr size_t kLocalChunkBytes = 64 * 1024;

// The length 3 is given because the literal holds a NUL, at which a plain conversion would stop. A
// CR or LF in a value would end its header line early and begin another.
bool IsSafeHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string ProtocolName(long version) {
  switch (version) {
  case CURL_HTTP_VERSION_1_0:
    return "http/1.0";
  case CURL_HTTP_VERSION_1_1:
    return "http/1.1";
  case CURL_HTTP_VERSION_2_0:
    return "h2";
  case CURL_HTTP_VERSION_3:
    return "h3";
  default:
    return "";
  }
}

// libcurl takes plain functions, so these five forward to the Transfer that startNetwork passed as
// their data pointer. The object must outlive the handle, which the destructor sees to through
// cleanupAttempt.
size_t HeaderCallback(char* data, size_t size, size_t count, void* transfer) {
  return static_cast<Transfer*>(transfer)->onHeaderLine(data, size * count);
}

size_t WriteCallback(char* data, size_t size, size_t count, void* transfer) {
  return static_cast<Transfer*>(transfer)->onBody(data, size * count);
}

size_t ReadCallback(char* buffer, size_t size, size_t count, void* transfer) {
  return static_cast<Transfer*>(transfer)->readBody(buffer, size * count);
}

int SeekCallback(void* transfer, curl_off_t offset, int origin) {
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<Transfer*>(transfer)->seekBody(offset);
}

int ProgressCallback(void* transfer, curl_off_t, curl_off_t downloaded, curl_off_t,
                     curl_off_t uploaded) {
  static_cast<Transfer*>(transfer)->onProgress(downloaded, uploaded);
  return 0;
}

// libcurl reports 0 for a stage that was not reached, which becomes -1 here; 250000 microseconds
// become 0.25.
double Seconds(curl_off_t microseconds) {
  return microseconds > 0 ? static_cast<double>(microseconds) / 1e6 : -1;
}

// `error` with `more` added to its user info.
Error WithUserInfo(const Error& error, Dictionary more) {
  Dictionary info = error.userInfo();
  info.merge(more);
  return Error(error.domain(), error.code(), std::move(info));
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

// A server refused in the handshake: the verifier's reason, and what would mend it, go with the
// error, so that whoever reports it can say more than that the certificate is not trusted.
// Null or a chain the store trusts (a delegate refused it): nothing to add.
Error UntrustedServerError(const ServerTrust* trust, const std::string& url) {
  constexpr char kStock[] = "The server's certificate is not trusted.";
  if (trust == nullptr || trust->evaluate()) {
    return URLError(kURLErrorServerCertificateUntrusted, kStock, url);
  }
  const std::string& reason = trust->failureReason();
  // A name mismatch lists what the certificate does cover, as in "The server's certificate is for
  // a.example, b.example, not c.example (hostname mismatch)." Other failures give the verifier's
  // reason alone.
  const std::string description = trust->failure() == TrustFailure::kNameMismatch
                                      ? "The server's certificate is for " +
                                            Joined(trust->certificateNames()) + ", not " +
                                            trust->host() + " (" + reason + ")."
                                      : "The server's certificate is not trusted: " + reason + ".";
  Array names(trust->certificateNames().begin(), trust->certificateNames().end());
  return WithUserInfo(URLError(kURLErrorServerCertificateUntrusted, description, url),
                      {{kURLErrorCertificateFailureReasonKey, Value(reason)},
                       {kURLErrorCertificateFailureKey, Value(static_cast<int>(trust->failure()))},
                       {kURLErrorCertificateNamesKey, Value(std::move(names))}});
}

// "15 s", "2.5 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// "1 byte", "6 bytes".
std::string BytesText(int64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

// The multi handle is borrowed: nothing here frees it, and it must outlive the transfer, since
// cleanupAttempt removes the easy handle from it.
Transfer::Transfer(CURLM* multi, std::shared_ptr<URLSessionTask> task,
                   std::shared_ptr<SessionCore> core)
    : multi_(multi), task_(std::move(task)), core_(std::move(core)) {}

Transfer::~Transfer() {
  cleanupAttempt();
}

uint64_t Transfer::identifier() const {
  return task_->taskIdentifier();
}

// ----- Attempts

void Transfer::start() {
  taskStart_ = Clock::now();
  request_ = task_->currentRequest().value_or(URLRequest());
  // The task may have been cancelled before its transfer got to run; no attempt exists yet, so it
  // just has to be completed.
  if (task_->state() == URLSessionTaskState::kCanceling) {
    finish(URLError(kURLErrorCancelled, "cancelled",
                    request_.url().has_value() ? request_.url()->absoluteString() : ""));
    return;
  }
  double timeout = request_.timeoutInterval();
  const double configured = core_->configuration().timeoutIntervalForRequest();
  // The smaller positive value wins, and zero or less means unset: a request's 60 s under a
  // configured 15 s gives 15, 0 with 30 gives 30, and two unset values fall back to the default.
  if (configured > 0 && (timeout <= 0 || configured < timeout)) timeout = configured;
  timeout_ = timeout > 0 ? timeout : URLRequest::kDefaultTimeoutInterval;
  const TaskBody& body = TaskAccess::body(*task_);
  // Read here and not in startAttempt, so that an attempt repeated after a trust answer still
  // continues from the same point.
  if (body.resume.has_value()) {
    downloadPath_ = body.resume->partialFile;
    downloadBase_ = body.resume->offset;
    entityTag_ = body.resume->entityTag;
    lastModified_ = body.resume->lastModified;
  }
  startAttempt();
}

// Called by start and again by onTrustAnswer. It either finishes the task with an error or hands
// on to startLocal, askBodyStream or startNetwork.
void Transfer::startAttempt() {
  cleanupAttempt();
  ++attempts_;
  attemptStart_ = Clock::now();
  TaskAccess::setCurrentRequest(*task_, request_);
  if (!request_.url().has_value()) {
    finish(URLError(kURLErrorBadURL, "The request has no URL."));
    return;
  }
  const URL url = *request_.url();
  const std::string scheme = URLScheme(url);
  if (scheme == "data" || scheme == "file") {
    startLocal(url);
    return;
  }
  if (scheme != "http" && scheme != "https") {
    finish(URLError(kURLErrorUnsupportedURL, "The URL's scheme is not supported.",
                    url.absoluteString()));
    return;
  }
  if (scheme == "http" && !AppAllowsArbitraryLoads()) {
    finish(URLError(kURLErrorAppTransportSecurityRequiresSecureConnection,
                    "The application's transport security requires a secure connection.",
                    url.absoluteString()));
    return;
  }
  const TaskBody& body = TaskAccess::body(*task_);
  // cleanupAttempt closes the stream an attempt has used, so the request's own stream serves the
  // first attempt and a later one needs a fresh stream from the delegate. A kStream upload asks
  // from the start. With sendBody_ false no stream is wanted.
  const bool streamFromDelegate =
      sendBody_ && (body.source == TaskBody::Source::kStream ||
                    (body.source == TaskBody::Source::kRequest &&
                     request_.httpBodyStream() != nullptr && attempts_ > 1));
  if (streamFromDelegate) {
    askBodyStream();
    return;
  }
  if (body.source == TaskBody::Source::kRequest && sendBody_) {
    uploadStream_ = request_.httpBodyStream();
  }
  startNetwork();
}

void Transfer::askBodyStream() {
  phase_ = Phase::kWaitingBodyStream;
  // The number travels with the question and comes back in the answer, where onBodyStream compares
  // it. The closure takes the identifier instead of a pointer to this object, because the transfer
  // may have ended before the delegate answers.
  const uint64_t question = nextQuestion();
  const uint64_t id = identifier();
  // The core drops this call once the session is invalid; the deadline set by nextQuestion then
  // ends the wait.
  core_->deliver([task = task_, question, id](URLSessionDelegate& delegate,
                                              const std::shared_ptr<URLSession>& session) {
    delegate.taskNeedNewBodyStream(
        session, task, CallOnce<std::shared_ptr<InputStream>>([id, question](auto stream) {
          PostToTransfer(id, [question, stream](Transfer& transfer) {
            transfer.onBodyStream(question, stream);
          });
        }));
  });
}

void Transfer::onBodyStream(uint64_t generation, std::shared_ptr<InputStream> stream) {
  // An answer counts only while its question is open: if question 3 timed out, finish has moved
  // generation_ on to 4 and the late stream is dropped here.
  if (generation != generation_ || phase_ != Phase::kWaitingBodyStream) return;
  // No question is open any more; from here libcurl's connection limit and pace_ keep the time.
  deadline_ = kDistantFuture;
  if (stream == nullptr) {
    finish(URLError(kURLErrorRequestBodyStreamExhausted, "The upload has no body stream.",
                    request_.url()->absoluteString()));
    return;
  }
  uploadStream_ = std::move(stream);
  startNetwork();
}

void Transfer::startLocal(const URL& url) {
  std::optional<Error> error;
  local_ = LocalSource::open(url, &error);
  if (local_ == nullptr) {
    finish(std::move(error));
    return;
  }
  URLSessionTaskMetrics::Transaction transaction;
  transaction.url = url.absoluteString();
  // cleanupAttempt collects metrics from an easy handle, and a local source has none, so its
  // transaction is recorded here.
  metrics_.transactions.push_back(std::move(transaction));
  if (task_->kind() == URLSessionTask::Kind::kDownload) {
    downloadBase_ = 0;  // a local file is copied whole
  }
  deliverFinalResponse(local_->response());
}

// False means that finish has already run, so the caller must return at once. uploadLength_ stays
// -1 where the length is unknown, as with a stream.
bool Transfer::prepareBody() {
  uploadData_ = nullptr;
  uploadOffset_ = 0;
  uploadLength_ = -1;
  if (!sendBody_) {
    uploadStream_ = nullptr;
    return true;
  }
  const TaskBody& body = TaskAccess::body(*task_);
  switch (body.source) {
  case TaskBody::Source::kData:
    uploadData_ = body.data;
    break;
  case TaskBody::Source::kFile: {
    uploadFd_ = ::open(body.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    // The tests use the opened descriptor and not the path, so they hold for the very file that is
    // sent. On failure the descriptor is closed by finish, through cleanupAttempt.
    if (uploadFd_ < 0 || ::fstat(uploadFd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      finish(URLError(kURLErrorFileDoesNotExist, "The upload's file cannot be read.",
                      request_.url()->absoluteString()));
      return false;
    }
    uploadLength_ = info.st_size;
    break;
  }
  case TaskBody::Source::kStream:
    break;
  case TaskBody::Source::kRequest:
    // A body stream takes precedence over the request's in-memory body, so at most one of the two
    // is set.
    if (uploadStream_ == nullptr) uploadData_ = request_.httpBody();
    break;
  }
  // The body's bytes are first touched here, as the transfer that sends them starts.
  if (uploadData_ != nullptr) uploadLength_ = static_cast<int64_t>(uploadData_->length());
  if (uploadStream_ != nullptr) uploadStream_->open();
  TaskAccess::setSent(*task_, 0, uploadLength_);
  return true;
}

// Sets up a fresh easy handle and gives it to the multi handle; the exchange then goes on in the
// callbacks. The early returns release nothing themselves, because finish frees through
// cleanupAttempt whatever was made so far.
void Transfer::startNetwork() {
  if (!prepareBody()) return;
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    finish(URLError(kURLErrorUnknown, "The transfer could not be set up."));
    return;
  }
  const URL& url = *request_.url();
  const std::string& method = request_.httpMethod();
  if (!IsToken(method)) {
    finish(URLError(kURLErrorBadURL, "The request's method is not valid.", url.absoluteString()));
    return;
  }
  curl_easy_setopt(easy_, CURLOPT_URL, url.absoluteString().c_str());
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are decided by this class (Phase::kAwaitingRedirect), so libcurl must not follow
  // them by itself.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl decodes these encodings itself, so onBody gets decoded bytes and the bound in
  // deliverBody applies to the decoded size, while onProgress counts the bytes as they were
  // transferred.
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // libcurl calls the progress function only when this is 0, and the upload reports and the pace's
  // measurements hang on those calls.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  // libcurl bounds the connection; the exchange after it keeps the bounds of pace_, which say
  // what they measured (libcurl's own low-speed check counts body bytes only, and notices a
  // silence seconds late).
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(timeout_, 1e9) * 1000));
  const std::optional<std::string>& proxy = core_->configuration().proxyURL();
  // An empty string switches proxies off, including those libcurl would otherwise take from the
  // environment.
  curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.has_value() ? proxy->c_str() : "");
  // A proxy's answer to CONNECT is not the response of the request.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (URLScheme(url) == "https" &&
      !InstallTrustCheck(
          easy_, this,
          static_cast<unsigned>(core_->configuration().tlsMinimumSupportedProtocolVersion()))) {
    finish(URLError(kURLErrorSecureConnectionFailed, "TLS cannot be verified by this build.",
                    url.absoluteString()));
    return;
  }

  const bool hasBody = uploadData_ != nullptr || uploadFd_ >= 0 || uploadStream_ != nullptr;
  hasUploadBody_ = hasBody;
  if (method == "HEAD") {
    // Without this libcurl would wait for the body that an answer to HEAD may announce but does
    // not carry.
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (!hasBody) {
    if (method == "GET") {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
      // The body is declared as 0 bytes long. The read function is set all the same, since
      // libcurl's default one reads standard input; readBody returns 0 here.
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(easy_, CURLOPT_READFUNCTION, ReadCallback);
      curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    } else {
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else {
    // This mode sends a body through the read function. For a PUT or another method, CUSTOMREQUEST
    // below changes just the word in the request line.
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    // -1: unknown, sent in chunks.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadLength_));
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, ReadCallback);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    // libcurl seeks back to the start when it must send the body again, for example after a reused
    // connection turned out to be dead.
    curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, SeekCallback);
    curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // libcurl does not copy the list, so headerList_ keeps it until cleanupAttempt has freed the
  // handle.
  headerList_ = buildHeaderList();
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

  phase_ = Phase::kRunning;
  pace_.emplace(timeout_);
  // libcurl's times are relative to the start of its work; observePace adds them to this point, so
  // it is taken just before the handle is added.
  networkStart_ = Clock::now();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    finish(URLError(kURLErrorUnknown, "The transfer could not be started."));
  }
}

// Precedence follows from the order: the request's fields beat the configuration's, the
// authentication headers replace both, and stored cookies are used only where no Cookie field is
// set yet.
curl_slist* Transfer::buildHeaderList() {
  HTTPHeaderFields fields = request_.allHTTPHeaderFields();
  for (const auto& [name, value] : core_->configuration().httpAdditionalHeaders().fields()) {
    if (!fields.contains(name)) fields.set(name, value);
  }
  for (const auto& [name, value] : authHeaders_.fields()) fields.set(name, value);
  const std::shared_ptr<HTTPCookieStorage>& storage = core_->configuration().httpCookieStorage();
  if (storage != nullptr && request_.httpShouldHandleCookies() && !fields.contains("Cookie")) {
    std::optional<HTTPCookieStorage::Cookies> cookies;
    // The lambda writes a local by reference and the next step reads it, so this relies on the
    // storage answering before the call returns.
    storage->getCookiesForTask(task_, [&](std::optional<HTTPCookieStorage::Cookies> found) {
      cookies = std::move(found);
    });
    if (cookies.has_value() && !cookies->empty()) {
      fields.set("Cookie", HTTPCookie::requestHeaderValue(*cookies));
    }
  }
  // A resumed download asks for the rest, as long as the resource is the version it had.
  if (task_->kind() == URLSessionTask::Kind::kDownload && downloadBase_ > 0) {
    // With 5000 bytes on disk this asks for "bytes=5000-". If-Range makes a server whose version
    // has changed send the whole resource, because its rest would not fit the bytes already here.
    // The entity tag is preferred to the date.
    fields.set("Range", "bytes=" + std::to_string(downloadBase_) + "-");
    if (!entityTag_.empty()) {
      fields.set("If-Range", entityTag_);
    } else if (!lastModified_.empty()) {
      fields.set("If-Range", lastModified_);
    }
  }
  // No "Expect: 100-continue" round trip before bodies.
  if (!fields.contains("Expect")) fields.set("Expect", "");

  curl_slist* list = nullptr;
  for (const auto& [name, value] : fields.fields()) {
    // A field that could split the request is never sent.
    if (!IsToken(name) || !IsSafeHeaderValue(value)) continue;
    // The empty Expect value becomes "Expect:", which is how libcurl is told to leave out a header
    // it would add itself.
    const std::string line = value.empty() ? name + ":" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // curl_slist_append returns null when memory runs out and leaves the old list intact, so the
    // old head must be kept for freeing.
    if (grown != nullptr) list = grown;
  }
  return list;
}

// Returns the transfer to its state before an attempt. It is called between attempts, from finish
// and from the destructor, so it must also work when nothing is open. What outlives an attempt
// stays: the resume point, metrics_, acceptedLeafDigest_, an open trust question and the totals in
// share_.
void Transfer::cleanupAttempt() {
  if (easy_ != nullptr) {
    // This comes first because it reads the live handle and status_, and both are cleared below.
    collectMetrics();
    // A handle has to leave the multi handle before it is freed, and the header list may go only
    // after the handle that points to it.
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  if (headerList_ != nullptr) {
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
  }
  if (uploadFd_ >= 0) {
    ::close(uploadFd_);
    uploadFd_ = -1;
  }
  if (uploadStream_ != nullptr) {
    uploadStream_->close();
    uploadStream_ = nullptr;
  }
  local_ = nullptr;
  pace_.reset();
  requestStarted_ = false;
  replyMarkAtStart_.reset();
  handshakeBegan_ = false;
  hasUploadBody_ = false;
  attemptDone_ = false;
  recvPaused_ = false;
  status_ = 0;
  httpVersion_.clear();
  responseHeaders_ = HTTPHeaderFields();
  setCookieLines_.clear();
  authenticateLines_.clear();
  lastHeaderName_.clear();
  headerBytes_ = 0;
  headerLines_ = 0;
  headersComplete_ = false;
  pendingResponse_ = nullptr;
  finalResponseDelivered_ = false;
  bodyBytes_ = 0;
  callbackFailure_.reset();
  rejectedTrust_ = nullptr;
  // Left set, the flag would make a chunk still waiting for the delegate post a resume for an
  // attempt that is over.
  share_->flowPaused.store(false);
}

void Transfer::collectMetrics() {
  URLSessionTaskMetrics::Transaction transaction;
  transaction.url = request_.url().has_value() ? request_.url()->absoluteString() : "";
  transaction.statusCode = status_;
  long version = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version) == CURLE_OK) {
    transaction.networkProtocolName = ProtocolName(version);
  }
  long connects = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
    // An attempt that never got a connection also counts no new one, so a status must have come
    // too before this is called reuse.
    transaction.reusedConnection = connects == 0 && status_ != 0;
  }
  curl_off_t value = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &value) == CURLE_OK) {
    transaction.connectEnd = Seconds(value);
  }
  if (curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &value) == CURLE_OK) {
    transaction.secureConnectionEnd = Seconds(value);
  }
  if (curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &value) == CURLE_OK) {
    transaction.responseStart = Seconds(value);
  }
  if (curl_easy_getinfo(easy_, CURLINFO_TOTAL_TIME_T, &value) == CURLE_OK) {
    transaction.responseEnd = Seconds(value);
  }
  metrics_.transactions.push_back(std::move(transaction));
}

// ----- Questions

uint64_t Transfer::nextQuestion() {
  setDeadline();
  return ++generation_;
}

void Transfer::setDeadline() {
  deadline_ = AddSaturating(
      Clock::now(), std::chrono::duration_cast<Duration>(std::chrono::duration<double>(timeout_)));
}

void Transfer::checkDeadline(TimePoint now) {
  if (phase_ == Phase::kDone) return;
  // On the network the pace is judged first, because a breach can say what stalled. deadline_
  // bounds the delegate's answers.
  if (easy_ != nullptr && pace_.has_value()) {
    observePace(now);
    if (const std::optional<ExchangePace::Breach> breach = pace_->check(now)) {
      finish(paceError(*breach));
      return;
    }
  }
  if (now < deadline_) return;
  finish(URLError(kURLErrorTimedOut, "The delegate did not answer in time.",
                  request_.url().has_value() ? request_.url()->absoluteString() : ""));
}

TimePoint Transfer::deadline() const {
  // An answered question leaves deadline_ at kDistantFuture, so the pace's next check is then the
  // earlier of the two.
  if (easy_ == nullptr || !pace_.has_value()) return deadline_;
  return std::min(deadline_, pace_->nextCheck());
}

// ----- Pace

void Transfer::observePace(TimePoint now) {
  // The pretransfer time is 0 until the request is about to go out: 80000 microseconds put its
  // start 80 ms after networkStart_, even if this call comes later. requestStarted_ lets the block
  // run once per attempt.
  curl_off_t microseconds = 0;
  if (!requestStarted_ &&
      curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &microseconds) == CURLE_OK &&
      microseconds > 0) {
    requestStarted_ = true;
    const TimePoint at = networkStart_ + std::chrono::microseconds(microseconds);
    pace_->requestStarted(at);
    // A request without a body is out as it starts: its head is one write.
    if (!hasUploadBody_) pace_->sent(at, 0, true);
    // A reused connection has already received bytes for earlier requests, so only growth beyond
    // this mark shows a reply.
    replyMarkAtStart_ = replyMark();
  }
  // libcurl's own time of the first byte is the upload's end for a body it reads from us.
  if (requestStarted_ && !headersComplete_) {
    const std::optional<uint64_t> mark = replyMark();
    if (headerBytes_ > 0 ||
        (mark.has_value() && replyMarkAtStart_.has_value() && *mark > *replyMarkAtStart_)) {
      pace_->replyBegan(now);
    }
  }
  // Once the head is complete, silence says nothing about the server while a question is open or
  // reading is paused on this side, so the pace is held for that time.
  pace_->hold(now, headersComplete_ && (phase_ != Phase::kStreaming || recvPaused_));
}

// Over https this counts the server's application-data records, otherwise the bytes the kernel
// received on the socket. observePace compares marks of the same attempt only, so the differing
// units do not matter.
std::optional<uint64_t> Transfer::replyMark() const {
  if (URLScheme(*request_.url()) == "https") return ServerRecordsReceived(easy_);
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    return std::nullopt;
  }
  tcp_info info{};
  socklen_t length = sizeof(info);
  // A kernel may fill in a shorter tcp_info than the header declares. The field counts only if the
  // returned length reaches past its end; otherwise the initial zero would pass for a measured
  // value.
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received)) {
    return std::nullopt;
  }
  return info.tcpi_bytes_received;
}

// Called when recvPaused_ or the phase has changed, so that the pace stops or goes on at that
// moment and not at the next progress call.
void Transfer::holdPace() {
  if (easy_ != nullptr && pace_.has_value()) observePace(Clock::now());
}

// Describes a breach after the connection is made; the two connecting stages add no text here, as
// timeoutError reports libcurl's limit on them. With a timeout_ of 15 a missing reply reads "The
// server accepted the connection but sent no reply within 15 s."
Error Transfer::paceError(const ExchangePace::Breach& breach) const {
  const std::string url = request_.url().has_value() ? request_.url()->absoluteString() : "";
  const std::string within = " within " + SecondsText(timeout_) + ".";
  std::string description;
  switch (breach.stage) {
  case URLTimeoutStage::kSendingRequest:
    description = "The server stopped taking the request: nothing more of it went out" + within;
    break;
  case URLTimeoutStage::kAwaitingReply:
    description = "The server accepted the connection but sent no reply" + within;
    break;
  case URLTimeoutStage::kReceivingHead:
    description = "The server's reply began, but its head was not complete" + within;
    break;
  case URLTimeoutStage::kReceiving:
    description = "The server's reply stopped: nothing more came" + within;
    break;
  case URLTimeoutStage::kBelowLeastRate: {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", breach.bodySeconds);
    description = "The server's reply came too slowly: " + BytesText(breach.bodyBytes) +
                  " of its body in " + seconds + ", below the least rate of " +
                  BytesText(static_cast<int64_t>(ExchangePace::kLeastBytesPerSecond)) +
                  " a second.";
    break;
  }
  case URLTimeoutStage::kConnecting:
  case URLTimeoutStage::kSecureHandshake:
    break;
  }
  Dictionary info = {{kURLErrorTimeoutSecondsKey, Value(timeout_)},
                     {kURLErrorTimeoutStageKey, Value(static_cast<int>(breach.stage))}};
  // The body's byte count goes along for the stages that measure a body, and the duration and
  // least rate for the rate check alone.
  if (breach.stage == URLTimeoutStage::kReceiving ||
      breach.stage == URLTimeoutStage::kBelowLeastRate) {
    info.emplace(kURLErrorTimeoutBodyBytesKey, Value(breach.bodyBytes));
  }
  if (breach.stage == URLTimeoutStage::kBelowLeastRate) {
    info.emplace(kURLErrorTimeoutBodySecondsKey, Value(breach.bodySeconds));
    info.emplace(kURLErrorTimeoutLeastRateKey, Value(ExchangePace::kLeastBytesPerSecond));
  }
  return WithUserInfo(URLError(kURLErrorTimedOut, description, url), std::move(info));
}

// ----- Flow

void Transfer::resumeReceiving() {
  if (phase_ != Phase::kStreaming) return;  // another question is pending
  if (local_ != nullptr) return;            // the engine pumps local sources
  // The transfer ended well while a question was open, and onCurlDone kept the result; with the
  // answer in, it is dealt with now.
  if (attemptDone_) {
    completeAttempt(deferredResult_);
    return;
  }
  // If flowPaused is still set, the delegate's backlog is what holds the body back, and resumeFlow
  // goes on once that has shrunk.
  if (recvPaused_ && easy_ != nullptr && !share_->flowPaused.load()) unpauseReceiving();
  holdPace();
}

void Transfer::resumeFlow() {
  // The message may arrive after the attempt ended, a question was opened or reading went on by
  // another way; then there is nothing to do.
  if (phase_ != Phase::kStreaming || easy_ == nullptr || !recvPaused_) return;
  unpauseReceiving();
}

void Transfer::unpauseReceiving() {
  // Cleared before the call, because curl_easy_pause can pass the held bytes to onBody before it
  // returns, and onBody may set the flag again.
  recvPaused_ = false;
  holdPace();
  const CURLcode result = curl_easy_pause(easy_, CURLPAUSE_CONT);
  // A refusal of the held bytes (a body past its bound) fails only this call: the transfer
  // itself would read and decode on until the next refusal, and say it again.
  if (result != CURLE_OK) finish(errorFor(result));
}

// ----- Body

bool Transfer::shouldPauseForFlow() {
  // Pausing starts above 4 MiB and ends below 1 MiB; the gap keeps the transfer from switching to
  // and fro at each chunk.
  if (share_->undelivered.load() <= kMaxUndeliveredBytes) return false;
  // The flag is set before the count is read again. Had the delegate queue drained just before the
  // store, it would have found no flag and posted no resume, and the transfer would stay paused.
  // exchange lets one side alone take the flag: if the queue took it, its resume is on the way and
  // pausing is right.
  share_->flowPaused.store(true);
  // The delegate may have caught up meanwhile; whoever clears the flag goes on.
  if (share_->undelivered.load() < kResumeFlowBytes && share_->flowPaused.exchange(false)) {
    return false;
  }
  return true;
}

size_t Transfer::onBody(const char* data, size_t size) {
  if (phase_ != Phase::kStreaming || shouldPauseForFlow()) {
    // libcurl keeps the refused chunk and passes it in again after the pause, so nothing may be
    // counted or delivered before this return.
    recvPaused_ = true;
    holdPace();
    return CURL_WRITEFUNC_PAUSE;
  }
  // A return other than size makes libcurl fail the transfer; callbackFailure_ then holds the
  // reason for errorFor.
  return deliverBody(data, size) ? size : 0;
}

bool Transfer::deliverBody(const char* data, size_t size) {
  if (size == 0) return true;
  const int64_t own = request_.maximumBodyBytes();
  // A positive bound on the request replaces the configuration's, whether it is larger or smaller.
  const int64_t limit = own > 0 ? own : core_->configuration().maximumBodyBytesForRequest();
  // The chunk is counted first, and one that crosses the bound is refused whole: with a bound of
  // 1000 and 900 bytes in, 200 more make 1100 and none of them is passed on. Exactly 1000 is
  // accepted.
  bodyBytes_ += static_cast<int64_t>(size);
  if (bodyBytes_ > limit) {
    oslog::Log(oslog::Level::kInfo, "Refused the response of " + request_.url()->absoluteString() +
                                        ": its body passed the bound of " + std::to_string(limit) +
                                        " bytes");
    // Noted rather than finished here, because finish would free the handle while libcurl is still
    // inside its write callback. pumpLocal has no handle and calls finish itself.
    callbackFailure_ = URLError(kURLErrorDataLengthExceedsMaximum,
                                "The response body is larger than the " + std::to_string(limit) +
                                    " bytes this request accepts.",
                                request_.url()->absoluteString());
    return false;
  }
  TaskAccess::addReceived(*task_, static_cast<int64_t>(size));
  if (task_->kind() == URLSessionTask::Kind::kDownload) {
    size_t written = 0;
    while (written < size) {
      // write may take part of the bytes, so the loop goes on where it stopped; an interrupted
      // call is repeated.
      const ssize_t n = ::write(downloadFd_, data + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        callbackFailure_ = URLError(kURLErrorCannotWriteToFile, "The download cannot be written.",
                                    request_.url()->absoluteString());
        return false;
      }
      written += static_cast<size_t>(n);
    }
    share_->writtenTotal.fetch_add(static_cast<int64_t>(size));
    reportWritten();
    return true;
  }
  auto chunk = Data::create(data, size);
  const int64_t length = static_cast<int64_t>(size);
  share_->undelivered.fetch_add(length);
  const uint64_t id = identifier();
  // This uses onDelegateQueue and not deliver because the block must run even once the session is
  // invalid: it takes its bytes off the undelivered count, and if it were dropped a paused
  // transfer would not go on.
  core_->onDelegateQueue([core = core_, task = task_, share = share_, chunk, length, id] {
    std::shared_ptr<URLSessionDelegate> delegate = core->delegate();
    std::shared_ptr<URLSession> session = core->session();
    if (delegate != nullptr && session != nullptr) {
      delegate->dataTaskDidReceiveData(session, std::static_pointer_cast<URLSessionDataTask>(task),
                                       chunk);
    }
    // fetch_sub returns the earlier value, hence the second subtraction. With 1200000 bytes
    // waiting, a chunk of 200000 leaves 1000000, which is below 1048576, so a set flag is cleared
    // and the resume is posted.
    const int64_t left = share->undelivered.fetch_sub(length) - length;
    if (left < kResumeFlowBytes && share->flowPaused.exchange(false)) {
      PostToTransfer(id, [](Transfer& transfer) { transfer.resumeFlow(); });
    }
  });
  return true;
}

void Transfer::reportWritten() {
  // While a report waits in the queue no second one is added; it reads the total when it runs.
  // Three writes of 100 bytes made before that reach the delegate as one call with 300.
  if (share_->writeReportPending.exchange(true)) return;
  const int64_t expected = downloadExpected_;
  core_->deliver([task = task_, share = share_, expected](
                     URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session) {
    // Cleared before the total is read, so a write that comes too late for this report queues
    // another one.
    share->writeReportPending.store(false);
    const int64_t total = share->writtenTotal.load();
    const int64_t bytes = total - share->writtenReported;
    if (bytes <= 0) return;
    share->writtenReported = total;
    delegate.downloadTaskDidWriteData(
        session, std::static_pointer_cast<URLSessionDownloadTask>(task), bytes, total, expected);
  });
}

// Delivers one chunk of a local source. True asks the caller to call again; false means that the
// transfer is waiting, held back or finished.
bool Transfer::pumpLocal() {
  if (phase_ != Phase::kStreaming || local_ == nullptr) return false;
  // A download writes its chunks to disk at once and adds nothing to the undelivered count, so it
  // is not held back.
  if (task_->kind() != URLSessionTask::Kind::kDownload && shouldPauseForFlow()) return false;
  std::optional<Error> error;
  std::optional<std::string> chunk = local_->read(kLocalChunkBytes, &error);
  if (!chunk.has_value()) {
    finish(std::move(error));
    return false;
  }
  if (!deliverBody(chunk->data(), chunk->size())) {
    finish(callbackFailure_);
    return false;
  }
  if (local_->atEnd()) {
    finish(std::nullopt);
    return false;
  }
  return true;
}

// prepareBody sets up at most one of the three sources. A return of 0 tells libcurl that the body
// has ended; on a read error the abort code stops the attempt and callbackFailure_ says why.
size_t Transfer::readBody(char* buffer, size_t size) {
  if (uploadData_ != nullptr) {
    // seekBody refuses an offset past the end, so this subtraction cannot wrap; at the end it
    // gives 0.
    const size_t n = std::min(size, uploadData_->length() - uploadOffset_);
    if (n > 0) std::memcpy(buffer, uploadData_->bytes() + uploadOffset_, n);
    uploadOffset_ += n;
    return n;
  }
  if (uploadFd_ >= 0) {
    ssize_t n;
    do {
      n = ::read(uploadFd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      callbackFailure_ = URLError(kURLErrorFileDoesNotExist, "The upload's file cannot be read.",
                                  request_.url()->absoluteString());
      return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
  }
  if (uploadStream_ != nullptr) {
    const ptrdiff_t n = uploadStream_->read(reinterpret_cast<uint8_t*>(buffer), size);
    if (n < 0) {
      callbackFailure_ =
          URLError(kURLErrorRequestBodyStreamExhausted, "The upload's body stream failed.",
                   request_.url()->absoluteString());
      return CURL_READFUNC_ABORT;
    }
    // A stream of unknown length is out when it ends.
    if (n == 0 && pace_.has_value()) {
      pace_->sent(Clock::now(), share_->sentTotal.load(), true);
    }
    return static_cast<size_t>(n);
  }
  return 0;
}

// Lets libcurl repeat a body from memory or from a file. A stream cannot go back, and libcurl is
// told so.
int Transfer::seekBody(curl_off_t offset) {
  if (offset < 0) return CURL_SEEKFUNC_FAIL;
  if (uploadData_ != nullptr) {
    if (static_cast<size_t>(offset) > uploadData_->length()) return CURL_SEEKFUNC_FAIL;
    uploadOffset_ = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }
  if (uploadFd_ >= 0) {
    return ::lseek(uploadFd_, offset, SEEK_SET) == offset ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_CANTSEEK;
}

void Transfer::onProgress(curl_off_t downloaded, curl_off_t uploaded) {
  // The reported total only grows here: when libcurl sends a body again, nothing new is reported
  // until the earlier total is passed.
  if (uploaded > share_->sentTotal.load()) reportSent(uploaded);
  if (easy_ == nullptr || !pace_.has_value()) return;
  const TimePoint now = Clock::now();
  observePace(now);
  if (hasUploadBody_ && uploaded > 0) {
    // With a length of 500 the upload is complete at 500 bytes; with -1 the condition stays false
    // and readBody marks the end instead.
    pace_->sent(now, uploaded, uploadLength_ >= 0 && uploaded >= uploadLength_);
  }
  if (headersComplete_) pace_->received(now, downloaded);
}

void Transfer::reportSent(int64_t total) {
  // Stored before the pending test, so that a report already in the queue picks up this total when
  // it runs.
  share_->sentTotal.store(total);
  TaskAccess::setSent(*task_, total, uploadLength_);
  if (share_->sendReportPending.exchange(true)) return;
  const int64_t expected = uploadLength_;
  core_->deliver([task = task_, share = share_, expected](
                     URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session) {
    share->sendReportPending.store(false);
    const int64_t sent = share->sentTotal.load();
    const int64_t bytes = sent - share->sentReported;
    if (bytes <= 0) return;
    share->sentReported = sent;
    delegate.taskDidSendBodyData(session, task, bytes, sent, expected);
  });
}

// ----- Trust

std::string Transfer::trustHost() const {
  // The verification step checks the certificate against this name, so it follows request_, the
  // request being sent now.
  return request_.url().has_value() ? URLHost(*request_.url()) : std::string();
}

bool Transfer::judgeTrust(const std::shared_ptr<const ServerTrust>& trust,
                          const std::string& leafDigest) {
  // This is the handshake made again after the delegate accepted. The answer holds for the exact
  // certificate it was given for: a server that now shows another one has another digest and goes
  // through the steps below.
  if (!leafDigest.empty() && leafDigest == acceptedLeafDigest_) {
    if (!trust->evaluate()) {
      // Accepted against the store's verdict: no other transfer may reuse the connection.
      curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
    return true;
  }
  // Without a digest an answer could not be tied to a certificate, so the delegate is not asked
  // and the store's verdict stands.
  std::shared_ptr<URLSessionDelegate> delegate = core_->delegate();
  if (delegate != nullptr && !leafDigest.empty() &&
      delegate->wantsServerTrustChallengeForTask(task_)) {
    // Failing the handshake now keeps the transfer thread free; the attempt is made again
    // with the answer (askTrust).
    trustQuestion_ = trust;
    trustQuestionDigest_ = leafDigest;
    return false;
  }
  // Kept for errorFor, since libcurl itself reports little more than that the handshake failed.
  if (!trust->evaluate()) rejectedTrust_ = trust;
  return trust->evaluate();
}

void Transfer::askTrust() {
  // cleanupAttempt leaves trustQuestion_ and its digest alone, so both are still there for
  // onTrustAnswer. The refused attempt's handle is released before the question goes out, and its
  // metrics count as a transaction of their own.
  const std::shared_ptr<const ServerTrust> trust = trustQuestion_;
  cleanupAttempt();
  phase_ = Phase::kAwaitingTrust;
  const URLOrigin origin = URLOrigin::of(*request_.url());
  auto space = std::make_shared<const URLProtectionSpace>(
      origin.host, origin.port, origin.scheme, std::nullopt, kURLAuthenticationMethodServerTrust,
      false, trust);
  auto challenge = std::make_shared<const URLAuthenticationChallenge>(space, nullptr, 0, nullptr);
  const uint64_t question = nextQuestion();
  const uint64_t id = identifier();
  auto respond = CallOnce<URLSessionAuthChallengeDisposition, std::shared_ptr<URLCredential>>(
      [id, question](URLSessionAuthChallengeDisposition disposition,
                     std::shared_ptr<URLCredential> credential) {
        PostToTransfer(id, [question, disposition, credential](Transfer& transfer) {
          transfer.onTrustAnswer(question, disposition, credential);
        });
      });
  core_->onDelegateQueue([core = core_, task = task_, challenge, respond] {
    std::shared_ptr<URLSessionDelegate> delegate = core->delegate();
    std::shared_ptr<URLSession> session = core->session();
    // Nobody is left to ask, so the default handling applies and the store's verdict decides.
    if (delegate == nullptr || session == nullptr) {
      respond(URLSessionAuthChallengeDisposition::kPerformDefaultHandling, nullptr);
      return;
    }
    delegate->taskDidReceiveChallenge(session, task, challenge, respond);
  });
  // Unanswered, the question fails the task like any other (checkDeadline).
  setDeadline();
}

void Transfer::onTrustAnswer(uint64_t generation, URLSessionAuthChallengeDisposition disposition,
                             std::shared_ptr<URLCredential> credential) {
  if (generation != generation_ || phase_ != Phase::kAwaitingTrust) return;
  deadline_ = kDistantFuture;
  std::shared_ptr<const ServerTrust> trust = std::move(trustQuestion_);
  trustQuestion_ = nullptr;
  bool accepted = false;
  switch (disposition) {
  case URLSessionAuthChallengeDisposition::kUseCredential:
    // A credential that carries a trust accepts the server whatever the store found; one without
    // it falls back to the store's verdict.
    accepted = (credential != nullptr && credential->trust() != nullptr) || trust->evaluate();
    break;
  case URLSessionAuthChallengeDisposition::kPerformDefaultHandling:
  case URLSessionAuthChallengeDisposition::kRejectProtectionSpace:
    accepted = trust->evaluate();
    break;
  case URLSessionAuthChallengeDisposition::kCancelAuthenticationChallenge:
    break;
  }
  if (!accepted) {
    finish(UntrustedServerError(trust.get(), request_.url()->absoluteString()));
    return;
  }
  // The next attempt makes a new handshake, in which judgeTrust compares this digest.
  acceptedLeafDigest_ = std::exchange(trustQuestionDigest_, std::string());
  startAttempt();
}

// ----- Completion

void Transfer::onCurlDone(CURLcode result) {
  // The answer to one of these three questions can still change what becomes of the response, so a
  // success waits for it. A failure does not wait and completes the attempt at once.
  const bool waiting = phase_ == Phase::kAwaitingRedirect || phase_ == Phase::kAwaitingChallenge ||
                       phase_ == Phase::kAwaitingDisposition;
  if (waiting && result == CURLE_OK) {
    // The body is in; the answer decides what happens with it.
    attemptDone_ = true;
    deferredResult_ = result;
    return;
  }
  completeAttempt(result);
}

void Transfer::completeAttempt(CURLcode result) {
  // Tested first, because a handshake that judgeTrust refused in order to ask the delegate arrives
  // here as a plain failure and would otherwise end the task.
  if (trustQuestion_ != nullptr && result != CURLE_OK) {
    askTrust();
    return;
  }
  if (result == CURLE_OK && !callbackFailure_.has_value()) {
    // A good result from libcurl is not enough: without a final response handed on, the task would
    // complete with neither a response nor an error.
    if (!finalResponseDelivered_) {
      finish(URLError(kURLErrorBadServerResponse, "The server sent no response.",
                      request_.url()->absoluteString()));
      return;
    }
    finish(std::nullopt);
    return;
  }
  finish(errorFor(result));
}

Error Transfer::errorFor(CURLcode result) const {
  // The order matters: a failure noted in a callback, and then a refused certificate, say more
  // than the general code libcurl makes of them.
  if (callbackFailure_.has_value()) return *callbackFailure_;
  const std::string url = request_.url().has_value() ? request_.url()->absoluteString() : "";
  if (rejectedTrust_ != nullptr) return UntrustedServerError(rejectedTrust_.get(), url);
  long osErrno = 0;
  if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
  const std::string text = curl_easy_strerror(result);
  switch (result) {
  case CURLE_UNSUPPORTED_PROTOCOL:
    return URLError(kURLErrorUnsupportedURL, text, url);
  case CURLE_URL_MALFORMAT:
    return URLError(kURLErrorBadURL, text, url);
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
    return URLError(kURLErrorCannotFindHost, text, url);
  case CURLE_COULDNT_CONNECT:
    // The system's error tells a machine without a network from a host that does not take the
    // connection.
    if (osErrno == ENETUNREACH || osErrno == ENETDOWN) {
      return URLError(kURLErrorNotConnectedToInternet, text, url);
    }
    return URLError(kURLErrorCannotConnectToHost, text, url);
  case CURLE_OPERATION_TIMEDOUT:
    // The connection is the one stage startNetwork lets libcurl bound, so this time-out is about
    // connecting or the handshake; later ones come from pace_.
    return timeoutError(url);
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_SHUTDOWN_FAILED:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
    return URLError(kURLErrorSecureConnectionFailed, text, url);
  case CURLE_PEER_FAILED_VERIFICATION:
    return URLError(kURLErrorServerCertificateUntrusted, text, url);
  case CURLE_BAD_CONTENT_ENCODING:
    return URLError(kURLErrorCannotDecodeContentData, text, url);
  case CURLE_WEIRD_SERVER_REPLY:
  case CURLE_OUT_OF_MEMORY:  // also what libcurl reports for an over-long header line
    return URLError(kURLErrorBadServerResponse, text, url);
  case CURLE_PARTIAL_FILE:
  case CURLE_GOT_NOTHING:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_HTTP2:
  case CURLE_HTTP2_STREAM:
  case CURLE_SEND_FAIL_REWIND:
    return URLError(kURLErrorNetworkConnectionLost, text, url);
  default:
    return URLError(kURLErrorUnknown, text, url);
  }
}

Error Transfer::timeoutError(const std::string& url) const {
  // libcurl's own text says a time-out passed, not which: a firewall that drops the
  // connection and a service that takes it and never speaks TLS need different remedies.
  // libcurl's connect time only comes once the handshake ended, so the handshake's start is
  // our own (secureHandshakeBegan).
  URLTimeoutStage stage = URLTimeoutStage::kConnecting;
  std::string description = "No connection was made within " + SecondsText(timeout_) + ".";
  if (handshakeBegan_) {
    stage = URLTimeoutStage::kSecureHandshake;
    description = "The server accepted the connection, but the TLS handshake did not finish "
                  "within " +
                  SecondsText(timeout_) + ".";
  }
  return WithUserInfo(URLError(kURLErrorTimedOut, description, url),
                      {{kURLErrorTimeoutSecondsKey, Value(timeout_)},
                       {kURLErrorTimeoutStageKey, Value(static_cast<int>(stage))}});
}

void Transfer::cancel(std::function<void(std::shared_ptr<Data>)> resumeData) {
  if (phase_ == Phase::kDone) return;
  std::shared_ptr<Data> record;
  // A record needs something to continue and a means to recognise the version: an open file with
  // bytes in it, and an entity tag or a modification date. Otherwise the callback gets null.
  if (resumeData != nullptr && task_->kind() == URLSessionTask::Kind::kDownload &&
      downloadFd_ >= 0 && share_->writtenTotal.load() > 0 &&
      (!entityTag_.empty() || !lastModified_.empty())) {
    ResumePoint point;
    point.partialFile = downloadPath_;
    point.offset = share_->writtenTotal.load();
    point.entityTag = entityTag_;
    point.lastModified = lastModified_;
    URLRequest request = request_;
    // Both fields belong to the earlier continuation; buildHeaderList works them out anew from the
    // resume point.
    request.setValueForHTTPHeaderField(std::nullopt, "Range");
    request.setValueForHTTPHeaderField(std::nullopt, "If-Range");
    record = Data::create(MakeResumeData(ResumeRecord{std::move(request), std::move(point)}));
    // finish deletes the partial file of a cancelled download unless this is set, and the record
    // would then name a file that is gone.
    keepPartialFile_ = true;
  }
  if (resumeData != nullptr) {
    // Queued before finish is called, so the caller has the record before the task completes.
    core_->onDelegateQueue([resumeData = std::move(resumeData), record] { resumeData(record); });
  }
  finish(URLError(kURLErrorCancelled, "cancelled",
                  request_.url().has_value() ? request_.url()->absoluteString() : ""));
}

// Ends the task once; a second call returns at the first line. The order of the submissions below
// is the order the delegate sees: last progress, the downloaded file, metrics, completion.
void Transfer::finish(std::optional<Error> error) {
  if (phase_ == Phase::kDone) return;
  phase_ = Phase::kDone;
  // Answers to open questions still on their way become stale.
  ++generation_;
  deadline_ = kDistantFuture;
  // This must precede the copy of metrics_ below, since it adds the last attempt's transaction.
  cleanupAttempt();
  metrics_.taskDuration = std::chrono::duration<double>(Clock::now() - taskStart_).count();

  // Brings the delegate up to the final count; if a report is still waiting, no second one is
  // queued.
  if (share_->sentTotal.load() > 0) reportSent(share_->sentTotal.load());
  if (task_->kind() == URLSessionTask::Kind::kDownload) {
    if (downloadFd_ >= 0) {
      ::close(downloadFd_);
      downloadFd_ = -1;
      reportWritten();
    }
    // A cancelled download is left out because cancel makes its own record. In the resumable case
    // the file stays on disk, since the record in the error's user info refers to it.
    const bool canResume = error.has_value() && error->code() != kURLErrorCancelled &&
                           share_->writtenTotal.load() > 0 &&
                           (!entityTag_.empty() || !lastModified_.empty()) &&
                           !downloadPath_.empty();
    if (!error.has_value() && !downloadPath_.empty()) {
      core_->deliver([task = task_, path = downloadPath_](
                         URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session) {
        delegate.downloadTaskDidFinishDownloading(
            session, std::static_pointer_cast<URLSessionDownloadTask>(task), path);
      });
      // Queued right behind the delegate's call, so the delegate must move or open the file before
      // it returns. It also runs once the session is invalid, when the call above is dropped, so
      // the file does not stay behind.
      core_->onDelegateQueue([path = downloadPath_] {
        std::error_code ec;
        std::filesystem::remove(path, ec);
      });
    } else if (canResume) {
      ResumePoint point{downloadPath_, share_->writtenTotal.load(), entityTag_, lastModified_};
      URLRequest request = request_;
      Dictionary info = error->userInfo();
      info[kURLSessionDownloadTaskResumeData] =
          Data::create(MakeResumeData(ResumeRecord{std::move(request), std::move(point)}));
      error = Error(error->domain(), error->code(), std::move(info));
    } else if (!keepPartialFile_ && !downloadPath_.empty()) {
      std::error_code ec;
      std::filesystem::remove(downloadPath_, ec);
    }
  }

  auto metrics = std::make_shared<const URLSessionTaskMetrics>(metrics_);
  core_->deliver([task = task_, metrics](URLSessionDelegate& delegate,
                                         const std::shared_ptr<URLSession>& session) {
    delegate.taskDidFinishCollectingMetrics(session, task, metrics);
  });
  // Submitted last, so that completion follows everything else, and through onDelegateQueue, so
  // that the task completes even in an invalid session. The task's own state is settled before the
  // core tells the delegate and forgets the task.
  core_->onDelegateQueue([core = core_, task = task_, error] {
    TaskAccess::complete(*task, error);
    core->completeTask(task, error);
  });
}

}  // namespace platform::foundation::urlsession_internal
