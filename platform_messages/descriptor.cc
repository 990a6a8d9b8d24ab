/*
 * Turns the static field records of generated code into descriptors and answers lookups on them.
 * allocDescriptorForClass checks the version marker, then steps through the records and builds one
 * field descriptor from each; the set-up calls afterwards complete that same object with oneof
 * groups, text-format data, extension ranges and the containing class. Oneof groups and fields
 * point at each other inside the descriptor's own vectors, so neither vector may grow once
 * setupOneofs has run. Names, records and ranges are mostly held as pointers into the static data,
 * which must outlive the descriptors.
 */
#include "platform_messages/descriptor.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/text_format_name.h"
#include "platform_messages/zrc_string.h"

#include <cstring>
#include <functional>

const int32_t KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610 = 20250610;

void ZRCCheckRuntimeSupport(const void* runtimeSupport) {
  // Compares addresses, not values: a different variable holding the same number is rejected too.
  if (runtimeSupport != &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610) {
    throw KVTException(kInternalInconsistencyException,
                       "Proto generation source appears to have been from unsupported version.");
  }
}

const ZRCBytes* ZRCBytesFromDefaultBlock(const uint8_t* block) {
  // Each byte is widened before its shift, as shifting a promoted int by 24 could reach the sign
  // bit. The block 00 00 00 03 'a' 'b' 'c' gives a length of 3 and the bytes "abc". Nothing bounds
  // the read, so the block must really hold 4 + length bytes.
  const uint32_t length = (uint32_t{block[0]} << 24) | (uint32_t{block[1]} << 16) |
                          (uint32_t{block[2]} << 8) | uint32_t{block[3]};
  return ZRCBytes::create(std::string_view(reinterpret_cast<const char*>(block + 4), length))
      .leak();
}

KVTx_ZRCFieldDescriptor::KVTx_ZRCFieldDescriptor(const void* record, uint32_t descriptorFlags) {
  const bool withDefault = descriptorFlags & ZRCDescriptorFieldsWithDefault;
  // The long record embeds the short one as `core`, so the code below reads both forms through one
  // pointer. The flag must match the real layout, since `record` is untyped.
  const auto* r = withDefault
                      ? &static_cast<const ZRCMessageFieldDescriptionWithDefault*>(record)->core
                      : static_cast<const ZRCMessageFieldDescription*>(record);
  description_ = r;
  number_ = r->number;
  hasIndex_ = r->hasIndex;
  offset_ = r->offset;
  flags_ = r->flags;
  dataType_ = r->dataType;
  // Repeated is tested first, so it wins if map key bits are set as well.
  fieldType_ = (flags_ & ZRCFieldRepeated)     ? ZRCFieldType::kRepeated
               : (flags_ & ZRCFieldMapKeyMask) ? ZRCFieldType::kMap
                                               : ZRCFieldType::kSingle;
  // The data type decides which member of typeReference is valid; reading the other would
  // misinterpret it.
  if (ZRCDataTypeIsMessage(dataType_)) {
    msgClass_ = r->typeReference.clazz;
  } else if (dataType_ == ZRCDataTypeEnum) {
    enumDescriptor_ = r->typeReference.enumDescriptor();
  }
  // Repeated and map fields skip this and keep the zero default from the member initialiser.
  if (withDefault && (flags_ & (ZRCFieldMapKeyMask | ZRCFieldRepeated)) == 0) {
    defaultValue_ = static_cast<const ZRCMessageFieldDescriptionWithDefault*>(record)->defaultValue;
    // The static pointer is replaced by an object that is deliberately leaked, since descriptors
    // live for good. Bytes carry a length and may contain zeros, while a string default ends at
    // its first NUL. A null pointer stays null and is handled in defaultValue().
    if (dataType_ == ZRCDataTypeBytes && defaultValue_.valueData != nullptr) {
      defaultValue_.valueObject = ZRCBytesFromDefaultBlock(defaultValue_.valueData);
    } else if (dataType_ == ZRCDataTypeString && defaultValue_.valueString != nullptr) {
      defaultValue_.valueObject =
          ZRCString::create(std::string_view(defaultValue_.valueString)).leak();
    }
  }
  // isPackable() reads flags_, which must be set by now. A packed int32 field 4 gets tag 0x22 and
  // alternate tag 0x20, and an unpacked one the reverse. Map entries are length-delimited whatever
  // the data type.
  tag_ = ZRCWireFormatMakeTag(number_, fieldType_ == ZRCFieldType::kMap
                                           ? ZRCWireFormatLengthDelimited
                                           : ZRCWireFormatForType(dataType_, isPackable()));
  alternateTag_ = ZRCWireFormatMakeTag(number_, ZRCWireFormatForType(dataType_, !isPackable()));
}

