// Running a resumable upload: the upload's own request, then chunk after chunk (read from
// memory, a file or the provider), offset queries after failures, retries with a growing
// interval, the final callback, stopping with "cancel", pausing and waiting.

#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/KVTx_HBXSessionUploadFetcher.h"
#include "network/fetcher/KVTx_HBXSessionUploadFetcher_internal.h"
#include "network/fetcher/fetcher_waiting.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_handle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/uuid.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using platform::dispatch::Queue;
using platform::foundation::Dictionary;
using platform::foundation::HTTPHeaderFields;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::Value;

namespace kvt_upload_fetcher {

// What the server says about the upload, separate from the HTTP status. The values are passed on
// as plain int to handleChunkFailure, which compares against kActive.
enum class UploadStatus { kUnknown = 0, kActive = 1, kFinal = 2, kCancelled = 3 };

// The match is exact. Missing headers, a missing field and an unrecognised word all give kUnknown,
// which callers treat as "not final", so an odd reply can't end an upload as complete.
UploadStatus StatusOf(const std::optional<HTTPHeaderFields>& headers) {
  const std::string* value = headers.has_value() ? headers->find("X-Orbn-Upload-Status") : nullptr;
  if (value == nullptr) return UploadStatus::kUnknown;
  if (*value == "active") return UploadStatus::kActive;
  if (*value == "final") return UploadStatus::kFinal;
  if (*value == "cancelled") return UploadStatus::kCancelled;
  return UploadStatus::kUnknown;
}

// A header holding a non-negative decimal integer; nullopt for anything else (a server's reply
// is outside input).
std::optional<int64_t> SizeHeader(const std::optional<HTTPHeaderFields>& headers,
                                  std::string_view name) {
  const std::string* value = headers.has_value() ? headers->find(name) : nullptr;
  // Eighteen digits is the longest length that always fits: 999'999'999'999'999'999 is below the
  // int64_t maximum of about 9.2e18, so the loop needs no overflow check. A sign or a space is
  // refused by the digit test.
  if (value == nullptr || value->empty() || value->size() > 18) return std::nullopt;
  int64_t result = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    result = result * 10 + (c - '0');
  }
  return result;
}

}  // namespace kvt_upload_fetcher

namespace up = kvt_upload_fetcher;

// Takes one of three routes. A restarted upload already has its location and goes straight to an
// offset query; a test block gets the whole body and answers for it; otherwise the base class
// sends the upload's own request and its completion leads to beginChunkFetches. The caller's
// handler is kept aside in the first step, because the base class is given an internal one, and it
// runs from invokeFinalCallbackWithData.
void KVTx_HBXSessionUploadFetcher::beginFetchWithCompletionHandler(CompletionHandler handler) {
  bool restarted;
  bool paused;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // A negative body length counts as 0, since this number is added into the progress totals.
    initialBodyLength_ = std::max<int64_t>(bodyLength(), 0);
    minUploadRetryInterval_ = 1;
    maxUploadRetryInterval_ = 600;
    uploadRetryFactor_ = 2;
    delegateCallbackQueue_ = callbackQueue();
    delegateCompletionHandler_ = std::move(handler);
    restarted = isRestartedUpload_;
    paused = isPaused_;
  }
  if (restarted) {
    // A paused restart does nothing here; resumeFetching sends the query later.
    if (!paused) sendQueryForUploadOffsetWithFetcherProperties(properties());
    return;
  }
  if (TestBlock test = testBlock()) {
    // A simulated upload: the whole body is produced once and the test answers for it.
    generateChunkSubdataWithOffset(
        0, fullUploadLength(),
        [weak = std::weak_ptr<KVTx_HBXSessionUploadFetcher>(uploadSelf()),
         test](std::shared_ptr<Data> body, int64_t, std::optional<Error> error) {
          auto fetcher = weak.lock();
          if (fetcher == nullptr) return;
          if (body == nullptr) {
            fetcher->invokeFinalCallbackWithData(nullptr, error, true);
            return;
          }
          test(fetcher, [weak](std::shared_ptr<const URLResponse>, std::shared_ptr<Data> data,
                               std::optional<Error> error) {
            if (auto upload = weak.lock()) upload->invokeFinalCallbackWithData(data, error, true);
          });
        });
    return;
  }
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // The upload points at itself while its own request runs, which makes isFetching true. This is
    // also a strong reference to itself, so each way out has to clear it: the completion below,
    // the final callback and stopFetching.
    fetcherInFlight_ = self();
  }
  // The first request reports its progress against the whole upload.
  if (SendProgressBlock block = [&] {
        RecursiveMutexLock lock(uploadMonitor_);
        return uploadSendProgressBlock_;
      }()) {
    // The base fetcher knows just its own body, so the chunks' bytes are added to the expected
    // total: an empty start request for a 25'000'000-byte upload reports 25'000'000.
    const int64_t full = fullUploadLength();
    KVTx_HBXSessionFetcher::setSendProgressBlock(
        [block, full](int64_t bytes, int64_t total, int64_t expected) {
          block(bytes, total, expected + full);
        });
  }
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
  KVTx_HBXSessionFetcher::beginFetchWithCompletionHandler(
      [weak](std::shared_ptr<Data>, std::optional<Error> error) {
        auto fetcher = weak.lock();
        if (fetcher == nullptr) return;
        {
          // Cleared before going on, so that the next step can put a chunk fetcher in its place.
          RecursiveMutexLock lock(fetcher->uploadMonitor_);
          fetcher->fetcherInFlight_ = nullptr;
        }
        if (!error.has_value()) {
          // An error with a retry timer still set is not the end: the base fetcher will try its
          // request again, so the final callback is held back.
          fetcher->beginChunkFetches();
        } else if (fetcher->retryTimer() == nullptr) {
          fetcher->invokeFinalCallbackWithData(nullptr, error, true);
        }
      });
}

