#include "network/dash/connection_failure_log.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/url_authentication.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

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

// `text` as one line a person can read: every control character (C0, DEL and C1), line and
// paragraph separator and bidirectional control becomes a space, and bytes that are not UTF-8
// become U+FFFD, so that what the service or its certificate sent cannot write lines of its
// own into the log, nor reorder what a terminal shows of it.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      line += "\xEF\xBF\xBD";
    } else if (const int8_t type = u_charType(c);
               type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR ||
               type == U_PARAGRAPH_SEPARATOR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
      line += ' ';
    } else {
      line.append(text.data() + start, static_cast<size_t>(i - start));
    }
  }
  return line;
}

// The service's short reason for a refusal, from the body it answered with: a JSON object's
// "message" (or "error"), or the body's first line when it is plain text; as one line
// (OneLine), cut at kMaxReasonBytes on a character's start.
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
  reason = OneLine(reason);
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  if (reason.size() > KVTDASHConnectionFailureLog::kMaxReasonBytes) {
    size_t cut = KVTDASHConnectionFailureLog::kMaxReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xc0) == 0x80) --cut;
    reason.resize(cut);
    reason += "...";
  }
  return reason;
}

// The path of `url` ("/" when it names none).
std::string PathOf(std::string_view url) {
  const auto components = platform::foundation::URLComponents::create(url);
  const std::string path = components.has_value() ? components->percentEncodedPath() : "";
  return path.empty() ? "/" : path;
}

// The host `url` names, as the certificate was asked for it.
std::string HostOf(std::string_view url) {
  const auto components = platform::foundation::URLComponents::create(url);
  return components.has_value() ? components->percentEncodedHost().value_or("") : "";
}

const std::string* StringInfo(const platform::foundation::Error& error, std::string_view key) {
  const platform::foundation::Value* value = error.userInfoValue(key);
  return value == nullptr ? nullptr : value->getIf<std::string>();
}

std::optional<int64_t> IntegerInfo(const platform::foundation::Error& error, std::string_view key) {
  const platform::foundation::Value* value = error.userInfoValue(key);
  const int64_t* integer = value == nullptr ? nullptr : value->getIf<int64_t>();
  return integer == nullptr ? std::nullopt : std::optional<int64_t>(*integer);
}

bool IsURLError(const platform::foundation::Error& error, int code) {
  return error.domain() == platform::foundation::kURLErrorDomain && error.code() == code;
}

// What the certificate store found wrong with the service's certificate; none for another
// error, or a refusal that does not say (the host's own judge refused).
std::optional<platform::foundation::TrustFailure>
CertificateFailure(const platform::foundation::Error& error) {
  if (!IsURLError(error, platform::foundation::kURLErrorServerCertificateUntrusted)) {
    return std::nullopt;
  }
  const std::optional<int64_t> failure =
      IntegerInfo(error, platform::foundation::kURLErrorCertificateFailureKey);
  if (!failure.has_value()) return std::nullopt;
  return static_cast<platform::foundation::TrustFailure>(*failure);
}

