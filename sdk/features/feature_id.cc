/*
 * Converts feature IDs, a cell ID paired with a fingerprint, between protocol messages, text, URLs
 * and keyed archives, and compares and hashes them. Text goes through a small scanner that tries
 * one accepted form after another from the start of the string. On the way in, a null message,
 * unreadable text or an incomplete archive entry becomes the invalid ID. On the way out, an
 * invalid ID becomes a null message, an empty string or hash 0.
 */
#include "sdk/features/feature_id.h"

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/url_components.h"
#include "schemas/paint_protocol/feature_id.schema.platform.h"
#include "schemas/tactile_directions/shared/feature_id.schema.platform.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace {

// Reads numbers and literals from the front of a text, skipping white space before each, as
// the parsed forms allow. Every scan either consumes what it read or leaves the position alone.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Case-insensitive, like the platform's scanner.
  bool scanLiteral(std::string_view literal) {
    skipWhiteSpace();
    if (text_.size() < literal.size()) return false;
    for (size_t i = 0; i < literal.size(); ++i) {
      if (Lower(text_[i]) != Lower(literal[i])) return false;
    }
    text_.remove_prefix(literal.size());
    return true;
  }

  // Hexadecimal digits, after an optional "0x"; saturates at the largest value.
  bool scanHex(uint64_t* value) {
    skipWhiteSpace();
    // The prefix is dropped only when a hex digit follows it; otherwise "0x" reads as the number 0
    // and leaves the "x" unread.
    if (text_.size() > 2 && text_[0] == '0' && Lower(text_[1]) == 'x' && HexDigit(text_[2]) >= 0) {
      text_.remove_prefix(2);
    }
    return scanDigits(16, value);
  }

  // Decimal digits; saturates at the largest value.
  bool scanUnsigned(uint64_t* value) {
    skipWhiteSpace();
    return scanDigits(10, value);
  }

  // A decimal floating-point number: sign, digits with an optional fraction, optional
  // exponent. The value is not needed, only its extent.
  bool scanDecimalNumber() {
    skipWhiteSpace();
    size_t i = 0;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text_.size() && IsDigit(text_[i])) ++i, ++digits;
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      while (i < text_.size() && IsDigit(text_[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text_.size() && Lower(text_[i]) == 'e') {
      // The exponent is looked at ahead and taken only if it has a digit: "2e5" is consumed whole,
      // "2e" only as far as the "2".
      size_t j = i + 1;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      if (j < text_.size() && IsDigit(text_[j])) {
        while (j < text_.size() && IsDigit(text_[j])) ++j;
        i = j;
      }
    }
    text_.remove_prefix(i);
    return true;
  }

  // Only white space remains.
  bool isAtEnd() {
    skipWhiteSpace();
    return text_.empty();
  }

 private:
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  bool scanDigits(int base, uint64_t* value) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t result = 0;
    size_t i = 0;
    for (; i < text_.size(); ++i) {
      const int digit = base == 16 ? HexDigit(text_[i]) : (IsDigit(text_[i]) ? text_[i] - '0' : -1);
      if (digit < 0) break;
      // Tests for overflow before multiplying. In decimal, 1844674407370955161 followed by 5 is
      // exactly the maximum and passes; followed by 6 the limit drops to 1844674407370955160, so
      // the value saturates. Further digits keep it there and are still consumed.
      if (result > (kMax - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
        result = kMax;
      } else if (result != kMax) {
        result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
      }
    }
    if (i == 0) return false;
    text_.remove_prefix(i);
    *value = result;
    return true;
  }

  void skipWhiteSpace() {
    while (!text_.empty() &&
           (text_.front() == ' ' || (text_.front() >= '\t' && text_.front() <= '\r'))) {
      text_.remove_prefix(1);
    }
  }

  std::string_view text_;
};

std::string Hex(uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, value);
  return buffer;
}

template <typename Message>
KVTFeatureID FromMessage(const Message* message) {
  if (message == nullptr) return kKVTFeatureIDInvalid;
  return {message->cellId(), message->fprint()};
}

template <typename Message>
ZRCRef<Message> ToMessage(KVTFeatureID id) {
  if (!KVTFeatureIDIsValid(id)) return nullptr;
  ZRCRef<Message> message = Message::create();
  message->setCellId(id.cellID);
  message->setFprint(id.fprint);
  return message;
}

}  // namespace

