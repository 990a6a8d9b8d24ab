#include "sdk/utils/int32_array.h"

#include "platform/foundation/kvt_exception.h"
#include "sdk/utils/KVTEquality.h"
#include "sdk/utils/typed_array_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using irnv::services::protocol_buffers::VectorTransform;
using platform::foundation::Array;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;
using platform::foundation::ObjectClass;
using platform::foundation::Value;

namespace {

constexpr std::string_view kInt32ArrayProtocols[] = {"Copying", "MutableCopying", "SecureCoding"};
constexpr char kDataKey[] = "Data";

int32_t IntegerValue(const Value& value) {
  if (const auto* b = value.getIf<bool>()) return *b ? 1 : 0;
  if (const auto* i = value.getIf<int64_t>()) return static_cast<int32_t>(*i);
  if (const auto* u = value.getIf<uint64_t>()) return static_cast<int32_t>(*u);
  if (const auto* d = value.getIf<double>()) {
    // Toward zero, saturating at the 64-bit range, then truncated like the integers.
    if (std::isnan(*d)) return 0;
    if (*d >= 0x1p63) return static_cast<int32_t>(std::numeric_limits<int64_t>::max());
    if (*d < -0x1p63) return static_cast<int32_t>(std::numeric_limits<int64_t>::min());
    return static_cast<int32_t>(static_cast<int64_t>(*d));
  }
  return 0;
}

}  // namespace

constinit const ObjectClass KVTInt32Array::kClass{"KVTInt32Array", &Object::kClass, kInt32ArrayProtocols,
                                                  &KVTInt32Array::initWithCoder};
constinit const ObjectClass KVTMutableInt32Array::kClass{
    "KVTMutableInt32Array", &KVTInt32Array::kClass, {}, &KVTMutableInt32Array::initWithCoder};

KVTInt32Array::~KVTInt32Array() {
  if (!isInline()) std::free(buffer_);
}

// ---------------------------------------------------------------------------------------------
// Storage

void KVTInt32Array::setCount(uint64_t count) {
  const uint64_t old = count_;
  if (buffer_ != nullptr && count == old) return;
  if (count <= kInternalCapacity) {
    if (buffer_ != nullptr && !isInline()) {
      std::memcpy(internal_, buffer_, std::min(old, count) * sizeof(int32_t));
      std::free(buffer_);
    }
    buffer_ = internal_;
    bufferCapacity_ = kInternalCapacity;
  } else if (!(bufferCapacity_ >= count && count >= bufferCapacity_ / 4)) {
    // Twice what is asked for, so that a run of appends reallocates rarely.
    constexpr uint64_t kMaxCount = std::numeric_limits<size_t>::max() / (2 * sizeof(int32_t));
    if (count > kMaxCount) becomeEmptyAndThrow(count);
    const uint64_t capacity = 2 * count;
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(int32_t);
    int32_t* block;
    if (buffer_ != nullptr && !isInline()) {
      block = static_cast<int32_t*>(std::realloc(buffer_, bytes));
      if (block == nullptr) becomeEmptyAndThrow(count);
    } else {
      block = static_cast<int32_t*>(std::malloc(bytes));
      if (block == nullptr) becomeEmptyAndThrow(count);
      if (buffer_ != nullptr) std::memcpy(block, buffer_, std::min(old, count) * sizeof(int32_t));
    }
    buffer_ = block;
    bufferCapacity_ = capacity;
  }
  // Values a growing count exposes read as 0, never as what the memory held before.
  if (count > old) std::memset(buffer_ + old, 0, (count - old) * sizeof(int32_t));
  count_ = count;
}

void KVTInt32Array::becomeEmptyAndThrow(uint64_t count) {
  if (buffer_ != nullptr && !isInline()) std::free(buffer_);
  buffer_ = nullptr;
  bufferCapacity_ = 0;
  count_ = 0;
  throw KVTException(kOutOfMemoryException,
                     "allocation too large (" +
                         std::to_string(static_cast<uint32_t>(count * sizeof(int32_t))) + ")");
}

void KVTInt32Array::checkIndex(uint64_t index) const {
  if (index < count_) return;
  throw KVTException(kRangeException, "index (" + std::to_string(static_cast<uint32_t>(index)) +
                                          ") out of range (" +
                                          std::to_string(static_cast<uint32_t>(count_ - 1)) + ")");
}

// ---------------------------------------------------------------------------------------------
// Creation

template <typename T>
std::shared_ptr<T> KVTInt32Array::make(const int32_t* values, uint64_t count, bool fill,
                                       int32_t fillValue) {
  auto array = std::make_shared<T>(Private{});
  array->setCount(count);
  if (values != nullptr && count > 0) {
    std::memcpy(array->buffer_, values, count * sizeof(int32_t));
  } else if (fill) {
    std::fill_n(array->buffer_, count, fillValue);
  }
  return array;
}

template <typename T>
std::shared_ptr<T> KVTInt32Array::makeFromArray(const Array& numbers) {
  auto array = make<T>(nullptr, numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) array->buffer_[i] = IntegerValue(numbers[i]);
  return array;
}

