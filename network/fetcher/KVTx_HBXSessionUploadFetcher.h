#pragma once

// The resumable upload fetcher: uploads a large body in chunks with the server's resumable
// upload protocol ("X-Orbn-Upload-*" headers). Its own request announces the upload ("start")
// and gets an upload URL back; the body then goes to that URL in PUT chunks of at most 10 MiB,
// each naming its offset, the last one "upload, finalize". After a failed chunk the fetcher asks
// the server how much arrived ("query") and goes on from there, waiting 1, 2, 4 ... seconds
// between attempts and giving up with "Retry Limit Reached" once the wait would reach 600 s.
// Stopping sends "cancel" when an upload URL exists.
//
// The body comes from memory, a file URL, an open file handle or a provider block. The caller's
// completion gets the last chunk's body (or the error) once, on the callback queue; progress goes
// to the send progress block as (bytes, total so far of the whole upload, full length) on the same
// queue.
//
// Server replies are outside input: the status, sizes and granularity headers are checked,
// a received size outside the body ends the upload with the premature-failure error (501),
// never a crash or an endless loop.
//
// Threads: every member may be called from any thread. Chunk bookkeeping runs on the main
// queue and on the chunk fetchers' callback queue; the fields below are guarded by the
// upload fetcher's own monitor, never held while another fetcher or a caller block is called.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class FileHandle;
}  // namespace platform::foundation

inline constexpr char kHBXSessionFetcherUploadLocationObtainedNotification[] =
    "kHBXSessionFetcherUploadLocationObtainedNotification";
inline constexpr char kHBXSessionFetcherUploadInitialBackoffStartedNotification[] =
    "kHBXSessionFetcherUploadInitialBackoffStartedNotification";
// The premature-failure error: the server ended or refused the upload.
inline constexpr int64_t kHBXSessionFetcherStatusPrematureFailure = 501;

class KVTx_HBXSessionUploadFetcher : public KVTx_HBXSessionFetcher {
 public:
  // The provider answers the bytes of [offset, offset + length), the full length when it now
  // knows it (else -1), or an error.
  using DataProviderResponse = std::function<void(
      std::shared_ptr<Data> data, int64_t fullUploadLength, std::optional<Error> error)>;
  using DataProvider =
      std::function<void(int64_t offset, int64_t length, DataProviderResponse response)>;
  using CancellationHandler =
      std::function<void(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                         std::shared_ptr<Data> data, std::optional<Error> error)>;

  // The plan of one chunk: where it starts, how long it is and what it asks of the server.
  struct ChunkPlan {
    int64_t offset = 0;
    int64_t length = 0;
    std::string command;  // "upload", "upload, finalize" or "finalize"
  };
  // Chunks are capped at 10 MiB (unless a whole known file goes in one piece from offset 0),
  // rounded down to the server's granularity (but at least one granule, the offset too), and a
  // tail of under 2500 bytes joins the last chunk. `fullLength` below 0: unknown.
  static ChunkPlan PlanChunk(int64_t chunkSize, int64_t fullLength, int64_t granularity,
                             int64_t offset, bool wholeFileUpload);
  static constexpr int64_t kMaxChunkSize = 0xA00000;

  // A new upload with the request's cellular setting.
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  uploadFetcherWithRequest(const URLRequest& request, std::string mimeType, int64_t chunkSize,
                           const std::shared_ptr<KVTx_HBXSessionFetcherService>& service);
  // Made by the service when given (with its defaults), with background use on.
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  uploadFetcherWithRequest(const URLRequest& request,
                           const std::shared_ptr<KVTx_HBXSessionFetcherService>& service);
  // Resumes an upload at its upload URL: the first thing sent is an offset query.
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  uploadFetcherWithLocation(std::optional<URL> location, std::string mimeType, int64_t chunkSize,
                            bool allowsCellularAccess,
                            const std::shared_ptr<KVTx_HBXSessionFetcherService>& service);

  KVTx_HBXSessionUploadFetcher(
      std::optional<URLRequest> request,
      std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration);
  ~KVTx_HBXSessionUploadFetcher() override;

  void setLocationURL(std::optional<URL> location, std::string mimeType, int64_t chunkSize,
                      bool allowsCellularAccess);

  // ----- Body (each setter rewrites the start headers)
  std::shared_ptr<Data> uploadData() const;
  void setUploadData(std::shared_ptr<Data> data);
  std::optional<URL> uploadFileURL() const;
  void setUploadFileURL(std::optional<URL> url);
  // A file the caller opened; read from the offsets the chunks need, never closed here.
  std::shared_ptr<platform::foundation::FileHandle> uploadFileHandle() const;
  void setUploadFileHandle(std::shared_ptr<platform::foundation::FileHandle> handle);
  void setUploadDataLength(int64_t fullLength, DataProvider provider);
  // Fills the length only while it is unknown.
  void setUploadFileLength(int64_t length);
  // The data's length, else the known file length, else the handle's end offset, else the
  // file's size, else -1.
  int64_t fullUploadLength();
  std::string uploadMIMEType() const;
  void setUploadMIMEType(std::string mimeType);
  int64_t chunkSize() const;
  void setChunkSize(int64_t size);

