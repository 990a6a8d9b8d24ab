#pragma once

// How a transfer checks the server of a TLS connection. libcurl's own verification is left
// off; in its place every connection's OpenSSL context gets the process's certificate store
// (the system's certificates plus the extra CA file, transport_security.h) and a verification
// step that checks the chain and the host name itself and then lets the transfer's trust
// judge (its session delegate) accept or refuse. A judge that answers nothing keeps the
// verdict of the store. There is no way to skip the step.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

class ServerTrust;

namespace urlsession_internal {

class TrustJudge {
 public:
  virtual ~TrustJudge() = default;
  // The connection is made and its TLS handshake begins (on the transfer thread): a
  // handshake that then stalls is the server's, not the network's.
  virtual void secureHandshakeBegan() = 0;
  // The host the connection must prove it serves.
  virtual std::string trustHost() const = 0;
  // Accept the server? Called on the transfer thread during the TLS handshake; must not
  // wait for anyone. `leafDigest` is the SHA-256 of the server certificate's DER bytes.
  virtual bool judgeTrust(const std::shared_ptr<const ServerTrust>& trust,
                          const std::string& leafDigest) = 0;
};

// Sets the easy handle's TLS options: verification through the judge, the minimum protocol
// version (wire number, 0x0303 for TLS 1.2). False when this libcurl cannot install the step
// (then the transfer must not go out).
//
// The judge is a transfer, and libcurl keeps a connection (with the judge as its verification
// argument) for later transfers once this one ended. Renegotiation is therefore refused: the
// step runs only in a connection's first handshake, made while its own transfer lives.
bool InstallTrustCheck(CURL* easy, TrustJudge* judge, unsigned tlsMinimumVersion);

// A count that grows with each record of application data the server sent on the TLS
// connection `easy` now uses (the check above counts them): a byte of a reply shows there while
// libcurl still waits for the end of the head's line. Nothing when `easy` uses no such
// connection, or speaks HTTP/2 on it (whose frames are not all a reply's).
std::optional<uint64_t> ServerRecordsReceived(CURL* easy);

}  // namespace urlsession_internal
}  // namespace platform::foundation
