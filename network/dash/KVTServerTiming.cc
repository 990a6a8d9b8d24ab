/*
 * Turns a "server-timing" header into a map of metrics and picks the front end's duration out of
 * it for logging. The text is cut at commas into metrics, at semicolons into parts and at equals
 * signs into key and value, with trimming and lower-casing on the way. The pieces are views into
 * the caller's header until they are copied into the result. The logging function runs this whole
 * path only when the request kind has a counter and there is a logger.
 */
#include "network/dash/KVTServerTiming.h"

#include "corelib/strings/ascii.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/request_performance.h"

#include <limits>
#include <vector>

namespace kvt_server_timing {

// Always returns at least one part: empty text gives one empty part, and neighbouring separators
// give empty parts between them. The parts point into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Strips any of the given characters from both ends and returns a view into the same text. Text
// made only of such characters gives an empty view.
std::string_view Trim(std::string_view text, std::string_view characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string Lower(std::string_view text) {
  std::string lower(text);
  KVTx_corex::AsciiStrToLower(&lower);
  return lower;
}

// Formats the pieces for the log message, for example (a, b, c).
std::string Joined(const std::vector<std::string_view>& parts) {
  std::string text = "(";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  return text + ")";
}

// The leading integer of the text, clamped to the 32-bit range.
int32_t LeadingInteger(std::string_view text) {
  text = Trim(text, kWhiteSpace);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // One more than INT32_MAX, so that the magnitude of INT32_MIN still fits. Clamping at every
  // digit also keeps the 64-bit sum from overflowing, however long the number is.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // For 99999999999 the value reaches 2147483648 at the tenth digit and stays there; the return
    // below turns it into INT32_MAX.
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(std::max(-value, int64_t{INT32_MIN}));
  return static_cast<int32_t>(std::min(value, int64_t{INT32_MAX}));
}

}  // namespace kvt_server_timing

KVTServerTimingMetrics KVTParseServerTimingMetricFromHTTPHeaderString(std::string_view header) {
  using namespace kvt_server_timing;
  KVTServerTimingMetrics result;
  for (std::string_view metricText : Split(Trim(header, kWhiteSpace), ',')) {
    std::string name;
    std::map<std::string, std::string> parameters;
    for (std::string_view part : Split(metricText, ';')) {
      // A part without an equals sign is the metric's name. It may stand anywhere, and the last
      // one wins: "first;x=1;second" is named second.
      if (part.find('=') == std::string_view::npos) {
        name = Lower(Trim(part, kWhiteSpace));
        continue;
      }
      const std::vector<std::string_view> pieces = Split(part, '=');
      // "a=b=c" splits into three pieces; only that parameter is dropped, and the rest of the
      // metric is still read.
      if (pieces.size() != 2) {
        KVTLogInternal(__func__, __FILE__, __LINE__,
                       "server-timing param is expected to have 2 parts. Actual: %@",
                       Joined(pieces));
        continue;
      }
      std::string key = Lower(Trim(pieces[0], kWhiteSpace));
      // Skipped without a log message. The check for a known key is what lets the first value win
      // within one metric.
      if (key.empty() || parameters.count(key) != 0) continue;
      // White space goes first, so the quotes are at the ends when they are stripped; spaces
      // inside the quotes survive.
      parameters.emplace(std::move(key), std::string(Trim(Trim(pieces[1], kWhiteSpace), "\"")));
    }
    if (name.empty()) {
      KVTLogInternal(__func__, __FILE__, __LINE__, "Invalid server-timing metric name: %@",
                     std::string(metricText));
      continue;
    }
    // An earlier metric of the same name keeps its values; the later one only adds.
    std::map<std::string, std::string>& merged = result[name];
    // emplace leaves an existing key alone, so "m;a=1, m;a=2;b=3" ends with a as 1 and b as 3.
    for (auto& [key, value] : parameters) merged.emplace(key, std::move(value));
  }
  return result;
}

int32_t KVTParseHQET4T7ServerTimeFromHTTPHeaderFields(
    const std::map<std::string, std::string>& responseHeaders) {
  // The lookup is case-sensitive, so the caller must supply lower-case header names.
  const auto header = responseHeaders.find("server-timing");
  if (header == responseHeaders.end()) return -1;
  const KVTServerTimingMetrics metrics =
      KVTParseServerTimingMetricFromHTTPHeaderString(header->second);
  const auto metric = metrics.find("hqet4t7");
  if (metric == metrics.end()) return -1;
  const auto duration = metric->second.find("dur");
  if (duration == metric->second.end() || duration->second.empty()) return -1;
  const int32_t milliseconds = kvt_server_timing::LeadingInteger(duration->second);
  // 0 is what an unparsable value gives, and the limits what an overflow gives.
  if (milliseconds == 0 || milliseconds == INT32_MAX || milliseconds == INT32_MIN) return -1;
  return milliseconds;
}

void KVTLogServerTimingMetricsFromResponseHeadersForRequestID(
    KVTAnalyticsLogging* logger, const std::map<std::string, std::string>& responseHeaders,
    int32_t requestID, const KVTx_RnvRavelogCountersDimensions* dimensions) {
  const std::optional<std::string> counter =
      KVTRequestPerformanceCounterName("ServerTime", requestID);
  // Checked before the header is parsed, so kinds without a counter cost no parsing.
  if (!counter.has_value() || logger == nullptr) return;
  logger->logElapsedTime(KVTParseHQET4T7ServerTimeFromHTTPHeaderFields(responseHeaders), *counter,
                         1, dimensions);
}