  // ----- Running (its steps in KVTx_HBXSessionUploadFetcher_running.cc)
  void beginFetchWithCompletionHandler(CompletionHandler handler) override;
  void stopFetching() override;
  void pauseFetching();
  void resumeFetching();
  bool isPaused() const;
  // True while the upload's own request, a chunk, a query or a cancel is in flight.
  bool isFetching() const override;
  bool waitForCompletionWithTimeout(double seconds) override;
  // Called at most once, when the upload is stopped.
  void setCancellationHandler(CancellationHandler handler);
  void setSendProgressBlock(SendProgressBlock block);
  std::shared_ptr<KVTx_HBXSessionFetcher> activeFetcher() const;
  std::shared_ptr<KVTx_HBXSessionFetcher> chunkFetcher() const;
  std::optional<URLRequest> lastChunkRequest() const;
  int64_t currentOffset() const;
  std::optional<URL> uploadLocationURL() const;
  int64_t uploadGranularity() const;
  // Of the chunk in flight, else of the last chunk, else of the upload's own request.
  int statusCode() const;
  std::optional<platform::foundation::HTTPHeaderFields> responseHeaders() const;
  double uploadRetryFactor() const;
  void setUploadRetryFactor(double factor);
  double minUploadRetryInterval() const;
  // A value not above 0 sets 1 second.
  void setMinUploadRetryInterval(double seconds);
  double maxUploadRetryInterval() const;
  // A value not above 0 sets 600 seconds.
  void setMaxUploadRetryInterval(double seconds);
  // The upload's own request never runs in a background session.
  bool canFetchWithBackgroundSession() const override { return false; }

  // ----- Background sessions (KVTx_HBXSessionUploadFetcher_background.cc)
  // With background use on (the default of uploads made by uploadFetcherWithRequest), each
  // chunk of a file-URL upload runs in a background session whose identifier carries what it
  // takes to rebuild the upload after a relaunch (uploadSessionIdentifierMetadata). Here a
  // relaunch finds no task behind a restored chunk: it fails, and the rebuilt upload asks the
  // server for its offset and goes on from there.
  bool useBackgroundSession() const override;
  void setUseBackgroundSession(bool use) override;
  // "_upChunk", "_upFileURL", "_upFileLen", "_upLocURL", "_uploadMIME", "_upChSize",
  // "_upOffset" and "_upAllowsCellularAccess".
  platform::foundation::Dictionary uploadSessionIdentifierMetadata() const;
  // The live uploads with background use, then one upload for each restored background
  // chunk that no live upload owns; a restored chunk whose metadata cannot be used is stopped.
  // Also run on the main queue at application launch. A rebuilt upload stays alive until it
  // ends; its result goes to the handler set with setCompletionHandler.
  static std::vector<std::shared_ptr<KVTx_HBXSessionUploadFetcher>>
  uploadFetchersForBackgroundSessions();
  // The upload of a chunk's identifier: its live owner, or one rebuilt around the restored
  // chunk; null (the chunk stopped) when the identifier names no usable upload.
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  uploadFetcherForSessionIdentifier(std::string_view identifier);
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  fetcherWithSessionIdentifier(std::string_view identifier) {
    return uploadFetcherForSessionIdentifier(identifier);
  }
  // An upload resuming at the stored upload URL; null unless the metadata names a chunk of a
  // file upload ("_upChunk"), the file URL and its length, and an offset within it. Stored
  // identifiers are outside input: values of the wrong type read as missing.
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  uploadFetcherForSessionIdentifierMetadata(const platform::foundation::Dictionary& metadata);

  // The upload fetcher a chunk fetcher belongs to, else null.
  static std::shared_ptr<KVTx_HBXSessionUploadFetcher>
  parentUploadFetcher(const KVTx_HBXSessionFetcher& fetcher);

  static Error uploadChunkUnavailableErrorWithDescription(std::string description);
  static Error prematureFailureErrorWithUserInfo(platform::foundation::Dictionary userInfo);

