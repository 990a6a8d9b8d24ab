#pragma once

// kvtcore::dash::CookieStore: the user cookie the map-data server issues, kept in user defaults
// as a 48-byte signed record so that a record edited or copied from elsewhere reads as no
// cookie (the next DASH body then asks for a new one).
//
// Record (little-endian, as stored): 0-1 version 0; 2-7 free; 8-15 save time (double,
// seconds since 2001-01-01 00:00 UTC); 16-23 the cookie; 24-43 HMAC-SHA1 over bytes 0-1, 8-15
// and 16-23; 44-47 free. The free bytes are not signed, so whatever lies there is accepted.
//
// The HMAC key is the build setting KVT_DASH_COOKIE_KEY (64 bytes as 128 hexadecimal digits);
// records written with one key read as no cookie under another.
//
// Thread safety: as safe as the user defaults it writes through; the client state calls it
// under its own monitor.

#include <array>
#include <cstdint>
#include <memory>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

namespace kvtcore::dash {

inline constexpr char kUserCookieDefaultsKey[] = "KVTMapsUserCookie";
inline constexpr size_t kCookieRecordSize = 48;
inline constexpr size_t kCookieKeySize = 64;

class CookieStore {
 public:
  using Key = std::array<uint8_t, kCookieKeySize>;

  // The configured key.
  explicit CookieStore(std::shared_ptr<platform::foundation::UserDefaults> defaults);
  CookieStore(std::shared_ptr<platform::foundation::UserDefaults> defaults, const Key& key);

  // The stored cookie; 0 when none is stored or the record does not verify.
  uint64_t LoadCookie() const;
  // Stores a record of `cookie` signed now; returns `cookie`.
  uint64_t SaveCookie(uint64_t cookie);
  void DeleteCookie();

  static const Key& ConfiguredKey();

 private:
  const std::shared_ptr<platform::foundation::UserDefaults> defaults_;
  const Key key_;
};

}  // namespace kvtcore::dash
