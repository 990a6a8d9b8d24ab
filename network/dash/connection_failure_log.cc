#include "network/dash/connection_failure_log.h"

#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/error.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"

#include <chrono>
#include <utility>

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The connection's own error for a reply that is not the DASH protocol's (network/dash).
constexpr int64_t kNotTheServiceReply = 100;

}  // namespace

KVTDASHConnectionFailureLog::KVTDASHConnectionFailureLog(std::function<double()> now)
    : now_(now ? std::move(now) : std::function<double()>(SteadySeconds)) {}

std::string KVTDASHConnectionFailureLog::Cause(const platform::foundation::Error& error) {
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    return "HTTP status " + std::to_string(error.code());
  }
  if (error.domain() == kKVTDASHConnectionErrorDomain && error.code() == kNotTheServiceReply) {
    return "the reply is not a map-data service's (wrong content type or protocol version)";
  }
  std::string text = error.localizedDescription();
  // The line goes on after the cause: a description's own full stop would double it.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<std::string>
KVTDASHConnectionFailureLog::report(std::string_view url,
                                    const platform::foundation::Error& error) {
  std::string line;
  {
    platform::foundation::MutexLock lock(mutex_);
    const double now = now_();
    if (lastLine_.has_value() && now - *lastLine_ < kRepeatInterval) {
      ++unsaid_;
      return std::nullopt;
    }
    line = "Map-data service " + std::string(url) + " failed: " + Cause(error) +
           ". The kit retries; this line repeats at most once a minute";
    if (unsaid_ > 0) {
      line += " (" + std::to_string(unsaid_) + " more failures since the last)";
    }
    line += ".";
    lastLine_ = now;
    unsaid_ = 0;
  }
  platform::oslog::Log(platform::oslog::Level::kError, line);
  return line;
}