// Reads the reply to the start request. It needs a usable upload URL and a status that is neither
// final nor cancelled; anything else fails the upload with the reply's body attached to the error,
// so the caller can see what the server said.
void KVTx_HBXSessionUploadFetcher::beginChunkFetches() {
  const std::optional<HTTPHeaderFields> headers = KVTx_HBXSessionFetcher::responseHeaders();
  const up::UploadStatus status = up::StatusOf(headers);
  const std::string* location = headers.has_value() ? headers->find("X-Orbn-Upload-URL") : nullptr;
  std::optional<URL> url;
  if (location != nullptr && !location->empty()) url = URL::create(*location);
  bool paused;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // A missing or malformed granularity becomes 0, which PlanChunk takes as no rounding.
    uploadGranularity_ = up::SizeHeader(headers, "X-Orbn-Upload-Chunk-Granularity").value_or(0);
    paused = isPaused_;
  }
  if (status == up::UploadStatus::kFinal || status == up::UploadStatus::kCancelled ||
      !url.has_value()) {
    Dictionary info;
    std::shared_ptr<Data> body = downloadedData();
    if (body != nullptr && body->length() > 0) {
      info[KVTx_kHBXSessionFetcherStatusDataKey] = Value(body->copy());
    }
    invokeFinalCallbackWithData(nullptr, prematureFailureErrorWithUserInfo(std::move(info)), true);
    return;
  }
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadLocationURL_ = url;
    // From here the start request's body counts as sent in full, and chunk progress is added on
    // top of it.
    initialBodySent_ = initialBodyLength_;
  }
  auto upload = uploadSelf();
  // Posted on the main queue, with the upload held by the block until the observers have run.
  Queue::main()->async([upload] {
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kHBXSessionFetcherUploadLocationObtainedNotification, upload);
  });
  // If the upload was paused while the start request ran, the location is kept and no chunk goes
  // out; resuming asks the server for the offset first.
  if (!paused) uploadNextChunkWithOffset(0, properties());
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionUploadFetcher::uploadFetcherWithProperties(const Dictionary& properties,
                                                          bool isQueryFetch) {
  // Builds the fetcher used for chunks, offset queries and cancels alike: a PUT to the upload
  // location with the parent's settings copied over. The caller adds the command and the body. An
  // offset query or cancel passes isQueryFetch as true, which turns the upload task off.
  const std::optional<URLRequest> own = request();
  std::optional<URL> location;
  bool allowsCellular;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    location = uploadLocationURL_;
    // An upload rebuilt from metadata may have no request URL of its own; its cellular setting
    // then comes from the stored member instead of a request's default.
    allowsCellular = own.has_value() && own->url().has_value() ? own->allowsCellularAccess()
                                                               : allowsCellularAccess_;
  }
  URLRequest chunkRequest(location, own.has_value() ? own->timeoutInterval()
                                                    : URLRequest::kDefaultTimeoutInterval);
  chunkRequest.setHTTPMethod("PUT");
  chunkRequest.setAllowsCellularAccess(allowsCellular);
  if (own.has_value()) {
    const std::string userAgent = own->valueForHTTPHeaderField("User-Agent").value_or("");
    if (!userAgent.empty()) chunkRequest.setValueForHTTPHeaderField(userAgent, "User-Agent");
  }
  chunkRequest.setValueForHTTPHeaderField("resumable", "X-Orbn-Upload-Protocol");

  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithRequest(chunkRequest);
  fetcher->setCallbackQueue(callbackQueue());
  fetcher->setSessionUserInfo(sessionUserInfo());
  fetcher->setConfigurationBlock(configurationBlock());
  fetcher->setAllowedInsecureSchemes(allowedInsecureSchemes());
  fetcher->setAllowLocalhostRequest(allowLocalhostRequest());
  fetcher->setAllowInvalidServerCertificates(allowInvalidServerCertificates());
  fetcher->setStopFetchingTriggersCompletionHandler(stopFetchingTriggersCompletionHandler());
  fetcher->setUseUploadTask(!isQueryFetch);
  fetcher->setProperties(properties);
  registerAsParentOf(*fetcher);
  if (isRetryEnabled()) {
    fetcher->setRetryEnabled(true);
    fetcher->setMaxRetryInterval(maxRetryInterval());
    // The upload decides: a retry becomes an offset query, the chunk itself never retries.
    std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
    // For a chunk answered with 503: the suggestion is true, decided sets
    // shouldInitiateOffsetQuery_, and response(false) lets the chunk finish with its error.
    // handleChunkFailure then finds the flag and sends a query. Repeating the chunk directly could
    // send bytes the server already has.
    fetcher->setRetryBlock([weak, isQueryFetch](bool suggested, const std::optional<Error>& error,
                                                std::function<void(bool)> response) {
      auto upload = weak.lock();
      if (upload == nullptr) {
        response(false);
        return;
      }
      auto decided = [weak, isQueryFetch, response](bool willRetry) {
        if (auto upload = weak.lock(); upload != nullptr && willRetry) {
          RecursiveMutexLock lock(upload->uploadMonitor_);
          if (!isQueryFetch) upload->shouldInitiateOffsetQuery_ = true;
          upload->currentOffset_ = 0;
        }
        response(false);
      };
      if (RetryBlock block = upload->retryBlock()) {
        // The caller's block is handed decided and not response, so its yes is turned into a query
        // as well.
        block(suggested, error, decided);
      } else {
        decided(suggested);
      }
    });
  }
  return fetcher;
}

