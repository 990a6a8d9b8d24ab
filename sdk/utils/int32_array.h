#pragma once

// Lists of 32-bit integers (experiment identifiers, tile-type lists taken from server
// messages): `KVTInt32Array` is the immutable value, `KVTMutableInt32Array` the one that
// changes. Up to four values live inside the object; beyond that they move to a heap block of
// twice the count asked for, which stays while at least a quarter of it is in use, so appends
// and pops cost amortised constant time.
//
// Misuse throws KVTException (platform/foundation/kvt_exception.h):
//   - an index at or beyond the count: kRangeException, "index (%u) out of range (%u)" with
//     the index and count - 1 as 32-bit numbers (4294967295 for an empty array);
//   - a count whose block cannot be allocated: kOutOfMemoryException, "allocation too large
//     (%u)" with the byte size (4 x count, as a 32-bit number); the array is left empty.
// Nothing is ever read or written outside the values.
//
// Archives hold the values as little-endian bytes under "Data"; decoding takes length / 4
// values, so an archive from outside costs memory in proportion to its size.
//
// Thread safety: an immutable array may be read from any thread; a mutable one is used by one
// thread at a time.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KVTMutableInt32Array;
struct ZRCEnumArrayElement;
template <typename Element>
class ZRCScalarArray;

class KVTInt32Array : public platform::foundation::Object, public platform::foundation::Coding {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // What `indexOfInt32` answers for a value that is not there.
  static constexpr uint64_t kNotFound = INT64_MAX;
  static constexpr uint64_t kInternalCapacity = 4;

  // --- Creation (KVTMutableInt32Array has the same, making mutable arrays)
  static std::shared_ptr<KVTInt32Array> init();
  static std::shared_ptr<KVTInt32Array> arrayWithInt32Array(const KVTInt32Array& other);
  static std::shared_ptr<KVTInt32Array> arrayWithBuffer(const int32_t* buffer, uint64_t count);
  static std::shared_ptr<KVTInt32Array> arrayWithCount(uint64_t count);  // zeros
  static std::shared_ptr<KVTInt32Array> arrayWithValue(int32_t value);
  static std::shared_ptr<KVTInt32Array> arrayWithCountValue(uint64_t count, int32_t value);
  // Each number's integer value truncated to 32 bits (booleans 0 or 1, doubles toward zero,
  // saturating; values that are not numbers 0).
  static std::shared_ptr<KVTInt32Array> arrayWithArray(const platform::foundation::Array& numbers);
  // The values of a message runtime's array (enum arrays validated, unsigned reinterpreted).
  static std::shared_ptr<KVTInt32Array>
  arrayWithPBEnumArray(const ZRCScalarArray<ZRCEnumArrayElement>& array);
  static std::shared_ptr<KVTInt32Array> arrayWithPBInt32Array(const ZRCScalarArray<int32_t>& array);
  static std::shared_ptr<KVTInt32Array>
  arrayWithPBUInt32Array(const ZRCScalarArray<uint32_t>& array);
  // Null unless `other` is a KVTInt32Array.
  static std::shared_ptr<KVTInt32Array>
  initWithInt32Array(const platform::foundation::Object* other);
  // Copies `count` values; a null buffer leaves them unset (whatever the block held).
  static std::shared_ptr<KVTInt32Array> initWithBuffer(const int32_t* buffer, uint64_t count);

  explicit KVTInt32Array(Private) {}
  ~KVTInt32Array() override;
  KVTInt32Array(const KVTInt32Array&) = delete;
  KVTInt32Array& operator=(const KVTInt32Array&) = delete;

  // --- Queries
  uint64_t count() const { return count_; }
  uint64_t bufferCapacity() const { return bufferCapacity_; }
  static constexpr uint64_t internalCapacity() { return kInternalCapacity; }
  // The inline storage, and its capacity through `capacity` when not null.
  const int32_t* internalBuffer(uint64_t* capacity) const;
  // The first value; null before any storage was used.
  const int32_t* buffer() const { return buffer_; }
  // The values from `index` to `index + count - 1`, both checked.
  const int32_t* bufferAtIndex(uint64_t index, uint64_t count) const;
  int32_t int32AtIndex(uint64_t index) const;
  uint64_t indexOfInt32(int32_t value) const;
  int32_t lastInt32() const;
  // `block(value, index, &stop)` per value in order; setting stop ends the walk.
  void enumerateInt32sUsingBlock(const std::function<void(int32_t, uint64_t, bool*)>& block) const;
  // "(1, 2, 3)".
  std::string stringValue() const;
  // "<class> <pointer>: <count> ints <string value>".
  std::string description() const override;
  // The same object, or any Int32 array with the same values.
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;

