#include "network/dash/connection_failure_log.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/url_error.h"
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

// "host:port" of `url`, the scheme's port when it names none; empty when `url` has no host.
std::string Address(std::string_view url) {
  const auto components = platform::foundation::URLComponents::create(url);
  if (!components.has_value() || !components->percentEncodedHost().has_value() ||
      components->percentEncodedHost()->empty()) {
    return {};
  }
  std::string port = components->port().value_or("");
  if (port.empty()) port = components->scheme() == "http" ? "80" : "443";
  return *components->percentEncodedHost() + ":" + port;
}

// The value of the first string member `key` of the JSON object text `text`, found without a
// full reader: the services that explain a refusal put it in "message" (or "error") near the
// top of a small object. Escapes other than \" and \\ are kept as written.
std::optional<std::string> JsonString(std::string_view text, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  size_t at = text.find(quoted);
  while (at != std::string_view::npos) {
    size_t i = at + quoted.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r')) {
      ++i;
    }
    if (i < text.size() && text[i] == ':') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                 text[i] == '\r')) {
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        std::string value;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            ++i;
          }
          value.push_back(text[i]);
        }
        return value;
      }
    }
    at = text.find(quoted, at + quoted.size());
  }
  return std::nullopt;
}

// The service's short reason for a refusal, from the body it answered with: a JSON object's
// "message" (or "error"), or the body's first line when it is plain text. Control characters
// become spaces, so that a body cannot write lines of its own into the log; the reason is cut
// at kMaxReasonBytes on a character's start.
std::string ServiceReason(const platform::foundation::Error& error) {
  const platform::foundation::Value* value =
      error.userInfoValue(KVTx_kHBXSessionFetcherStatusDataKey);
  if (value == nullptr) return {};
  const auto* data = value->getIf<std::shared_ptr<platform::foundation::Data>>();
  if (data == nullptr || *data == nullptr) return {};
  std::string_view body = (*data)->view();
  body = body.substr(0, 4096);
  while (!body.empty() && (body.front() == ' ' || body.front() == '\n' || body.front() == '\r' ||
                           body.front() == '\t')) {
    body.remove_prefix(1);
  }
  std::string reason;
  if (body.starts_with("{")) {
    reason = JsonString(body, "message").value_or(JsonString(body, "error").value_or(""));
  } else if (!body.starts_with("<")) {  // an HTML page says nothing a line can carry
    reason = std::string(body.substr(0, body.find('\n')));
  }
  for (char& c : reason) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  if (reason.size() > KVTDASHConnectionFailureLog::kMaxReasonBytes) {
    size_t cut = KVTDASHConnectionFailureLog::kMaxReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xc0) == 0x80) --cut;
    reason.resize(cut);
    reason += "...";
  }
  return reason;
}

}  // namespace

KVTDASHConnectionFailureLog::KVTDASHConnectionFailureLog(std::function<double()> now)
    : now_(now ? std::move(now) : std::function<double()>(SteadySeconds)) {}

std::string KVTDASHConnectionFailureLog::Cause(const platform::foundation::Error& error,
                                               std::string_view url) {
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    std::string cause = "HTTP status " + std::to_string(error.code());
    if (const std::string reason = ServiceReason(error); !reason.empty()) {
      cause += " (the service says \"" + reason + "\")";
    }
    return cause;
  }
  if (error.domain() == kKVTDASHConnectionErrorDomain && error.code() == kNotTheServiceReply) {
    return "the reply is not a map-data service's (wrong content type or protocol version)";
  }
  const std::string address = Address(url);
  if (error.domain() == platform::foundation::kURLErrorDomain && !address.empty()) {
    if (error.code() == platform::foundation::kURLErrorCannotConnectToHost) {
      return "nothing accepts connections at " + address + " (connection refused)";
    }
    if (error.code() == platform::foundation::kURLErrorCannotFindHost) {
      return "could not resolve the host name of " + address;
    }
  }
  std::string text = error.localizedDescription();
  // The line goes on after the cause: a description's own full stop would double it.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

bool KVTDASHConnectionFailureLog::AskingAgainMayHelp(const platform::foundation::Error& error) {
  if (error.domain() != KVTx_kHBXSessionFetcherStatusDomain) return true;
  const int64_t status = error.code();
  return status < 400 || status >= 500 || status == 408 || status == 429;
}

std::optional<std::string>
KVTDASHConnectionFailureLog::report(std::optional<std::string_view> url,
                                    const platform::foundation::Error& error) {
  std::string line;
  if (!url.has_value() || url->empty()) {
    {
      platform::foundation::MutexLock lock(mutex_);
      if (saidNoURL_) return std::nullopt;
      saidNoURL_ = true;
    }
    line = "Map-data service failed: no service URL is set, and nothing is fetched until one is. "
           "Set KVT_MAP_DATA_SERVICE_URL in the environment before the kit's first call (it is "
           "read once), or build the kit with the CMake option KVT_MAP_DATA_SERVICE_URL.";
    platform::oslog::Log(platform::oslog::Level::kError, line);
    return line;
  }
  {
    platform::foundation::MutexLock lock(mutex_);
    const double now = now_();
    if (lastLine_.has_value() && now - *lastLine_ < kRepeatInterval) {
      ++unsaid_;
      return std::nullopt;
    }
    line = "Map-data service " + std::string(*url) + " failed: " + Cause(error, *url) + ". " +
           (AskingAgainMayHelp(error)
                ? "The kit retries"
                : "The kit goes on asking, but the service refuses the request itself until the "
                  "API key (KVTServices::provideAPIKey) or the service's URL "
                  "(KVT_MAP_DATA_SERVICE_URL) changes") +
           "; this line repeats at most once a minute";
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
