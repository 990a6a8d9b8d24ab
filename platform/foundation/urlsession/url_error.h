#pragma once

// Failures of URL loading: errors of kURLErrorDomain (platform/foundation/error.h) with the
// codes below, the failing URL under kURLErrorFailingURLStringKey and a description under
// kLocalizedDescriptionKey.

#include "platform/foundation/error.h"

#include <optional>
#include <string_view>

namespace platform::foundation {

enum URLErrorCode : int {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorUserCancelledAuthentication = -1012,
  kURLErrorCannotDecodeContentData = -1016,
  // A streamed upload got no stream, or its stream failed.
  kURLErrorRequestBodyStreamExhausted = -1021,
  // Plain http while the application does not allow arbitrary loads (transport_security.h).
  kURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
  kURLErrorFileDoesNotExist = -1100,
  kURLErrorFileIsDirectory = -1101,
  kURLErrorNoPermissionsToReadFile = -1102,
  // The response body passed the request's maximumBodyBytes.
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
};

// User-info key of the absolute string of the URL that failed (a string).
inline constexpr char kURLErrorFailingURLStringKey[] = "FailingURLString";
// User-info key of the resume data of a download that failed or was cancelled (data), from
// which URLSession::downloadTaskWithResumeData continues it.
inline constexpr char kURLSessionDownloadTaskResumeData[] = "URLSessionDownloadTaskResumeData";

// User-info keys of kURLErrorServerCertificateUntrusted when the certificate store refused the
// server: the verifier's reason in its own words (a string), what it found wrong (an integer,
// a TrustFailure of url_authentication.h) and the host names and addresses the server's
// certificate is for (an array of strings).
inline constexpr char kURLErrorCertificateFailureReasonKey[] = "CertificateFailureReason";
inline constexpr char kURLErrorCertificateFailureKey[] = "CertificateFailure";
inline constexpr char kURLErrorCertificateNamesKey[] = "CertificateNames";

// User-info keys of kURLErrorTimedOut when an exchange passed one of its bounds: the request's
// time-out (a double, seconds) and how far the exchange had come (an integer, a
// URLTimeoutStage). Once the body had begun, also the body bytes that came (an integer); for a
// body below the least rate, the seconds it took to bring them (a double) and that rate (a
// double, bytes a second).
inline constexpr char kURLErrorTimeoutSecondsKey[] = "TimeoutSeconds";
inline constexpr char kURLErrorTimeoutStageKey[] = "TimeoutStage";
inline constexpr char kURLErrorTimeoutBodyBytesKey[] = "TimeoutBodyBytes";
inline constexpr char kURLErrorTimeoutBodySecondsKey[] = "TimeoutBodySeconds";
inline constexpr char kURLErrorTimeoutLeastRateKey[] = "TimeoutLeastBytesPerSecond";
enum class URLTimeoutStage : int {
  kConnecting = 0,       // no connection was made
  kAwaitingReply = 1,    // the request went out, and not a byte of a response came
  kReceiving = 2,        // the response had begun, then nothing more came
  kSecureHandshake = 3,  // connected, and the TLS handshake did not finish
  kSendingRequest = 4,   // the request began to go out, then nothing more of it went
  kReceivingHead = 5,    // the response's head began and was not complete in time
  kBelowLeastRate = 6,   // the body kept coming, but slower than the least rate
};

// User-info key of the error that caused this one, stored as ErrorAsValue makes it.
inline constexpr char kUnderlyingErrorKey[] = "UnderlyingError";

// An error as a user-info value (a dictionary of "domain", "code" and "userInfo"), and back;
// nullopt when the value is not such a dictionary.
Value ErrorAsValue(const Error& error);
std::optional<Error> ErrorFromValue(const Value& value);

// A kURLErrorDomain error with its description and, when known, the failing URL.
Error URLError(int code, std::string_view description,
               std::optional<std::string_view> failingURL = std::nullopt);

}  // namespace platform::foundation