// Writes the plan for one chunk into its headers. The offset is an in-out parameter: the
// granularity may lower it, for example from 300'000 to 262'144, and the caller must read the
// bytes from the lowered offset.
int64_t KVTx_HBXSessionUploadFetcher::updateChunkFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, int64_t& offset) {
  int64_t chunkSize;
  int64_t granularity;
  std::optional<URL> file;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    chunkSize = chunkSize_;
    granularity = uploadGranularity_;
    file = uploadFileURL_;
  }
  const int64_t full = fullUploadLength();
  // Data in memory takes precedence over a file URL; such an upload is planned in capped chunks
  // and not as a whole file.
  const bool fileUpload = file.has_value() && uploadData() == nullptr;
  const ChunkPlan plan = PlanChunk(chunkSize, full, granularity, offset, fileUpload);
  chunk->setRequestValue(plan.command, "X-Orbn-Upload-Command");
  chunk->setRequestValue(std::to_string(plan.length), "Content-Length");
  chunk->setRequestValue(std::to_string(plan.offset), "X-Orbn-Upload-Offset");
  // With an unknown full length the header is left out; continueChunk adds it once the provider
  // has named the length.
  if (full >= 0) chunk->setRequestValue(std::to_string(full), "X-Orbn-Upload-Content-Length");
  const std::string label = comment().empty() ? "upload" : comment();
  // The range in the label is inclusive: offset 40'000 and length 40'000 give "(40000-79999)". The
  // max keeps an empty chunk at offset 0 from showing -1 as its end.
  chunk->setComment(label + " (" + std::to_string(plan.offset) + "-" +
                    std::to_string(std::max<int64_t>(plan.offset + plan.length, 1) - 1) + ")");
  offset = plan.offset;
  return plan.length;
}

// Plans the chunk, then gets its body in one of two ways: a file that goes whole is handed over as
// it is, and other bytes are produced first and come back through continueChunk. Both ways meet in
// beginChunkFetcher.
void KVTx_HBXSessionUploadFetcher::uploadNextChunkWithOffset(int64_t offset,
                                                             const Dictionary& fetcherProperties) {
  auto chunk = uploadFetcherWithProperties(fetcherProperties, false);
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
  const int64_t full = fullUploadLength();
  chunk->setSendProgressBlock([weak, full](int64_t bytes, int64_t total, int64_t) {
    auto upload = weak.lock();
    if (upload == nullptr) return;
    SendProgressBlock block;
    int64_t done;
    int64_t expected;
    {
      RecursiveMutexLock lock(upload->uploadMonitor_);
      block = upload->uploadSendProgressBlock_;
      // With no start body, a chunk at offset 40'000 that has sent 10'000 bytes reports 50'000.
      // The values are read under the lock and the caller's block is called after it is released.
      done = total + upload->initialBodySent_ + upload->currentOffset_;
      expected = upload->initialBodyLength_ + full;
    }
    if (block != nullptr) block(bytes, done, expected);
  });
  const int64_t length = updateChunkFetcher(chunk, offset);
  std::optional<URL> file;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    file = uploadFileURL_;
  }
  const bool fileUpload = file.has_value() && uploadData() == nullptr;
  // The file itself may serve as the body just when the chunk covers all of it. An empty file is
  // excluded and takes the path through generated bytes.
  if (fileUpload && offset == 0 && length == full && full > 0) {
    chunk->setBodyFileURL(file);
    beginChunkFetcher(chunk, offset, length);
    return;
  }
  {
    // While bytes are being produced no fetcher is in flight, so this flag is what keeps
    // isFetching true and waitForCompletionWithTimeout waiting.
    RecursiveMutexLock lock(uploadMonitor_);
    subdataGenerating_ = true;
  }
  generateChunkSubdataWithOffset(
      offset, length,
      [weak, chunk, offset, length](std::shared_ptr<Data> bytes, int64_t providedLength,
                                    std::optional<Error> error) {
        // The bytes may arrive on a background queue, on a thread of the provider's choosing, or
        // before the call has returned. The hop gives continueChunk one place to run in and keeps
        // it from being entered from inside this method.
        Queue::main()->async([weak, chunk, offset, length, bytes, providedLength, error] {
          if (auto upload = weak.lock()) {
            upload->continueChunk(chunk, offset, length, bytes, providedLength, error);
          }
        });
      });
}

