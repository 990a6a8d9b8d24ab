#pragma once

// Descriptors of generated enumerations: the value names (one packed block of NUL-terminated
// names in declaration order), the values, the verifier and whether the enumeration is closed.
//
// A generated enumeration's descriptor function builds its descriptor on first request and
// publishes it with one compare-and-swap (ZRCEnumDescriptorPublish); every caller, whichever
// thread, gets the same descriptor, which lives for the rest of the process. Lookups run from
// any thread: the offsets of the names are computed once, under the descriptor's own lock, on
// the first lookup by name.
//
// The marker 0xFBADBEEF (-72499473) is what typed accessors report for a raw value the verifier
// rejects.

#include "platform_messages/descriptor_records.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int32_t kZRCUnrecognizedEnumeratorValue = static_cast<int32_t>(0xFBADBEEF);

class KVTx_ZRCEnumDescriptor {
 public:
  // `name` is the enumeration's generated type name ("ZRCNullValue"); `valueNames` the block of
  // value names without that prefix ("NullValue"); `flags` ZRCEnumClosed or 0. Raises on a
  // foreign version marker.
  static KVTx_ZRCEnumDescriptor*
  allocDescriptorForName(const char* name, const void* runtimeSupport, const char* valueNames,
                         const int32_t* values, uint32_t count, ZRCEnumValidationFunc enumVerifier,
                         uint32_t flags);
  // The same, with extra text-format information keyed by value index.
  static KVTx_ZRCEnumDescriptor*
  allocDescriptorForName(const char* name, const void* runtimeSupport, const char* valueNames,
                         const int32_t* values, uint32_t count, ZRCEnumValidationFunc enumVerifier,
                         uint32_t flags, const uint8_t* extraTextFormatInfo);
  ~KVTx_ZRCEnumDescriptor();

  const std::string& name() const { return name_; }
  ZRCEnumValidationFunc enumVerifier() const { return enumVerifier_; }
  uint32_t enumNameCount() const { return valueCount_; }
  bool isClosed() const { return flags_ & ZRCEnumClosed; }
  // Every value of an open enumeration; the verifier's answer for a closed one.
  bool isOpenOrValidValue(int32_t value) const { return !isClosed() || enumVerifier_(value); }

  // "ZRCNullValue_NullValue"; none for an index not below the count.
  std::optional<std::string> getEnumNameForIndex(uint32_t index) const;
  // "NULL_VALUE", or the name the extra text-format information gives for the index.
  std::optional<std::string> getEnumTextFormatNameForIndex(uint32_t index) const;
  // The names of the first index, in declaration order, whose value matches.
  std::optional<std::string> enumNameForValue(int32_t value) const;
  std::optional<std::string> textFormatNameForValue(int32_t value) const;
  // Takes only a full generated constant name ("ZRCNullValue_NullValue"). On success stores
  // the value through a non-null `outValue` and answers true; otherwise leaves it alone.
  bool getValueForEnumName(int32_t* outValue, std::string_view name) const;
  bool getValueForEnumTextFormatName(int32_t* outValue, std::string_view name) const;

 private:
  KVTx_ZRCEnumDescriptor(const char* name, const char* valueNames, const int32_t* values,
                         uint32_t count, ZRCEnumValidationFunc enumVerifier, uint32_t flags);

  // The value names' offsets, built on first use; null when they cannot be allocated (lookups
  // by name then find nothing).
  const uint32_t* calcValueNameOffsets() const;
  const char* valueNameAt(uint32_t index, const uint32_t* offsets) const {
    return valueNames_ + offsets[index];
  }

  const std::string name_;
  const char* const valueNames_;
  const int32_t* const values_;
  const ZRCEnumValidationFunc enumVerifier_;
  const uint8_t* extraTextFormatInfo_ = nullptr;
  const uint32_t valueCount_;
  const uint32_t flags_;

  mutable std::mutex lock_;
  mutable std::atomic<uint32_t*> nameOffsets_{nullptr};
};

// What a generated descriptor function does with its static slot: answers the descriptor
// already there; otherwise installs `build()`'s with one compare-and-swap and, when another
// thread won, destroys its own. Every caller gets the slot's one descriptor.
template <typename Build>
KVTx_ZRCEnumDescriptor* ZRCEnumDescriptorPublish(std::atomic<KVTx_ZRCEnumDescriptor*>* slot,
                                                 Build&& build) {
  if (KVTx_ZRCEnumDescriptor* existing = slot->load(std::memory_order_acquire)) return existing;
  KVTx_ZRCEnumDescriptor* fresh = build();
  KVTx_ZRCEnumDescriptor* expected = nullptr;
  if (!slot->compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    delete fresh;
  }
  return slot->load(std::memory_order_acquire);
}
