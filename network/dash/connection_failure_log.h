#pragma once

// The host's word about a failing map-data service. The connection retries failed exchanges
// on its own, so a host whose service cannot be reached (a closed port, an unknown host name, a
// certificate it does not trust, a service answering 500) would otherwise wait with nothing
// said. The first failure writes one line to the system log (platform/oslog/system_log.h) at
// once, naming the service's URL and the cause; later ones write at most one line a minute,
// with the count of those left unsaid.
//
// Thread safety: report may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Error;
}  // namespace platform::foundation

class KVTDASHConnectionFailureLog {
 public:
  // Seconds between two lines.
  static constexpr double kRepeatInterval = 60;

  // `now` gives monotonic seconds (the steady clock by default; tests step their own).
  explicit KVTDASHConnectionFailureLog(std::function<double()> now = {});

  // A failed exchange with the service at `url`: the line written, or nothing while repeats
  // are held back.
  std::optional<std::string> report(std::string_view url, const platform::foundation::Error& error);

  // The cause as a person reads it: the transfer's own description, "HTTP status 500" for a
  // status the service answered, what a reply that is not the service's is.
  static std::string Cause(const platform::foundation::Error& error);

 private:
  const std::function<double()> now_;
  platform::foundation::Mutex mutex_;
  std::optional<double> lastLine_ GUARDED_BY(mutex_);
  int64_t unsaid_ GUARDED_BY(mutex_) = 0;
};