// Tries the sources in a fixed order: provider, memory, file handle, file URL. The number passed
// to response is a full length learned from the provider; the other sources pass -1, as their
// length is known already. A range that cannot be delivered gives null data and an error, not a
// shorter chunk.
void KVTx_HBXSessionUploadFetcher::generateChunkSubdataWithOffset(
    int64_t offset, int64_t length,
    std::function<void(std::shared_ptr<Data>, int64_t, std::optional<Error>)> response) {
  DataProvider provider;
  std::shared_ptr<Data> data;
  std::shared_ptr<platform::foundation::FileHandle> handle;
  std::optional<URL> file;
  int64_t fileLength;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    provider = uploadDataProvider_;
    data = uploadData_;
    handle = uploadFileHandle_;
    file = uploadFileURL_;
    fileLength = uploadFileLength_;
  }
  if (provider != nullptr) {
    provider(offset, length,
             [response](std::shared_ptr<Data> bytes, int64_t fullLength,
                        std::optional<Error> error) { response(bytes, fullLength, error); });
    return;
  }
  auto rangeError = [offset, length](int64_t dataLength, std::optional<int64_t> expected) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Range invalid for upload data.  offset: %" PRId64 "\tlength: %" PRId64
                  "\tdataLength: %" PRId64,
                  offset, length, dataLength);
    std::string description = text;
    if (expected.has_value())
      description += "\texpected UploadLength: " + std::to_string(*expected);
    return uploadChunkUnavailableErrorWithDescription(std::move(description));
  };
  if (data != nullptr) {
    const int64_t size = static_cast<int64_t>(data->length());
    // Comparing length with size - offset avoids an overflow in offset + length. An empty range at
    // the very end is allowed, which the closing "finalize" chunk needs.
    if (offset < 0 || length < 0 || offset > size || length > size - offset) {
      response(nullptr, -1, rangeError(size, std::nullopt));
      return;
    }
    response(Data::create(data->view().data() + offset, static_cast<size_t>(length)), -1,
             std::nullopt);
    return;
  }
  if (handle != nullptr) {
    // File reading is moved off the calling thread, which may be the main one.
    Queue::global(platform::foundation::QualityOfService::kDefault)
        ->async([handle, offset, length, fileLength, response, rangeError] {
          // The file may have shrunk since its length was taken: the range is checked against
          // what it holds now.
          const std::optional<uint64_t> end = handle->seekToEndOfFile(nullptr);
          const int64_t size = end.has_value() ? static_cast<int64_t>(*end) : 0;
          // For a file cut from 100'000 to 50'000 bytes, the chunk at 40'000 asks for 40'000 where
          // 10'000 are left and is refused.
          if (!end.has_value() || offset < 0 || length < 0 || offset > size ||
              length > size - offset) {
            response(nullptr, -1, rangeError(size, fileLength));
            return;
          }
          std::optional<Error> error;
          std::shared_ptr<Data> bytes;
          if (handle->seekToFileOffset(static_cast<uint64_t>(offset), &error)) {
            bytes = handle->readDataOfLength(static_cast<size_t>(length), &error);
          }
          // A short read counts as a failure. The Content-Length header was already set to the
          // planned length, so fewer bytes must not go out.
          if (bytes == nullptr || static_cast<int64_t>(bytes->length()) != length) {
            response(nullptr, -1, error.has_value() ? error : rangeError(size, fileLength));
            return;
          }
          response(std::move(bytes), -1, std::nullopt);
        });
    return;
  }
  if (!file.has_value()) {
    response(nullptr, -1, uploadChunkUnavailableErrorWithDescription("No upload data"));
    return;
  }
  Queue::global(platform::foundation::QualityOfService::kDefault)
      ->async([path = HBXFileURLPath(*file), offset, length, fileLength, response, rangeError] {
        std::error_code ec;
        const auto size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
        if (ec || offset < 0 || length < 0 || offset > size || length > size - offset) {
          // On failure file_size returns a value that is no size at all, so the message reports 0.
          response(nullptr, -1, rangeError(ec ? 0 : size, fileLength));
          return;
        }
        std::string bytes(static_cast<size_t>(length), '\0');
        std::ifstream in(path, std::ios::binary);
        in.seekg(offset);
        in.read(bytes.data(), length);
        // Reading fewer bytes than asked sets the stream's fail state, so a file that shrinks
        // between the size check and the read is caught here.
        if (!in) {
          response(nullptr, -1, rangeError(size, fileLength));
          return;
        }
        response(Data::create(std::move(bytes)), -1, std::nullopt);
      });
}

// Runs on the main queue once the bytes are ready, attaches them to the chunk and starts it. The
// upload may have been stopped or paused meanwhile; then the bytes are dropped, and after a resume
// the server is asked for the offset again.
void KVTx_HBXSessionUploadFetcher::continueChunk(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, int64_t offset, int64_t length,
    std::shared_ptr<Data> bytes, int64_t providedLength, std::optional<Error> error) {
  bool fileUpload;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    subdataGenerating_ = false;
    if (finished_ || isPaused_) return;
    fileUpload = uploadFileURL_.has_value() && uploadData_ == nullptr;
    // This runs when a provider first names the full length; later chunks are planned with it. For
    // chunk size 4096 and offset 8192, a named length of 8192 turns the planned "upload" into
    // "finalize" with length 0, so the body and Content-Length are emptied too.
    if (uploadDataProvider_ != nullptr && providedLength > 0 && uploadFileLength_ < 0) {
      uploadFileLength_ = providedLength;
      // The provider now knows the end: this chunk may be the last one, possibly empty.
      const ChunkPlan plan =
          PlanChunk(chunkSize_, providedLength, uploadGranularity_, offset, false);
      if (plan.command != "upload") {
        chunk->setRequestValue(plan.command, "X-Orbn-Upload-Command");
        chunk->setRequestValue(std::to_string(providedLength), "X-Orbn-Upload-Content-Length");
        if (plan.length == 0) {
          bytes = Data::create();
          chunk->setRequestValue("0", "Content-Length");
        }
      }
    }
  }
  if (bytes == nullptr) {
    // The location is kept in this case (the last argument is false), because the server's side of
    // the upload is still open when the bytes fail to appear.
    invokeFinalCallbackWithData(
        nullptr,
        error.has_value()
            ? error
            : std::optional<Error>(uploadChunkUnavailableErrorWithDescription("chunkData is nil")),
        false);
    return;
  }
  if (fileUpload) {
    const std::filesystem::path temp =
        std::filesystem::temp_directory_path() /
        ("HBXUpload_temp_" + platform::foundation::UUID::random().uuidString());
    std::optional<Error> writeError;
    // A file upload keeps its chunks as files so that a background session can send them, each
    // under a random name and readable by the owner alone. If the file can't be written, the chunk
    // goes from memory. chunkFetcherFinished or destroyChunkFetcher removes the copy.
    if (platform::foundation::WriteFileAtomically(temp, bytes->view(), 0600, &writeError)) {
      chunk->setBodyFileURL(URL::create("file://" + temp.native()));
    } else {
      chunk->setBodyData(bytes);
    }
  } else {
    chunk->setBodyData(bytes);
  }
  beginChunkFetcher(chunk, offset, static_cast<int64_t>(bytes->length()));
  (void)length;
}

