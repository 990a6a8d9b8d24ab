/*
 * Runs one input through the fetcher and then through the metadata parser, ending the process at
 * the first broken rule. The bytes are appended to the fetcher's prefix and a fetcher built from
 * that identifier has its derived values read. The same identifier is then parsed directly, and
 * its metadata is written, reread and written again.
 */
#include "network/fetcher/fuzz/input_check.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/session_identifier_metadata.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_identifier_fuzz {

namespace {

// Aborts by itself instead of using assert, so the checks also hold in builds that define NDEBUG.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "session identifier check failed: %s\n", what);
  std::abort();
}

}  // namespace

std::string CheckSessionIdentifierInput(const uint8_t* data, size_t size) {
  const std::string identifier = std::string(KVTx_HBXSessionFetcher::kSessionIdentifierPrefix) +
                                 std::string(reinterpret_cast<const char*>(data), size);
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithSessionIdentifier(identifier);
  Require(fetcher != nullptr, "a prefixed identifier gives a fetcher");
  Require(fetcher->sessionIdentifier() == identifier, "the fetcher keeps the identifier");
  if (auto info = fetcher->sessionUserInfo()) {
    for (const auto& [key, value] : *info) {
      Require(!key.empty() && key[0] != '_', "user info without reserved keys");
      Require(value.getIf<std::string>() != nullptr, "user info values are strings");
    }
  }
  (void)fetcher->sessionIdentifierDefaultMetadata();
  // Comes after the last read from the fetcher; the parsing below needs just the local string.
  fetcher->forgetSessionIdentifierForFetcher();

  auto parsed = kvt_session_identifier::ParseSessionIdentifier(identifier);
  if (!parsed.has_value()) return "none";
  const std::string written = kvt_session_identifier::EncodeMetadataJSON(parsed->metadata);
  Require(written.find('\n') == std::string::npos, "written metadata is one line");
  auto reread = kvt_session_identifier::ParseMetadataJSON(written);
  Require(reread.has_value(), "written metadata parses");
  // Texts are compared because the first writing may change the form: 1e2 is written as 100.0,
  // which must then stay 100.0.
  Require(kvt_session_identifier::EncodeMetadataJSON(*reread) == written,
          "written metadata reads back to the same text");
  return "metadata";
}

}  // namespace kvt_identifier_fuzz
