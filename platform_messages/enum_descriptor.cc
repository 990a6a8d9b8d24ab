/*
 * Translates between an enumeration's numbers and its names, in both the generated and the
 * text-format spelling. An index ties everything together: lookups by value or name scan linearly
 * for an index, and that index selects the entry in the value array and the start of the name in
 * the packed block. Since the block can only be walked from its start, calcValueNameOffsets turns
 * it into an offset table once, and the name lookups go through that table.
 */
#include "platform_messages/enum_descriptor.h"

#include "platform_messages/descriptor.h"
#include "platform_messages/text_format_name.h"

#include <cstring>
#include <new>

KVTx_ZRCEnumDescriptor::KVTx_ZRCEnumDescriptor(const char* name, const char* valueNames,
                                               const int32_t* values, uint32_t count,
                                               ZRCEnumValidationFunc enumVerifier, uint32_t flags)
    : name_(name), valueNames_(valueNames), values_(values), enumVerifier_(enumVerifier),
      valueCount_(count), flags_(flags) {}

KVTx_ZRCEnumDescriptor::~KVTx_ZRCEnumDescriptor() {
  // Still null if no name was ever looked up, which delete[] accepts. The name block and the value
  // array are only pointed to, so they must outlive the descriptor.
  delete[] nameOffsets_.load();
}

KVTx_ZRCEnumDescriptor* KVTx_ZRCEnumDescriptor::allocDescriptorForName(
    const char* name, const void* runtimeSupport, const char* valueNames, const int32_t* values,
    uint32_t count, ZRCEnumValidationFunc enumVerifier, uint32_t flags) {
  ZRCCheckRuntimeSupport(runtimeSupport);
  return new KVTx_ZRCEnumDescriptor(name, valueNames, values, count, enumVerifier, flags);
}

KVTx_ZRCEnumDescriptor*
KVTx_ZRCEnumDescriptor::allocDescriptorForName(const char* name, const void* runtimeSupport,
                                               const char* valueNames, const int32_t* values,
                                               uint32_t count, ZRCEnumValidationFunc enumVerifier,
                                               uint32_t flags, const uint8_t* extraTextFormatInfo) {
  KVTx_ZRCEnumDescriptor* descriptor =
      allocDescriptorForName(name, runtimeSupport, valueNames, values, count, enumVerifier, flags);
  // Set before the pointer is handed out, so no other thread can read the field while it changes.
  descriptor->extraTextFormatInfo_ = extraTextFormatInfo;
  return descriptor;
}

const uint32_t* KVTx_ZRCEnumDescriptor::calcValueNameOffsets() const {
  // Fast path without the lock. The acquire pairs with the release store below, so a reader that
  // sees the pointer also sees the filled table.
  if (const uint32_t* offsets = nameOffsets_.load(std::memory_order_acquire)) return offsets;
  std::lock_guard<std::mutex> lock(lock_);
  // Another thread may have built the table while this one waited; building a second would leak
  // the first. Relaxed is enough because the lock already orders the two threads.
  if (const uint32_t* offsets = nameOffsets_.load(std::memory_order_relaxed)) return offsets;
  auto* offsets = new (std::nothrow) uint32_t[valueCount_ > 0 ? valueCount_ : 1];
  // Nothing is stored on failure, so the next lookup tries again.
  if (offsets == nullptr) return nullptr;
  const char* p = valueNames_;
  for (uint32_t i = 0; i < valueCount_; ++i) {
    // For a block holding "Foo" and "BarBaz" the offsets are 0 and 4: three characters and the NUL
    // are stepped over. The block must hold at least as many names as the count given to the
    // constructor.
    offsets[i] = static_cast<uint32_t>(p - valueNames_);
    p += std::strlen(p) + 1;
  }
  // Published only once every entry is written, because readers on the fast path take no lock.
  nameOffsets_.store(offsets, std::memory_order_release);
  return offsets;
}

std::optional<std::string> KVTx_ZRCEnumDescriptor::getEnumNameForIndex(uint32_t index) const {
  const uint32_t* offsets = calcValueNameOffsets();
  if (offsets == nullptr || index >= valueCount_) return std::nullopt;
  return name_ + "_" + valueNameAt(index, offsets);
}

std::optional<std::string>
KVTx_ZRCEnumDescriptor::getEnumTextFormatNameForIndex(uint32_t index) const {
  const uint32_t* offsets = calcValueNameOffsets();
  if (offsets == nullptr || index >= valueCount_) return std::nullopt;
  const std::string_view valueName = valueNameAt(index, offsets);
  if (extraTextFormatInfo_ != nullptr) {
    std::string decoded =
        ZRCDecodeTextFormatName(extraTextFormatInfo_, static_cast<int32_t>(index), valueName);
    // An empty result means the extra information has nothing to use for this index, and the name
    // is derived from the generated one instead.
    if (!decoded.empty()) return decoded;
  }
  std::string result;
  result.reserve(valueName.size() + 4);
  for (size_t i = 0; i < valueName.size(); ++i) {
    const char c = valueName[i];
    const bool upper = c >= 'A' && c <= 'Z';
    // Every capital except a leading one starts a new word, so "NullValue" gives "NULL_VALUE" and
    // "FooAB" gives "FOO_A_B". Digits and underscores pass through unchanged.
    if (upper && i > 0) result += '_';
    result += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return result;
}

std::optional<std::string> KVTx_ZRCEnumDescriptor::enumNameForValue(int32_t value) const {
  for (uint32_t i = 0; i < valueCount_; ++i) {
    if (values_[i] == value) return getEnumNameForIndex(i);
  }
  return std::nullopt;
}

std::optional<std::string> KVTx_ZRCEnumDescriptor::textFormatNameForValue(int32_t value) const {
  for (uint32_t i = 0; i < valueCount_; ++i) {
    if (values_[i] == value) return getEnumTextFormatNameForIndex(i);
  }
  return std::nullopt;
}

bool KVTx_ZRCEnumDescriptor::getValueForEnumName(int32_t* outValue, std::string_view name) const {
  const uint32_t* offsets = calcValueNameOffsets();
  if (offsets == nullptr) return false;
  // The length test comes first because it keeps the index of the underscore in range and demands
  // at least one character after it. With "ZRCNullValue" (12 characters), "ZRCNullValue_" is
  // refused at 13, while "ZRCNullValue_NullValue" leaves "NullValue" from position 13 on.
  if (name.size() <= name_.size() + 1 || !name.starts_with(name_) || name[name_.size()] != '_') {
    return false;
  }
  const std::string_view valueName = name.substr(name_.size() + 1);
  for (uint32_t i = 0; i < valueCount_; ++i) {
    if (valueName == valueNameAt(i, offsets)) {
      if (outValue != nullptr) *outValue = values_[i];
      return true;
    }
  }
  return false;
}

bool KVTx_ZRCEnumDescriptor::getValueForEnumTextFormatName(int32_t* outValue,
                                                           std::string_view name) const {
  for (uint32_t i = 0; i < valueCount_; ++i) {
    // Names are compared as produced, not converted back, since the extra information may give a
    // spelling that the capital rule could not undo. Each step builds a string, and the first
    // equal name wins.
    const std::optional<std::string> textName = getEnumTextFormatNameForIndex(i);
    if (textName && *textName == name) {
      if (outValue != nullptr) *outValue = values_[i];
      return true;
    }
  }
  return false;
}
