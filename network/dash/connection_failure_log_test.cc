/*
 * Pins the wording and the timing of what KVTDASHConnectionFailureLog says when a map-data fetch
 * fails. The builders make errors carrying the domain, code and userInfo keys under test, and the
 * cases pass them to report, which weighs the clock and earlier failures, or to Cause and
 * AskingAgainMayHelp, which judge one error without a log object. Time comes from the lambda
 * handed to the constructor, so no case waits. Some expectations compare whole sentences and
 * others only fragments, so a change of wording in the log has to be matched here.
 */
#include "network/dash/connection_failure_log.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/urlsession/url_authentication.h"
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
  // The body travels as raw bytes, not as text, so a case can pass bytes that are not valid UTF-8
  // and see how the log shows them.
  userInfo.emplace(KVTx_kHBXSessionFetcherStatusDataKey,
                   platform::foundation::Value(platform::foundation::Data::create(std::move(body))));
  // The HTTP status is itself the error code: StatusWithBody(403, ...) gives code 403 in the
  // status domain.
  return Error(KVTx_kHBXSessionFetcherStatusDomain, status, std::move(userInfo));
}

// A certificate the store refused, as the transfer reports it.
Error Untrusted(platform::foundation::TrustFailure failure, std::string reason,
                std::vector<std::string> names) {
  // Starting from URLError's own userInfo keeps what that constructor stores for this code and
  // description; the certificate keys are then laid on top. The Cause table also holds the plain
  // URLError without those keys, which must still yield a sentence.
  platform::foundation::Dictionary userInfo =
      platform::foundation::URLError(platform::foundation::kURLErrorServerCertificateUntrusted,
                                     "The server's certificate is not trusted.")
          .userInfo();
  platform::foundation::Array array(names.begin(), names.end());
  userInfo[platform::foundation::kURLErrorCertificateFailureReasonKey] = std::move(reason);
  // The enum is stored as a plain int, so whoever reads the key has to convert it back to a
  // TrustFailure.
  userInfo[platform::foundation::kURLErrorCertificateFailureKey] = static_cast<int>(failure);
  userInfo[platform::foundation::kURLErrorCertificateNamesKey] = std::move(array);
  return Error(platform::foundation::kURLErrorDomain,
               platform::foundation::kURLErrorServerCertificateUntrusted, std::move(userInfo));
}

// An exchange past one of its bounds, as the transfer reports it: the time-out, how far the
// exchange came and, once the body began, its bytes (and for a body below the least rate, the
// time they took and that rate).
Error TimedOut(double seconds, platform::foundation::URLTimeoutStage stage,
               std::optional<int64_t> bodyBytes = std::nullopt, double bodySeconds = 0) {
  platform::foundation::Dictionary userInfo =
      platform::foundation::URLError(platform::foundation::kURLErrorTimedOut, "Timed out.")
          .userInfo();
  // Kept as a double, because limits may be fractional: 2.5 is expected to read "2.5 s" and 15 to
  // read "15 s".
  userInfo[platform::foundation::kURLErrorTimeoutSecondsKey] = seconds;
  userInfo[platform::foundation::kURLErrorTimeoutStageKey] = static_cast<int>(stage);
  // No count and a count of 0 mean different things, so the key is left out when none is given.
  // For kReceiving, no key reads "stopped: nothing more came", 0 reads "stopped after its head"
  // and 1 reads "stopped after 1 byte of its body".
  if (bodyBytes.has_value())
    userInfo[platform::foundation::kURLErrorTimeoutBodyBytesKey] = *bodyBytes;
  // Only this stage carries the elapsed time and the rate; for the other stages bodySeconds is
  // ignored.
  if (stage == platform::foundation::URLTimeoutStage::kBelowLeastRate) {
    userInfo[platform::foundation::kURLErrorTimeoutBodySecondsKey] = bodySeconds;
    userInfo[platform::foundation::kURLErrorTimeoutLeastRateKey] = 1024.0;
  }
  return Error(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorTimedOut,
               std::move(userInfo));
}

