#include "platform/foundation/urlsession/tls_trust.h"

#include "platform/foundation/urlsession/transport_security.h"
#include "platform/foundation/urlsession/url_authentication.h"
#include "platform/oslog/system_log.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::foundation::urlsession_internal {

namespace {

// Where a connection keeps the count of application-data records its server sent, as the
// pointer's value: the count lives and dies with the connection, whichever transfer uses it.
int ServerRecordsIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL's note of each record that passes (on the transfer thread, inside libcurl's reads).
// TLS 1.3 hides every record's type under the same outer one (its header says TLS 1.2) and
// names the real type separately: the session tickets a server sends after the handshake are
// no reply. Earlier versions show the type in the record's header.
void CountServerRecords(int written, int, int contentType, const void* bytes, size_t length,
                        SSL* ssl, void*) {
  if (written != 0 || length < 1) return;
  const bool tls13 = SSL_version(ssl) == TLS1_3_VERSION;
  const bool typed =
      tls13 ? contentType == SSL3_RT_INNER_CONTENT_TYPE : contentType == SSL3_RT_HEADER;
  if (!typed || static_cast<const unsigned char*>(bytes)[0] != SSL3_RT_APPLICATION_DATA) return;
  const int index = ServerRecordsIndex();
  const auto count = reinterpret_cast<uintptr_t>(SSL_get_ex_data(ssl, index));
  SSL_set_ex_data(ssl, index, reinterpret_cast<void*>(count + 1));
}

// Built once and shared by every connection (OpenSSL locks a store's look-ups).
X509_STORE* SharedCertificateStore() {
  static X509_STORE* const store = [] {
    X509_STORE* made = X509_STORE_new();
    if (made == nullptr) return made;
    X509_STORE_set_default_paths(made);
    const std::string& extra = ExtraCAFilePath();
    if (!extra.empty() && X509_STORE_load_file(made, extra.c_str()) != 1) {
      oslog::Log(oslog::Level::kError,
                 "URL session: the extra CA file " + extra + " could not be loaded");
    }
    return made;
  }();
  return store;
}

bool IsIPLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string SubjectOf(X509* certificate) {
  char line[512];
  if (X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line) == nullptr) {
    return "";
  }
  return line;
}

// The names the verifier compares with the host asked: the certificate's DNS and IP alternative
// names, or its subject's common name when it has none.
std::vector<std::string> NamesOf(X509* certificate) {
  std::vector<std::string> names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* text = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                         static_cast<size_t>(ASN1_STRING_length(text)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* address = name->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(address);
      if ((length == 4 || length == 16) &&
          inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(address), text,
                    sizeof text) != nullptr) {
        names.emplace_back(text);
      }
    }
  }
  GENERAL_NAMES_free(alternatives);
  if (names.empty()) {
    char common[256];
    const int length = X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName,
                                                 common, sizeof common);
    if (length > 0) names.emplace_back(common, static_cast<size_t>(length));
  }
  // The server wrote them: a byte no host name holds is shown as '?', so that an error's
  // description stays one line of text.
  for (std::string& name : names) {
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    }
  }
  return names;
}

// What would mend a chain the verifier refused with `error`: trusting its authority, asking
// for another name, or a new certificate.
TrustFailure FailureOf(int error) {
  switch (error) {
  case X509_V_OK:
    return TrustFailure::kNone;
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_CERT_UNTRUSTED:
    return TrustFailure::kUnknownAuthority;
  case X509_V_ERR_HOSTNAME_MISMATCH:
  case X509_V_ERR_IP_ADDRESS_MISMATCH:
    return TrustFailure::kNameMismatch;
  default:
    return TrustFailure::kOther;
  }
}

int VerifyServer(X509_STORE_CTX* context, void* argument) {
  auto* judge = static_cast<TrustJudge*>(argument);
  const std::string host = judge->trustHost();
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
  if (IsIPLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size());
  }
  const bool verified = X509_verify_cert(context) == 1;
  const int error = X509_STORE_CTX_get_error(context);

  std::vector<std::string> subjects;
  if (X509* leaf = X509_STORE_CTX_get0_cert(context)) subjects.push_back(SubjectOf(leaf));
  if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(context)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* certificate = sk_X509_value(chain, i);
      if (certificate != X509_STORE_CTX_get0_cert(context)) {
        subjects.push_back(SubjectOf(certificate));
      }
    }
  }
  std::string digest;
  std::vector<std::string> names;
  if (X509* leaf = X509_STORE_CTX_get0_cert(context)) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(leaf, EVP_sha256(), bytes, &length) == 1) {
      digest.assign(reinterpret_cast<const char*>(bytes), length);
    }
    // Only a refusal names them.
    if (!verified) names = NamesOf(leaf);
  }
  auto trust = std::make_shared<const ServerTrust>(
      host, verified, verified ? "" : X509_verify_cert_error_string(error), std::move(subjects),
      verified ? TrustFailure::kNone : FailureOf(error), std::move(names));
  if (judge->judgeTrust(trust, digest)) {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  X509_STORE_CTX_set_error(context, verified ? X509_V_ERR_APPLICATION_VERIFICATION : error);
  return 0;
}

CURLcode PrepareContext(CURL*, void* sslContext, void* argument) {
  // libcurl sets up a connection's context once the connection underneath is made, just
  // before the handshake's first message.
  static_cast<TrustJudge*>(argument)->secureHandshakeBegan();
  auto* context = static_cast<SSL_CTX*>(sslContext);
  X509_STORE* store = SharedCertificateStore();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(context, store);
  // Verification fails the handshake: the step below decides alone.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, VerifyServer, argument);
  // A later handshake on this connection could run the step for a transfer that has ended.
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  if (ServerRecordsIndex() >= 0) SSL_CTX_set_msg_callback(context, CountServerRecords);
  return CURLE_OK;
}

long CurlTLSVersion(unsigned wireVersion) {
  switch (wireVersion) {
  case 0x0301:
    return CURL_SSLVERSION_TLSv1_0;
  case 0x0302:
    return CURL_SSLVERSION_TLSv1_1;
  case 0x0304:
    return CURL_SSLVERSION_TLSv1_3;
  default:
    return CURL_SSLVERSION_TLSv1_2;
  }
}

}  // namespace

std::optional<uint64_t> ServerRecordsReceived(CURL* easy) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_OPENSSL || session->internals == nullptr ||
      ServerRecordsIndex() < 0) {
    return std::nullopt;
  }
  SSL* ssl = static_cast<SSL*>(session->internals);
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  if (length == 2 && std::memcmp(protocol, "h2", 2) == 0) return std::nullopt;
  return reinterpret_cast<uintptr_t>(SSL_get_ex_data(ssl, ServerRecordsIndex()));
}

bool InstallTrustCheck(CURL* easy, TrustJudge* judge, unsigned tlsMinimumVersion) {
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, PrepareContext) != CURLE_OK) return false;
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, judge) != CURLE_OK) return false;
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  // A resumed TLS session skips the certificate: every connection proves itself anew.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, CurlTLSVersion(tlsMinimumVersion));
  return true;
}

}  // namespace platform::foundation::urlsession_internal