// The plain-http refusal of the service's own URL (a redirect to http is the service's doing).
bool IsPlainHTTPURL(const platform::foundation::Error& error, std::string_view url) {
  return IsURLError(error,
                    platform::foundation::kURLErrorAppTransportSecurityRequiresSecureConnection) &&
         url.starts_with("http:");
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// The error's own description, as one line that the caller's words go on after (its full
// stop would double theirs).
std::string Description(const platform::foundation::Error& error) {
  std::string text = OneLine(error.localizedDescription());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<double> DoubleInfo(const platform::foundation::Error& error, std::string_view key) {
  const platform::foundation::Value* value = error.userInfoValue(key);
  const double* number = value == nullptr ? nullptr : value->getIf<double>();
  return number == nullptr ? std::nullopt : std::optional<double>(*number);
}

std::string BytesText(int64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// An exchange that passed one of its bounds: which, the time-out that measured it and how far
// the exchange came; empty for another error or one that does not say.
std::string TimeoutCause(const platform::foundation::Error& error, const std::string& address) {
  using platform::foundation::URLTimeoutStage;
  if (!IsURLError(error, platform::foundation::kURLErrorTimedOut) || address.empty()) return {};
  const std::optional<double> wait =
      DoubleInfo(error, platform::foundation::kURLErrorTimeoutSecondsKey);
  const std::optional<int64_t> stage =
      IntegerInfo(error, platform::foundation::kURLErrorTimeoutStageKey);
  if (!wait.has_value() || !stage.has_value()) return {};
  const std::string timeout = SecondsText(*wait) + " (the request's time-out)";
  const std::string within = " within " + timeout;
  const std::string reply = "the reply from " + address;
  const std::optional<int64_t> bodyBytes =
      IntegerInfo(error, platform::foundation::kURLErrorTimeoutBodyBytesKey);
  switch (static_cast<URLTimeoutStage>(*stage)) {
  case URLTimeoutStage::kConnecting:
    return "no connection to " + address + " was made" + within;
  case URLTimeoutStage::kSecureHandshake:
    return address + " accepted the connection, but the secure (TLS) handshake did not finish" +
           within;
  case URLTimeoutStage::kSendingRequest:
    return address + " stopped taking the kit's request: nothing more of it went out" + within;
  case URLTimeoutStage::kAwaitingReply:
    return address + " accepted the connection but sent no reply" + within;
  case URLTimeoutStage::kReceivingHead:
    return reply + " came too slowly: its head was not complete " + SecondsText(*wait) +
           " after the request (the request's time-out)";
  case URLTimeoutStage::kReceiving: {
    std::string after;
    if (bodyBytes.has_value()) {
      after =
          *bodyBytes == 0 ? " after its head" : " after " + BytesText(*bodyBytes) + " of its body";
    }
    return reply + " stopped" + after + ": nothing more came" + within;
  }
  case URLTimeoutStage::kBelowLeastRate: {
    const std::optional<double> bodySeconds =
        DoubleInfo(error, platform::foundation::kURLErrorTimeoutBodySecondsKey);
    const std::optional<double> rate =
        DoubleInfo(error, platform::foundation::kURLErrorTimeoutLeastRateKey);
    if (!bodyBytes.has_value() || !bodySeconds.has_value() || !rate.has_value()) {
      return reply + " came too slowly";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", *bodySeconds);
    return reply + " came too slowly: " + BytesText(*bodyBytes) + " of its body in " + seconds +
           ", below the least rate of " + BytesText(static_cast<int64_t>(*rate)) + " a second";
  }
  }
  return {};
}

// What follows the cause: whether the kit's asking again may help, and else what the host can
// do. A running host can change neither the API key (provideAPIKey takes one a process) nor
// the service's URL or trusted authorities (each read once), so the remedy is a restart.
std::string Remedy(const platform::foundation::Error& error, std::string_view url) {
  if (KVTDASHConnectionFailureLog::AskingAgainMayHelp(error)) return "The kit retries";
  const std::string goesOn = "The kit goes on asking, but ";
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    if (error.code() == 404 && PathOf(url) == kKVTDASHServicePath) {
      // The path is the kit's own: the host named a service's base already.
      return goesOn + "the service at " + OneLine(Address(url)) +
             " is not a map-data service (one answers the kit at " + kKVTDASHServicePath +
             "): restart the host with KVT_MAP_DATA_SERVICE_URL naming a map-data service";
    }
    if (error.code() == 404) {
      return goesOn +
             "the address names no map-data service: restart the host with "
             "KVT_MAP_DATA_SERVICE_URL set to the service's base, https://host:port "
             "(the kit adds " +
             kKVTDASHServicePath + ")";
    }
    return goesOn + "the service refuses the request itself: restart the host with another API "
                    "key (KVTServices::provideAPIKey takes one a process) or another service URL "
                    "(KVT_MAP_DATA_SERVICE_URL is read once)";
  }
  if (IsPlainHTTPURL(error, url)) {
    return goesOn + "asking again cannot help: restart the host with KVT_MAP_DATA_SERVICE_URL "
                    "set to the service's https:// address";
  }
  switch (CertificateFailure(error).value_or(platform::foundation::TrustFailure::kOther)) {
  case platform::foundation::TrustFailure::kUnknownAuthority:
    return goesOn + "asking again cannot help: restart the host with KVT_EXTRA_CA_FILE naming the "
                    "PEM file of the authority that signed the service's certificate (it is "
                    "read once)";
  case platform::foundation::TrustFailure::kNameMismatch:
    return goesOn +
           "asking again cannot help, nor can KVT_EXTRA_CA_FILE: restart the host with "
           "KVT_MAP_DATA_SERVICE_URL naming the service by a name its certificate "
           "holds, or give the service a certificate for " +
           OneLine(HostOf(url));
  default:
    return goesOn + "asking again cannot help until the service presents a certificate the kit "
                    "trusts";
  }
}

}  // namespace

KVTDASHConnectionFailureLog::KVTDASHConnectionFailureLog(std::function<double()> now)
    : now_(now ? std::move(now) : std::function<double()>(SteadySeconds)) {}

std::string KVTDASHConnectionFailureLog::Cause(const platform::foundation::Error& error,
                                               std::string_view url) {
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    std::string cause = "HTTP status " + std::to_string(error.code());
    if (error.code() == 404 && !url.empty()) {
      cause += ": the service has nothing at " + OneLine(PathOf(url));
    }
    if (const std::string reason = ServiceReason(error); !reason.empty()) {
      cause += " (the service says \"" + reason + "\")";
    }
    return cause;
  }
  if (error.domain() == kKVTDASHConnectionErrorDomain && error.code() == kNotTheServiceReply) {
    return "the reply is not a map-data service's (wrong content type or protocol version)";
  }
  const std::string address = OneLine(Address(url));
  if (error.domain() == platform::foundation::kURLErrorDomain && !address.empty()) {
    if (error.code() == platform::foundation::kURLErrorCannotConnectToHost) {
      return "nothing accepts connections at " + address + " (connection refused)";
    }
    if (error.code() == platform::foundation::kURLErrorCannotFindHost) {
      return "could not resolve the host name of " + address;
    }
    if (error.code() == platform::foundation::kURLErrorNetworkConnectionLost) {
      const std::string text = Description(error);
      return "the connection to " + address + " was lost before the reply was complete" +
             (text.empty() ? "" : " (" + text + ")");
    }
  }
  if (std::string timeout = TimeoutCause(error, address); !timeout.empty()) return timeout;
  if (IsPlainHTTPURL(error, url)) {
    return "the service's URL (KVT_MAP_DATA_SERVICE_URL) is plain http, and the kit connects "
           "only over https";
  }
  if (const auto failure = CertificateFailure(error)) {
    const std::string* said =
        StringInfo(error, platform::foundation::kURLErrorCertificateFailureReasonKey);
    const std::string verifier =
        " (the verifier says \"" + OneLine(said != nullptr ? *said : "") + "\")";
    if (*failure == platform::foundation::TrustFailure::kUnknownAuthority) {
      return "the service's certificate is not signed by an authority the kit trusts" + verifier;
    }
    if (*failure == platform::foundation::TrustFailure::kNameMismatch) {
      std::string names;
      if (const platform::foundation::Value* value =
              error.userInfoValue(platform::foundation::kURLErrorCertificateNamesKey)) {
        if (const auto* array = value->getIf<platform::foundation::Array>()) {
          for (const platform::foundation::Value& name : *array) {
            if (const auto* text = name.getIf<std::string>()) {
              names += (names.empty() ? "" : ", ") + OneLine(*text);
            }
          }
        }
      }
      return "the service's certificate is for " + (names.empty() ? "no host name" : names) +
             ", not " + OneLine(HostOf(url)) + verifier;
    }
    return "the service's certificate is refused" + verifier;
  }
  return Description(error);
}

bool KVTDASHConnectionFailureLog::AskingAgainMayHelp(const platform::foundation::Error& error) {
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    const int64_t status = error.code();
    return status < 400 || status >= 500 || status == 408 || status == 429;
  }
  // The same certificate, or the same URL, is refused however often the kit asks.
  return !IsURLError(error, platform::foundation::kURLErrorServerCertificateUntrusted) &&
         !IsURLError(error,
                     platform::foundation::kURLErrorAppTransportSecurityRequiresSecureConnection);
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
    line = "Map-data service " + OneLine(*url) + " failed: " + Cause(error, *url) + ". " +
           Remedy(error, *url) + "; this line repeats at most once a minute";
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
