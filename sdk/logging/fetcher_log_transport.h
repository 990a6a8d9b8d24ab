#pragma once

// The log uploader's transport over the kit's HTTP session fetcher: each post is one POST to
// the map-data service's origin (scheme, host and port of its configured URL) plus the path,
// with the headers and body exactly as given. The uploader already compresses the body and
// names it "Content-Encoding: gzip", so nothing is compressed again, and the uploader decides
// about retries itself, so a fetch is never retried here.
//
// A post blocks its caller (the uploader's queue) until the fetch ended; the fetcher's
// callbacks run on a queue of the transport's own, so the post never needs the main thread.
// No configured server, a failed fetch without an answer: status 0.

#include "metrics/ravelog/log_transport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KVTx_RVQRavelogUploader;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

class KVTFetcherLogTransport final : public LogTransport {
 public:
  // `serverURL` is asked at each post: the map-data service's URL, none when not configured.
  explicit KVTFetcherLogTransport(std::function<std::optional<std::string>()> serverURL);

  Reply post(std::string_view path, const std::map<std::string, std::string>& headers,
             std::string_view body) override;

  // "scheme://authority" of an absolute URL; none for anything else.
  static std::optional<std::string> OriginOf(std::string_view url);

 private:
  const std::function<std::optional<std::string>()> serverURL_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
};

// What start-up gives its process-wide log uploader: this transport towards the map session's
// configured server, and the clocks and timers of whatever registry is bound (virtual time in
// tests).
void KVTInstallLogUploadTransport(KVTx_RVQRavelogUploader& uploader);
