#pragma once

// Sends the log writer's closed event files to the log-collection service and deletes what it
// accepted. Each closed file becomes one gzipped log request, posted to "/log" through the
// uploader's `LogTransport`; the reply decides per file: success or 400 deletes it, 207 deletes
// it unless the reply's details ask to retry it, anything else keeps it for a later upload.
// The uploader's "state" file records the last and the next upload times; automatic uploads
// (every 15 minutes) never start before the next time. A lock file in the log directory keeps
// two processes from uploading one directory at once (the second gives up until next time).
//
// Bad input: an unparsable reply counts as a reply without content; an unparsable "context"
// file skips its directory, an unparsable "state" file reads as an empty state; each is logged.
//
// Thread safety: every member may be called from any thread; uploads run one at a time on the
// uploader's serial queue, where listeners and completion handlers are called.

#include "platform/foundation/error.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LogTransport;
class KVTx_RVQRavelogUploader;
namespace platform::dispatch {
class Queue;
class TimerSource;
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

  static std::shared_ptr<KVTx_RVQRavelogUploader>
  initWithAuthorizer(std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer);
  static std::shared_ptr<KVTx_RVQRavelogUploader> initWithAuthorizerListeners(
      std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer,
      std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners);

  // Without a transport every upload fails and keeps the files.
  void setTransport(std::shared_ptr<LogTransport> transport);

  void startAutoUpload();
  void stopAutoUpload();
  // Uploads now (the next time in the state does not hold a requested upload back).
  void uploadWithCompletionHandler(CompletionHandler handler);

  KVTx_RVQRavelogUploader(Private, std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>>);
  ~KVTx_RVQRavelogUploader();

 private:
  void upload(bool automatic, const CompletionHandler& handler);

  const std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  // Both touched only on `queue_`.
  std::shared_ptr<LogTransport> transport_;
  std::shared_ptr<platform::dispatch::TimerSource> timer_;
};
