#pragma once

// Immutable strings and byte buffers of the message runtime, counted intrusively (see
// zrc_object.h). Both are safe to read from any number of threads.
//
// A string holds UTF-8 bytes. One made from bytes that are not well-formed UTF-8 keeps them but
// has no UTF-8 form: it is written to the wire as the empty string and its UTF-8 length is 0.
// Strings read from the wire are always well-formed (the reader refuses the rest).

#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ZRCString final : public ZRCObject {
 public:
  // Checks the bytes once, here.
  static ZRCRef<ZRCString> create(std::string_view bytes);
  static ZRCRef<ZRCString> create(std::string&& bytes);
  static ZRCRef<ZRCString> create(const char* bytes) { return create(std::string_view(bytes)); }
  // Bytes the caller has already found well-formed.
  static ZRCRef<ZRCString> createValidUTF8(std::string_view bytes);
  // The one shared empty string; never destroyed.
  static ZRCString* empty();

  std::string_view view() const { return value_; }
  const std::string& str() const { return value_; }
  bool hasUTF8Form() const { return utf8_; }
  // The bytes the wire carries: the string's bytes, or none without a UTF-8 form.
  std::string_view utf8() const { return utf8_ ? std::string_view(value_) : std::string_view(); }

  bool isEqual(const ZRCObject& other) const override;
  uint64_t hash() const override;
  std::string description() const override { return value_; }

 private:
  ZRCString(std::string value, bool utf8) : value_(std::move(value)), utf8_(utf8) {}

  const std::string value_;
  const bool utf8_;
};

class ZRCBytes final : public ZRCObject {
 public:
  // A copy of the bytes; the bytes taken over.
  static ZRCRef<ZRCBytes> create(std::string_view bytes);
  static ZRCRef<ZRCBytes> create(std::string&& bytes);
  static ZRCRef<ZRCBytes> create(const char* bytes) { return create(std::string_view(bytes)); }
  // A view of memory the caller keeps alive and unchanged for the buffer's whole life; the
  // buffer never frees it.
  static ZRCRef<ZRCBytes> createNoCopy(const uint8_t* bytes, size_t length);
  // The one shared empty buffer; never destroyed.
  static ZRCBytes* empty();

  const uint8_t* bytes() const { return data_; }
  size_t length() const { return length_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), length_}; }

  bool isEqual(const ZRCObject& other) const override;
  uint64_t hash() const override;
  // Lower-case hexadecimal in groups of four bytes: "<0a0b0c0d 0e>".
  std::string description() const override;

 private:
  explicit ZRCBytes(std::string storage);
  ZRCBytes(const uint8_t* bytes, size_t length) : data_(bytes), length_(length) {}

  const std::string storage_;
  const uint8_t* const data_;
  const size_t length_;
};
