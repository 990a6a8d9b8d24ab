/*
 * Implements growable arrays of fixed-width values over an untyped block that lies either inside
 * the object or on the heap. The typed templates validate enumeration values and then pass raw
 * bytes to the base class, which handles capacity, moves and index checks. Changes to the values
 * reset the cached packed size to 0. Additions also notify the linked message, if there is one, as
 * their last step, when the array is already consistent.
 */
#include "platform_messages/scalar_array.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

ZRCScalarArrayBase::~ZRCScalarArrayBase() {
  // Only a heap block may be freed; the inline storage is part of the object itself.
  if (values_ != inlineValues_) std::free(values_);
}

void ZRCScalarArrayBase::checkIndex(uint64_t index, uint64_t bound) const {
  if (index >= bound) {
    throw KVTException(kRangeException, ZRCFormat("Index (%lu) beyond bounds (%lu)",
                                                  static_cast<unsigned long>(index),
                                                  static_cast<unsigned long>(bound)));
  }
}

void ZRCScalarArrayBase::raiseUnknownEnumValue(const char* className, int32_t value) {
  throw KVTException(kInvalidArgumentException,
                     ZRCFormat("%s: Attempt to set an unknown enum value (%d)", className, value));
}

// Moves the values to a block of the given capacity, switching between inline and heap storage as
// needed. A capacity below the count drops the values at the end.
void ZRCScalarArrayBase::internalResizeToCapacity(uint64_t capacity) {
  packedSizeCache_.store(0, std::memory_order_relaxed);
  const bool onHeap = values_ != nullptr && values_ != inlineValues_;
  if (capacity <= kZRCInlineArrayCapacity) {
    // Back into (or staying in) the object's own storage.
    if (onHeap) {
      std::memcpy(inlineValues_, values_, std::min(count_, capacity) * width_);
      std::free(values_);
    }
    values_ = inlineValues_;
    capacity_ = capacity;
    if (count_ > capacity_) count_ = capacity_;
    return;
  }
  // Dividing avoids the overflow that multiplying could cause. With 8-byte values, a capacity
  // above SIZE_MAX / 8 is refused without calling the allocator, and the clamped size only serves
  // the error text.
  const bool overflows = capacity > SIZE_MAX / width_;
  const size_t bytes = overflows ? SIZE_MAX : static_cast<size_t>(capacity) * width_;
  void* resized = nullptr;
  if (!overflows) {
    if (onHeap) {
      resized = std::realloc(values_, bytes);
    } else if ((resized = std::malloc(bytes)) != nullptr && values_ != nullptr) {
      // Inline storage cannot be passed to realloc, so its values are copied into the new block by
      // hand.
      std::memcpy(resized, values_, count_ * width_);
    }
  }
  if (resized == nullptr) {
    // A failed realloc leaves the old block allocated, so it is freed here. The array ends up
    // empty with zero capacity, and its former values are gone when the exception arrives.
    if (onHeap) std::free(values_);
    values_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    throw KVTException(kOutOfMemoryException, ZRCFormat("Failed to allocate %lu bytes",
                                                        static_cast<unsigned long>(bytes)));
  }
  values_ = resized;
  capacity_ = capacity;
  if (count_ > capacity_) count_ = capacity_;
}

void ZRCScalarArrayBase::growTo(uint64_t count) {
  // Rounds up to a multiple of 16 that is strictly above the count: 5 gives 16, 16 gives 32 and 33
  // gives 48.
  if (count > capacity_) internalResizeToCapacity(count / 16 * 16 + 16);
}

void ZRCScalarArrayBase::appendValues(const void* values, uint64_t count) {
  // An empty append returns before the notification, so a placeholder stays a placeholder.
  if (values == nullptr || count == 0) return;
  if (count > UINT64_MAX - count_) {
    throw KVTException(kOutOfMemoryException, "Failed to allocate 18446744073709551615 bytes");
  }
  // Values from this array's own block (an array appending itself) would be read from a
  // block that growing frees: copy them out first.
  const auto source = reinterpret_cast<uintptr_t>(values);
  const auto block = reinterpret_cast<uintptr_t>(values_);
  // Ten values in a capacity of 16 appended to themselves need 20, so the block would move. The
  // copy lies outside the block, so the nested call cannot take this branch again. Without growth,
  // the source stays valid and is read directly.
  if (count_ + count > capacity_ && source >= block && source < block + capacity_ * width_) {
    const std::string copy(static_cast<const char*>(values), count * width_);
    appendValues(copy.data(), count);
    return;
  }
  growTo(count_ + count);
  std::memcpy(static_cast<uint8_t*>(values_) + count_ * width_, values, count * width_);
  count_ += count;
  packedSizeCache_.store(0, std::memory_order_relaxed);
  if (autocreator_ != nullptr) autocreator_->ZRCAutocreatedArrayModified(this);
}

void ZRCScalarArrayBase::addValuesFromArrayOfSameClass(const ZRCScalarArrayBase& other) {
  appendValues(other.values_, other.count_);
}

void ZRCScalarArrayBase::insertValueBytes(const void* value, uint64_t index) {
  checkIndex(index, count_ + 1);
  growTo(count_ + 1);
  // Read only after growing, which may have moved the block.
  auto* base = static_cast<uint8_t*>(values_);
  // The ranges overlap, hence memmove. Inserting at index 1 of 3 values shifts two of them;
  // inserting at the end shifts none.
  std::memmove(base + (index + 1) * width_, base + index * width_, (count_ - index) * width_);
  std::memcpy(base + index * width_, value, width_);
  ++count_;
  packedSizeCache_.store(0, std::memory_order_relaxed);
  if (autocreator_ != nullptr) autocreator_->ZRCAutocreatedArrayModified(this);
}

