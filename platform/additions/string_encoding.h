#pragma once

// Text encodings of bytes in any power-of-two base from 2 to 128, defined by an alphabet
// (digit value = position in the alphabet): binary, hexadecimal, base32 in three alphabets and
// base64 in two come ready-made. An encoding is configured right after it is made (padding,
// decode synonyms, ignored characters) and is then only read, so any number of threads may
// encode and decode with it at once.
//
// Decoding accepts missing padding and any number of padding characters at the end, skips
// ignored characters and fails on anything else that is not a digit, reporting the position.

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kHBXStringEncodingErrorDomain[] =
    "com.orbano.Maps.HBXStringEncodingErrorDomain";
// User-info key of the position of the offending character (an unsigned integer).
inline constexpr char kHBXStringEncodingBadCharacterIndexKey[] =
    "HBXStringEncodingBadCharacterIndexKey";

enum HBXStringEncodingError : int {
  // The encoded text is not ASCII (encode), or the text to decode is not (decode).
  kHBXStringEncodingErrorNotASCII = 1024,
  // The string to encode is not valid UTF-8.
  kHBXStringEncodingErrorNotUTF8 = 1025,
  kHBXStringEncodingErrorUnknownCharacter = 1026,
  kHBXStringEncodingErrorDataAfterPadding = 1027,
  // The last character carries bits that are not all zero beyond the last whole byte.
  kHBXStringEncodingErrorIncompleteTrailingData = 1028,
};

class KVTx_HBXStringEncoding {
  struct Private {};

 public:
  static std::shared_ptr<KVTx_HBXStringEncoding> binaryStringEncoding();
  // Upper-case digits; lower-case ones decode too.
  static std::shared_ptr<KVTx_HBXStringEncoding> hexStringEncoding();
  static std::shared_ptr<KVTx_HBXStringEncoding> rfc4648Base32StringEncoding();
  static std::shared_ptr<KVTx_HBXStringEncoding> rfc4648Base32HexStringEncoding();
  // Decodes lower case too, and o/O as 0 and i/I/l/L as 1.
  static std::shared_ptr<KVTx_HBXStringEncoding> crockfordBase32StringEncoding();
  static std::shared_ptr<KVTx_HBXStringEncoding> rfc4648Base64StringEncoding();
  static std::shared_ptr<KVTx_HBXStringEncoding> rfc4648Base64WebsafeStringEncoding();
  static std::shared_ptr<KVTx_HBXStringEncoding>
  stringEncodingWithString(std::string_view alphabet);

  // Null unless the alphabet is ASCII, 2 to 128 characters long, a power of two long and
  // free of repeated characters.
  static std::shared_ptr<KVTx_HBXStringEncoding> initWithString(std::string_view alphabet);

  KVTx_HBXStringEncoding(Private, std::shared_ptr<platform::foundation::Data> alphabet);
  KVTx_HBXStringEncoding(const KVTx_HBXStringEncoding&) = delete;
  KVTx_HBXStringEncoding& operator=(const KVTx_HBXStringEncoding&) = delete;

  // Each character not yet part of the encoding decodes as the nearest known character before
  // it in `synonyms` ("0oO" makes o and O decode as 0).
  void addDecodeSynonyms(std::string_view synonyms);
  // Characters that decoding skips.
  void ignoreCharacters(std::string_view characters);
  // Whether encoding pads its output to whole blocks with the padding character. Off by
  // default; without a padding character there is nothing to pad with.
  bool doPad() const { return doPad_; }
  void setDoPad(bool doPad) { doPad_ = doPad; }
  void setPaddingChar(char c);

  // Null on failure, with the reason in `*error` when `error` is not null.
  std::optional<std::string> encode(const platform::foundation::Data& data,
                                    std::optional<platform::foundation::Error>* error) const;
  std::optional<std::string> encodeString(std::string_view string,
                                          std::optional<platform::foundation::Error>* error) const;
  std::shared_ptr<platform::foundation::Data>
  decode(std::string_view string, std::optional<platform::foundation::Error>* error) const;
  // The decoded bytes as text; null without an error when they are not valid UTF-8.
  std::optional<std::string>
  stringByDecoding(std::string_view string,
                   std::optional<platform::foundation::Error>* error) const;

  // "<Base64 StringEncoder: <41424344 ...>>": the base and the alphabet's bytes.
  std::string description() const;

 private:
  static constexpr int32_t kUnknown = -1;
  static constexpr int32_t kPadding = -2;
  static constexpr int32_t kIgnored = -3;

  std::shared_ptr<platform::foundation::Data> charMapData_;
  const uint8_t* charMap_;
  int32_t reverseCharMap_[128];
  int shift_ = 0;
  int mask_ = 0;
  bool doPad_ = false;
  std::optional<char> paddingChar_;
  int padLen_ = 0;
};