uint8_t KVTx_ZRCFieldDescriptor::mapKeyDataType() const {
  // The mask isolates the key code and the shift brings it down to the enumerator's value. A field
  // without map key bits also ends up at the Int32 default.
  switch ((flags_ & ZRCFieldMapKeyMask) >> kZRCFieldMapKeyShift) {
  case ZRCMapKeyInt64:
    return ZRCDataTypeInt64;
  case ZRCMapKeyUInt32:
    return ZRCDataTypeUInt32;
  case ZRCMapKeyUInt64:
    return ZRCDataTypeUInt64;
  case ZRCMapKeySInt32:
    return ZRCDataTypeSInt32;
  case ZRCMapKeySInt64:
    return ZRCDataTypeSInt64;
  case ZRCMapKeyFixed32:
    return ZRCDataTypeFixed32;
  case ZRCMapKeyFixed64:
    return ZRCDataTypeFixed64;
  case ZRCMapKeySFixed32:
    return ZRCDataTypeSFixed32;
  case ZRCMapKeySFixed64:
    return ZRCDataTypeSFixed64;
  case ZRCMapKeyBool:
    return ZRCDataTypeBool;
  case ZRCMapKeyString:
    return ZRCDataTypeString;
  default:
    return ZRCDataTypeInt32;
  }
}

bool KVTx_ZRCFieldDescriptor::isValidEnumValue(int32_t value) const {
  // Dereferences the enum descriptor unchecked, so calling this on a field of another type is
  // undefined.
  return enumDescriptor_->enumVerifier()(value);
}

ZRCGenericValue KVTx_ZRCFieldDescriptor::defaultValue() const {
  if (flags_ & ZRCFieldRepeated) return defaultValue_;
  // A null object means the record gave no default; callers get the shared empty object instead of
  // null.
  if (dataType_ == ZRCDataTypeBytes && defaultValue_.valueObject == nullptr) {
    return ZRCGenericValue{.valueObject = ZRCBytes::empty()};
  }
  if (dataType_ == ZRCDataTypeString && defaultValue_.valueObject == nullptr) {
    return ZRCGenericValue{.valueObject = ZRCString::empty()};
  }
  return defaultValue_;
}

std::string KVTx_ZRCFieldDescriptor::textFormatName() const {
  std::string_view name = description_->name;
  if (flags_ & ZRCFieldTextFormatNameCustom) {
    // The field number selects the entry in the block shared by the message's fields.
    return ZRCDecodeTextFormatName(extraTextFormatInfo_, static_cast<int32_t>(number_), name);
  }
  // The order of the two cuts matters: "itemArray_p" loses "_p" first, and only then ends with
  // "Array" and becomes "item".
  if (name.ends_with("_p")) name.remove_suffix(2);
  if ((flags_ & ZRCFieldRepeated) && name.ends_with("Array")) name.remove_suffix(5);
  std::string result;
  // Groups keep their camel case and only get a capital first letter: "myGroup" becomes "MyGroup".
  if (dataType_ == ZRCDataTypeGroup) {
    result = name;
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z')
      result[0] = static_cast<char>(result[0] - 'a' + 'A');
    return result;
  }
  result.reserve(name.size() + 4);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Each later capital becomes an underscore and its lower-case letter: "fooBar" gives
    // "foo_bar", and "typeURL" gives "type_u_r_l". A capital in first place is kept as it is.
    if (i > 0 && c >= 'A' && c <= 'Z') {
      result += '_';
      result += static_cast<char>(c - 'A' + 'a');
    } else {
      result += c;
    }
  }
  return result;
}