template <typename T>
std::shared_ptr<Object> KVTInt32Array::decode(KeyedUnarchiver& coder) {
  const auto data = coder.decodeData(kDataKey);
  const uint64_t count = data != nullptr ? data->length() / sizeof(int32_t) : 0;
  auto array = make<T>(nullptr, count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* p = data->bytes() + i * sizeof(int32_t);
    array->buffer_[i] = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                             uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
  }
  return array;
}

std::shared_ptr<KVTInt32Array> KVTInt32Array::init() {
  return make<KVTInt32Array>(nullptr, 0);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithInt32Array(const KVTInt32Array& other) {
  return make<KVTInt32Array>(other.buffer_, other.count_);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithBuffer(const int32_t* buffer,
                                                              uint64_t count) {
  return make<KVTInt32Array>(buffer, count);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithCount(uint64_t count) {
  return make<KVTInt32Array>(nullptr, count);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithValue(int32_t value) {
  return make<KVTInt32Array>(&value, 1);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithCountValue(uint64_t count, int32_t value) {
  return make<KVTInt32Array>(nullptr, count, true, value);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithArray(const Array& numbers) {
  return makeFromArray<KVTInt32Array>(numbers);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::arrayWithPBEnumArray(const KVTx_ZRCEnumArray& array) {
  return makeFromVector<KVTInt32Array>(VectorTransform<int32_t>(array));
}
std::shared_ptr<KVTInt32Array>
KVTInt32Array::arrayWithPBInt32Array(const KVTx_ZRCInt32Array& array) {
  return make<KVTInt32Array>(array.data(), array.count());
}
std::shared_ptr<KVTInt32Array>
KVTInt32Array::arrayWithPBUInt32Array(const KVTx_ZRCUInt32Array& array) {
  return make<KVTInt32Array>(reinterpret_cast<const int32_t*>(array.data()), array.count());
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::initWithInt32Array(const Object* other) {
  if (other == nullptr || !other->isKindOfClass(kClass)) return nullptr;
  const auto& array = static_cast<const KVTInt32Array&>(*other);
  return make<KVTInt32Array>(array.buffer_, array.count_);
}
std::shared_ptr<KVTInt32Array> KVTInt32Array::initWithBuffer(const int32_t* buffer,
                                                             uint64_t count) {
  return make<KVTInt32Array>(buffer, count);
}
std::shared_ptr<Object> KVTInt32Array::initWithCoder(KeyedUnarchiver& coder) {
  return decode<KVTInt32Array>(coder);
}

std::shared_ptr<KVTMutableInt32Array> KVTMutableInt32Array::init() {
  return make<KVTMutableInt32Array>(nullptr, 0);
}
std::shared_ptr<KVTMutableInt32Array>
KVTMutableInt32Array::arrayWithInt32Array(const KVTInt32Array& other) {
  return make<KVTMutableInt32Array>(other.buffer(), other.count());
}
std::shared_ptr<KVTMutableInt32Array> KVTMutableInt32Array::arrayWithBuffer(const int32_t* buffer,
                                                                            uint64_t count) {
  return make<KVTMutableInt32Array>(buffer, count);
}
std::shared_ptr<KVTMutableInt32Array> KVTMutableInt32Array::arrayWithCount(uint64_t count) {
  return make<KVTMutableInt32Array>(nullptr, count);
}
std::shared_ptr<KVTMutableInt32Array> KVTMutableInt32Array::arrayWithValue(int32_t value) {
  return make<KVTMutableInt32Array>(&value, 1);
}
std::shared_ptr<KVTMutableInt32Array> KVTMutableInt32Array::arrayWithCountValue(uint64_t count,
                                                                                int32_t value) {
  return make<KVTMutableInt32Array>(nullptr, count, true, value);
}
std::shared_ptr<KVTMutableInt32Array> KVTMutableInt32Array::arrayWithArray(const Array& numbers) {
  return makeFromArray<KVTMutableInt32Array>(numbers);
}
std::shared_ptr<KVTMutableInt32Array>
KVTMutableInt32Array::arrayWithPBEnumArray(const KVTx_ZRCEnumArray& array) {
  return makeFromVector<KVTMutableInt32Array>(VectorTransform<int32_t>(array));
}
std::shared_ptr<KVTMutableInt32Array>
KVTMutableInt32Array::arrayWithPBInt32Array(const KVTx_ZRCInt32Array& array) {
  return make<KVTMutableInt32Array>(array.data(), array.count());
}
std::shared_ptr<KVTMutableInt32Array>
KVTMutableInt32Array::arrayWithPBUInt32Array(const KVTx_ZRCUInt32Array& array) {
  return make<KVTMutableInt32Array>(reinterpret_cast<const int32_t*>(array.data()), array.count());
}
std::shared_ptr<Object> KVTMutableInt32Array::initWithCoder(KeyedUnarchiver& coder) {
  return decode<KVTMutableInt32Array>(coder);
}

// ---------------------------------------------------------------------------------------------
// Queries

const int32_t* KVTInt32Array::internalBuffer(uint64_t* capacity) const {
  if (capacity != nullptr) *capacity = kInternalCapacity;
  return internal_;
}

const int32_t* KVTInt32Array::bufferAtIndex(uint64_t index, uint64_t count) const {
  checkIndex(index);
  if (count > count_ - index) {
    checkIndex(count - 1 > std::numeric_limits<uint64_t>::max() - index
                   ? std::numeric_limits<uint64_t>::max()
                   : index + (count - 1));
  }
  return buffer_ + index;
}

int32_t KVTInt32Array::int32AtIndex(uint64_t index) const {
  checkIndex(index);
  return buffer_[index];
}

uint64_t KVTInt32Array::indexOfInt32(int32_t value) const {
  for (uint64_t i = 0; i < count_; ++i) {
    if (buffer_[i] == value) return i;
  }
  return kNotFound;
}

int32_t KVTInt32Array::lastInt32() const {
  checkIndex(count_ - 1);
  return buffer_[count_ - 1];
}

void KVTInt32Array::enumerateInt32sUsingBlock(
    const std::function<void(int32_t, uint64_t, bool*)>& block) const {
  bool stop = false;
  for (uint64_t i = 0; i < count_ && !stop; ++i) block(buffer_[i], i, &stop);
}

std::string KVTInt32Array::stringValue() const {
  std::string out = "(";
  for (uint64_t i = 0; i < count_; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(buffer_[i]);
  }
  return out + ")";
}

std::string KVTInt32Array::description() const {
  return std::string(className()) + " " + platform::foundation::PointerString(this) + ": " +
         std::to_string(static_cast<uint32_t>(count_)) + " ints " + stringValue();
}

bool KVTInt32Array::isEqual(const Object* other) const {
  if (other == this) return true;
  if (other == nullptr || !other->isKindOfClass(kClass)) return false;
  const auto& array = static_cast<const KVTInt32Array&>(*other);
  return array.count_ == count_ &&
         (count_ == 0 || std::memcmp(array.buffer_, buffer_, count_ * sizeof(int32_t)) == 0);
}

size_t KVTInt32Array::hash() const {
  uint64_t h = 0;
  for (uint64_t i = 0; i < count_; ++i) h = h * 31 + static_cast<uint64_t>(int64_t{buffer_[i]});
  return static_cast<size_t>(h);
}

std::shared_ptr<KVTInt32Array> KVTInt32Array::copy() const {
  return std::const_pointer_cast<KVTInt32Array>(
      std::static_pointer_cast<const KVTInt32Array>(shared_from_this()));
}

std::shared_ptr<KVTMutableInt32Array> KVTInt32Array::mutableCopy() const {
  return KVTMutableInt32Array::arrayWithInt32Array(*this);
}

void KVTInt32Array::encodeWithCoder(KeyedArchiver& coder) const {
  std::string bytes(count_ * sizeof(int32_t), '\0');
  for (uint64_t i = 0; i < count_; ++i) {
    const uint32_t value = static_cast<uint32_t>(buffer_[i]);
    for (size_t b = 0; b < sizeof(int32_t); ++b) {
      bytes[i * sizeof(int32_t) + b] = static_cast<char>(value >> (8 * b));
    }
  }
  coder.encodeBytes(bytes.data(), bytes.size(), kDataKey);
}

// ---------------------------------------------------------------------------------------------
// Changes

std::shared_ptr<KVTInt32Array> KVTMutableInt32Array::copy() const {
  return KVTInt32Array::arrayWithInt32Array(*this);
}

void KVTMutableInt32Array::setInt32(int32_t value, uint64_t index) {
  checkIndex(index);
  mutableValues()[index] = value;
}

void KVTMutableInt32Array::appendInt32(int32_t value) {
  const uint64_t at = count();
  setCount(at + 1);
  mutableValues()[at] = value;
}

void KVTMutableInt32Array::appendInt32Array(const KVTInt32Array& other) {
  const uint64_t at = count();
  const uint64_t added = other.count();
  if (added == 0) return;
  setCount(at + added);
  // Read `other` after the resize: appending an array to itself moves its values too.
  std::memcpy(mutableValues() + at, other.buffer(), added * sizeof(int32_t));
}

int32_t KVTMutableInt32Array::popInt32() {
  const int32_t last = lastInt32();
  setCount(count() - 1);
  return last;
}

void KVTMutableInt32Array::enumerateMutableBufferUsingBlock(
    const std::function<void(int32_t*, uint64_t)>& block) {
  for (uint64_t i = 0; i < count(); ++i) block(mutableValues() + i, i);
}

bool KVTAreInt32ArraysEqualOrBothEmpty(const KVTInt32Array* a, const KVTInt32Array* b) {
  if ((a == nullptr || a->count() == 0) && (b == nullptr || b->count() == 0)) return true;
  return KVTAreEqualOrBothNil(a, b);
}
