// The resumable upload fetcher: making an upload, its body and start headers, chunk sizing and
// the accessors. Running an upload (chunks, offset queries, retries, stopping) is in
// KVTx_HBXSessionUploadFetcher_running.cc; background sessions in
// KVTx_HBXSessionUploadFetcher_background.cc.

#include "network/fetcher/KVTx_HBXSessionUploadFetcher.h"

#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/KVTx_HBXSessionUploadFetcher_internal.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "network/fetcher/fetcher_waiting.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_handle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/uuid.h"
#include "platform/uikit/application.h"
#include "network/fetcher/session_fetcher_interfaces.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using platform::dispatch::Queue;
using platform::foundation::Dictionary;
using platform::foundation::HTTPHeaderFields;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::Value;

namespace kvt_upload_fetcher {

// A tail shorter than this goes with the last chunk instead of a chunk of its own.
constexpr int64_t kMinimumTail = 2500;

Parents& SharedParents() {
  static auto* parents = new Parents();
  return *parents;
}

std::string ParentKey(const void* upload) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", upload);
  return text;
}

// Registers the relaunch collection when the upload fetcher's code is linked in.
[[maybe_unused]] const bool kCollectsUploadsAtLaunch = [] {
  platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidFinishLaunchingNotification, nullptr,
      [](const platform::foundation::Notification&) {
        Queue::main()->async(
            [] { KVTx_HBXSessionUploadFetcher::uploadFetchersForBackgroundSessions(); });
      });
  return true;
}();

}  // namespace kvt_upload_fetcher

namespace up = kvt_upload_fetcher;

// ----- Chunk sizing

KVTx_HBXSessionUploadFetcher::ChunkPlan
KVTx_HBXSessionUploadFetcher::PlanChunk(int64_t chunkSize, int64_t fullLength, int64_t granularity,
                                        int64_t offset, bool wholeFileUpload) {
  int64_t size = chunkSize;
  if (size > kMaxChunkSize &&
      !(wholeFileUpload && offset == 0 && fullLength >= 0 && chunkSize >= fullLength)) {
    size = kMaxChunkSize;
  }
  if (size < 1) size = kMaxChunkSize;
  if (granularity >= 1) {
    size = std::max(granularity, size - size % granularity);
    if (fullLength > offset) offset -= offset % granularity;
  }
  ChunkPlan plan;
  plan.offset = offset;
  const int64_t remaining = fullLength - offset;
  if (fullLength < 0 || size <= remaining - up::kMinimumTail) {
    plan.length = size;
    plan.command = "upload";
  } else {
    plan.length = std::max<int64_t>(remaining, 0);
    plan.command = remaining > 0 ? "upload, finalize" : "finalize";
  }
  return plan;
}

// ----- Making

KVTx_HBXSessionUploadFetcher::KVTx_HBXSessionUploadFetcher(
    std::optional<URLRequest> request,
    std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration)
    : KVTx_HBXSessionFetcher(std::move(request), std::move(configuration)) {}

KVTx_HBXSessionUploadFetcher::~KVTx_HBXSessionUploadFetcher() {
  std::lock_guard<std::mutex> lock(up::SharedParents().mutex);
  up::SharedParents().byKey.erase(up::ParentKey(this));
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher> KVTx_HBXSessionUploadFetcher::uploadSelf() {
  return std::static_pointer_cast<KVTx_HBXSessionUploadFetcher>(self());
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher>
KVTx_HBXSessionUploadFetcher::uploadFetcherWithRequest(
    const URLRequest& request, const std::shared_ptr<KVTx_HBXSessionFetcherService>& service) {
  auto factory = [](std::optional<URLRequest> request,
                    std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration)
      -> std::shared_ptr<KVTx_HBXSessionFetcher> {
    return std::make_shared<KVTx_HBXSessionUploadFetcher>(std::move(request),
                                                          std::move(configuration));
  };
  std::shared_ptr<KVTx_HBXSessionFetcher> made = service != nullptr
                                                     ? service->fetcherWithRequest(request, factory)
                                                     : factory(request, nullptr);
  auto fetcher = std::static_pointer_cast<KVTx_HBXSessionUploadFetcher>(made);
  fetcher->setUseBackgroundSession(true);
  return fetcher;
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher>
KVTx_HBXSessionUploadFetcher::uploadFetcherWithRequest(
    const URLRequest& request, std::string mimeType, int64_t chunkSize,
    const std::shared_ptr<KVTx_HBXSessionFetcherService>& service) {
  auto fetcher = uploadFetcherWithRequest(request, service);
  fetcher->setLocationURL(std::nullopt, std::move(mimeType), chunkSize,
                          request.allowsCellularAccess());
  return fetcher;
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher>
KVTx_HBXSessionUploadFetcher::uploadFetcherWithLocation(
    std::optional<URL> location, std::string mimeType, int64_t chunkSize, bool allowsCellularAccess,
    const std::shared_ptr<KVTx_HBXSessionFetcherService>& service) {
  auto fetcher = uploadFetcherWithRequest(URLRequest(), service);
  fetcher->setLocationURL(std::move(location), std::move(mimeType), chunkSize,
                          allowsCellularAccess);
  return fetcher;
}

void KVTx_HBXSessionUploadFetcher::setLocationURL(std::optional<URL> location, std::string mimeType,
                                                  int64_t chunkSize, bool allowsCellularAccess) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    isRestartedUpload_ = location.has_value();
    uploadLocationURL_ = std::move(location);
    uploadMIMEType_ = std::move(mimeType);
    chunkSize_ = chunkSize;
    allowsCellularAccess_ = allowsCellularAccess;
  }
  setupRequestHeaders();
}

// ----- Body

std::shared_ptr<platform::foundation::Data> KVTx_HBXSessionUploadFetcher::uploadData() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadData_;
}

void KVTx_HBXSessionUploadFetcher::setUploadData(std::shared_ptr<Data> data) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadData_ = std::move(data);
  }
  setupRequestHeaders();
}

