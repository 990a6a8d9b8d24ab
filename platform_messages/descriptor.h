#pragma once

// Descriptors of message classes, their fields, oneof groups and schema files, built once from
// the static records of descriptor_records.h. Every other part of the runtime reads fields
// only through them.
//
// Lifetime and threads: a message descriptor is built inside its class's one-time set-up
// (the allocation and set-up calls below, in that order, then published) and never freed or
// changed afterwards, so it is read from any thread without locks. The one lazily built part,
// the file descriptor, is made under the descriptor's own lock.
//
// Bad input: records are static data of generated code and trusted, except for the version
// marker: a creation call given another marker raises KVTException (internal inconsistency)
// before anything is built.

#include "platform_messages/descriptor_records.h"
#include "platform_messages/wire_format.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class KVTx_ZRCOneofDescriptor;
class KVTx_ZRCFileDescriptor;

class ZRCBytes;

// Raises unless `runtimeSupport` is the address of this runtime's version marker.
void ZRCCheckRuntimeSupport(const void* runtimeSupport);

// A bytes default of generated records (four big-endian length bytes, then the bytes) as a
// buffer that is never freed, as the descriptors holding it are not.
const ZRCBytes* ZRCBytesFromDefaultBlock(const uint8_t* block);

enum class ZRCFieldType : uint8_t { kSingle, kRepeated, kMap };

class KVTx_ZRCFieldDescriptor {
 public:
  // `record` points at the record, or at its default when `descriptorFlags` has
  // ZRCDescriptorFieldsWithDefault.
  KVTx_ZRCFieldDescriptor(const void* record, uint32_t descriptorFlags);
  KVTx_ZRCFieldDescriptor(KVTx_ZRCFieldDescriptor&&) = default;

  std::string_view name() const { return description_->name; }
  uint32_t number() const { return number_; }
  uint8_t dataType() const { return dataType_; }
  bool isRequired() const { return flags_ & ZRCFieldRequired; }
  bool isPackable() const { return flags_ & ZRCFieldPacked; }
  bool hasDefaultValue() const { return flags_ & ZRCFieldHasDefaultValue; }
  ZRCFieldType fieldType() const { return fieldType_; }
  bool isRepeated() const { return fieldType_ == ZRCFieldType::kRepeated; }
  bool isMap() const { return fieldType_ == ZRCFieldType::kMap; }
  // Int32 for the key codes 1 and anything outside 2-12.
  uint8_t mapKeyDataType() const;
  // Message and group fields.
  const ZRCClass* msgClass() const { return msgClass_; }
  // Enum fields; null otherwise.
  KVTx_ZRCEnumDescriptor* enumDescriptor() const { return enumDescriptor_; }
  const KVTx_ZRCOneofDescriptor* containingOneof() const { return containingOneof_; }
  // The enumeration's verifier (enum fields only).
  bool isValidEnumValue(int32_t value) const;
  // Repeated and map: zero. Bytes without a default: the shared empty buffer; string without
  // one: the empty string (as object references in valueObject). Otherwise the record's default.
  ZRCGenericValue defaultValue() const;
  // The schema's name of the field; empty when it cannot be told (flag 0x40 without extra
  // text-format information).
  std::string textFormatName() const;

  // What storage, parsing and writing read.
  const ZRCMessageFieldDescription* description() const { return description_; }
  int32_t hasIndex() const { return hasIndex_; }
  uint32_t offset() const { return offset_; }
  uint16_t flags() const { return flags_; }
  bool hasImplicitPresence() const { return flags_ & ZRCFieldImplicitPresence; }
  uint32_t tag() const { return tag_; }
  uint32_t alternateTag() const { return alternateTag_; }

 private:
  friend class KVTx_ZRCDescriptor;
  friend class KVTx_ZRCOneofDescriptor;

  const ZRCMessageFieldDescription* description_;
  const KVTx_ZRCOneofDescriptor* containingOneof_ = nullptr;
  const uint8_t* extraTextFormatInfo_ = nullptr;
  ZRCGenericValue defaultValue_{.valueUInt64 = 0};
  const ZRCClass* msgClass_ = nullptr;
  KVTx_ZRCEnumDescriptor* enumDescriptor_ = nullptr;
  uint32_t number_;
  int32_t hasIndex_;
  uint32_t offset_;
  uint32_t tag_;
  uint32_t alternateTag_;
  uint16_t flags_;
  uint8_t dataType_;
  ZRCFieldType fieldType_;
};

// The tag a field is written with, and the tag of a repeated scalar's other packing (which
// parsing accepts too).
inline uint32_t ZRCFieldTag(const KVTx_ZRCFieldDescriptor* field) {
  return field->tag();
}
inline uint32_t ZRCFieldAlternateTag(const KVTx_ZRCFieldDescriptor* field) {
  return field->alternateTag();
}

