#include "network/dash/connection_failure_log.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_connection_failure_log_test {

using platform::foundation::Error;

// A status the service answered with `body`, as the streamed reply reports it.
Error StatusWithBody(int64_t status, std::string body) {
  platform::foundation::Dictionary userInfo;
  userInfo.emplace(KVTx_kHBXSessionFetcherStatusDataKey,
                   platform::foundation::Value(platform::foundation::Data::create(std::move(body))));
  return Error(KVTx_kHBXSessionFetcherStatusDomain, status, std::move(userInfo));
}

TEST_CASE("a failing service is said at once, then at most once a minute with the count") {
  platform::oslog::ScopedCapture log;
  double now = 100;
  KVTDASHConnectionFailureLog failures([&] { return now; });
  const Error refused = platform::foundation::URLError(
      platform::foundation::kURLErrorCannotConnectToHost, "Couldn't connect to server.");
  const std::string url = "https://127.0.0.1:9/glm/mmap";

  CHECK(failures.report(url, refused) ==
        "Map-data service https://127.0.0.1:9/glm/mmap failed: nothing accepts connections at "
        "127.0.0.1:9 (connection refused). The kit retries; this line repeats at most once a "
        "minute.");
  for (int i = 0; i < 3; ++i) {
    now += 10;
    CHECK_FALSE(failures.report(url, refused).has_value());
  }
  now = 100 + KVTDASHConnectionFailureLog::kRepeatInterval;
  const auto again = failures.report(url, refused);
  REQUIRE(again.has_value());
  CHECK(again->ends_with("(3 more failures since the last)."));
  CHECK(log.messages() ==
        std::vector<std::string>{"Map-data service https://127.0.0.1:9/glm/mmap failed: nothing "
                                 "accepts connections at 127.0.0.1:9 (connection refused). The "
                                 "kit retries; this line repeats at most once a minute.",
                                 *again});
}

TEST_CASE("a kit without a service URL says once which setting gives it one") {
  platform::oslog::ScopedCapture log;
  double now = 100;
  KVTDASHConnectionFailureLog failures([&] { return now; });
  const Error noURL("com.orbano.HBXSessionFetcher", -1);
  const auto line = failures.report(std::nullopt, noURL);
  REQUIRE(line.has_value());
  CHECK(line->starts_with("Map-data service failed: no service URL is set"));
  CHECK(line->find("nothing is fetched until one is") != std::string::npos);
  CHECK(line->find("KVT_MAP_DATA_SERVICE_URL") != std::string::npos);
  CHECK(line->find("retries") == std::string::npos);
  // Nothing the kit does sets it later: the line is not repeated, not even after a minute.
  now += 10 * KVTDASHConnectionFailureLog::kRepeatInterval;
  CHECK_FALSE(failures.report(std::nullopt, noURL).has_value());
  CHECK_FALSE(failures.report("", noURL).has_value());
  CHECK(log.messages() == std::vector<std::string>{*line});
}

TEST_CASE("a refusal the service explains is quoted, and the line says asking again cannot help") {
  platform::oslog::ScopedCapture log;
  KVTDASHConnectionFailureLog failures([] { return 0.0; });
  const auto line = failures.report("https://127.0.0.1:9/glm/mmap",
                                    StatusWithBody(403, R"({"error": {"code": 403, )"
                                                        R"("message": "API key not valid."}})"));
  CHECK(line == "Map-data service https://127.0.0.1:9/glm/mmap failed: HTTP status 403 (the "
                "service says \"API key not valid\"). The kit goes on asking, but the service "
                "refuses the request itself until the API key (KVTServices::provideAPIKey) or the "
                "service's URL (KVT_MAP_DATA_SERVICE_URL) changes; this line repeats at most once "
                "a minute.");
}

TEST_CASE("the cause reads as a person says it") {
  struct Case {
    Error error;
    std::string cause;
  };
  const std::string url = "https://maps.example.test/glm/mmap";
  const Case cases[] = {
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 500), "HTTP status 500"},
      {StatusWithBody(401, "Login required\nsecond line"),
       "HTTP status 401 (the service says \"Login required\")"},
      {StatusWithBody(403, R"({"message":"quota \"daily\" used up\u0007"})"),
       R"(HTTP status 403 (the service says "quota "daily" used up\u0007"))"},
      // A body's control characters write no line of their own.
      {StatusWithBody(403, "{\"error\": \"denied\r\n\x1b[31mfake line\"}"),
       "HTTP status 403 (the service says \"denied   [31mfake line\")"},
      {StatusWithBody(404, "<html><body>Not Found</body></html>"), "HTTP status 404"},
      {StatusWithBody(403, std::string(300, 'x')),
       "HTTP status 403 (the service says \"" + std::string(160, 'x') + "...\")"},
      {platform::foundation::URLError(platform::foundation::kURLErrorCannotConnectToHost,
                                      "Couldn't connect to server"),
       "nothing accepts connections at maps.example.test:443 (connection refused)"},
      {platform::foundation::URLError(platform::foundation::kURLErrorCannotFindHost,
                                      "Couldn't resolve host name"),
       "could not resolve the host name of maps.example.test:443"},
      {Error(kKVTDASHConnectionErrorDomain, 100),
       "the reply is not a map-data service's (wrong content type or protocol version)"},
      {platform::foundation::URLError(platform::foundation::kURLErrorServerCertificateUntrusted,
                                      "The server's certificate is not trusted."),
       "The server's certificate is not trusted"},
      {Error("SomeDomain", 7), "SomeDomain error 7"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.cause);
    CHECK(KVTDASHConnectionFailureLog::Cause(c.error, url) == c.cause);
  }
}

TEST_CASE("asking again cannot help a status that refuses the request itself; it may help others") {
  struct Case {
    Error error;
    bool mayHelp;
  };
  const Case cases[] = {
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 400), false},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 401), false},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 403), false},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 404), false},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 408), true},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 429), true},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 500), true},
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 503), true},
      {platform::foundation::URLError(platform::foundation::kURLErrorCannotConnectToHost, "x"),
       true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.error.code());
    CHECK(KVTDASHConnectionFailureLog::AskingAgainMayHelp(c.error) == c.mayHelp);
  }
}

}  // namespace kvt_connection_failure_log_test