// Makes the chunk the current one and starts it, at once or after the retry delay. It is
// registered before the delay begins, so isFetching stays true during the wait, and
// destroyChunkFetcher can find both the chunk and its timer.
void KVTx_HBXSessionUploadFetcher::beginChunkFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, int64_t offset, int64_t chunkLength) {
  double delay;
  double maximum;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    if (finished_) return;
    currentOffset_ = offset;
    chunkFetcher_ = chunk;
    fetcherInFlight_ = chunk;
    lastChunkRequest_ = chunk->request();
    delay = nextUploadRetryInterval_;
    maximum = maxUploadRetryInterval_;
  }
  // Made once the chunk's offset and body file are known: the identifier carries both.
  if (isBackgroundFileUpload()) {
    chunk->createSessionIdentifierWithMetadata(uploadSessionIdentifierMetadata());
  }
  // When the interval has grown to its maximum of 600 seconds the upload gives up instead of
  // waiting that long.
  if (maximum > 0 && delay >= maximum) {
    invokeFinalCallbackWithData(
        nullptr, uploadChunkUnavailableErrorWithDescription("Retry Limit Reached"), false);
    return;
  }
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
  auto start = [weak, chunk, chunkLength] {
    auto upload = weak.lock();
    if (upload == nullptr) return;
    {
      RecursiveMutexLock lock(upload->uploadMonitor_);
      // The delay leaves time for a stop, a pause or a newer chunk. A start that belongs to a
      // replaced chunk must do nothing, or two chunks would run at once.
      if (upload->chunkFetcher_ != chunk || upload->finished_) return;
    }
    chunk->beginFetchWithCompletionHandler(
        [weak, chunk, chunkLength](std::shared_ptr<Data> data, std::optional<Error> error) {
          if (auto upload = weak.lock()) {
            upload->chunkFetcherFinished(chunk, false, chunkLength, data, error);
          }
        });
  };
  if (delay <= 0) {
    start();
    return;
  }
  // The timer is created and added on the main run loop, as this method may be running on another
  // thread.
  Queue::main()->async([weak, start, delay, maximum] {
    auto upload = weak.lock();
    if (upload == nullptr) return;
    const double wait = maximum > 0 ? std::min(delay, maximum) : delay;
    auto timer = platform::foundation::Timer::create(
        std::chrono::duration_cast<platform::foundation::Duration>(
            std::chrono::duration<double>(wait)),
        false, [start](platform::foundation::Timer&) { Queue::main()->async(start); });
    {
      // Stored so that destroyChunkFetcher can invalidate it.
      RecursiveMutexLock lock(upload->uploadMonitor_);
      upload->uploadRetryTimer_ = timer;
    }
    platform::foundation::RunLoop::main()->addTimer(timer);
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kHBXSessionFetcherUploadInitialBackoffStartedNotification, upload);
  });
}

