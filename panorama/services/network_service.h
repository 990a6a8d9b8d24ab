#pragma once

// IVIOSNetworkService: a plain URL download service with a load timer and a failure counter,
// and the web-safe Base64 encoding of URL query values.
//
// A download succeeds only with a 2xx response: an error page that delivers a body is a
// failure like a transport error (counter incremented, callback with null), so that no caller
// parses an error page as its message. A success stops the timer, calls the callback and then
// posts "kJetloNetworkLoadNotification" on the main queue; a failure posts nothing and leaves
// the timer running.
//
// Threads: any thread. Downloads start on the global high-priority queue and call back on the
// session's delegate queue; an invalid URL calls back at once on the calling thread.

#include "panorama/services/metadata_service.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {
class Data;
class URLSession;
}  // namespace platform::foundation

inline constexpr char kJetloNetworkLoadNotification[] = "kJetloNetworkLoadNotification";

class IVIOSNetworkService {
 public:
  // Null bytes: the download failed.
  using Callback = std::function<void(std::shared_ptr<platform::foundation::Data>)>;

  // An empty user agent sends no "User-Agent" header; "Accept-Encoding: gzip" is always sent.
  static std::shared_ptr<IVIOSNetworkService> initWithMetrics(std::shared_ptr<IVMetrics> metrics,
                                                              std::string_view userAgent);
  virtual ~IVIOSNetworkService();

  // With the metrics' proto load timer and failure counter.
  virtual void requestForURLString(const std::string& url, Callback callback);
  void requestForURLString(const std::string& url, Callback callback,
                           std::shared_ptr<IVTimerMetric> timer,
                           std::shared_ptr<IVCounterMetric> failCounter);

 protected:
  IVIOSNetworkService() = default;

 private:
  class Delegate;
  std::shared_ptr<IVMetrics> metrics_;
  std::shared_ptr<Delegate> delegate_;
  std::shared_ptr<platform::foundation::URLSession> session_;
};

namespace geo_imagery_viewer::platform_ios {

// Base64 with "-" and "_" for "+" and "/", without padding.
std::string WebSafeBase64Encode(std::string_view data);

}  // namespace geo_imagery_viewer::platform_ios
