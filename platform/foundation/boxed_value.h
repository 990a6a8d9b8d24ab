#pragma once

// A plain value of fixed size (a coordinate, a point, a range) boxed as an object, so that it can
// travel where objects do (arrays, dictionaries, animation values). The box keeps the bytes and
// the name of their layout, as "{KVTCoordinate=dd}": readers check the layout before trusting the
// bytes.
//
// Thread safety: immutable once made; any thread may read it.

#include "platform/foundation/object.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::foundation {

class BoxedValue : public Object {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<BoxedValue> make(const void* bytes, size_t size,
                                          std::string_view type_encoding);
  template <typename T>
    requires std::is_trivially_copyable_v<T>
  static std::shared_ptr<BoxedValue> of(const T& value, std::string_view type_encoding) {
    return make(&value, sizeof(T), type_encoding);
  }

  // The layout name given when the value was boxed.
  const std::string& typeEncoding() const { return type_encoding_; }
  size_t size() const { return bytes_.size(); }
  // Copies the first min(size, size()) boxed bytes to `out`; the rest of `out` is untouched.
  void getValue(void* out, size_t size) const;

  // Equal when layout and bytes are equal.
  bool isEqual(const Object* other) const override;
  size_t hash() const override;
  std::string description() const override;

  BoxedValue(std::string bytes, std::string type_encoding)
      : bytes_(std::move(bytes)), type_encoding_(std::move(type_encoding)) {}

 private:
  const std::string bytes_;
  const std::string type_encoding_;
};

}  // namespace platform::foundation