KVTFeatureID KVTFeatureIDMakeFromProto(const KVTx_ZJTTSHFeatureId* message) {
  return FromMessage(message);
}

KVTFeatureID KVTFeatureIDMakeFromGSProto(const GSFeatureIdProto* message) {
  return FromMessage(message);
}

// Tries four forms, each with a new scanner because a failed one has already moved: "0x1f:0x2a"
// gives {31, 42}; "0x2a", "1.5,2.5,42" and "42" give {0, 42}. Each form must use up the whole
// text. A failed form may leave numbers in the two variables, but a form returns only what it has
// itself just read.
KVTFeatureID KVTFeatureIDMakeFromString(std::string_view string) {
  if (string.empty()) return kKVTFeatureIDInvalid;
  uint64_t cell = 0;
  uint64_t fprint = 0;
  {
    Scanner s(string);
    if (s.scanLiteral("0x") && s.scanHex(&cell) && s.scanLiteral(":0x") && s.scanHex(&fprint) &&
        s.isAtEnd()) {
      return {cell, fprint};
    }
  }
  {
    Scanner s(string);
    if (s.scanLiteral("0x") && s.scanHex(&fprint) && s.isAtEnd()) return {0, fprint};
  }
  {
    // Two leading numbers (a position, in some links) that say nothing about the feature.
    Scanner s(string);
    // The result is not checked, so the two numbers may be missing: ",,42" also gives {0, 42}.
    s.scanDecimalNumber();
    if (s.scanLiteral(",")) {
      s.scanDecimalNumber();
      if (s.scanLiteral(",") && s.scanUnsigned(&fprint) && s.isAtEnd()) return {0, fprint};
    }
  }
  {
    Scanner s(string);
    if (s.scanUnsigned(&fprint) && s.isAtEnd()) return {0, fprint};
  }
  return kKVTFeatureIDInvalid;
}

KVTFeatureID KVTFeatureIDMakeFromURLString(std::string_view string) {
  const auto components = platform::foundation::URLComponents::create(string);
  if (!components) return kKVTFeatureIDInvalid;
  const auto items = components->queryItems();
  if (!items) return kKVTFeatureIDInvalid;
  KVTFeatureID result = kKVTFeatureIDInvalid;
  // The first "ftid" decides at once, even if it cannot be read; a "cid" is only remembered, the
  // last one winning, because an "ftid" may still follow. "?cid=42&ftid=0x1:0x2" gives {1, 2}.
  for (const platform::foundation::URLQueryItem& item : *items) {
    if (item.name == "ftid") return KVTFeatureIDMakeFromString(item.value.value_or(""));
    if (item.name == "cid") result = KVTFeatureIDMakeFromString(item.value.value_or(""));
  }
  return result;
}

bool KVTFingerprintOrCellIDFromHexString(std::string_view string, uint64_t* out) {
  Scanner s(string);
  uint64_t value = 0;
  if (!(s.scanLiteral("0x") && s.scanHex(&value) && s.isAtEnd())) return false;
  // Written only on success; with a null pointer the call just tests the text.
  if (out != nullptr) *out = value;
  return true;
}

ZRCRef<KVTx_ZJTTSHFeatureId> KVTFeatureIDToProto(KVTFeatureID id) {
  return ToMessage<KVTx_ZJTTSHFeatureId>(id);
}

ZRCRef<GSFeatureIdProto> KVTFeatureIDToGSProto(KVTFeatureID id) {
  return ToMessage<GSFeatureIdProto>(id);
}

std::string KVTFeatureIDToString(KVTFeatureID id) {
  if (!KVTFeatureIDIsValid(id)) return "";
  return Hex(id.cellID) + ":" + Hex(id.fprint);
}

std::string KVTFeatureIDToServerString(KVTFeatureID id) {
  if (!KVTFeatureIDIsValid(id)) return "";
  // Without a cell the fingerprint is written in decimal: {0, 42} becomes "42" and {31, 42}
  // becomes "0x1f:0x2a", both of which KVTFeatureIDMakeFromString reads back.
  if (id.cellID != 0) return KVTFeatureIDToString(id);
  return std::to_string(id.fprint);
}

