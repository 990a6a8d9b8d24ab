#pragma once

// KVTDASHStreamingReply: drives the fetch of one DASH exchange and collects the reply while it
// arrives. As soon as the first bytes (or the end of the fetch) are known it starts the
// connection's reply handler on a utility-priority global queue, inside the connection's
// dispatch group, with a JavaDataInput over a provider that sleeps while bytes are missing;
// so the first requests of a body are answered before the last bytes come.
//
// What the handler sees: the fetch error, if any; an HTTP status of 300 or more as an error in
// the fetcher's status domain (code = status, the first chunk under "data") even though the
// bytes keep arriving. Reads fail with the out-of-data exception once the fetch failed, at the
// end of a short reply, and when the reply grows past KVTDASHMaxReplyBytes(): then the fetch is
// stopped and every read that still needs bytes fails.
//
// Threads: the fetcher delivers chunks and the completion on its callback queue; the handler
// reads on its own queue. The reply is kept alive by the fetcher's blocks until the fetch ends
// and by the handler, which gets it as its completion context.

#include "corelib/base/thread_annotations.h"
#include "network/dash/dash_data_input_provider.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVTx_HBXSessionFetcher;
namespace kvtcore::utils {
class JavaDataInput;
}  // namespace kvtcore::utils
namespace platform::dispatch {
class Group;
class Semaphore;
}  // namespace platform::dispatch
namespace platform::foundation {
class Data;
}  // namespace platform::foundation

// The largest DASH reply the kit accepts, and the most a compressed block of one may inflate
// to (the build's KVT_DASH_MAX_REPLY_BYTES).
size_t KVTDASHMaxReplyBytes();

// The end of the HTTP fetch behind a reply handler.
class KVTDASHStreamingCompletionContext {
 public:
  virtual ~KVTDASHStreamingCompletionContext() = default;
  // Waits for the fetch to end, at most `seconds` (no limit when not above 0); true when it
  // ended in time.
  virtual bool waitForCompletionWithTimeout(double seconds) = 0;
  // The error the fetch ended with, once it ended with one: what cut short a reply whose
  // reading ran out of bytes. Set before any read fails for it.
  virtual std::optional<platform::foundation::Error> fetchError() const = 0;
};

class KVTDASHStreamingReply final : public KVTDASHStreamingCompletionContext,
                                    public std::enable_shared_from_this<KVTDASHStreamingReply> {
  struct Private {};

 public:
  using Handler = std::function<void(
      kvtcore::utils::JavaDataInput& input, const std::optional<platform::foundation::Error>& error,
      const std::shared_ptr<KVTDASHStreamingReply>& completionContext)>;

  static std::shared_ptr<KVTDASHStreamingReply>
  initWithDispatchGroup(std::shared_ptr<platform::dispatch::Group> group,
                        std::shared_ptr<KVTx_HBXSessionFetcher> fetcher);
  // `maxBytes`: the reply limit; the kit uses KVTDASHMaxReplyBytes().
  KVTDASHStreamingReply(Private, std::shared_ptr<platform::dispatch::Group> group,
                        std::shared_ptr<KVTx_HBXSessionFetcher> fetcher, size_t maxBytes);
  ~KVTDASHStreamingReply() override;

  // Installs the data block on the fetcher and begins the fetch. A stop of the fetcher
  // completes it with the fetcher's cancellation error.
  void startWithHandler(Handler handler);

  // What the fetcher calls; public so that tests can play a fetcher's part.
  void accumulateFetchedData(const std::shared_ptr<platform::foundation::Data>& data);
  void fetchCompletedWithError(const std::optional<platform::foundation::Error>& error);

  bool waitForCompletionWithTimeout(double seconds) override;
  std::optional<platform::foundation::Error> fetchError() const override;

  // Reply bytes the handler has consumed so far.
  size_t bytesConsumed() const { return provider_.BytesConsumed(); }
  // Reply bytes received so far.
  uint64_t dataLength() const;
  std::shared_ptr<KVTx_HBXSessionFetcher> owningFetcher() const { return owningFetcher_.lock(); }

  // For tests: a reply with its own limit and no fetcher, fed by the test.
  static std::shared_ptr<KVTDASHStreamingReply>
  replyForTesting(std::shared_ptr<platform::dispatch::Group> group, size_t maxBytes,
                  Handler handler);

 private:
  void startWithError(std::optional<platform::foundation::Error> error);
  // Ends the fetch from our side: the fetcher will not call the completion after a stop.
  void abandonOversizedReply();
  void markDone() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::shared_ptr<platform::dispatch::Group> dispatchGroup_;
  const std::weak_ptr<KVTx_HBXSessionFetcher> owningFetcher_;
  kvtcore::dash::DASHDataInputProvider provider_;
  const std::shared_ptr<platform::dispatch::Semaphore> completionSemaphore_;

  mutable platform::foundation::Mutex mutex_;
  Handler handler_ GUARDED_BY(mutex_);
  bool started_ GUARDED_BY(mutex_) = false;
  bool done_ GUARDED_BY(mutex_) = false;
  bool sawError_ GUARDED_BY(mutex_) = false;
  std::optional<platform::foundation::Error> fetchError_ GUARDED_BY(mutex_);
  uint64_t dataLength_ GUARDED_BY(mutex_) = 0;
};
