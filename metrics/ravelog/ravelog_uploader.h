#pragma once

// Sends the log writers' closed event files to the log-collection service and deletes what it
// accepted. Each closed file becomes one log request. By default each request is posted alone
// to "/log" through the uploader's `LogTransport`; while the log stack's flags
// (log_stack_flags.h) ask for batches, the requests of files of one user, anonymity and tier
// are posted together as one batched request to "/log/batch". Bodies are gzipped, and carry
// the flags' server token in "X-SERVER-TOKEN" when they hold one. The reply decides per file:
// success or 400 deletes it, 207 deletes it unless the reply's details ask to retry it,
// anything else keeps it for a later upload.
// The uploader's "state" file records the last and the next upload times; automatic uploads
// (the first soon after `startAutoUpload`, then every 15 minutes) never start before the next
// time. A lock file in the log directory keeps two processes from uploading one directory at
// once (the second gives up until next time).
//
// Before sending, each pass tidies the log directory, with or without a transport: it closes
// the open files whose writer is gone (event_files.h: the protocol writers and uploader share),
// deletes files that can never be sent (over 1 MiB, or of a context that is missing or does not
// parse), keeps the directory under 8 MiB by deleting the oldest closed files, and removes
// context directories left without event files.
//
// A host may install a request filter: it sees each request, times set, just before it is sent
// (alone or in its batch) and may return it, return another request to send in its place, or
// return null to drop it; a dropped request's event file is deleted, and the deletion logged.
//
// Bad input: an unparsable reply counts as a reply without content; an unparsable "state" file
// reads as an empty state; each is logged. A torn record at the end of a file is not sent.
//
// Thread safety: every member may be called from any thread; uploads run one at a time on the
// uploader's serial queue, where listeners and completion handlers are called.

#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LogStackFlags;
class LogTransport;
class LogUploadScheduling;
class KVTx_RVQRavelogUploader;
class KVTx_WZRPLogRequest;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

class KVTx_RVQRavelogUploaderListener {
 public:
  virtual ~KVTx_RVQRavelogUploaderListener() = default;
  virtual void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader* uploader) = 0;
};

// Requests are sent without credentials here: the authoriser is an opaque object the kit never
// provides.
class KVTx_RVQRavelogAuthorizer {
 public:
  virtual ~KVTx_RVQRavelogAuthorizer() = default;
};

class KVTx_RVQRavelogUploader final : public std::enable_shared_from_this<KVTx_RVQRavelogUploader> {
  struct Private {};

 public:
  using CompletionHandler =
      std::function<void(bool success, std::optional<platform::foundation::Error> error)>;
  // Returns the request to send in place of the one given, or null to drop it. Called on the
  // uploader's queue.
  using RequestFilter = std::function<ZRCRef<KVTx_WZRPLogRequest>(ZRCRef<KVTx_WZRPLogRequest>)>;

  static std::shared_ptr<KVTx_RVQRavelogUploader>
  initWithAuthorizer(std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer);
  static std::shared_ptr<KVTx_RVQRavelogUploader> initWithAuthorizerListeners(
      std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer,
      std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners);

  // The first automatic upload comes this long after `startAutoUpload`, the next ones at
  // this interval.
  static constexpr int64_t kFirstAutoUploadDelayMillis = 30 * 1000;
  static constexpr int64_t kAutoUploadIntervalMillis = 15 * 60 * 1000;
  // The directory's bound: past it the oldest closed files are deleted.
  static constexpr uint64_t kMaxLogDirectoryBytes = 8 * 1024 * 1024;

  // Without a transport every upload fails and keeps the files.
  void setTransport(std::shared_ptr<LogTransport> transport);
  // The clocks and timers of uploads (by default the system's). Automatic uploads already
  // scheduled keep their time.
  void setScheduling(std::shared_ptr<LogUploadScheduling> scheduling);
  // The flags that choose the upload mode and the server token (by default the flag store's).
  void setFlags(std::shared_ptr<const LogStackFlags> flags);
  // An empty filter sends every request as built.
  void setRequestFilter(RequestFilter filter);

  void startAutoUpload();
  void stopAutoUpload();
  // Uploads now (the next time in the state does not hold a requested upload back).
  void uploadWithCompletionHandler(CompletionHandler handler);

  KVTx_RVQRavelogUploader(Private, std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>>);
  ~KVTx_RVQRavelogUploader();

 private:
  // What scheduled automatic uploads hold of the uploader: a pointer its destructor clears.
  struct AutoUploadLink;

  void upload(bool automatic, const CompletionHandler& handler);
  void scheduleAutoUpload(int64_t delayMillis);

  const std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  const std::shared_ptr<AutoUploadLink> link_;
  // All touched only on `queue_`.
  std::shared_ptr<LogTransport> transport_;
  std::shared_ptr<LogUploadScheduling> scheduling_;
  std::shared_ptr<const LogStackFlags> flags_;
  RequestFilter requestFilter_;
  bool autoUploading_ = false;
  // Scheduled automatic uploads of an earlier generation (before a stop) do nothing.
  uint64_t autoUploadGeneration_ = 0;
};