// Owns neither the name nor the fields; both must outlive the group.
KVTx_ZRCOneofDescriptor::KVTx_ZRCOneofDescriptor(const char* name,
                                                 std::vector<KVTx_ZRCFieldDescriptor*> fields)
    : name_(name), fields_(std::move(fields)) {}

const KVTx_ZRCFieldDescriptor* KVTx_ZRCOneofDescriptor::fieldWithNumber(uint32_t number) const {
  for (const KVTx_ZRCFieldDescriptor* field : fields_) {
    if (field->number() == number) return field;
  }
  return nullptr;
}

const KVTx_ZRCFieldDescriptor* KVTx_ZRCOneofDescriptor::fieldWithName(std::string_view name) const {
  for (const KVTx_ZRCFieldDescriptor* field : fields_) {
    if (field->name() == name) return field;
  }
  return nullptr;
}

// The flag keeps a missing prefix apart from an empty one, which look the same in classPrefix_.
KVTx_ZRCFileDescriptor::KVTx_ZRCFileDescriptor(std::string package, const char* classPrefix)
    : package_(std::move(package)), classPrefix_(classPrefix != nullptr ? classPrefix : ""),
      hasClassPrefix_(classPrefix != nullptr) {}

bool KVTx_ZRCFileDescriptor::isEqual(const KVTx_ZRCFileDescriptor& other) const {
  if (this == &other) return true;
  return package_ == other.package_ && hasClassPrefix_ == other.hasClassPrefix_ &&
         classPrefix_ == other.classPrefix_;
}

uint64_t KVTx_ZRCFileDescriptor::hash() const {
  // Equal descriptors have equal packages and so equal hashes. Files that differ only in prefix
  // collide, which isEqual then resolves.
  return std::hash<std::string>()(package_);
}

KVTx_ZRCDescriptor::KVTx_ZRCDescriptor(const ZRCClass* messageClass, std::string messageName,
                                       const ZRCFileDescription* fileDescription,
                                       std::vector<KVTx_ZRCFieldDescriptor> fields,
                                       uint32_t storageSize, bool wireFormat)
    : messageClass_(messageClass), messageName_(std::move(messageName)),
      fileDescription_(fileDescription), fields_(std::move(fields)), storageSize_(storageSize),
      wireFormat_(wireFormat) {}

KVTx_ZRCDescriptor* KVTx_ZRCDescriptor::allocDescriptorForClass(
    const ZRCClass* messageClass, const char* messageName, const void* runtimeSupport,
    const ZRCFileDescription* fileDescription, const void* fields, uint32_t fieldCount,
    uint32_t storageSize, uint32_t flags) {
  // Comes first because the layout of the records can only be relied on once the marker matches.
  ZRCCheckRuntimeSupport(runtimeSupport);
  std::vector<KVTx_ZRCFieldDescriptor> descriptors;
  descriptors.reserve(fieldCount);
  // The records are walked as raw bytes, so the step must be the size of the form in use.
  const size_t stride = (flags & ZRCDescriptorFieldsWithDefault)
                            ? sizeof(ZRCMessageFieldDescriptionWithDefault)
                            : sizeof(ZRCMessageFieldDescription);
  const auto* record = static_cast<const uint8_t*>(fields);
  for (uint32_t i = 0; i < fieldCount; ++i, record += stride) {
    descriptors.emplace_back(record, flags);
  }
  return new KVTx_ZRCDescriptor(messageClass, messageName != nullptr ? messageName : "",
                                fileDescription, std::move(descriptors), storageSize,
                                (flags & ZRCDescriptorWireFormat) != 0);
}