std::optional<HTTPHeaderFields> KVTx_HBXSessionUploadFetcher::headersOf(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const {
  return fetcher != nullptr ? fetcher->responseHeaders() : std::nullopt;
}

// Decides what follows a chunk's answer: failure goes to handleChunkFailure, a cancelled status
// ends the upload, an active or unknown one leads to the next chunk, and a final one delivers the
// reply's data. The loop over the body is this method and uploadNextChunkWithOffset calling each
// other through the queues.
void KVTx_HBXSessionUploadFetcher::chunkFetcherFinished(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, bool isQuery, int64_t chunkLength,
    std::shared_ptr<Data> data, std::optional<Error> error) {
  const std::optional<HTTPHeaderFields> headers = headersOf(chunk);
  const up::UploadStatus status = up::StatusOf(headers);
  int64_t currentOffset;
  int64_t fileLength;
  bool hasData;
  std::optional<URL> ownFile;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // A late answer from a chunk that was stopped or replaced is ignored: destroyChunkFetcher has
    // cleared chunkFetcher_ by then, so the comparison fails.
    if (finished_ || (!isQuery && chunkFetcher_ != chunk)) return;
    fetcherInFlight_ = nullptr;
    recentChunkResponseHeaders_ = headers;
    recentChunkStatusCode_ = chunk->statusCode();
    currentOffset = currentOffset_;
    fileLength = uploadFileLength_;
    hasData = uploadData_ != nullptr;
    ownFile = uploadFileURL_;
  }
  // A chunk's bytes copied to a temporary file are not needed once it was answered.
  if (std::optional<URL> body = chunk->bodyFileURL(); body.has_value() && !(body == ownFile)) {
    std::error_code ec;
    std::filesystem::remove(HBXFileURLPath(*body), ec);
  }
  // An answer counts as definitive if it has a Content-Length or an explicit end status. Without
  // that, as after a lost connection, nobody here knows how much arrived, so the offset is asked
  // for even if there was no error.
  const bool definitive = isQuery || (headers.has_value() && headers->find("Content-Length")) ||
                          status == up::UploadStatus::kFinal ||
                          status == up::UploadStatus::kCancelled;
  if (error.has_value() || !definitive) {
    handleChunkFailure(definitive, static_cast<int>(status), chunkLength, std::move(error));
    return;
  }
  const int64_t full = fullUploadLength();
  // The server's count wins over our own. Without one the chunk is taken as fully received: offset
  // 40'000 and length 40'000 continue at 80'000.
  const int64_t received =
      up::SizeHeader(headers, "X-Orbn-Upload-Size-Received").value_or(currentOffset + chunkLength);
  if (status == up::UploadStatus::kCancelled) {
    invokeFinalCallbackWithData(nullptr, prematureFailureErrorWithUserInfo({}), true);
    return;
  }
  if (status == up::UploadStatus::kActive || status == up::UploadStatus::kUnknown) {
    if ((hasData || fileLength != 0) && !(fileLength > 0 && currentOffset > fileLength)) {
      // A size beyond the body cannot be true: the upload cannot go on from there.
      if (received < 0 || (full >= 0 && received > full)) {
        invokeFinalCallbackWithData(nullptr, prematureFailureErrorWithUserInfo({}), true);
        return;
      }
      uploadNextChunkWithOffset(received, properties());
      return;
    }
  }
  setDownloadedData(data);
  invokeFinalCallbackWithData(data, std::nullopt, true);
}

// Chooses between ending the upload and asking the server how far it got. An answer that isn't
// definitive, or one for which the retry block asked for a query, leads to the query. Otherwise
// the upload goes on just for a 4xx other than 404 whose status header is still "active" and whose
// chunk had bytes; a plain 503 without retries ends it.
void KVTx_HBXSessionUploadFetcher::handleChunkFailure(bool definitive, int status,
                                                      int64_t chunkLength,
                                                      std::optional<Error> error) {
  bool queryDue;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    queryDue = shouldInitiateOffsetQuery_;
  }
  if (definitive && !queryDue) {
    const bool resumable =
        error.has_value() && error->domain() == KVTx_kHBXSessionFetcherStatusDomain &&
        error->code() >= 400 && error->code() < 500 && error->code() != 404 &&
        status == static_cast<int>(up::UploadStatus::kActive) && chunkLength >= 1;
    if (!resumable) {
      invokeFinalCallbackWithData(
          nullptr,
          error.has_value() ? error : std::optional<Error>(prematureFailureErrorWithUserInfo({})),
          false);
      return;
    }
  }
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // Cleared before the query is sent, so one granted retry allows one query and a later failure
    // is judged afresh.
    shouldInitiateOffsetQuery_ = false;
  }
  destroyChunkFetcher();
  // The longer interval delays the next chunk and not the query, which goes out at once.
  growRetryInterval();
  sendQueryForUploadOffsetWithFetcherProperties(properties());
}

// Asks for the received size with an empty body. Resuming, restarting and recovering from a failed
// chunk all use it, so the server's count decides where the upload goes on.
void KVTx_HBXSessionUploadFetcher::sendQueryForUploadOffsetWithFetcherProperties(
    const Dictionary& properties) {
  auto query = uploadFetcherWithProperties(properties, true);
  const std::string label = comment().empty() ? "upload" : comment();
  query->setComment(label + " (query offset)");
  query->setRequestValue("query", "X-Orbn-Upload-Command");
  query->setBodyData(Data::create());
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // The upload may have ended while the query was being built; it is then dropped unsent.
    if (finished_) return;
    fetcherInFlight_ = query;
  }
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
  query->beginFetchWithCompletionHandler(
      [weak, query](std::shared_ptr<Data> data, std::optional<Error> error) {
        if (auto upload = weak.lock()) upload->queryFinished(query, data, error);
      });
}

void KVTx_HBXSessionUploadFetcher::queryFinished(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& query, std::shared_ptr<Data> data,
    std::optional<Error> error) {
  const std::optional<HTTPHeaderFields> headers = headersOf(query);
  const up::UploadStatus status = up::StatusOf(headers);
  const std::optional<int64_t> received = up::SizeHeader(headers, "X-Orbn-Upload-Size-Received");
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // The query must still be the fetcher in flight. If a cancel or another query took its place,
    // this answer is out of date.
    if (finished_ || fetcherInFlight_ != query) return;
    fetcherInFlight_ = nullptr;
    recentChunkResponseHeaders_ = headers;
    recentChunkStatusCode_ = query->statusCode();
  }
  // An "active" reply without a readable size gives no place to continue from, so it is handled as
  // an error although the request succeeded.
  if (!error.has_value() && (status == up::UploadStatus::kCancelled ||
                             (status == up::UploadStatus::kActive && !received.has_value()))) {
    error = prematureFailureErrorWithUserInfo({});
  }
  if (error.has_value()) {
    // Passing 0 as the chunk length closes the 4xx path in handleChunkFailure, so a failed query
    // isn't repeated on those grounds.
    handleChunkFailure(true, static_cast<int>(status), 0, std::move(error));
    return;
  }
  const int64_t full = fullUploadLength();
  // Having received the whole body counts as done even if the status is not "final".
  if (status == up::UploadStatus::kFinal ||
      (received.has_value() && full >= 0 && *received >= full)) {
    setDownloadedData(data);
    invokeFinalCallbackWithData(data, std::nullopt, true);
    return;
  }
  {
    RecursiveMutexLock lock(uploadMonitor_);
    uploadGranularity_ = up::SizeHeader(headers, "X-Orbn-Upload-Chunk-Granularity").value_or(0);
    // The new granularity is kept, but a paused upload sends no chunk; resuming makes a query of
    // its own.
    if (isPaused_) return;
  }
  // Without a size the upload starts again from 0; this is reached with an unknown status, since
  // an active one without a size was refused above.
  uploadNextChunkWithOffset(received.value_or(0), properties());
}

