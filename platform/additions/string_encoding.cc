/*
 * Turns bytes into text and back by regrouping bits: an alphabet of 2^n characters gives n bits to
 * each character. initWithString checks the alphabet and fills the reverse map, and the ready-made
 * encodings then add padding or synonyms to the result. Encoding reads the alphabet by digit
 * value, decoding reads the reverse map by character code, and both pass the bits through a small
 * buffer instead of working in blocks. The configuration calls write to that same reverse map, so
 * a later call can depend on or replace what an earlier one stored.
 */
#include "platform/additions/string_encoding.h"

#include "util/utf8/internal/unilib.h"

#include <algorithm>
#include <bit>

using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::MutableData;
using platform::foundation::SetError;

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison. Empty text counts as ASCII.
bool IsASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Error EncodingError(int code) {
  return Error(kHBXStringEncodingErrorDomain, code);
}

// The index is stored as uint64_t, and readers must ask for that exact type.
Error BadCharacterError(int code, size_t index) {
  return Error(kHBXStringEncodingErrorDomain, code,
               {{kHBXStringEncodingBadCharacterIndexKey, static_cast<uint64_t>(index)}});
}

// Changes the encoding it is given and returns the same object. It must not be null, which holds
// for the fixed valid alphabets used here.
std::shared_ptr<KVTx_HBXStringEncoding> WithPadding(std::shared_ptr<KVTx_HBXStringEncoding> e) {
  e->setPaddingChar('=');
  e->setDoPad(true);
  return e;
}

std::shared_ptr<KVTx_HBXStringEncoding> WithSynonyms(std::shared_ptr<KVTx_HBXStringEncoding> e,
                                                     std::string_view synonyms) {
  e->addDecodeSynonyms(synonyms);
  return e;
}

}  // namespace

std::shared_ptr<KVTx_HBXStringEncoding> KVTx_HBXStringEncoding::binaryStringEncoding() {
  return initWithString("01");
}

std::shared_ptr<KVTx_HBXStringEncoding> KVTx_HBXStringEncoding::hexStringEncoding() {
  return WithSynonyms(initWithString("0123456789ABCDEF"), "AaBbCcDdEeFf");
}