std::string KVTFingerprintToString(uint64_t fprint) {
  return Hex(fprint);
}

bool KVTFeatureIDsAreIdentical(KVTFeatureID a, KVTFeatureID b) {
  if (!KVTFeatureIDIsValid(a) && !KVTFeatureIDIsValid(b)) return true;
  return a.cellID == b.cellID && a.fprint == b.fprint;
}

bool KVTFeatureIDsAreValidAndIdentical(KVTFeatureID a, KVTFeatureID b) {
  return a.cellID == b.cellID && a.fprint == b.fprint && KVTFeatureIDIsValid(a);
}

bool KVTFeatureIDsAreEqual(KVTFeatureID a, KVTFeatureID b) {
  const bool validA = KVTFeatureIDIsValid(a);
  const bool validB = KVTFeatureIDIsValid(b);
  if (!validA || !validB) return !validA && !validB;
  if (a.fprint != b.fprint) return false;
  // A zero cell matches any cell, so equality does not carry over: {1, 5} and {2, 5} both equal
  // {0, 5} but not each other.
  return a.cellID == b.cellID || a.cellID == 0 || b.cellID == 0;
}

uint64_t KVTFeatureIDHash(KVTFeatureID id) {
  if (!KVTFeatureIDIsValid(id)) return 0;
  // The cell is left out so that IDs equal under KVTFeatureIDsAreEqual, where cells 0 and 7 can
  // match, hash alike. Fingerprint 0x200000003 gives 0x3 ^ (0x2 << 4) = 0x23.
  return (id.fprint & 0xFFFFFFFFu) ^ ((id.fprint >> 32) << 4);
}

// Depends on the cell, so IDs that KVTFeatureIDsAreEqual matches through a zero cell can hash
// differently; it agrees with KVTFeatureIDsAreIdentical.
uint64_t KVTFeatureIDHashWithCellID(KVTFeatureID id) {
  if (!KVTFeatureIDIsValid(id)) return 0;
  constexpr uint64_t kLow48 = (uint64_t{1} << 48) - 1;
  constexpr uint64_t kLow44 = (uint64_t{1} << 44) - 1;
  const uint64_t c = id.cellID;
  const uint64_t f = id.fprint;
  // `a` holds the low 16 bits of the cell above the high 32 of the fingerprint; `b` holds the
  // cell's upper 48 bits rotated left by 4. Their XOR is rotated by 4 once more within 48 bits,
  // then meets the fingerprint's low half. Cell 0x10000 with fingerprint 5: a = 0, b = 0x10, y =
  // 0x100, result 0x105.
  const uint64_t a = ((c << 32) | (f >> 32)) & kLow48;
  const uint64_t b = ((c >> 12) & (kLow48 & ~uint64_t{0xF})) | (c >> 60);
  const uint64_t x = a ^ b;
  const uint64_t y = ((x & kLow44) << 4) | (x >> 44);
  return y ^ (f & 0xFFFFFFFFu);
}

void KVTFeatureIDEncodeToCoder(KVTFeatureID id, platform::foundation::KeyedArchiver& coder,
                               std::string_view prefix) {
  // Archives hold signed 64-bit integers; the bits go through unchanged.
  coder.encodeInt64(static_cast<int64_t>(id.cellID), std::string(prefix) + "CellID");
  coder.encodeInt64(static_cast<int64_t>(id.fprint), std::string(prefix) + "Fprint");
}

bool KVTFeatureIDContainedInCoder(platform::foundation::KeyedUnarchiver& coder,
                                  std::string_view prefix) {
  return coder.containsValueForKey(std::string(prefix) + "CellID") &&
         coder.containsValueForKey(std::string(prefix) + "Fprint");
}

KVTFeatureID KVTFeatureIDDecodeFromCoder(platform::foundation::KeyedUnarchiver& coder,
                                         std::string_view prefix) {
  if (!KVTFeatureIDContainedInCoder(coder, prefix)) return kKVTFeatureIDInvalid;
  // The casts undo those of the encoder: the largest unsigned value is stored as -1 and comes back
  // unchanged.
  return {static_cast<uint64_t>(coder.decodeInt64(std::string(prefix) + "CellID")),
          static_cast<uint64_t>(coder.decodeInt64(std::string(prefix) + "Fprint"))};
}
