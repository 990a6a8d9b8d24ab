#pragma once

// The reply's "server-timing" header: its metrics and parameters, and the front end's own
// time (metric "hqet4t7", parameter "dur"), which the connection logs per request kind.
//
// The header is outside input: malformed metrics and parameters are logged and skipped, never
// fatal. Thread safety: stateless; any thread.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class KVTAnalyticsLogging;
class KVTx_RnvRavelogCountersDimensions;

// Metric name → (parameter name → value); names lower-cased and trimmed, values trimmed of
// white space and then of double quotes. The first occurrence of a parameter wins, within a
// metric and across metrics of one name.
using KVTServerTimingMetrics = std::map<std::string, std::map<std::string, std::string>>;

KVTServerTimingMetrics KVTParseServerTimingMetricFromHTTPHeaderString(std::string_view header);

// Milliseconds of "dur" of "hqet4t7" in the "server-timing" header; -1 when any step is
// missing and for 0 and the 32-bit limits (which a clamped overflow gives).
int32_t KVTParseHQET4T7ServerTimeFromHTTPHeaderFields(
    const std::map<std::string, std::string>& responseHeaders);

// Logs that time (also -1) under the request kind's "ServerTime" counter, when the kind has
// one.
void KVTLogServerTimingMetricsFromResponseHeadersForRequestID(
    KVTAnalyticsLogging* logger, const std::map<std::string, std::string>& responseHeaders,
    int32_t requestID, const KVTx_RnvRavelogCountersDimensions* dimensions);