void ZRCScalarArrayBase::replaceValueBytes(uint64_t index, const void* value) {
  checkIndex(index, count_);
  std::memcpy(static_cast<uint8_t*>(values_) + index * width_, value, width_);
  packedSizeCache_.store(0, std::memory_order_relaxed);
}

void ZRCScalarArrayBase::removeValueAtIndex(uint64_t index) {
  checkIndex(index, count_);
  auto* base = static_cast<uint8_t*>(values_);
  std::memmove(base + index * width_, base + (index + 1) * width_, (count_ - index - 1) * width_);
  --count_;
  packedSizeCache_.store(0, std::memory_order_relaxed);
  // Shrinks only when more than 32 places are spare, so alternating additions and removals do not
  // reallocate each time. At capacity 48, a count of 16 keeps the block, while 15 reduces it to
  // 16.
  if (count_ + 32 < capacity_) internalResizeToCapacity(count_ / 16 * 16 + 16);
}

void ZRCScalarArrayBase::removeAll() {
  count_ = 0;
  packedSizeCache_.store(0, std::memory_order_relaxed);
  // The count is already 0 here, so the resize copies no values.
  if (capacity_ > 32) internalResizeToCapacity(16);
}

void ZRCScalarArrayBase::exchangeValueAtIndex(uint64_t index1, uint64_t index2) {
  checkIndex(index1, count_);
  checkIndex(index2, count_);
  auto* base = static_cast<uint8_t*>(values_);
  // Eight bytes hold the widest element types instantiated below, the 64-bit integers and double.
  uint8_t swap[8];
  std::memcpy(swap, base + index1 * width_, width_);
  std::memcpy(base + index1 * width_, base + index2 * width_, width_);
  std::memcpy(base + index2 * width_, swap, width_);
  packedSizeCache_.store(0, std::memory_order_relaxed);
}

// Compares bits, so 0.0 and -0.0 differ, while NaNs with identical bits are equal. Both arrays
// must have the same element width, which isEqual ensures by its cast. The count test keeps null
// blocks away from memcmp.
bool ZRCScalarArrayBase::equalValues(const ZRCScalarArrayBase& other) const {
  return count_ == other.count_ &&
         (count_ == 0 || std::memcmp(values_, other.values_, count_ * width_) == 0);
}

namespace {

template <typename V>
void AppendValue(std::string* text, V value) {
  if constexpr (std::is_same_v<V, int32_t> || std::is_same_v<V, bool>) {
    *text += ZRCFormat("%d", static_cast<int>(value));
  } else if constexpr (std::is_same_v<V, uint32_t>) {
    *text += ZRCFormat("%u", value);
  } else if constexpr (std::is_same_v<V, int64_t>) {
    *text += ZRCFormat("%lld", static_cast<long long>(value));
  } else if constexpr (std::is_same_v<V, uint64_t>) {
    *text += ZRCFormat("%llu", static_cast<unsigned long long>(value));
  } else if constexpr (std::is_same_v<V, float>) {
    *text += ZRCFormat("%f", static_cast<double>(value));
  } else {
    *text += ZRCFormat("%lf", value);
  }
}

}  // namespace

template <typename Element>
void ZRCScalarArray<Element>::addValues(const Value* values, uint64_t count) {
  if constexpr (kIsEnum) {
    // All values are checked before the first is stored, so one unknown value in the batch leaves
    // the array unchanged.
    for (uint64_t i = 0; values != nullptr && i < count; ++i) {
      if (!validationFunc_(values[i])) raiseUnknownEnumValue(kClassName, values[i]);
    }
  }
  appendValues(values, count);
}

template <typename Element>
void ZRCScalarArray<Element>::insertValue(Value value, uint64_t index) {
  if constexpr (kIsEnum) {
    // Checked ahead of the value so that a bad index is reported first when both are wrong.
    checkIndex(index, count_ + 1);
    if (!validationFunc_(value)) raiseUnknownEnumValue(kClassName, value);
  }
  insertValueBytes(&value, index);
}

template <typename Element>
void ZRCScalarArray<Element>::replaceValueAtIndex(uint64_t index, Value value) {
  if constexpr (kIsEnum) {
    checkIndex(index, count_);
    if (!validationFunc_(value)) raiseUnknownEnumValue(kClassName, value);
  }
  replaceValueBytes(index, &value);
}

template <typename Element>
bool ZRCScalarArray<Element>::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  // The cast succeeds only for the same element type, so an int32 array never equals a uint32
  // array, even when both are empty.
  const auto* array = dynamic_cast<const ZRCScalarArray*>(&other);
  return array != nullptr && equalValues(*array);
}

template <typename Element>
std::string ZRCScalarArray<Element>::description() const {
  // The text includes the object's address, so equal arrays have different descriptions.
  std::string text = ZRCFormat("<%s %p> { ", kClassName, static_cast<const void*>(this));
  for (uint64_t i = 0; i < count_; ++i) {
    if (i > 0) text += ", ";
    AppendValue(&text, data()[i]);
  }
  text += " }";
  return text;
}

// The member bodies above are visible only in this source file, so each element type in use needs
// an instantiation here.
template class ZRCScalarArray<int32_t>;
template class ZRCScalarArray<uint32_t>;
template class ZRCScalarArray<int64_t>;
template class ZRCScalarArray<uint64_t>;
template class ZRCScalarArray<float>;
template class ZRCScalarArray<double>;
template class ZRCScalarArray<bool>;
template class ZRCScalarArray<ZRCEnumArrayElement>;