 private:
  bool shouldReleaseCallbacksUponCompletion() const override { return false; }
  std::shared_ptr<KVTx_HBXSessionUploadFetcher> uploadSelf();
  void setupRequestHeaders();
  void beginChunkFetches();
  // The chunks and queries carry `fetcherProperties` (the upload's own) and the parent link.
  void uploadNextChunkWithOffset(int64_t offset,
                                 const platform::foundation::Dictionary& fetcherProperties);
  std::shared_ptr<KVTx_HBXSessionFetcher>
  uploadFetcherWithProperties(const platform::foundation::Dictionary& properties,
                              bool isQueryFetch);
  // Sizes the chunk starting at `offset` (moved down to the granularity) and sets its headers
  // and comment; answers the chunk's length.
  int64_t updateChunkFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, int64_t& offset);
  void generateChunkSubdataWithOffset(
      int64_t offset, int64_t length,
      std::function<void(std::shared_ptr<Data>, int64_t, std::optional<Error>)> response);
  void continueChunk(const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, int64_t offset,
                     int64_t length, std::shared_ptr<Data> bytes, int64_t providedLength,
                     std::optional<Error> error);
  void beginChunkFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, int64_t offset,
                         int64_t chunkLength);
  void chunkFetcherFinished(const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk, bool isQuery,
                            int64_t chunkLength, std::shared_ptr<Data> data,
                            std::optional<Error> error);
  // `uploadStatus`: 0 unknown, 1 active, 2 final, 3 cancelled.
  void handleChunkFailure(bool isDefinitive, int uploadStatus, int64_t chunkLength,
                          std::optional<Error> error);
  void
  sendQueryForUploadOffsetWithFetcherProperties(const platform::foundation::Dictionary& properties);
  void queryFinished(const std::shared_ptr<KVTx_HBXSessionFetcher>& query,
                     std::shared_ptr<Data> data, std::optional<Error> error);
  void destroyChunkFetcher();
  // Takes a restored background chunk as the chunk in flight.
  void adoptChunkFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk);
  void registerAsParentOf(KVTx_HBXSessionFetcher& fetcher);
  bool isBackgroundFileUpload() const;
  void growRetryInterval();
  void invokeFinalCallbackWithData(std::shared_ptr<Data> data, std::optional<Error> error,
                                   bool shouldInvalidateLocation);
  std::optional<platform::foundation::HTTPHeaderFields>
  headersOf(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) const;

  mutable platform::foundation::RecursiveMutex uploadMonitor_;
  std::shared_ptr<KVTx_HBXSessionFetcher> chunkFetcher_ GUARDED_BY(uploadMonitor_);
  CompletionHandler delegateCompletionHandler_ GUARDED_BY(uploadMonitor_);
  std::shared_ptr<Queue> delegateCallbackQueue_ GUARDED_BY(uploadMonitor_);
  int64_t initialBodyLength_ GUARDED_BY(uploadMonitor_) = 0;
  int64_t initialBodySent_ GUARDED_BY(uploadMonitor_) = 0;
  std::optional<URL> uploadLocationURL_ GUARDED_BY(uploadMonitor_);
  std::shared_ptr<Data> uploadData_ GUARDED_BY(uploadMonitor_);
  DataProvider uploadDataProvider_ GUARDED_BY(uploadMonitor_);
  std::shared_ptr<platform::foundation::FileHandle> uploadFileHandle_ GUARDED_BY(uploadMonitor_);
  std::optional<URL> uploadFileURL_ GUARDED_BY(uploadMonitor_);
  int64_t uploadFileLength_ GUARDED_BY(uploadMonitor_) = -1;
  std::string uploadMIMEType_ GUARDED_BY(uploadMonitor_);
  int64_t chunkSize_ GUARDED_BY(uploadMonitor_) = 0;
  int64_t uploadGranularity_ GUARDED_BY(uploadMonitor_) = 0;
  double uploadRetryFactor_ GUARDED_BY(uploadMonitor_) = 2.0;
  double nextUploadRetryInterval_ GUARDED_BY(uploadMonitor_) = 0;
  double maxUploadRetryInterval_ GUARDED_BY(uploadMonitor_) = 600;
  double minUploadRetryInterval_ GUARDED_BY(uploadMonitor_) = 1;
  bool isPaused_ GUARDED_BY(uploadMonitor_) = false;
  bool isRestartedUpload_ GUARDED_BY(uploadMonitor_) = false;
  bool shouldInitiateOffsetQuery_ GUARDED_BY(uploadMonitor_) = false;
  std::shared_ptr<platform::foundation::Timer> uploadRetryTimer_ GUARDED_BY(uploadMonitor_);
  bool useBackgroundSessionOnChunkFetchers_ GUARDED_BY(uploadMonitor_) = false;
  int64_t currentOffset_ GUARDED_BY(uploadMonitor_) = 0;
  std::optional<platform::foundation::HTTPHeaderFields>
      recentChunkResponseHeaders_ GUARDED_BY(uploadMonitor_);
  int64_t recentChunkStatusCode_ GUARDED_BY(uploadMonitor_) = -1;
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcherInFlight_ GUARDED_BY(uploadMonitor_);
  bool isCancelInFlight_ GUARDED_BY(uploadMonitor_) = false;
  CancellationHandler cancellationHandler_ GUARDED_BY(uploadMonitor_);
  bool allowsCellularAccess_ GUARDED_BY(uploadMonitor_) = true;
  bool subdataGenerating_ GUARDED_BY(uploadMonitor_) = false;
  std::optional<URLRequest> lastChunkRequest_ GUARDED_BY(uploadMonitor_);
  SendProgressBlock uploadSendProgressBlock_ GUARDED_BY(uploadMonitor_);
  // Set once the final callback went out: late chunk answers are dropped.
  bool finished_ GUARDED_BY(uploadMonitor_) = false;
};