  // The array itself (it never changes); a new mutable array with the same values.
  virtual std::shared_ptr<KVTInt32Array> copy() const;
  std::shared_ptr<KVTMutableInt32Array> mutableCopy() const;

  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;
  static std::shared_ptr<platform::foundation::Object>
  initWithCoder(platform::foundation::KeyedUnarchiver& coder);

 protected:
  template <typename T>
  static std::shared_ptr<T> make(const int32_t* values, uint64_t count, bool fill = false,
                                 int32_t fillValue = 0);
  template <typename T>
  static std::shared_ptr<T> makeFromArray(const platform::foundation::Array& numbers);
  template <typename T>
  static std::shared_ptr<T> makeFromVector(const std::vector<int32_t>& values) {
    return make<T>(values.data(), values.size());
  }
  template <typename T>
  static std::shared_ptr<platform::foundation::Object>
  decode(platform::foundation::KeyedUnarchiver& coder);

  // Resizes to `count` values (see the header comment); new values are not cleared.
  void setCount(uint64_t count);
  int32_t* mutableValues() { return buffer_; }
  void checkIndex(uint64_t index) const;

 private:
  bool isInline() const { return buffer_ == internal_; }
  void becomeEmptyAndThrow(uint64_t count);

  uint64_t count_ = 0;
  int32_t* buffer_ = nullptr;
  uint64_t bufferCapacity_ = 0;
  int32_t internal_[kInternalCapacity] = {};
};

class KVTMutableInt32Array final : public KVTInt32Array {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMutableInt32Array> init();
  static std::shared_ptr<KVTMutableInt32Array> arrayWithInt32Array(const KVTInt32Array& other);
  static std::shared_ptr<KVTMutableInt32Array> arrayWithBuffer(const int32_t* buffer,
                                                               uint64_t count);
  static std::shared_ptr<KVTMutableInt32Array> arrayWithCount(uint64_t count);
  static std::shared_ptr<KVTMutableInt32Array> arrayWithValue(int32_t value);
  static std::shared_ptr<KVTMutableInt32Array> arrayWithCountValue(uint64_t count, int32_t value);
  static std::shared_ptr<KVTMutableInt32Array>
  arrayWithArray(const platform::foundation::Array& numbers);
  static std::shared_ptr<KVTMutableInt32Array>
  arrayWithPBEnumArray(const ZRCScalarArray<ZRCEnumArrayElement>& array);
  static std::shared_ptr<KVTMutableInt32Array>
  arrayWithPBInt32Array(const ZRCScalarArray<int32_t>& array);
  static std::shared_ptr<KVTMutableInt32Array>
  arrayWithPBUInt32Array(const ZRCScalarArray<uint32_t>& array);
  static std::shared_ptr<platform::foundation::Object>
  initWithCoder(platform::foundation::KeyedUnarchiver& coder);

  explicit KVTMutableInt32Array(Private p) : KVTInt32Array(p) {}

  // A new immutable array with the same values.
  std::shared_ptr<KVTInt32Array> copy() const override;

  int32_t* mutableBuffer() { return mutableValues(); }
  int32_t* mutableBufferAtIndex(uint64_t index, uint64_t count) {
    return const_cast<int32_t*>(bufferAtIndex(index, count));
  }
  using KVTInt32Array::setCount;
  void setInt32(int32_t value, uint64_t index);
  void appendInt32(int32_t value);
  void appendInt32Array(const KVTInt32Array& other);
  void removeAll() { setCount(0); }
  int32_t popInt32();
  // `block(&value, index)` per value in order.
  void enumerateMutableBufferUsingBlock(const std::function<void(int32_t*, uint64_t)>& block);
};

// Both empty (null counts as empty), or equal.
bool KVTAreInt32ArraysEqualOrBothEmpty(const KVTInt32Array* a, const KVTInt32Array* b);
