#pragma once

// Authentication challenges of a URL session and the answers to them.
//
// A session asks its delegate in two situations:
// - Server trust ("ServerTrust"): while a TLS connection is being set up, with the server's
//   certificate chain as a `ServerTrust` whose evaluation is the verdict of the session's
//   certificate store (the system's store plus the extra CA file, transport_security.h) for
//   the requested host. Default handling keeps that verdict; a credential made for the trust
//   accepts the server; cancelling refuses it. A refused server fails the task with
//   kURLErrorServerCertificateUntrusted.
// - HTTP Basic authentication ("HTTPBasic"): a 401 response asking for Basic credentials from
//   the server, or a 407 from the proxy. A credential with a user and password sends the
//   request again with them; default handling (or rejecting the space) hands the 401/407
//   response on as the task's response; cancelling fails the task with kURLErrorCancelled.
//
// Thread safety: immutable values, shared between threads. Passwords are never part of a
// description.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

class URLResponse;

inline constexpr char kURLAuthenticationMethodServerTrust[] = "ServerTrust";
inline constexpr char kURLAuthenticationMethodHTTPBasic[] = "HTTPBasic";

// What an evaluation that fails found wrong, as far as it tells what would mend it.
enum class TrustFailure {
  kNone,
  // The chain leads to no authority the store trusts (unknown, self-signed, incomplete).
  kUnknownAuthority,
  // A trusted chain, but the server certificate names other hosts than the one asked.
  kNameMismatch,
  // Anything else: expired, not yet valid, revoked, a bad signature or purpose.
  kOther,
};

// A server's certificate chain as presented for one host, with the store's verdict on it.
class ServerTrust {
 public:
  ServerTrust(std::string host, bool trusted, std::string failureReason,
              std::vector<std::string> certificateSubjects,
              TrustFailure failure = TrustFailure::kNone,
              std::vector<std::string> certificateNames = {})
      : host_(std::move(host)), trusted_(trusted), failureReason_(std::move(failureReason)),
        certificateSubjects_(std::move(certificateSubjects)), failure_(failure),
        certificateNames_(std::move(certificateNames)) {}

  const std::string& host() const { return host_; }
  // The system's evaluation: the chain leads to a trusted root and names the host.
  bool evaluate() const { return trusted_; }
  // Why the evaluation fails, in the verifier's words ("" when it passes).
  const std::string& failureReason() const { return failureReason_; }
  TrustFailure failure() const { return failure_; }
  // Subjects of the chain, server certificate first.
  const std::vector<std::string>& certificateSubjects() const { return certificateSubjects_; }
  // The host names and addresses the server certificate is for: its alternative names, or its
  // subject's common name when it has none (the one the verifier then compares).
  const std::vector<std::string>& certificateNames() const { return certificateNames_; }

 private:
  const std::string host_;
  const bool trusted_;
  const std::string failureReason_;
  const std::vector<std::string> certificateSubjects_;
  const TrustFailure failure_;
  const std::vector<std::string> certificateNames_;
};

class URLProtectionSpace {
 public:
  URLProtectionSpace(std::string host, int port, std::string protocol,
                     std::optional<std::string> realm, std::string authenticationMethod,
                     bool isProxy, std::shared_ptr<const ServerTrust> serverTrust = nullptr)
      : host_(std::move(host)), port_(port), protocol_(std::move(protocol)),
        realm_(std::move(realm)), authenticationMethod_(std::move(authenticationMethod)),
        isProxy_(isProxy), serverTrust_(std::move(serverTrust)) {}

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // "http" or "https".
  const std::string& protocol() const { return protocol_; }
  const std::optional<std::string>& realm() const { return realm_; }
  const std::string& authenticationMethod() const { return authenticationMethod_; }
  bool isProxy() const { return isProxy_; }
  // Set for server-trust spaces only.
  const std::shared_ptr<const ServerTrust>& serverTrust() const { return serverTrust_; }

 private:
  const std::string host_;
  const int port_;
  const std::string protocol_;
  const std::optional<std::string> realm_;
  const std::string authenticationMethod_;
  const bool isProxy_;
  const std::shared_ptr<const ServerTrust> serverTrust_;
};

enum class URLCredentialPersistence { kNone = 0, kForSession = 1, kPermanent = 2 };

// A user and password, or the acceptance of a server trust.
class URLCredential {
 public:
  static std::shared_ptr<URLCredential> withUser(std::string user, std::string password,
                                                 URLCredentialPersistence persistence);
  static std::shared_ptr<URLCredential> forTrust(std::shared_ptr<const ServerTrust> trust);

  URLCredential(std::optional<std::string> user, std::optional<std::string> password,
                URLCredentialPersistence persistence, std::shared_ptr<const ServerTrust> trust)
      : user_(std::move(user)), password_(std::move(password)), persistence_(persistence),
        trust_(std::move(trust)) {}

  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  bool hasPassword() const { return password_.has_value(); }
  URLCredentialPersistence persistence() const { return persistence_; }
  const std::shared_ptr<const ServerTrust>& trust() const { return trust_; }

 private:
  const std::optional<std::string> user_;
  const std::optional<std::string> password_;
  const URLCredentialPersistence persistence_;
  const std::shared_ptr<const ServerTrust> trust_;
};

class URLAuthenticationChallenge {
 public:
  URLAuthenticationChallenge(std::shared_ptr<const URLProtectionSpace> protectionSpace,
                             std::shared_ptr<const URLCredential> proposedCredential,
                             int64_t previousFailureCount,
                             std::shared_ptr<const URLResponse> failureResponse)
      : protectionSpace_(std::move(protectionSpace)),
        proposedCredential_(std::move(proposedCredential)),
        previousFailureCount_(previousFailureCount), failureResponse_(std::move(failureResponse)) {}

  const std::shared_ptr<const URLProtectionSpace>& protectionSpace() const {
    return protectionSpace_;
  }
  // The credential that was last tried for this space, if any.
  const std::shared_ptr<const URLCredential>& proposedCredential() const {
    return proposedCredential_;
  }
  // How many credentials this task already sent for this space and saw refused.
  int64_t previousFailureCount() const { return previousFailureCount_; }
  // The 401/407 response that asked (none for server trust).
  const std::shared_ptr<const URLResponse>& failureResponse() const { return failureResponse_; }

 private:
  const std::shared_ptr<const URLProtectionSpace> protectionSpace_;
  const std::shared_ptr<const URLCredential> proposedCredential_;
  const int64_t previousFailureCount_;
  const std::shared_ptr<const URLResponse> failureResponse_;
};

enum class URLSessionAuthChallengeDisposition {
  kUseCredential = 0,
  kPerformDefaultHandling = 1,
  kCancelAuthenticationChallenge = 2,
  kRejectProtectionSpace = 3,
};

}  // namespace platform::foundation
