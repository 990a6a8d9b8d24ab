#pragma once

// Typed arrays of unboxed values for repeated scalar and enum fields: `KVTx_ZRCInt32Array` to
// `KVTx_ZRCEnumArray`, one class template over an untyped core. Values live in one block that
// grows to (needed count rounded down to a multiple of 16) + 16 elements and shrinks back when
// a removal leaves 32 elements of slack.
//
// An enum array keeps raw 32-bit values and a validation function; its validated view reports a
// value the function rejects as kZRCUnrecognizedEnumeratorValue and refuses to add one, its raw
// view stores and answers anything.
//
// Misuse raises KVTException: an index out of range (kRangeException, "Index (%lu) beyond
// bounds (%lu)"), a rejected enum value (kInvalidArgumentException, "%@: Attempt to set an
// unknown enum value (%d)"), a block that cannot be allocated (kOutOfMemoryException, "Failed
// to allocate %lu bytes", leaving the array empty). The array is otherwise unchanged.
//
// An array a message created for a read of its unset field holds a link to that message (see
// autocreator.h) and tells it when an addition first makes it non-empty.
//
// Threads: an array is used by one thread at a time, like the message holding it.

#include "platform_messages/autocreator.h"
#include "platform_messages/descriptor_records.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/zrc_object.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

// Elements an array holds without a block of its own (one growth step).
inline constexpr uint64_t kZRCInlineArrayCapacity = 16;

// Enumeration options: walk from the last element to the first.
inline constexpr uint32_t ZRCEnumerationReverse = 2;

// What every scalar array shares, whatever its element type.
class ZRCScalarArrayBase : public ZRCObject {
 public:
  uint64_t count() const { return count_; }
  // The values' bytes, `count()` elements of the class's width.
  const uint8_t* rawValues() const { return static_cast<const uint8_t*>(values_); }
  // Elements the block holds.
  uint64_t capacity() const { return capacity_; }
  ZRCAutocreator* autocreator() const { return autocreator_; }
  void setAutocreator(ZRCAutocreator* autocreator) { autocreator_ = autocreator; }

  void removeValueAtIndex(uint64_t index);
  void removeAll();
  void exchangeValueAtIndex(uint64_t index1, uint64_t index2);
  // Reallocates the block to exactly `capacity` elements.
  void internalResizeToCapacity(uint64_t capacity);
  // A new array of the same class with the same values (and validation function).
  virtual ZRCRef<ZRCScalarArrayBase> copyScalarArray() const = 0;
  // Appends the (raw) values of an array of the same class, as merging messages does.
  void addValuesFromArrayOfSameClass(const ZRCScalarArrayBase& other);

  uint64_t hash() const override { return count_; }

  // The bytes of the values as a packed run of `dataType`, remembered from sizing a message
  // for writing it right after; any change forgets it. False when not known.
  bool cachedPackedSize(uint8_t dataType, size_t* size) const {
    const uint64_t cache = packedSizeCache_.load(std::memory_order_relaxed);
    if ((cache & 0xFF) != dataType + 1u) return false;
    *size = static_cast<size_t>(cache >> 8);
    return true;
  }
  void cachePackedSize(uint8_t dataType, size_t size) const {
    packedSizeCache_.store((static_cast<uint64_t>(size) << 8) | (dataType + 1u),
                           std::memory_order_relaxed);
  }

 protected:
  // `inlineValues` holds kZRCInlineArrayCapacity elements in the object itself: the first
  // block, so that short arrays take one allocation.
  ZRCScalarArrayBase(uint8_t width, void* inlineValues)
      : inlineValues_(inlineValues), width_(width) {}
  ~ZRCScalarArrayBase() override;

  // Appends `count` elements (nothing at all for null or 0) and notifies the autocreator.
  void appendValues(const void* values, uint64_t count);
  void insertValueBytes(const void* value, uint64_t index);
  void replaceValueBytes(uint64_t index, const void* value);
  // Raises the range exception unless index < bound.
  void checkIndex(uint64_t index, uint64_t bound) const;
  bool equalValues(const ZRCScalarArrayBase& other) const;
  void growTo(uint64_t count);
  [[noreturn]] static void raiseUnknownEnumValue(const char* className, int32_t value);

  void* values_ = nullptr;
  void* const inlineValues_;
  uint64_t count_ = 0;
  uint64_t capacity_ = 0;
  ZRCAutocreator* autocreator_ = nullptr;
  // Data type + 1 in the low byte, the size above; relaxed, as racing writers of one array
  // store the same or a different type's size, never a torn one.
  mutable std::atomic<uint64_t> packedSizeCache_{0};
  const uint8_t width_;
};

// The default validation function of enum arrays: everything but the marker.
inline bool ArrayDefault_IsValidValue(int32_t value) {
  return value != kZRCUnrecognizedEnumeratorValue;
}

struct ZRCEnumArrayElement {};

template <typename Element>
struct ZRCScalarArrayTraits;
#define ZRC_SCALAR_ARRAY_TRAITS(Element, ValueType, Name)                                          \
  template <>                                                                                      \
  struct ZRCScalarArrayTraits<Element> {                                                           \
    using Value = ValueType;                                                                       \
    static constexpr const char* kClassName = Name;                                                \
  };
