#pragma once

// KVTMapStyle: a style the host applies to the base map. It keeps not the host's JSON but its
// compact translation, the style text that tile requests carry to the paint front end, and
// derives from that text a fingerprint that tells styles apart and the name of the on-device
// store of tiles drawn in the style. Both must stay the same across launches: they name files.
//
// Threads: immutable once made; any thread (the fingerprint is computed once, race-free).

#include "platform/foundation/error.h"
#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The first 8 bytes of the MD5 digest of the text's UTF-8 bytes, read little-endian.
uint64_t KVTStyleHashForString(std::string_view text);

inline constexpr char kKVTMapStyleErrorDomain[] = "com.orbano.maps.sdk.KVTMapStyle.ErrorDomain";

class KVTMapStyle : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The style of the host's JSON (an array of rules); null with the parser's error otherwise.
  // `error` (may be null) is reset first.
  static std::shared_ptr<KVTMapStyle>
  styleWithJSONString(std::optional<std::string_view> json,
                      std::optional<platform::foundation::Error>* error);
  // The style of the JSON in a local file, given as a "file" URL; any other URL, or a file that
  // cannot be read as text, gives null and the error. The file is read as UTF-8, or as UTF-16
  // when it starts with a byte-order mark, or byte by byte as Latin-1 when it is not UTF-8.
  static std::shared_ptr<KVTMapStyle>
  styleWithContentsOfFileURL(std::string_view url,
                             std::optional<platform::foundation::Error>* error);
  // Null text: a style with no text whose fingerprint stays 0.
  static std::shared_ptr<KVTMapStyle> initWithPaintFEString(std::optional<std::string> text);

  explicit KVTMapStyle(std::optional<std::string> paintFEString = std::nullopt)
      : paintFEString_(std::move(paintFEString)) {}

  // KVTStyleHashForString of the style text, computed on first use; 0 while there is no text.
  virtual uint64_t fingerprint() const;
  // "StyledMap" and the fingerprint in lower-case hexadecimal.
  virtual std::string styleCacheName() const;
  // The style text; empty when there is none.
  virtual std::string paintFEString() const { return paintFEString_.value_or(std::string()); }

 private:
  const std::optional<std::string> paintFEString_;
  mutable std::atomic<uint64_t> fingerprint_{0};
  mutable std::atomic<bool> fingerprintCached_{false};
};
