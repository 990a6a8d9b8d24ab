#pragma once

// The host's word about a failing map-data service. The connection retries failed exchanges
// on its own, so a host whose service cannot be reached (a closed port, an unknown host name, a
// certificate it does not trust, a service that never answers or answers 500) would otherwise
// wait with nothing said. The first failure writes one line to the system log
// (platform/oslog/system_log.h) at once, naming the service's URL, the cause (the address that
// refused, the wait that passed, the verifier's reason and the names a certificate holds, the
// status and the service's own short reason) and whether asking again may help, and when it
// cannot, what the host can do; later ones write at most one line a minute, with the count of
// those left unsaid. A kit with no service URL at all says so once, naming the setting, and
// never again: nothing it does can change that. What the service or its certificate sent is
// quoted as one line: no control character or line separator of theirs reaches the log.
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

// Where a map-data service answers the kit: the path the kit adds to a service URL that names
// none.
inline constexpr char kKVTDASHServicePath[] = "/glm/mmap";

class KVTDASHConnectionFailureLog {
 public:
  // Seconds between two lines.
  static constexpr double kRepeatInterval = 60;
  // The longest reason of the service's own that a line quotes, in bytes.
  static constexpr size_t kMaxReasonBytes = 160;

  // `now` gives monotonic seconds (the steady clock by default; tests step their own).
  explicit KVTDASHConnectionFailureLog(std::function<double()> now = {});

  // A failed exchange with the service at `url` (none: no URL is set): the line written, or
  // nothing while repeats are held back.
  std::optional<std::string> report(std::optional<std::string_view> url,
                                    const platform::foundation::Error& error);

  // The cause as a person reads it: the address that refused, did not resolve or stayed
  // silent (with the wait); for an exchange too slow, the bound it passed, how far it came and
  // the rate its body fell below; a connection lost inside the reply; what the verifier found wrong
  // with the service's certificate, in its words, and for a name it does not hold, the name asked
  // and those it holds; a plain-http service URL; "HTTP status 403 (the service says "<its
  // reason>")" for a status the service answered, with the path asked for a 404; what a reply that
  // is not the service's is; else the transfer's own description.
  static std::string Cause(const platform::foundation::Error& error, std::string_view url = {});

  // Whether the kit's asking again may help. The connection's requests go on asking after any
  // failure, with growing pauses, but some failures answer the same every time: a status that
  // refuses the request itself (a 4xx other than 408 and 429: a bad key, a forbidden or missing
  // resource), a certificate the kit does not trust, a plain-http URL. Only a restart of the
  // host with another key, URL or trusted authority mends those (each is read once), and the
  // line says so instead of "The kit retries".
  static bool AskingAgainMayHelp(const platform::foundation::Error& error);

 private:
  const std::function<double()> now_;
  platform::foundation::Mutex mutex_;
  std::optional<double> lastLine_ GUARDED_BY(mutex_);
  int64_t unsaid_ GUARDED_BY(mutex_) = 0;
  bool saidNoURL_ GUARDED_BY(mutex_) = false;
};
