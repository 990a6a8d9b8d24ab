#include "network/dash/connection_failure_log.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/error.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_connection_failure_log_test {

using platform::foundation::Error;

TEST_CASE("a failing service is said at once, then at most once a minute with the count") {
  platform::oslog::ScopedCapture log;
  double now = 100;
  KVTDASHConnectionFailureLog failures([&] { return now; });
  const Error refused = platform::foundation::URLError(
      platform::foundation::kURLErrorCannotConnectToHost, "Couldn't connect to server.");
  const std::string url = "https://127.0.0.1:9/glm/mmap";

  CHECK(failures.report(url, refused) ==
        "Map-data service https://127.0.0.1:9/glm/mmap failed: Couldn't connect to server. The "
        "kit retries; this line repeats at most once a minute.");
  for (int i = 0; i < 3; ++i) {
    now += 10;
    CHECK_FALSE(failures.report(url, refused).has_value());
  }
  now = 100 + KVTDASHConnectionFailureLog::kRepeatInterval;
  const auto again = failures.report(url, refused);
  REQUIRE(again.has_value());
  CHECK(again->ends_with("(3 more failures since the last)."));
  CHECK(log.messages() ==
        std::vector<std::string>{"Map-data service https://127.0.0.1:9/glm/mmap failed: Couldn't "
                                 "connect to server. The kit retries; this line repeats at most "
                                 "once a minute.",
                                 *again});
}

TEST_CASE("the cause reads as a person says it") {
  struct Case {
    Error error;
    const char* cause;
  };
  const Case cases[] = {
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 500), "HTTP status 500"},
      {Error(kKVTDASHConnectionErrorDomain, 100),
       "the reply is not a map-data service's (wrong content type or protocol version)"},
      {platform::foundation::URLError(platform::foundation::kURLErrorServerCertificateUntrusted,
                                      "The server's certificate is not trusted."),
       "The server's certificate is not trusted"},
      {Error("SomeDomain", 7), "SomeDomain error 7"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.cause);
    CHECK(KVTDASHConnectionFailureLog::Cause(c.error) == c.cause);
  }
}

}  // namespace kvt_connection_failure_log_test
