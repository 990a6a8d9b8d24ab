/*
 * Signs, stores and checks the cookie record, with one digest helper serving both directions.
 * SaveCookie fills a record, signs it and writes it to user defaults; LoadCookie recomputes the
 * digest over what it finds and returns 0 on a mismatch. Changing which bytes the helper covers
 * therefore turns records already stored into no cookie. Without user defaults, loading gives 0,
 * and saving and deleting store and remove nothing.
 */
#include "network/dash/cookie_store.h"

#include "corelib/base/raw_logging.h"
#include "platform/commoncrypto/hmac.h"
#include "platform/foundation/data.h"
#include "platform/foundation/user_defaults.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <string_view>

#ifndef KVT_DASH_COOKIE_KEY
#error "KVT_DASH_COOKIE_KEY must be set by the build"
#endif

namespace kvtcore::dash {
namespace cookie_store_internal {

// The record's fields are copied in the machine's own order, which stored records assume to
// be little-endian.
static_assert(std::endian::native == std::endian::little);

// Seconds between 1970-01-01 and 2001-01-01, the epoch the record's time counts from.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Gives 0 to 15, for example 'b' - 'a' + 10 = 11, or -1 for any other character, which ParseKey
// must reject.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CookieStore::Key ParseKey(std::string_view hex) {
  // The build checks the setting's form; a malformed key here would silently sign every
  // record with zeros.
  KVTX_RAW_CHECK(hex.size() == 2 * kCookieKeySize, "KVT_DASH_COOKIE_KEY needs 128 hex digits");
  CookieStore::Key key{};
  for (size_t i = 0; i < kCookieKeySize; ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    // Has to come before the digits are combined: a -1 as the low digit would set all bits and
    // yield 255. With valid digits, "4f" gives 4 << 4 | 15 = 79.
    KVTX_RAW_CHECK(high >= 0 && low >= 0, "KVT_DASH_COOKIE_KEY is not hexadecimal");
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return key;
}

platform::commoncrypto::SHA1Digest RecordDigest(const CookieStore::Key& key,
                                                const uint8_t* record) {
  // The three updates form one 18-byte message, so their order counts. The digest's own bytes,
  // from 24 on, stay out, which lets SaveCookie sign before they are filled.
  platform::commoncrypto::HMACSHA1 mac(key.data(), key.size());
  mac.Update(record, 2);
  mac.Update(record + 8, 8);
  mac.Update(record + 16, 8);
  return mac.Final();
}

}  // namespace cookie_store_internal

using cookie_store_internal::ParseKey;
using cookie_store_internal::RecordDigest;

const CookieStore::Key& CookieStore::ConfiguredKey() {
  static const Key key = ParseKey(KVT_DASH_COOKIE_KEY);
  return key;
}

CookieStore::CookieStore(std::shared_ptr<platform::foundation::UserDefaults> defaults)
    : CookieStore(std::move(defaults), ConfiguredKey()) {}

CookieStore::CookieStore(std::shared_ptr<platform::foundation::UserDefaults> defaults,
                         const Key& key)
    : defaults_(std::move(defaults)), key_(key) {}

uint64_t CookieStore::LoadCookie() const {
  if (defaults_ == nullptr) return 0;
  std::shared_ptr<platform::foundation::Data> data = defaults_->dataForKey(kUserCookieDefaultsKey);
  // The exact length is required because the copy below reads kCookieRecordSize bytes regardless.
  if (data == nullptr || data->length() != kCookieRecordSize) return 0;
  uint8_t record[kCookieRecordSize];
  std::memcpy(record, data->bytes(), kCookieRecordSize);
  const platform::commoncrypto::SHA1Digest digest = RecordDigest(key_, record);
  // Constant time, so that a forged record cannot be steered byte by byte.
  uint8_t difference = 0;
  for (size_t i = 0; i < digest.size(); ++i) difference |= digest[i] ^ record[24 + i];
  if (difference != 0) return 0;
  uint64_t cookie;
  std::memcpy(&cookie, record + 16, sizeof cookie);
  return cookie;
}

uint64_t CookieStore::SaveCookie(uint64_t cookie) {
  // Zeroing sets the version and keeps stray stack contents out of the free bytes.
  uint8_t record[kCookieRecordSize] = {};
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      cookie_store_internal::kSecondsFrom1970To2001;
  std::memcpy(record + 8, &now, sizeof now);
  std::memcpy(record + 16, &cookie, sizeof cookie);
  // Must follow both copies above, since the digest covers the time and the cookie.
  const platform::commoncrypto::SHA1Digest digest = RecordDigest(key_, record);
  std::memcpy(record + 24, digest.data(), digest.size());
  if (defaults_ != nullptr) {
    defaults_->setObject(platform::foundation::Data::create(record, sizeof record),
                         kUserCookieDefaultsKey);
  }
  return cookie;
}

void CookieStore::DeleteCookie() {
  if (defaults_ != nullptr) defaults_->removeObjectForKey(kUserCookieDefaultsKey);
}

}  // namespace kvtcore::dash