// Covers the repeat limit: one line at once, silence within the interval, then a second line that
// accounts for the silent failures.
TEST_CASE("a failing service is said at once, then at most once a minute with the count") {
  platform::oslog::ScopedCapture log;
  // The lambda captures this by reference, so assigning to it moves the clock the log reads.
  double now = 100;
  KVTDASHConnectionFailureLog failures([&] { return now; });
  const Error refused = platform::foundation::URLError(
      platform::foundation::kURLErrorCannotConnectToHost, "Couldn't connect to server.");
  const std::string url = "https://127.0.0.1:9/glm/mmap";

  // The first failure is due immediately. report returns the line it wrote, and the host and port
  // in the cause are taken from the URL.
  CHECK(failures.report(url, refused) ==
        "Map-data service https://127.0.0.1:9/glm/mmap failed: nothing accepts connections at "
        "127.0.0.1:9 (connection refused). The kit retries; this line repeats at most once a "
        "minute.");
  // These fall at 110, 120 and 130, inside the interval that began at 100. They return nothing but
  // still have to be counted.
  for (int i = 0; i < 3; ++i) {
    now += 10;
    CHECK_FALSE(failures.report(url, refused).has_value());
  }
  // Exactly one interval after the line at 100, not after the last silent failure at 130. So the
  // limit is inclusive, and a silent failure must not start the interval afresh; otherwise a
  // service failing every few seconds would never be mentioned again.
  now = 100 + KVTDASHConnectionFailureLog::kRepeatInterval;
  const auto again = failures.report(url, refused);
  // Stops the case here if nothing was returned, since the checks below dereference the result.
  REQUIRE(again.has_value());
  // The count holds the silent failures only: 3, not 4, as the failure being reported now is not
  // among them.
  CHECK(again->ends_with("(3 more failures since the last)."));
  // The system log must hold the same two texts that were returned, and no trace of the three
  // silent calls.
  CHECK(log.messages() ==
        std::vector<std::string>{"Map-data service https://127.0.0.1:9/glm/mmap failed: nothing "
                                 "accepts connections at 127.0.0.1:9 (connection refused). The "
                                 "kit retries; this line repeats at most once a minute.",
                                 *again});
}

// A missing setting is treated apart from a failing service: the line comes once for the life of
// the log object, with no interval after which it returns.
TEST_CASE("a kit without a service URL says once which setting gives it one") {
  platform::oslog::ScopedCapture log;
  double now = 100;
  KVTDASHConnectionFailureLog failures([&] { return now; });
  const Error noURL("com.orbano.HBXSessionFetcher", -1);
  const auto line = failures.report(std::nullopt, noURL);
  REQUIRE(line.has_value());
  // With no URL to name, the prefix runs straight from "service" to "failed", unlike the lines
  // that carry an address.
  CHECK(line->starts_with("Map-data service failed: no service URL is set"));
  CHECK(line->find("nothing is fetched until one is") != std::string::npos);
  CHECK(line->find("KVT_MAP_DATA_SERVICE_URL") != std::string::npos);
  // Promising a retry would mislead here, since no request can succeed until the setting is given.
  CHECK(line->find("retries") == std::string::npos);
  // Nothing the kit does sets it later: the line is not repeated, not even after a minute.
  now += 10 * KVTDASHConnectionFailureLog::kRepeatInterval;
  CHECK_FALSE(failures.report(std::nullopt, noURL).has_value());
  // An empty URL counts as the same missing setting as std::nullopt, so it gets no line of its
  // own.
  CHECK_FALSE(failures.report("", noURL).has_value());
  // Three reports, one logged line.
  CHECK(log.messages() == std::vector<std::string>{*line});
}