void KVTx_ZRCDescriptor::setupOneofs(const char* const* names, uint32_t count,
                                     int32_t firstHasIndex) {
  oneofs_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<KVTx_ZRCFieldDescriptor*> members;
    for (KVTx_ZRCFieldDescriptor& field : fields_) {
      // Member fields carry their group's negative number as hasIndex. With firstHasIndex -1 and
      // two groups, fields with -1 join the first and fields with -2 the second. The cast keeps
      // the subtraction signed.
      if (field.hasIndex_ == firstHasIndex - static_cast<int32_t>(i)) members.push_back(&field);
    }
    oneofs_.emplace_back(names[i], std::move(members));
  }
  // Back links only once the vector has stopped moving.
  for (KVTx_ZRCOneofDescriptor& oneof : oneofs_) {
    for (const KVTx_ZRCFieldDescriptor* member : oneof.fields()) {
      // The cast is sound because the members are this descriptor's own non-const fields, which
      // fields() merely exposes as const.
      const_cast<KVTx_ZRCFieldDescriptor*>(member)->containingOneof_ = &oneof;
    }
  }
}

void KVTx_ZRCDescriptor::setupExtraTextInfo(const uint8_t* extraTextFormatInfo) {
  if (extraTextFormatInfo == nullptr) return;
  for (KVTx_ZRCFieldDescriptor& field : fields_) {
    if (field.flags_ & ZRCFieldTextFormatNameCustom)
      field.extraTextFormatInfo_ = extraTextFormatInfo;
  }
}

void KVTx_ZRCDescriptor::setupExtensionRanges(const ZRCExtensionRange* ranges, uint32_t count) {
  extensionRanges_ = ranges;
  extensionRangesCount_ = count;
}

void KVTx_ZRCDescriptor::setupContainingMessageClass(const ZRCClass* containingClass) {
  containingClass_ = containingClass;
}

KVTx_ZRCDescriptor* KVTx_ZRCDescriptor::containingType() const {
  // Set-up stores just the class, and its descriptor is looked up on each call.
  return containingClass_ != nullptr ? containingClass_->descriptor() : nullptr;
}

std::string KVTx_ZRCDescriptor::fullName() const {
  if (messageName_.empty()) return {};
  if (const KVTx_ZRCDescriptor* containing = containingType()) {
    // Recurses outwards, so the package is added once, by the outermost message: "pkg.Outer" and
    // then "pkg.Outer.Inner".
    return containing->fullName() + "." + messageName_;
  }
  if (fileDescription_ != nullptr && fileDescription_->package != nullptr) {
    return std::string(fileDescription_->package) + "." + messageName_;
  }
  return messageName_;
}

const KVTx_ZRCFileDescriptor* KVTx_ZRCDescriptor::file() const {
  // Fast path without the lock. The acquire pairs with the release store below, so a reader that
  // sees the pointer also sees the finished object.
  if (const KVTx_ZRCFileDescriptor* file = file_.load(std::memory_order_acquire)) return file;
  std::lock_guard<std::mutex> lock(fileLock_);
  // Another thread may have built it while this one waited. Relaxed is enough here, since the
  // mutex already orders the two.
  if (const KVTx_ZRCFileDescriptor* file = file_.load(std::memory_order_relaxed)) return file;
  const char* package = fileDescription_ != nullptr ? fileDescription_->package : nullptr;
  const char* prefix = fileDescription_ != nullptr ? fileDescription_->prefix : nullptr;
  auto* file = new KVTx_ZRCFileDescriptor(package != nullptr ? package : "", prefix);
  file_.store(file, std::memory_order_release);
  return file;
}

// A linear scan, as are the lookups below, so cost grows with the number of fields. The result
// points into fields_ and belongs to the descriptor.
const KVTx_ZRCFieldDescriptor* KVTx_ZRCDescriptor::fieldWithNumber(uint32_t number) const {
  for (const KVTx_ZRCFieldDescriptor& field : fields_) {
    if (field.number() == number) return &field;
  }
  return nullptr;
}

const KVTx_ZRCFieldDescriptor* KVTx_ZRCDescriptor::fieldWithName(std::string_view name) const {
  for (const KVTx_ZRCFieldDescriptor& field : fields_) {
    if (field.name() == name) return &field;
  }
  return nullptr;
}

const KVTx_ZRCOneofDescriptor* KVTx_ZRCDescriptor::oneofWithName(std::string_view name) const {
  for (const KVTx_ZRCOneofDescriptor& oneof : oneofs_) {
    if (oneof.name() == name) return &oneof;
  }
  return nullptr;
}