// Detaches the current chunk and any pending retry timer under the lock, then stops them outside
// it. Clearing chunkFetcher_ first is what makes a late completion harmless: chunkFetcherFinished
// no longer recognises the chunk.
void KVTx_HBXSessionUploadFetcher::destroyChunkFetcher() {
  std::shared_ptr<KVTx_HBXSessionFetcher> chunk;
  std::shared_ptr<platform::foundation::Timer> timer;
  std::optional<URL> ownFile;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    chunk = std::move(chunkFetcher_);
    chunkFetcher_ = nullptr;
    if (fetcherInFlight_ == chunk) fetcherInFlight_ = nullptr;
    timer = std::move(uploadRetryTimer_);
    uploadRetryTimer_ = nullptr;
    ownFile = uploadFileURL_;
  }
  if (timer != nullptr) timer->invalidate();
  if (chunk == nullptr) return;
  chunk->stopFetching();
  // Removes the temporary copy of the chunk's bytes; the comparison with the upload's own file
  // keeps the caller's file from being deleted.
  if (std::optional<URL> body = chunk->bodyFileURL(); body.has_value() && !(body == ownFile)) {
    std::error_code ec;
    std::filesystem::remove(HBXFileURLPath(*body), ec);
  }
  {
    RecursiveMutexLock lock(uploadMonitor_);
    if (auto headers = chunk->responseHeaders()) recentChunkResponseHeaders_ = headers;
  }
  // The old properties are replaced by the parent key alone, so the chunk can still be traced to
  // its upload. The blocks go because they may hold objects of the caller.
  chunk->setProperties(Dictionary{{up::kParentKey, up::ParentKey(this)}});
  chunk->setRetryBlock(nullptr);
  chunk->setSendProgressBlock(nullptr);
}

// Starting from 0 the interval becomes 1, then 2, 4 and so on to 512; the next step is capped at
// 600, where beginChunkFetcher gives up. The outer max is what lifts the first value off zero.
void KVTx_HBXSessionUploadFetcher::growRetryInterval() {
  RecursiveMutexLock lock(uploadMonitor_);
  nextUploadRetryInterval_ =
      std::max(minUploadRetryInterval_,
               std::min(nextUploadRetryInterval_ * uploadRetryFactor_, maxUploadRetryInterval_));
}

// The one exit for an upload that ends by itself. The first caller sets finished_ and takes the
// handler; later ones return at the check, so the handler runs at most once. The location is reset
// or kept as the caller asks.
void KVTx_HBXSessionUploadFetcher::invokeFinalCallbackWithData(std::shared_ptr<Data> data,
                                                               std::optional<Error> error,
                                                               bool shouldInvalidateLocation) {
  CompletionHandler handler;
  std::shared_ptr<Queue> queue;
  std::shared_ptr<KVTx_HBXSessionFetcher> chunk;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    if (finished_) return;
    finished_ = true;
    if (shouldInvalidateLocation) uploadLocationURL_.reset();
    handler = std::move(delegateCompletionHandler_);
    delegateCompletionHandler_ = nullptr;
    queue = delegateCallbackQueue_ != nullptr ? delegateCallbackQueue_ : Queue::main();
    delegateCallbackQueue_ = nullptr;
    uploadDataProvider_ = nullptr;
    // A handler is kept if the user stopped the upload, since the answer to the cancel request may
    // still need it.
    if (!userStoppedFetching()) cancellationHandler_ = nullptr;
    uploadSendProgressBlock_ = nullptr;
    fetcherInFlight_ = nullptr;
    chunk = std::move(chunkFetcher_);
    chunkFetcher_ = nullptr;
  }
  if (chunk != nullptr) {
    if (auto headers = chunk->responseHeaders()) {
      RecursiveMutexLock lock(uploadMonitor_);
      recentChunkResponseHeaders_ = headers;
      recentChunkStatusCode_ = chunk->statusCode();
    }
  }
  // The caller blocks kept for the chunks go now: they may hold the upload.
  KVTx_HBXSessionFetcher::setSendProgressBlock(nullptr);
  setRetryBlock(nullptr);
  setConfigurationBlock(nullptr);
  up::ReleaseKept(this);
  if (handler == nullptr) return;
  // Running it through the callback group lets waitForCompletionWithTimeout see that the handler
  // is still due.
  callbackGroup()->async(queue, [handler, data, error] { handler(data, error); });
}