class KVTx_ZRCOneofDescriptor {
 public:
  KVTx_ZRCOneofDescriptor(const char* name, std::vector<KVTx_ZRCFieldDescriptor*> fields);
  KVTx_ZRCOneofDescriptor(KVTx_ZRCOneofDescriptor&&) = default;

  std::string_view name() const { return name_; }
  std::span<const KVTx_ZRCFieldDescriptor* const> fields() const { return fields_; }
  const KVTx_ZRCFieldDescriptor* fieldWithNumber(uint32_t number) const;
  const KVTx_ZRCFieldDescriptor* fieldWithName(std::string_view name) const;
  // The case word's index in the storage block (minus the members' hasIndex).
  int32_t hasIndex() const { return fields_.empty() ? 0 : fields_.front()->hasIndex(); }

 private:
  const char* name_;
  std::vector<KVTx_ZRCFieldDescriptor*> fields_;
};

class KVTx_ZRCFileDescriptor {
 public:
  KVTx_ZRCFileDescriptor(std::string package, const char* classPrefix);

  const std::string& package() const { return package_; }
  // Null when the file has no class prefix.
  const std::string* classPrefix() const { return hasClassPrefix_ ? &classPrefix_ : nullptr; }

  // Same package and same prefix (an absent prefix equals only an absent one).
  bool isEqual(const KVTx_ZRCFileDescriptor& other) const;
  uint64_t hash() const;

 private:
  std::string package_;
  std::string classPrefix_;
  bool hasClassPrefix_;
};

class KVTx_ZRCDescriptor {
 public:
  // Reads `fieldCount` records from `fields` (the long form with defaults when `flags` has
  // ZRCDescriptorFieldsWithDefault). Raises on a foreign version marker.
  static KVTx_ZRCDescriptor* allocDescriptorForClass(const ZRCClass* messageClass,
                                                     const char* messageName,
                                                     const void* runtimeSupport,
                                                     const ZRCFileDescription* fileDescription,
                                                     const void* fields, uint32_t fieldCount,
                                                     uint32_t storageSize, uint32_t flags);
  // Set-up calls, made before the descriptor is published, in this order and only when they
  // apply. Groups are numbered from `firstHasIndex` downwards.
  void setupOneofs(const char* const* names, uint32_t count, int32_t firstHasIndex);
  void setupExtraTextInfo(const uint8_t* extraTextFormatInfo);
  void setupExtensionRanges(const ZRCExtensionRange* ranges, uint32_t count);
  void setupContainingMessageClass(const ZRCClass* containingClass);

  const ZRCClass* messageClass() const { return messageClass_; }
  std::span<const KVTx_ZRCFieldDescriptor> fields() const { return fields_; }
  // Empty when the message has no oneof group.
  std::span<const KVTx_ZRCOneofDescriptor> oneofs() const { return oneofs_; }
  std::span<const ZRCExtensionRange> extensionRanges() const {
    return {extensionRanges_, extensionRangesCount_};
  }
  uint32_t extensionRangesCount() const { return extensionRangesCount_; }
  bool isWireFormat() const { return wireFormat_; }
  uint32_t storageSize() const { return storageSize_; }
  const ZRCFileDescription* fileDescription() const { return fileDescription_; }

  // The class's name ("KVTx_ZRCValue"), and the message's own ("Value").
  std::string_view name() const { return messageClass_->name; }
  const std::string& messageName() const { return messageName_; }
  // The containing message's descriptor, or null for a top-level message.
  KVTx_ZRCDescriptor* containingType() const;
  // "package.Outer.Inner"; without a package the names alone.
  std::string fullName() const;
  // Built on the first call.
  const KVTx_ZRCFileDescriptor* file() const;

  // First match in record order, or null.
  const KVTx_ZRCFieldDescriptor* fieldWithNumber(uint32_t number) const;
  // By accessor name ("typeURL"), not schema name.
  const KVTx_ZRCFieldDescriptor* fieldWithName(std::string_view name) const;
  const KVTx_ZRCOneofDescriptor* oneofWithName(std::string_view name) const;

 private:
  KVTx_ZRCDescriptor(const ZRCClass* messageClass, std::string messageName,
                     const ZRCFileDescription* fileDescription,
                     std::vector<KVTx_ZRCFieldDescriptor> fields, uint32_t storageSize,
                     bool wireFormat);

  const ZRCClass* messageClass_;
  std::string messageName_;
  const ZRCFileDescription* fileDescription_;
  std::vector<KVTx_ZRCFieldDescriptor> fields_;
  std::vector<KVTx_ZRCOneofDescriptor> oneofs_;
  uint32_t storageSize_;
  bool wireFormat_;
  const ZRCExtensionRange* extensionRanges_ = nullptr;
  uint32_t extensionRangesCount_ = 0;
  const ZRCClass* containingClass_ = nullptr;

  mutable std::mutex fileLock_;
  mutable std::atomic<const KVTx_ZRCFileDescriptor*> file_{nullptr};
};