ZRC_SCALAR_ARRAY_TRAITS(int32_t, int32_t, "KVTx_ZRCInt32Array")
ZRC_SCALAR_ARRAY_TRAITS(uint32_t, uint32_t, "KVTx_ZRCUInt32Array")
ZRC_SCALAR_ARRAY_TRAITS(int64_t, int64_t, "KVTx_ZRCInt64Array")
ZRC_SCALAR_ARRAY_TRAITS(uint64_t, uint64_t, "KVTx_ZRCUInt64Array")
ZRC_SCALAR_ARRAY_TRAITS(float, float, "KVTx_ZRCFloatArray")
ZRC_SCALAR_ARRAY_TRAITS(double, double, "KVTx_ZRCDoubleArray")
ZRC_SCALAR_ARRAY_TRAITS(bool, bool, "KVTx_ZRCBoolArray")
ZRC_SCALAR_ARRAY_TRAITS(ZRCEnumArrayElement, int32_t, "KVTx_ZRCEnumArray")
#undef ZRC_SCALAR_ARRAY_TRAITS

template <typename Element>
class ZRCScalarArray final : public ZRCScalarArrayBase {
 public:
  using Value = typename ZRCScalarArrayTraits<Element>::Value;
  static constexpr bool kIsEnum = std::is_same_v<Element, ZRCEnumArrayElement>;
  // "KVTx_ZRCInt32Array" and so on.
  static constexpr const char* kClassName = ZRCScalarArrayTraits<Element>::kClassName;

  // An empty array (for enums with the default validation function, which accepts everything
  // but the marker).
  static ZRCRef<ZRCScalarArray> array() { return adopt(new ZRCScalarArray()); }
  static ZRCRef<ZRCScalarArray> arrayWithValue(Value value)
    requires(!kIsEnum)
  {
    return initWithValues(&value, 1);
  }
  // A copy of the other's values (and validation function).
  static ZRCRef<ZRCScalarArray> arrayWithValueArray(const ZRCScalarArray& other) {
    ZRCRef<ZRCScalarArray> array = adopt(new ZRCScalarArray());
    array->validationFunc_ = other.validationFunc_;
    array->internalResizeToCapacity(other.count_);
    array->appendValues(other.values_, other.count_);
    return array;
  }
  // Room for exactly `count` elements.
  static ZRCRef<ZRCScalarArray> arrayWithCapacity(uint64_t count)
    requires(!kIsEnum)
  {
    ZRCRef<ZRCScalarArray> array = adopt(new ZRCScalarArray());
    if (count > 0) array->internalResizeToCapacity(count);
    return array;
  }
  // Exactly `count` values, copied.
  static ZRCRef<ZRCScalarArray> initWithValues(const Value* values, uint64_t count)
    requires(!kIsEnum)
  {
    ZRCRef<ZRCScalarArray> array = adopt(new ZRCScalarArray());
    if (count > 0) array->internalResizeToCapacity(count);
    array->appendValues(values, count);
    return array;
  }
  // A null function means the default one.
  static ZRCRef<ZRCScalarArray> arrayWithValidationFunction(ZRCEnumValidationFunc function)
    requires kIsEnum
  {
    ZRCRef<ZRCScalarArray> array = adopt(new ZRCScalarArray());
    if (function != nullptr) array->validationFunc_ = function;
    return array;
  }
  static ZRCRef<ZRCScalarArray> arrayWithValidationFunctionRawValue(ZRCEnumValidationFunc function,
                                                                    int32_t rawValue)
    requires kIsEnum
  {
    return initWithValidationFunctionRawValues(function, &rawValue, 1);
  }
  static ZRCRef<ZRCScalarArray> arrayWithValidationFunctionCapacity(ZRCEnumValidationFunc function,
                                                                    uint64_t count)
    requires kIsEnum
  {
    ZRCRef<ZRCScalarArray> array = arrayWithValidationFunction(function);
    if (count > 0) array->internalResizeToCapacity(count);
    return array;
  }
  static ZRCRef<ZRCScalarArray> initWithValidationFunctionRawValues(ZRCEnumValidationFunc function,
                                                                    const int32_t* values,
                                                                    uint64_t count)
    requires kIsEnum
  {
    ZRCRef<ZRCScalarArray> array = arrayWithValidationFunction(function);
    if (count > 0) array->internalResizeToCapacity(count);
    array->appendValues(values, count);
    return array;
  }

