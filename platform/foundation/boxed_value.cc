/*
 * Stores a value as a byte string beside its layout name and compares, hashes and prints it from
 * those two strings, without interpreting the bytes.
 */
#include "platform/foundation/boxed_value.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace platform::foundation {

constinit const ObjectClass BoxedValue::kClass{"BoxedValue", &Object::kClass};

std::shared_ptr<BoxedValue> BoxedValue::make(const void* bytes, size_t size,
                                             std::string_view type_encoding) {
  return std::make_shared<BoxedValue>(
      std::string(static_cast<const char*>(bytes), size), std::string(type_encoding));
}

void BoxedValue::getValue(void* out, size_t size) const {
  std::memcpy(out, bytes_.data(), std::min(size, bytes_.size()));
}

bool BoxedValue::isEqual(const Object* other) const {
  if (other == this) return true;
  const auto* boxed = dynamic_cast<const BoxedValue*>(other);
  return boxed != nullptr && boxed->type_encoding_ == type_encoding_ && boxed->bytes_ == bytes_;
}

// The layout is left out: equal values still hash alike, and isEqual separates equal bytes of
// different layouts.
size_t BoxedValue::hash() const { return std::hash<std::string>()(bytes_); }

std::string BoxedValue::description() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "<";
  for (size_t i = 0; i < bytes_.size(); ++i) {
    // Groups of four bytes: 01 02 03 04 ff prints as "<01020304 ff>".
    if (i != 0 && i % 4 == 0) text += ' ';
    // Unsigned, as a negative char would index outside the table.
    const auto byte = static_cast<unsigned char>(bytes_[i]);
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text + ">";
}

}  // namespace platform::foundation
