/*
 * Checks counter names and status keys against fixed expected values, with attention to the edges:
 * the first and last table ids, ids just outside them, and the ends of code ranges. Names are
 * checked call by call, while status keys run through a table of domain, code and expected key.
 */
#include "sdk/interfaces/network.h"
#include "sdk/logging/request_performance.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using platform::foundation::Error;

TEST_CASE("request-performance counters are named after the metric and the request kind") {
  CHECK(KVTRequestPerformanceCounterName("NumTriesTimeout", 75) ==
        "RequestPerformanceNumTriesTimeoutClientParameters");
  CHECK(KVTRequestPerformanceCounterName("EndToEndLatency", 1) ==
        "RequestPerformanceEndToEndLatencyMapTile");
  // 460 is the last row of the table and 1, above, the first, so the search is tried at both ends.
  CHECK(KVTRequestPerformanceCounterName("ReceivedBytes", 460) ==
        "RequestPerformanceReceivedBytesListQuizzoQuestions");
  // Two ids share a kind.
  CHECK(KVTRequestPerformanceCounterName("NumTries", 134) ==
        KVTRequestPerformanceCounterName("NumTries", 199));
  // The map-tile batch request and ids without a kind get no counter.
  CHECK(KVTRequestPerformanceCounterName("NumTries", 108) == std::nullopt);
  // 0 and -1 stop at the first row without matching it, while 461 runs off the end, where no row
  // may be read.
  CHECK(KVTRequestPerformanceCounterName("NumTries", 0) == std::nullopt);
  CHECK(KVTRequestPerformanceCounterName("NumTries", 461) == std::nullopt);
  CHECK(KVTRequestPerformanceCounterName("NumTries", -1) == std::nullopt);
}

TEST_CASE("a request's error gives the status key of its domain and code") {
  const std::string http = KVTx_kHBXSessionFetcherStatusDomain;
  const std::string url = platform::foundation::kURLErrorDomain;
  const std::string dash = kKVTDASHConnectionErrorDomain;
  struct Case {
    std::string domain;
    int64_t code;
    int32_t key;
  };
  // Ranges are probed at both ends, and -1009 appears under three domains with different outcomes:
  // 10 for URL loading, 12 for the other two.
  const Case cases[] = {
      {http, 200, 0},   {http, 400, 18},   {http, 401, 21},
      {http, 403, 20},  {http, 404, 13},   {http, 410, 13},
      {http, 408, 1},   {http, 412, 16},   {http, 500, 9},
      {http, 502, 17},  {http, 503, 22},   {http, 504, 15},
      {http, 418, 12},  {url, -3007, 2},   {url, -3000, 2},
      {url, -3008, 12}, {url, -2000, 8},   {url, -1206, 8},
      {url, -1200, 8},  {url, -1102, 8},   {url, -1013, 8},
      {url, -1017, 4},  {url, -1014, 4},   {url, -1012, 3},
      {url, -999, 3},   {url, -1011, 9},   {url, -1010, 7},
      {url, -1008, 7},  {url, -1000, 7},   {url, -1009, 10},
      {url, -1007, 10}, {url, -1003, 10},  {url, -1002, 11},
      {url, -1001, 1},  {url, -1, 12},     {dash, 100, 6},
      {dash, 101, 4},   {dash, -1009, 12}, {"elsewhere", -1009, 12},
  };
  for (const Case& c : cases) {
    // Printed when a check fails, since one `CHECK` serves all rows and would not otherwise tell
    // which row broke.
    CAPTURE(c.domain);
    CAPTURE(c.code);
    const Error error(c.domain, c.code);
    CHECK(KVTRequestPerformanceStatusKeyFromError(&error) == c.key);
  }
  CHECK(KVTRequestPerformanceStatusKeyFromError(nullptr) == 0);
  CHECK(KVTIsDASHConnectionErrorDomain(dash));
  CHECK_FALSE(KVTIsDASHConnectionErrorDomain(url));
}

}  // namespace