  // Enum arrays: the validated value (the marker for a rejected one).
  Value valueAtIndex(uint64_t index) const {
    checkIndex(index, count_);
    return validated(data()[index]);
  }
  int32_t rawValueAtIndex(uint64_t index) const
    requires kIsEnum
  {
    checkIndex(index, count_);
    return data()[index];
  }
  // `block(value, index, &stop)` per element; setting `stop` ends the walk after that call.
  template <typename Block>
  void enumerateValuesWithBlock(Block&& block) const {
    enumerateValuesWithOptions(0, block);
  }
  template <typename Block>
  void enumerateValuesWithOptions(uint32_t options, Block&& block) const {
    walk(options, [&](uint64_t i, bool* stop) { block(validated(data()[i]), i, stop); });
  }
  template <typename Block>
  void enumerateRawValuesWithBlock(Block&& block) const
    requires kIsEnum
  {
    enumerateRawValuesWithOptions(0, block);
  }
  template <typename Block>
  void enumerateRawValuesWithOptions(uint32_t options, Block&& block) const
    requires kIsEnum
  {
    walk(options, [&](uint64_t i, bool* stop) { block(data()[i], i, stop); });
  }

  // Enum arrays refuse rejected values (all of them, before anything is added).
  void addValue(Value value) { addValues(&value, 1); }
  void addValues(const Value* values, uint64_t count);
  void addValuesFromArray(const ZRCScalarArray& other)
    requires(!kIsEnum)
  {
    appendValues(other.values_, other.count_);
  }
  // Appends when `index` equals the count.
  void insertValue(Value value, uint64_t index);
  void replaceValueAtIndex(uint64_t index, Value value);

  void addRawValue(int32_t value)
    requires kIsEnum
  {
    appendValues(&value, 1);
  }
  void addRawValues(const int32_t* values, uint64_t count)
    requires kIsEnum
  {
    appendValues(values, count);
  }
  void addRawValuesFromArray(const ZRCScalarArray& other)
    requires kIsEnum
  {
    appendValues(other.values_, other.count_);
  }
  void insertRawValue(int32_t value, uint64_t index)
    requires kIsEnum
  {
    insertValueBytes(&value, index);
  }
  void replaceValueAtIndexWithRawValue(uint64_t index, int32_t value)
    requires kIsEnum
  {
    replaceValueBytes(index, &value);
  }
  ZRCEnumValidationFunc validationFunc() const
    requires kIsEnum
  {
    return validationFunc_;
  }

  // The stored values (raw for enums), for the writer and the parser.
  const Value* data() const { return static_cast<const Value*>(values_); }

  // A new array with the same values (and validation function), without autocreator.
  ZRCRef<ZRCScalarArray> copy() const { return arrayWithValueArray(*this); }
  ZRCRef<ZRCScalarArrayBase> copyScalarArray() const override { return copy(); }
  // Same class, same count, bytewise equal elements (two NaNs of the same bits are equal, 0.0
  // and -0.0 are not).
  bool isEqual(const ZRCObject& other) const override;
  // "<KVTx_ZRCInt32Array 0x...> { 1, 2 }".
  std::string description() const override;

 private:
  ZRCScalarArray() : ZRCScalarArrayBase(sizeof(Value), inline_) {}
  static ZRCRef<ZRCScalarArray> adopt(ZRCScalarArray* array) {
    return ZRCRef<ZRCScalarArray>::adopt(array);
  }
  Value validated(Value value) const {
    if constexpr (kIsEnum) {
      return validationFunc_(value) ? value : kZRCUnrecognizedEnumeratorValue;
    } else {
      return value;
    }
  }
  template <typename Step>
  void walk(uint32_t options, Step&& step) const {
    bool stop = false;
    if (options & ZRCEnumerationReverse) {
      for (uint64_t i = count_; i > 0 && !stop; --i) step(i - 1, &stop);
    } else {
      for (uint64_t i = 0; i < count_ && !stop; ++i) step(i, &stop);
    }
  }

  struct NoFunction {};
  using ValidationSlot = std::conditional_t<kIsEnum, ZRCEnumValidationFunc, NoFunction>;
  [[no_unique_address]] ValidationSlot validationFunc_ = initialValidation();
  static constexpr ValidationSlot initialValidation() {
    if constexpr (kIsEnum) {
      return &ArrayDefault_IsValidValue;
    } else {
      return {};
    }
  }

  alignas(8) Value inline_[kZRCInlineArrayCapacity];
};

using KVTx_ZRCInt32Array = ZRCScalarArray<int32_t>;
using KVTx_ZRCUInt32Array = ZRCScalarArray<uint32_t>;
using KVTx_ZRCInt64Array = ZRCScalarArray<int64_t>;
using KVTx_ZRCUInt64Array = ZRCScalarArray<uint64_t>;
using KVTx_ZRCFloatArray = ZRCScalarArray<float>;
using KVTx_ZRCDoubleArray = ZRCScalarArray<double>;
using KVTx_ZRCBoolArray = ZRCScalarArray<bool>;
using KVTx_ZRCEnumArray = ZRCScalarArray<ZRCEnumArrayElement>;

extern template class ZRCScalarArray<int32_t>;
extern template class ZRCScalarArray<uint32_t>;
extern template class ZRCScalarArray<int64_t>;
extern template class ZRCScalarArray<uint64_t>;
extern template class ZRCScalarArray<float>;
extern template class ZRCScalarArray<double>;
extern template class ZRCScalarArray<bool>;
extern template class ZRCScalarArray<ZRCEnumArrayElement>;
