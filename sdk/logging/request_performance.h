#pragma once

// What the DASH request classes log about each request: counters named after the metric and
// the request's kind ("RequestPerformance" + metric + kind, for example
// "RequestPerformanceNumTriesTimeoutClientParameters"), and a status key that classifies how
// the request ended. The request classes read key 0 as success, 1 as timeout, 3 as cancelled
// and 10 as no connectivity; the other keys only sort failures for the server's dashboards.
//
// Thread safety: pure functions over constant tables; callable from any thread.

#include "platform/foundation/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The kind name of a DASH request id, or null when the id has no entry (the map-tile batch
// request, 108, has none, so it logs no request-performance counters).
const char* KVTRequestKindName(int32_t requestId);

// "RequestPerformance" + metric + the request kind's name; nullopt when the id has no entry.
std::optional<std::string> KVTRequestPerformanceCounterName(std::string_view metric,
                                                            int32_t requestId);

// The status key of a request's outcome: 0 without an error; otherwise from the error's domain
// and code (HTTP statuses of the session fetcher, URL-loading failures, DASH connection
// failures), 12 for anything unclassified.
int32_t KVTRequestPerformanceStatusKeyFromError(const platform::foundation::Error* error);

// True when `domain` is the DASH connection's error domain.
bool KVTIsDASHConnectionErrorDomain(std::string_view domain);