std::optional<platform::foundation::URL> KVTx_HBXSessionUploadFetcher::uploadFileURL() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadFileURL_;
}

void KVTx_HBXSessionUploadFetcher::setUploadFileURL(std::optional<URL> url) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadFileURL_ = std::move(url);
    // Another file: its length is measured afresh.
    uploadFileLength_ = -1;
  }
  setupRequestHeaders();
}

std::shared_ptr<platform::foundation::FileHandle>
KVTx_HBXSessionUploadFetcher::uploadFileHandle() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadFileHandle_;
}

void KVTx_HBXSessionUploadFetcher::setUploadFileHandle(
    std::shared_ptr<platform::foundation::FileHandle> handle) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadFileHandle_ = std::move(handle);
    // Another file: its length is measured afresh.
    uploadFileLength_ = -1;
  }
  setupRequestHeaders();
}

void KVTx_HBXSessionUploadFetcher::setUploadDataLength(int64_t fullLength, DataProvider provider) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadDataProvider_ = std::move(provider);
    uploadFileLength_ = fullLength;
  }
  setupRequestHeaders();
}

void KVTx_HBXSessionUploadFetcher::setUploadFileLength(int64_t length) {
  RecursiveMutexLock lock(uploadMonitor_);
  if (uploadFileLength_ == -1 && length >= 0) uploadFileLength_ = length;
}

int64_t KVTx_HBXSessionUploadFetcher::fullUploadLength() {
  RecursiveMutexLock lock(uploadMonitor_);
  if (uploadData_ != nullptr) return static_cast<int64_t>(uploadData_->length());
  if (uploadFileLength_ >= 0) return uploadFileLength_;
  if (uploadFileHandle_ != nullptr) {
    const std::optional<uint64_t> end = uploadFileHandle_->seekToEndOfFile(nullptr);
    uploadFileLength_ = end.has_value() ? static_cast<int64_t>(*end) : 0;
    return uploadFileLength_;
  }
  if (uploadDataProvider_ == nullptr) {
    // Before a body is set there is nothing to measure, and nothing to remember.
    if (!uploadFileURL_.has_value()) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(HBXFileURLPath(*uploadFileURL_), ec);
    uploadFileLength_ = ec ? 0 : static_cast<int64_t>(size);
    return uploadFileLength_;
  }
  return -1;
}

std::string KVTx_HBXSessionUploadFetcher::uploadMIMEType() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadMIMEType_;
}

void KVTx_HBXSessionUploadFetcher::setUploadMIMEType(std::string mimeType) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadMIMEType_ = std::move(mimeType);
  }
  setupRequestHeaders();
}

int64_t KVTx_HBXSessionUploadFetcher::chunkSize() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return chunkSize_;
}

void KVTx_HBXSessionUploadFetcher::setChunkSize(int64_t size) {
  RecursiveMutexLock lock(uploadMonitor_);
  chunkSize_ = size;
}

void KVTx_HBXSessionUploadFetcher::setupRequestHeaders() {
  std::optional<URLRequest> request = this->request();
  if (!request.has_value()) return;
  const int64_t length = fullUploadLength();
  request->setValueForHTTPHeaderField("resumable", "X-Orbn-Upload-Protocol");
  request->setValueForHTTPHeaderField("start", "X-Orbn-Upload-Command");
  request->setValueForHTTPHeaderField(uploadMIMEType(), "X-Orbn-Upload-Content-Type");
  request->setValueForHTTPHeaderField(std::to_string(length), "X-Orbn-Upload-Content-Length");
  const std::string& method = request->httpMethod();
  if (method.empty() || platform::foundation::EqualsIgnoringCase(method, "GET")) {
    request->setHTTPMethod("POST");
  }
  std::string userAgent = request->valueForHTTPHeaderField("User-Agent").value_or("");
  if (userAgent.find("(HBXSUF/1)") == std::string::npos) {
    if (userAgent.empty()) {
      userAgent = HBXFetcherStandardUserAgentString(platform::foundation::Bundle::mainBundle());
    }
    userAgent += " (HBXSUF/1)";
    request->setValueForHTTPHeaderField(userAgent, "User-Agent");
  }
  setRequest(std::move(request));
}