// Ends the upload without calling the completion handler. If a location exists the server is told
// with a "cancel" request and the cancellation handler gets its answer; if not, the handler is
// called with nothing. The location and flag are read first, as they decide between the two.
void KVTx_HBXSessionUploadFetcher::stopFetching() {
  std::optional<URL> location;
  bool cancelling;
  {
    RecursiveMutexLock lock(uploadMonitor_);
    location = uploadLocationURL_;
    cancelling = isCancelInFlight_;
  }
  destroyChunkFetcher();
  if (location.has_value()) {
    auto cancel = uploadFetcherWithProperties(properties(), true);
    const std::string label = comment().empty() ? "upload" : comment();
    cancel->setComment(label + " (cancel)");
    cancel->setRequestValue("cancel", "X-Orbn-Upload-Command");
    cancel->setBodyData(Data::create());
    {
      RecursiveMutexLock lock(uploadMonitor_);
      isCancelInFlight_ = true;
      fetcherInFlight_ = cancel;
      // Dropping the location stops a second call from sending another cancel, and
      // isCancelInFlight_ stops it from calling the handler with nothing while the first cancel is
      // still running.
      uploadLocationURL_.reset();
    }
    std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
    cancel->beginFetchWithCompletionHandler(
        [weak, cancel](std::shared_ptr<Data> data, std::optional<Error> error) {
          auto upload = weak.lock();
          if (upload == nullptr) return;
          CancellationHandler handler;
          {
            RecursiveMutexLock lock(upload->uploadMonitor_);
            upload->isCancelInFlight_ = false;
            if (upload->fetcherInFlight_ == cancel) upload->fetcherInFlight_ = nullptr;
            handler = std::move(upload->cancellationHandler_);
            upload->cancellationHandler_ = nullptr;
          }
          if (handler != nullptr) handler(cancel, data, error);
        });
  } else if (!cancelling) {
    CancellationHandler handler;
    std::shared_ptr<Queue> queue;
    {
      RecursiveMutexLock lock(uploadMonitor_);
      // The handler is moved out under the lock, so repeated stops find none and it is called
      // once.
      handler = std::move(cancellationHandler_);
      cancellationHandler_ = nullptr;
      queue = delegateCallbackQueue_ != nullptr ? delegateCallbackQueue_ : callbackQueue();
    }
    if (handler != nullptr) {
      callbackGroup()->async(queue != nullptr ? queue : Queue::main(),
                             [handler] { handler(nullptr, nullptr, std::nullopt); });
    }
  }
  {
    RecursiveMutexLock lock(uploadMonitor_);
    // Set after the cancel was started; chunks, queries and generated bytes that report back later
    // check this flag and return.
    finished_ = true;
    delegateCompletionHandler_ = nullptr;
    // Breaks the upload's reference to itself if its own request was still running. A cancel
    // fetcher stored there is left alone.
    if (fetcherInFlight_.get() == this) fetcherInFlight_ = nullptr;
  }
  up::ReleaseKept(this);
  KVTx_HBXSessionFetcher::stopFetching();
}

// The flag is set before the chunk is destroyed, so bytes still being produced are dropped in
// continueChunk. The location stays valid, and the server's upload stays open for resumeFetching.
void KVTx_HBXSessionUploadFetcher::pauseFetching() {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    isPaused_ = true;
  }
  destroyChunkFetcher();
}

// Pausing may have cut a chunk off in the middle, so the local offset can't be relied on and the
// server is asked first. Without a preceding pause the call does nothing, which prevents a second
// query beside a running chunk.
void KVTx_HBXSessionUploadFetcher::resumeFetching() {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    if (!isPaused_) return;
    isPaused_ = false;
  }
  sendQueryForUploadOffsetWithFetcherProperties(properties());
}

bool KVTx_HBXSessionUploadFetcher::isPaused() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return isPaused_;
}

bool KVTx_HBXSessionUploadFetcher::isFetching() const {
  RecursiveMutexLock lock(uploadMonitor_);
  // Both parts are needed: between two chunks no fetcher is set while the next bytes are being
  // read.
  return fetcherInFlight_ != nullptr || subdataGenerating_;
}

// Polls in short steps until no request, byte production, retry timer or undelivered callback is
// left, or the deadline passes. The state is read anew each round, because one finished chunk is
// followed by another.
bool KVTx_HBXSessionUploadFetcher::waitForCompletionWithTimeout(double seconds) {
  const auto deadline = kvt_fetcher_waiting::DeadlineAfterSeconds(seconds);
  const bool onMain = platform::foundation::Thread::isMainThread();
  while (true) {
    std::shared_ptr<KVTx_HBXSessionFetcher> inFlight;
    bool busy;
    {
      RecursiveMutexLock lock(uploadMonitor_);
      inFlight = fetcherInFlight_;
      busy = subdataGenerating_ || uploadRetryTimer_ != nullptr ||
             (delegateCompletionHandler_ != nullptr && !finished_);
    }
    // Waiting on the group with the present time as its limit merely tests whether the callbacks
    // have run.
    if (inFlight == nullptr && !busy && callbackGroup()->wait(platform::foundation::Clock::now())) {
      return true;
    }
    if (platform::foundation::Clock::now() >= deadline) return false;
    // During the start request the fetcher in flight is this upload, and waiting on it would call
    // this method again without end; that case takes the plain step below. A chunk or query is
    // waited on for 0.01 seconds at a time, so that a change of fetcher is noticed soon.
    if (inFlight != nullptr && inFlight.get() != this) {
      inFlight->waitForCompletionWithTimeout(0.01);
    } else {
      kvt_fetcher_waiting::WaitOneStep(onMain);
    }
  }
}
