#pragma once

// KVTDASHStreamingBody: the POST body of one DASH exchange, handed to the fetcher as its body
// data. It draws its requests from the connection and builds its bytes only when the HTTP layer
// first asks for its length or bytes, so requests that arrive between the decision to start a
// connection and the upload still ride along. A body draws at most once; afterwards it keeps
// the request list (built-in requests in front) against which the reply is parsed, and no
// longer holds the connection.
//
// Threads: the HTTP layer may touch the body from any thread; the bytes and the request list
// are built under the body's own lock, which is taken before the connection's monitor.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/data.h"
#include "platform/foundation/mutex.h"

#include <atomic>
#include <memory>
#include <vector>

class KVTDASHConnectionContext;
class KVTDASHConnectionRequest;
class KVTDASHRequestGroupID;
class KVTx_HBXSessionFetcher;

// What a body draws from: the connection object.
class KVTDASHStreamingBodySource {
 public:
  using Requests = std::vector<std::shared_ptr<KVTDASHConnectionRequest>>;

  virtual ~KVTDASHStreamingBodySource() = default;
  // Takes the requests of the group that the body carries (at most one batch).
  virtual Requests
  requestsForStreamingBodyForGroupID(const std::shared_ptr<KVTDASHRequestGroupID>& groupID) = 0;
  // The body bytes for `requests`, after putting the built-in requests in front of the list.
  virtual std::shared_ptr<platform::foundation::Data>
  buildServerPayloadForRequests(Requests& requests,
                                const std::shared_ptr<KVTDASHConnectionContext>& context) = 0;
};

class KVTDASHStreamingBody final : public platform::foundation::Data {
  struct Private {};

 public:
  using Requests = KVTDASHStreamingBodySource::Requests;

  // A connection check (`ignoreRequests`) draws no requests: only the built-in ones go.
  static std::shared_ptr<KVTDASHStreamingBody>
  initWithConnection(std::shared_ptr<KVTDASHStreamingBodySource> connection,
                     std::shared_ptr<KVTDASHRequestGroupID> groupID, bool ignoreRequests,
                     std::shared_ptr<KVTDASHConnectionContext> context);
  KVTDASHStreamingBody(Private, std::shared_ptr<KVTDASHStreamingBodySource> connection,
                       std::shared_ptr<KVTDASHRequestGroupID> groupID, bool ignoreRequests,
                       std::shared_ptr<KVTDASHConnectionContext> context);
  ~KVTDASHStreamingBody() override;

  // The body's request list, built-in requests included; builds the bytes when needed.
  Requests sentRequests();
  // Drops the request list and the connection once the reply was handled.
  void releaseRequests();

  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher() const;
  void setFetcher(std::weak_ptr<KVTx_HBXSessionFetcher> fetcher);

 private:
  void materialize() override;
  void buildPayload() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  Requests collectRequests() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  // Where a debugging build would dump the bytes just built; this kit keeps request bodies
  // (cookies and tokens among them) out of its logs, so it does nothing.
  void logRequestPayload() const {}

  const std::shared_ptr<KVTDASHRequestGroupID> groupID_;
  const bool ignoreRequests_;
  const std::shared_ptr<KVTDASHConnectionContext> context_;

  mutable platform::foundation::Mutex monitor_;
  std::shared_ptr<KVTDASHStreamingBodySource> connection_ GUARDED_BY(monitor_);
  bool built_ GUARDED_BY(monitor_) = false;
  // Set once the bytes are in place, so later reads skip the lock.
  std::atomic<bool> published_{false};
  Requests requests_ GUARDED_BY(monitor_);
  bool requestsReleased_ GUARDED_BY(monitor_) = false;
  std::weak_ptr<KVTx_HBXSessionFetcher> fetcher_ GUARDED_BY(monitor_);
};