// ----- Accessors

void KVTx_HBXSessionUploadFetcher::setCancellationHandler(CancellationHandler handler) {
  RecursiveMutexLock lock(uploadMonitor_);
  cancellationHandler_ = std::move(handler);
}

void KVTx_HBXSessionUploadFetcher::setSendProgressBlock(SendProgressBlock block) {
  RecursiveMutexLock lock(uploadMonitor_);
  uploadSendProgressBlock_ = std::move(block);
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionUploadFetcher::activeFetcher() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return fetcherInFlight_;
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionUploadFetcher::chunkFetcher() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return chunkFetcher_;
}

std::optional<platform::foundation::URLRequest>
KVTx_HBXSessionUploadFetcher::lastChunkRequest() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return lastChunkRequest_;
}

int64_t KVTx_HBXSessionUploadFetcher::currentOffset() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return currentOffset_;
}

std::optional<platform::foundation::URL> KVTx_HBXSessionUploadFetcher::uploadLocationURL() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadLocationURL_;
}

int64_t KVTx_HBXSessionUploadFetcher::uploadGranularity() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadGranularity_;
}

int KVTx_HBXSessionUploadFetcher::statusCode() const {
  std::shared_ptr<KVTx_HBXSessionFetcher> chunk;
  int64_t recent;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    chunk = chunkFetcher_;
    recent = recentChunkStatusCode_;
  }
  if (chunk != nullptr && chunk->statusCode() != 0) return chunk->statusCode();
  if (recent != -1) return static_cast<int>(recent);
  return KVTx_HBXSessionFetcher::statusCode();
}

std::optional<HTTPHeaderFields> KVTx_HBXSessionUploadFetcher::responseHeaders() const {
  std::shared_ptr<KVTx_HBXSessionFetcher> chunk;
  std::optional<HTTPHeaderFields> recent;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    chunk = chunkFetcher_;
    recent = recentChunkResponseHeaders_;
  }
  if (chunk != nullptr) {
    if (auto headers = chunk->responseHeaders()) return headers;
  }
  if (recent.has_value()) return recent;
  return KVTx_HBXSessionFetcher::responseHeaders();
}

double KVTx_HBXSessionUploadFetcher::uploadRetryFactor() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return uploadRetryFactor_;
}

void KVTx_HBXSessionUploadFetcher::setUploadRetryFactor(double factor) {
  RecursiveMutexLock lock(uploadMonitor_);
  uploadRetryFactor_ = factor;
}

double KVTx_HBXSessionUploadFetcher::minUploadRetryInterval() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return minUploadRetryInterval_;
}

void KVTx_HBXSessionUploadFetcher::setMinUploadRetryInterval(double seconds) {
  RecursiveMutexLock lock(uploadMonitor_);
  minUploadRetryInterval_ = seconds > 0 ? seconds : 1;
}

double KVTx_HBXSessionUploadFetcher::maxUploadRetryInterval() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return maxUploadRetryInterval_;
}

void KVTx_HBXSessionUploadFetcher::setMaxUploadRetryInterval(double seconds) {
  RecursiveMutexLock lock(uploadMonitor_);
  maxUploadRetryInterval_ = seconds > 0 ? seconds : 600;
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher>
KVTx_HBXSessionUploadFetcher::parentUploadFetcher(const KVTx_HBXSessionFetcher& fetcher) {
  std::optional<Value> key = fetcher.propertyForKey(up::kParentKey);
  const std::string* text = key.has_value() ? key->getIf<std::string>() : nullptr;
  if (text == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(up::SharedParents().mutex);
  auto it = up::SharedParents().byKey.find(*text);
  return it == up::SharedParents().byKey.end() ? nullptr : it->second.lock();
}

platform::foundation::Error
KVTx_HBXSessionUploadFetcher::uploadChunkUnavailableErrorWithDescription(std::string description) {
  return Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorUploadChunkUnavailable,
               Dictionary{{"description", std::move(description)}});
}

platform::foundation::Error
KVTx_HBXSessionUploadFetcher::prematureFailureErrorWithUserInfo(Dictionary userInfo) {
  return Error(KVTx_kHBXSessionFetcherStatusDomain, kHBXSessionFetcherStatusPrematureFailure,
               std::move(userInfo));
}
