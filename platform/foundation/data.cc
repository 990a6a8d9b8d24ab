/*
 * Makes, copies and prints byte buffers. Reads of a Data go through its accessors or prepare(), so
 * that a subclass that makes its bytes late has them ready first.
 */
#include "platform/foundation/data.h"

#include <utility>

namespace platform::foundation {

std::shared_ptr<Data> Data::create() {
  return std::make_shared<Data>(Private{}, std::string());
}

std::shared_ptr<Data> Data::create(const void* bytes, size_t length) {
  // Keeps a null `bytes` away from the string constructor, which does not accept one.
  if (length == 0) return create();
  return std::make_shared<Data>(Private{}, std::string(static_cast<const char*>(bytes), length));
}

std::shared_ptr<Data> Data::create(std::string bytes) {
  return std::make_shared<Data>(Private{}, std::move(bytes));
}

std::shared_ptr<Data> Data::copy() const {
  return std::make_shared<Data>(Private{}, std::string(view()));
}

std::shared_ptr<MutableData> Data::mutableCopy() const {
  return MutableData::create(bytes(), length());
}

std::string Data::description() const {
  // Needed because the loop reads bytes_ directly, not through an accessor.
  prepare();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Brackets, two digits a byte and a space per full group: 5 bytes reserve 2 + 10 + 1 = 13
  // characters.
  out.reserve(2 + bytes_.size() * 2 + bytes_.size() / 4);
  out.push_back('<');
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    // Where char is signed, 0xff would be negative and index outside kHex without this cast.
    const auto byte = static_cast<unsigned char>(bytes_[i]);
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  out.push_back('>');
  return out;
}

std::shared_ptr<MutableData> MutableData::create(size_t capacity) {
  auto data = std::make_shared<MutableData>(Private{}, std::string());
  data->bytes_.reserve(capacity);
  return data;
}

std::shared_ptr<MutableData> MutableData::create(const void* bytes, size_t length) {
  auto data = create(length);
  data->appendBytes(bytes, length);
  return data;
}

void MutableData::appendBytes(const void* bytes, size_t length) {
  if (length == 0) return;
  bytes_.append(static_cast<const char*>(bytes), length);
}

}  // namespace platform::foundation