std::shared_ptr<KVTx_HBXStringEncoding> KVTx_HBXStringEncoding::rfc4648Base32StringEncoding() {
  return WithPadding(initWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
}

std::shared_ptr<KVTx_HBXStringEncoding> KVTx_HBXStringEncoding::rfc4648Base32HexStringEncoding() {
  return WithPadding(initWithString("0123456789ABCDEFGHIJKLMNOPQRSTUV"));
}

// U is in neither the alphabet nor the synonyms, so it remains an unknown character when decoding.
std::shared_ptr<KVTx_HBXStringEncoding> KVTx_HBXStringEncoding::crockfordBase32StringEncoding() {
  return WithSynonyms(initWithString("0123456789ABCDEFGHJKMNPQRSTVWXYZ"),
                      "0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
}

std::shared_ptr<KVTx_HBXStringEncoding> KVTx_HBXStringEncoding::rfc4648Base64StringEncoding() {
  return WithPadding(
      initWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"));
}

std::shared_ptr<KVTx_HBXStringEncoding>
KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding() {
  return WithPadding(
      initWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
}

std::shared_ptr<KVTx_HBXStringEncoding>
KVTx_HBXStringEncoding::stringEncodingWithString(std::string_view alphabet) {
  return initWithString(alphabet);
}

std::shared_ptr<KVTx_HBXStringEncoding>
KVTx_HBXStringEncoding::initWithString(std::string_view alphabet) {
  // A power of two gives every group of bits exactly one character. The ASCII test must also come
  // first because the loop below indexes a map of 128 entries.
  if (!IsASCII(alphabet) || alphabet.size() < 2 || alphabet.size() > 128 ||
      !std::has_single_bit(alphabet.size())) {
    return nullptr;
  }
  auto encoding = std::make_shared<KVTx_HBXStringEncoding>(
      Private{}, Data::create(alphabet.data(), alphabet.size()));
  for (size_t i = 0; i < alphabet.size(); ++i) {
    int32_t& entry = encoding->reverseCharMap_[static_cast<unsigned char>(alphabet[i])];
    // In "0123456789abcdea" the second 'a', at 15, finds the entry already set to 10, and the
    // alphabet is refused.
    if (entry != kUnknown) return nullptr;  // a character twice
    entry = static_cast<int32_t>(i);
  }
  return encoding;
}

// The members are initialized in declaration order, so charMap_ can point into the Data that
// charMapData_ already owns. It stays valid as long as that member does.
KVTx_HBXStringEncoding::KVTx_HBXStringEncoding(Private, std::shared_ptr<Data> alphabet)
    : charMapData_(std::move(alphabet)), charMap_(charMapData_->bytes()) {
  std::fill(std::begin(reverseCharMap_), std::end(reverseCharMap_), kUnknown);
  // For 64 characters the shift is 6 and the mask 63.
  shift_ = std::countr_zero(charMapData_->length());
  mask_ = (1 << shift_) - 1;
  // The shortest run of characters that ends on a byte boundary: lcm(8, shift) / shift.
  int bits = 8;
  int characters = shift_;
  // Raises the smaller multiple until both meet. With 5 bits a character they meet at 40, giving
  // blocks of 8 characters; with 6 they meet at 24, giving 4.
  while (bits != characters) {
    if (bits < characters) {
      bits += 8;
    } else {
      characters += shift_;
    }
  }
  padLen_ = characters / shift_;
}

// In "AaBb", A is known and sets the current value to 10, a takes it over, and B moves it on to
// 11. Unknown characters before the first known one stay unknown. Padding and ignored characters
// count as known, so what follows them inherits that role.
void KVTx_HBXStringEncoding::addDecodeSynonyms(std::string_view synonyms) {
  int32_t current = kUnknown;
  for (const char c : synonyms) {
    // Text with other characters cannot be decoded anyway: they have no entry to set.
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    int32_t& entry = reverseCharMap_[static_cast<unsigned char>(c)];
    if (entry == kUnknown) entry = current;
    current = entry;
  }
}

// Replaces whatever the entry held. Digits should not be passed: encoding would still write them
// while decoding skipped them.
void KVTx_HBXStringEncoding::ignoreCharacters(std::string_view characters) {
  for (const char c : characters) {
    if (static_cast<unsigned char>(c) < 0x80) {
      reverseCharMap_[static_cast<unsigned char>(c)] = kIgnored;
    }
  }
}

// A previous padding character keeps its decode entry, so texts padded with it still decode.
void KVTx_HBXStringEncoding::setPaddingChar(char c) {
  paddingChar_ = c;
  // A padding character outside ASCII makes padded output fail to encode; it has no decode
  // entry, as the decoder refuses text that is not ASCII.
  if (static_cast<unsigned char>(c) < 0x80)
    reverseCharMap_[static_cast<unsigned char>(c)] = kPadding;
}

std::optional<std::string> KVTx_HBXStringEncoding::encode(const Data& data,
                                                          std::optional<Error>* error) const {
  const size_t length = data.length();
  // Besides giving the natural result, this keeps bytes[0] below from reading an empty buffer.
  if (length == 0) return std::string();
  const uint8_t* const bytes = data.bytes();

  // Rounds up to whole characters: one byte in base64 needs (8 + 5) / 6 = 2, which padding then
  // extends to 4.
  const size_t characters = (length * 8 + shift_ - 1) / shift_;
  size_t total = characters;
  const bool pad = doPad_ && paddingChar_.has_value();
  if (pad) total = (characters + padLen_ - 1) / padLen_ * padLen_;

  std::string out(total, '\0');
  char* o = out.data();
  // Bits are taken from the top of the buffer; it holds fewer than 8 + shift_ bits.
  uint32_t buffer = bytes[0];
  int held = 8;
  size_t next = 1;
  // For the byte FF in base64, the top six bits give 63, '/'. The remaining 11 is shifted to
  // 110000, giving 48, 'w', and nothing is held any more.
  while (held > 0 || next < length) {
    if (held < shift_) {
      if (next < length) {
        buffer = (buffer << 8) | bytes[next++];
        held += 8;
      } else {
        buffer <<= shift_ - held;  // the last character is completed with zero bits
        held = shift_;
      }
    }
    held -= shift_;
    *o++ = static_cast<char>(charMap_[(buffer >> held) & mask_]);
    // Drops the bits already written, so that later shifts do not carry them along.
    buffer &= (1u << held) - 1;
  }
  if (pad) {
    std::fill(o, out.data() + total, *paddingChar_);
    // The padding character only matters if some was written; output that fills its last block
    // succeeds with any character.
    if (static_cast<unsigned char>(*paddingChar_) >= 0x80 && total > characters) {
      SetError(error, EncodingError(kHBXStringEncodingErrorNotASCII));
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> KVTx_HBXStringEncoding::encodeString(std::string_view string,
                                                                std::optional<Error>* error) const {
  if (!UniLib::IsStructurallyValid(string)) {
    SetError(error, EncodingError(kHBXStringEncodingErrorNotUTF8));
    return std::nullopt;
  }
  return encode(*Data::create(string.data(), string.size()), error);
}

std::shared_ptr<Data> KVTx_HBXStringEncoding::decode(std::string_view string,
                                                     std::optional<Error>* error) const {
  if (!IsASCII(string)) {
    SetError(error, EncodingError(kHBXStringEncodingErrorNotASCII));
    return nullptr;
  }
  auto out = MutableData::create(0);
  // An upper bound, since padding and ignored characters yield no bits; the length is cut to the
  // bytes written at the end.
  out->setLength(string.size() * shift_ / 8);
  uint8_t* o = out->mutableBytes();
  uint32_t buffer = 0;  // holds fewer than 8 bits between characters
  int held = 0;
  bool padding_seen = false;
  for (size_t i = 0; i < string.size(); ++i) {
    // Digits are zero or more, and the negative values mark the special roles. The ASCII check
    // above keeps the index inside the map.
    const int32_t value = reverseCharMap_[static_cast<unsigned char>(string[i])];
    if (value >= 0) {
      if (padding_seen) {
        SetError(error, BadCharacterError(kHBXStringEncodingErrorDataAfterPadding, i));
        return nullptr;
      }
      buffer = (buffer << shift_) | static_cast<uint32_t>(value);
      held += shift_;
      // Fewer than 8 bits were held and at most 7 are added, so one character completes at most
      // one byte.
      if (held >= 8) {
        held -= 8;
        *o++ = static_cast<uint8_t>(buffer >> held);
        buffer &= (1u << held) - 1;
      }
    } else if (value == kPadding) {
      padding_seen = true;
    } else if (value == kUnknown) {
      SetError(error, BadCharacterError(kHBXStringEncodingErrorUnknownCharacter, i));
      return nullptr;
    }
    // kIgnored: skipped
  }
  // In base64 "QQ" gives the byte 41 and leaves 0000, which is accepted; "QR" leaves 0001 and is
  // refused, as those bits would be lost.
  if (buffer != 0) {
    SetError(error, EncodingError(kHBXStringEncodingErrorIncompleteTrailingData));
    return nullptr;
  }
  out->setLength(static_cast<size_t>(o - out->mutableBytes()));
  return out;
}

std::optional<std::string>
KVTx_HBXStringEncoding::stringByDecoding(std::string_view string,
                                         std::optional<Error>* error) const {
  const auto data = decode(string, error);
  if (data == nullptr || !UniLib::IsStructurallyValid(data->view())) return std::nullopt;
  return std::string(data->view());
}

std::string KVTx_HBXStringEncoding::description() const {
  return "<Base" + std::to_string(1 << shift_) + " StringEncoder: " + charMapData_->description() +
         ">";
}
