#pragma once

// The fields a message's schema does not know, as an editable set. A message keeps them as
// wire bytes (unknownFieldData()); a set is decoded from those bytes on request, can be
// inspected and changed, written back to bytes and merged into a message again. A set is a
// snapshot: changing it changes no message.
//
// Misuse raises KVTException: a field number below 1 (kInvalidArgumentException "Not a valid
// field number."), removing a field the set does not hold ("The field was not present."), a
// null message ("Message cannot be nil"), reading a field's value as another kind
// (kInternalInconsistencyException "ZRCUnknownField is the wrong type"), stored bytes that do
// not decode ("Internal error: Unknown field data from message was malformed.").
//
// Threads: a set is used by one thread at a time.

#include "platform_messages/zrc_object.h"
#include "platform_messages/zrc_string.h"

#include <cstdint>
#include <string>
#include <vector>

class KVTx_ZRCMessage;
class KVTx_ZRCUnknownFields;

enum class ZRCUnknownFieldType : uint8_t {
  kVarint = 0,
  kFixed32 = 1,
  kFixed64 = 2,
  kLengthDelimited = 3,
  kGroup = 4
};

class KVTx_ZRCUnknownField final : public ZRCObject {
 public:
  static ZRCRef<KVTx_ZRCUnknownField> initWithNumberVarint(int32_t number, uint64_t value);
  static ZRCRef<KVTx_ZRCUnknownField> initWithNumberFixed32(int32_t number, uint32_t value);
  static ZRCRef<KVTx_ZRCUnknownField> initWithNumberFixed64(int32_t number, uint64_t value);
  // Keeps a copy of the bytes.
  static ZRCRef<KVTx_ZRCUnknownField> initWithNumberLengthDelimited(int32_t number,
                                                                    std::string_view bytes);
  // Keeps the set itself.
  static ZRCRef<KVTx_ZRCUnknownField> initWithNumberGroup(int32_t number,
                                                          ZRCRef<KVTx_ZRCUnknownFields> group);

  int32_t number() const { return number_; }
  ZRCUnknownFieldType type() const { return type_; }
  uint64_t varint() const;
  uint32_t fixed32() const;
  uint64_t fixed64() const;
  const ZRCBytes& lengthDelimited() const;
  KVTx_ZRCUnknownFields* group() const;

  // Itself for the immutable kinds; a group field with a deep copy of its set.
  ZRCRef<KVTx_ZRCUnknownField> copy() const;
  bool isEqual(const ZRCObject& other) const override;
  uint64_t hash() const override;
  std::string description() const override;

 private:
  KVTx_ZRCUnknownField(int32_t number, ZRCUnknownFieldType type) : number_(number), type_(type) {}
  // A field of one of the numeric kinds.
  static ZRCRef<KVTx_ZRCUnknownField> withNumber(int32_t number, ZRCUnknownFieldType type,
                                                 uint64_t value);

  const int32_t number_;
  const ZRCUnknownFieldType type_;
  uint64_t number64_ = 0;   // varint, fixed32, fixed64
  ZRCRef<ZRCBytes> bytes_;  // length-delimited
  ZRCRef<KVTx_ZRCUnknownFields> group_;
};

class KVTx_ZRCUnknownFields final : public ZRCObject {
 public:
  static ZRCRef<KVTx_ZRCUnknownFields> init();
  // The unknown fields of `message`, decoded from its stored bytes.
  static ZRCRef<KVTx_ZRCUnknownFields> initFromMessage(const KVTx_ZRCMessage* message);

  uint64_t count() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }
  // In the order they were read or added.
  const std::vector<ZRCRef<KVTx_ZRCUnknownField>>& fieldsInOrder() const { return fields_; }
  // Those with the number, in order; empty when there are none.
  std::vector<KVTx_ZRCUnknownField*> fields(int32_t number) const;

  void addFieldNumberVarint(int32_t number, uint64_t value);
  void addFieldNumberFixed32(int32_t number, uint32_t value);
  void addFieldNumberFixed64(int32_t number, uint64_t value);
  void addFieldNumberLengthDelimited(int32_t number, std::string_view bytes);
  // A group field with a new empty set, which the caller fills.
  KVTx_ZRCUnknownFields* addGroupWithFieldNumber(int32_t number);
  // A copy of `field` (groups deep-copied), added and answered.
  KVTx_ZRCUnknownField* addCopyOfField(const KVTx_ZRCUnknownField& field);
  // Removes that very field object.
  void removeField(const KVTx_ZRCUnknownField* field);
  void clearFieldNumber(int32_t number);

  bool getFirstVarint(int32_t number, uint64_t* value) const;
  bool getFirstFixed32(int32_t number, uint32_t* value) const;
  bool getFirstFixed64(int32_t number, uint64_t* value) const;
  const ZRCBytes* firstLengthDelimited(int32_t number) const;
  KVTx_ZRCUnknownFields* firstGroup(int32_t number) const;

  // The set in wire format; null when writing it failed.
  ZRCRef<ZRCBytes> serializeAsData() const;
  size_t serializedSize() const;

  ZRCRef<KVTx_ZRCUnknownFields> copy() const;
  bool isEqual(const ZRCObject& other) const override;
  uint64_t hash() const override;
  std::string description() const override;

  // Appends the fields of wire bytes; false when they are malformed.
  bool decode(std::string_view bytes);

 private:
  KVTx_ZRCUnknownFields() = default;
  friend class ZRCUnknownFieldsCoding;

  std::vector<ZRCRef<KVTx_ZRCUnknownField>> fields_;
};

// Clears the unknown fields of the message and of every message below it (sub-messages, array
// elements, map values, message extensions), without recursion. Placeholders that are not
// attached are left alone.
void ZRCMessageDropUnknownFieldsRecursively(KVTx_ZRCMessage* message);