TEST_CASE("a refusal the service explains is quoted, and the line says asking again cannot help") {
  platform::oslog::ScopedCapture log;
  // The clock stands at 0, and the first failure must still be said: a log that began with a
  // last-said time of 0 would take this for a repeat and stay silent.
  KVTDASHConnectionFailureLog failures([] { return 0.0; });
  // The two raw literals join into one JSON body whose message sits inside an "error" object. The
  // log has to dig it out and quote the message alone.
  const auto line = failures.report("https://127.0.0.1:9/glm/mmap",
                                    StatusWithBody(403, R"({"error": {"code": 403, )"
                                                        R"("message": "API key not valid."}})"));
  // Compared whole, so the order is fixed too: address, status, quoted reason, advice, repeat
  // note. The message's own full stop is dropped before the closing quote.
  CHECK(line == "Map-data service https://127.0.0.1:9/glm/mmap failed: HTTP status 403 (the "
                "service says \"API key not valid\"). The kit goes on asking, but the service "
                "refuses the request itself: restart the host with another API key "
                "(KVTServices::provideAPIKey takes one a process) or another service URL "
                "(KVT_MAP_DATA_SERVICE_URL is read once); this line repeats at most once a "
                "minute.");
}

// Each case pairs an error with the advice that fits it. The URL matters as well as the error: the
// same 404 gives one remedy at /maps/mmap and another at /glm/mmap, where the base was already
// right in form but the service is of another kind.
TEST_CASE("a failure asking again cannot mend says what the host can do instead") {
  using platform::foundation::TrustFailure;
  struct Case {
    // Label shown when a check fails; it takes no part in the comparison.
    const char* what;
    std::string url;
    Error error;
    // Fragments that must all occur somewhere in the line; their order is not checked.
    std::vector<std::string> words;
    // Advice that does not fit the case.
    std::vector<std::string> absent = {};
  };
  const Case cases[] = {
      {"a path the service does not have",
       "https://127.0.0.1:9/maps/mmap",
       StatusWithBody(404, "Not Found"),
       {"HTTP status 404: the service has nothing at /maps/mmap", "the service says \"Not Found\"",
        "the address names no map-data service",
        "restart the host with KVT_MAP_DATA_SERVICE_URL set to the service's base"}},
      // The host named a base already: the kit's own path is missing there.
      {"a service's base that is no map-data service",
       "https://127.0.0.1:9/glm/mmap",
       StatusWithBody(404, "Not Found"),
       {"HTTP status 404: the service has nothing at /glm/mmap",
        "the service at 127.0.0.1:9 is not a map-data service (one answers the kit at /glm/mmap)",
        "restart the host with KVT_MAP_DATA_SERVICE_URL naming a map-data service"},
       {"the service's base"}},
      {"an authority the kit does not trust",
       "https://127.0.0.1:9/glm/mmap",
       Untrusted(TrustFailure::kUnknownAuthority, "self-signed certificate in certificate chain",
                 {"127.0.0.1"}),
       {"not signed by an authority the kit trusts",
        "the verifier says \"self-signed certificate in certificate chain\"",
        "asking again cannot help", "restart the host with KVT_EXTRA_CA_FILE naming the PEM file"}},
      {"a certificate for other names",
       "https://127.0.0.1:9/glm/mmap",
       Untrusted(TrustFailure::kNameMismatch, "IP address mismatch",
                 {"elsewhere.invalid", "10.0.0.1"}),
       {"the service's certificate is for elsewhere.invalid, 10.0.0.1, not 127.0.0.1",
        "the verifier says \"IP address mismatch\"", "nor can KVT_EXTRA_CA_FILE",
        "naming the service by a name its certificate holds",
        "give the service a certificate for 127.0.0.1"}},
      {"an expired certificate",
       "https://maps.example.test/glm/mmap",
       Untrusted(TrustFailure::kOther, "certificate has expired", {"maps.example.test"}),
       {"the service's certificate is refused (the verifier says \"certificate has expired\")",
        "until the service presents a certificate the kit trusts"}},
      {"a plain-http service URL",
       "http://127.0.0.1:9/glm/mmap",
       platform::foundation::URLError(
           platform::foundation::kURLErrorAppTransportSecurityRequiresSecureConnection,
           "The application's transport security requires a secure connection."),
       {"the service's URL (KVT_MAP_DATA_SERVICE_URL) is plain http",
        "the kit connects only over https", "asking again cannot help",
        "KVT_MAP_DATA_SERVICE_URL set to the service's https:// address"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // The capture and the log are made anew for each case, so each error is a first failure and
    // the repeat limit cannot hold its line back.
    platform::oslog::ScopedCapture log;
    KVTDASHConnectionFailureLog failures([] { return 0.0; });
    const auto line = failures.report(c.url, c.error);
    // Guards the dereferences below: a missing line ends the test case here.
    REQUIRE(line.has_value());
    CAPTURE(*line);
    CHECK(line->starts_with("Map-data service " + c.url + " failed: "));
    // The two closings exclude each other: a failure that asking again cannot mend must not also
    // carry the plain promise to retry.
    CHECK(line->find("The kit goes on asking, but ") != std::string::npos);
    CHECK(line->find("The kit retries") == std::string::npos);
    for (const std::string& word : c.words) {
      CAPTURE(word);
      CHECK(line->find(word) != std::string::npos);
    }
    // Finds advice that belongs to a neighbouring case, such as telling a host to set the
    // service's base when it has already done so.
    for (const std::string& word : c.absent) {
      CAPTURE(word);
      CHECK(line->find(word) == std::string::npos);
    }
  }
}

TEST_CASE("the cause reads as a person says it") {
  struct Case {
    Error error;
    std::string cause;
  };
  // No port is written, yet the expected causes say maps.example.test:443, so the port is filled
  // in from the https scheme.
  const std::string url = "https://maps.example.test/glm/mmap";
  // Quoted text is cleaned and cut. In "denied\r\n\x1b[31mfake line" three control characters
  // become three spaces and the harmless "[31m" stays. Plain text gives its first line only, an
  // HTML page is not quoted, and 300 letters shrink to 160 plus "...". Among invalid bytes,
  // \xed\xa0\x80 gives three U+FFFD but the cut-off \xe2\x80 gives one. Numbers are shortened as
  // well: 2.5019 seconds reads "2.5 s".
  const Case cases[] = {
      {Error(KVTx_kHBXSessionFetcherStatusDomain, 500), "HTTP status 500"},
      {StatusWithBody(401, "Login required\nsecond line"),
       "HTTP status 401 (the service says \"Login required\")"},
      {StatusWithBody(403, R"({"message":"quota \"daily\" used up\u0007"})"),
       R"(HTTP status 403 (the service says "quota "daily" used up\u0007"))"},
      // A body's control characters, line separators and bidirectional controls write no line
      // of their own and reorder nothing; bytes that are not UTF-8 show as U+FFFD, and the
      // letters around them stay.
      {StatusWithBody(403, "{\"error\": \"denied\r\n\x1b[31mfake line\"}"),
       "HTTP status 403 (the service says \"denied   [31mfake line\")"},
      {StatusWithBody(403, "Key refused\u009b31m\u0085fake\u2028line\u2029and\u202eevil\u0080end"),
       "HTTP status 403 (the service says \"Key refused 31m fake line and evil end\")"},
      {StatusWithBody(403, "caf\xc3\xa9 \xc2\x9b\xff\xc2 ok \xed\xa0\x80 \xe2\x80 z"),
       "HTTP status 403 (the service says \"caf\u00e9  \ufffd\ufffd ok \ufffd\ufffd\ufffd \ufffd "
       "z\")"},
      {StatusWithBody(404, "Not Found"),
       "HTTP status 404: the service has nothing at /glm/mmap (the service says \"Not Found\")"},
      {StatusWithBody(404, "<html><body>Not Found</body></html>"),
       "HTTP status 404: the service has nothing at /glm/mmap"},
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
      // The host's own judge refused, and says nothing of why.
      {platform::foundation::URLError(platform::foundation::kURLErrorServerCertificateUntrusted,
                                      "The server's certificate is not trusted."),
       "The server's certificate is not trusted"},
      // What the certificate holds comes from outside as much as a body does.
      {Untrusted(platform::foundation::TrustFailure::kNameMismatch, "hostname mismatch",
                 {"a.test\nMap-data service fine", "b.test"}),
       "the service's certificate is for a.test Map-data service fine, b.test, not "
       "maps.example.test (the verifier says \"hostname mismatch\")"},
      {TimedOut(15, platform::foundation::URLTimeoutStage::kConnecting),
       "no connection to maps.example.test:443 was made within 15 s (the request's time-out)"},
      {TimedOut(2.5, platform::foundation::URLTimeoutStage::kAwaitingReply),
       "maps.example.test:443 accepted the connection but sent no reply within 2.5 s (the "
       "request's time-out)"},
      {TimedOut(22, platform::foundation::URLTimeoutStage::kReceiving),
       "the reply from maps.example.test:443 stopped: nothing more came within 22 s (the "
       "request's time-out)"},
      {TimedOut(2, platform::foundation::URLTimeoutStage::kReceiving, 0),
       "the reply from maps.example.test:443 stopped after its head: nothing more came within "
       "2 s (the request's time-out)"},
      {TimedOut(2, platform::foundation::URLTimeoutStage::kReceiving, 1),
       "the reply from maps.example.test:443 stopped after 1 byte of its body: nothing more "
       "came within 2 s (the request's time-out)"},
      {TimedOut(15, platform::foundation::URLTimeoutStage::kSecureHandshake),
       "maps.example.test:443 accepted the connection, but the secure (TLS) handshake did not "
       "finish within 15 s (the request's time-out)"},
      {TimedOut(15, platform::foundation::URLTimeoutStage::kSendingRequest),
       "maps.example.test:443 stopped taking the kit's request: nothing more of it went out "
       "within 15 s (the request's time-out)"},
      {TimedOut(15, platform::foundation::URLTimeoutStage::kReceivingHead),
       "the reply from maps.example.test:443 came too slowly: its head was not complete 15 s "
       "after the request (the request's time-out)"},
      {TimedOut(2, platform::foundation::URLTimeoutStage::kBelowLeastRate, 6, 2.5019),
       "the reply from maps.example.test:443 came too slowly: 6 bytes of its body in 2.5 s, "
       "below the least rate of 1024 bytes a second"},
      {platform::foundation::URLError(platform::foundation::kURLErrorNetworkConnectionLost,
                                      "Transferred a partial file."),
       "the connection to maps.example.test:443 was lost before the reply was complete "
       "(Transferred a partial file)"},
      {Error("SomeDomain", 7), "SomeDomain error 7"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.cause);
    // Cause is called on the class, so neither clock nor history can affect it. The comparison is
    // exact: no "Map-data service" prefix, no advice and no closing full stop may appear.
    CHECK(KVTDASHConnectionFailureLog::Cause(c.error, url) == c.cause);
  }
}

TEST_CASE("asking again cannot help a status that refuses the request itself; it may help others") {
  struct Case {
    Error error;
    bool mayHelp;
  };
  // The 4xx range is not of one kind: 400, 401, 403 and 404 refuse the request itself, while 408
  // and 429 may pass with time, as may 5xx and connection trouble. An untrusted certificate gives
  // false with or without the certificate keys, so the verdict must not depend on their presence.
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
      {TimedOut(15, platform::foundation::URLTimeoutStage::kAwaitingReply), true},
      {Untrusted(platform::foundation::TrustFailure::kUnknownAuthority, "x", {}), false},
      {platform::foundation::URLError(platform::foundation::kURLErrorServerCertificateUntrusted,
                                      "x"),
       false},
      {platform::foundation::URLError(
           platform::foundation::kURLErrorAppTransportSecurityRequiresSecureConnection, "x"),
       false},
  };
  for (const Case& c : cases) {
    // The code is the only label a failed check shows; the two certificate cases share one.
    CAPTURE(c.error.code());
    CHECK(KVTDASHConnectionFailureLog::AskingAgainMayHelp(c.error) == c.mayHelp);
  }
}

}  // namespace kvt_connection_failure_log_test
