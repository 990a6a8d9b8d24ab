#pragma once

// Map holders for bool keys: two slots, index 0 for false and 1 for true, written and
// enumerated false first. `KVTx_ZRCBool<Value>Dictionary` for numbers, bools and enums, and
// `KVTx_ZRCBoolObjectDictionary` for strings, byte buffers and messages (a null slot has no
// entry). The operations are those of typed_dictionary.h; see dictionary.h for misuse,
// notification and threads.

#include "platform_messages/typed_dictionary.h"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

template <typename Word>
class ZRCBoolKeyDictionary final
    : public ZRCTypedDictionary<ZRCBoolKeyDictionary<Word>, bool, Word> {
  using Base = ZRCTypedDictionary<ZRCBoolKeyDictionary<Word>, bool, Word>;
  friend Base;

 public:
  using Self = ZRCBoolKeyDictionary;
  using typename Base::Value;

  static ZRCRef<Self> dictionary() { return ZRCRef<Self>::adopt(new Self()); }
  static ZRCRef<Self> dictionaryWithCapacity(uint64_t) { return dictionary(); }
  static ZRCRef<Self> initWithDictionary(const Self* other) {
    ZRCRef<Self> d = dictionary();
    if (other != nullptr) {
      for (int i = 0; i < 2; ++i) d->values_[i] = other->values_[i];
      if constexpr (!Base::kObject) d->valueSet_ = other->valueSet_;
      d->validationFunc_ = other->validationFunc_;
    }
    return d;
  }

  uint64_t count() const override { return (isSet(0) ? 1 : 0) + (isSet(1) ? 1 : 0); }
  void removeAll() {
    removeKey(false);
    removeKey(true);
  }
  ZRCRef<Self> copy() const { return initWithDictionary(this); }
  // "<KVTx_ZRCBoolUInt32Dictionary 0x...> {NO: 1YES: 2 }".
  std::string description() const override;

 private:
  static constexpr int kFixedKeyDataType = ZRCDataTypeBool;

  ZRCBoolKeyDictionary() = default;

  // An object slot holds an entry while it holds an object; other slots say so in `valueSet_`.
  bool isSet(int key) const {
    if constexpr (Base::kObject) {
      return values_[key] != nullptr;
    } else {
      return valueSet_[key];
    }
  }
  const Value* findValue(bool key) const { return isSet(key) ? &values_[key] : nullptr; }
  void putValue(Value value, bool key) {
    values_[key] = std::move(value);
    if constexpr (!Base::kObject) valueSet_[key] = true;
  }
  void removeKey(bool key) {
    if constexpr (Base::kObject) {
      values_[key] = nullptr;
    } else {
      valueSet_[key] = false;
    }
  }
  template <typename Block>
  void enumerate(Block&& block) const {
    bool stop = false;
    for (int k = 0; k < 2 && !stop; ++k) {
      if (isSet(k)) block(k == 1, values_[k], &stop);
    }
  }

  struct NoFlags {};
  Value values_[2] = {};
  [[no_unique_address]] std::conditional_t<Base::kObject, NoFlags, std::array<bool, 2>> valueSet_{};
};

#define ZRC_BOOL_DICTIONARIES(X)                                                                   \
  X(UInt32) X(Int32) X(UInt64) X(Int64) X(Bool) X(Float) X(Double) X(Enum) X(Object)
#define ZRC_DECLARE_BOOL_DICTIONARY(ValueName)                                                     \
  extern template class ZRCTypedDictionary<ZRCBoolKeyDictionary<ZRC##ValueName##Word>, bool,       \
                                           ZRC##ValueName##Word>;                                  \
  extern template class ZRCBoolKeyDictionary<ZRC##ValueName##Word>;                                \
  using KVTx_ZRCBool##ValueName##Dictionary = ZRCBoolKeyDictionary<ZRC##ValueName##Word>;
ZRC_BOOL_DICTIONARIES(ZRC_DECLARE_BOOL_DICTIONARY)
#undef ZRC_DECLARE_BOOL_DICTIONARY
