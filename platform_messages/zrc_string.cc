/*
 * Creates, compares, hashes and prints the immutable strings and byte buffers. Equality and hash
 * both work on the raw bytes, so equal objects hash alike.
 */
#include "platform_messages/zrc_string.h"

#include "util/utf8/internal/unilib.h"

#include <functional>

ZRCRef<ZRCString> ZRCString::create(std::string_view bytes) {
  return create(std::string(bytes));
}

ZRCRef<ZRCString> ZRCString::create(std::string&& bytes) {
  // Must run before the bytes are moved into the new string.
  const bool utf8 = UniLib::IsStructurallyValid(bytes);
  return ZRCRef<ZRCString>::adopt(new ZRCString(std::move(bytes), utf8));
}

ZRCRef<ZRCString> ZRCString::createValidUTF8(std::string_view bytes) {
  return ZRCRef<ZRCString>::adopt(new ZRCString(std::string(bytes), true));
}

ZRCString* ZRCString::empty() {
  // The creator's count is never released, so balanced retains and releases cannot destroy the
  // shared object.
  static ZRCString* const kEmpty = new ZRCString(std::string(), true);
  return kEmpty;
}

bool ZRCString::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  // A byte buffer holding the same bytes is not equal to a string.
  const auto* s = dynamic_cast<const ZRCString*>(&other);
  return s != nullptr && s->value_ == value_;
}

uint64_t ZRCString::hash() const {
  return std::hash<std::string_view>()(value_);
}

// The pointer is taken from the member, not the argument, because a short string keeps its bytes
// inside itself. This relies on storage_ being declared before data_ and length_.
ZRCBytes::ZRCBytes(std::string storage)
    : storage_(std::move(storage)), data_(reinterpret_cast<const uint8_t*>(storage_.data())),
      length_(storage_.size()) {}

ZRCRef<ZRCBytes> ZRCBytes::create(std::string_view bytes) {
  return create(std::string(bytes));
}

ZRCRef<ZRCBytes> ZRCBytes::create(std::string&& bytes) {
  return ZRCRef<ZRCBytes>::adopt(new ZRCBytes(std::move(bytes)));
}

ZRCRef<ZRCBytes> ZRCBytes::createNoCopy(const uint8_t* bytes, size_t length) {
  // Retained, not adopted: empty() hands out no count, and adopting would give away the one that
  // keeps the shared buffer alive.
  if (length == 0) return ZRCRef<ZRCBytes>::retain(empty());
  return ZRCRef<ZRCBytes>::adopt(new ZRCBytes(bytes, length));
}

ZRCBytes* ZRCBytes::empty() {
  static ZRCBytes* const kEmpty = new ZRCBytes(std::string());
  return kEmpty;
}

bool ZRCBytes::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  const auto* b = dynamic_cast<const ZRCBytes*>(&other);
  return b != nullptr && b->view() == view();
}

uint64_t ZRCBytes::hash() const {
  return std::hash<std::string_view>()(view());
}

std::string ZRCBytes::description() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "<";
  for (size_t i = 0; i < length_; ++i) {
    if (i > 0 && i % 4 == 0) text += ' ';
    text += kHex[data_[i] >> 4];
    text += kHex[data_[i] & 15];
  }
  text += '>';
  return text;
}
