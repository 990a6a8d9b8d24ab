#pragma once

// What the text format's parser, printer and debug strings share; internal to them.
//
// Map fields: reflection reaches a map only as a whole, so the text format moves map entries
// through their wire form. The parser encodes each entry it reads and merges it into the
// message (a later key replaces an earlier one, as in binary parsing); the printer reads the
// entries back from the message's bytes.

#include "messages/full/text_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace KVTx_proto2 {

class FieldDescriptor;
class Message;
class UnknownField;
class UnknownFieldSet;

namespace internal {

// Printed in place of every redacted value and of unknown fields' values in debug text.
inline constexpr std::string_view kFieldValueReplacement = "[REDACTED: see policy]";

// Parses bytes as unknown fields with groups and nesting bounded by `recursion_limit`.
bool ParseUnknownFieldsWithLimit(std::string_view bytes, int recursion_limit,
                                 UnknownFieldSet* fields);

// One scalar of any type; the member that the field's value kind names is the value.
struct MapScalarValue {
  int32_t int32 = 0;
  uint32_t uint32 = 0;
  int64_t int64 = 0;
  uint64_t uint64 = 0;
  float float_value = 0;
  double double_value = 0;
  bool bool_value = false;
  std::string string;
};

void AppendWireVarint(uint64_t value, std::string* out);
// A length-delimited field: tag, length, bytes.
void AppendWireLengthDelimited(int number, std::string_view bytes, std::string* out);
// The tag and encoding of `value` as field's declared type.
void AppendWireScalar(const FieldDescriptor* field, const MapScalarValue& value, std::string* out);
// Decodes a stored field of field's declared type; false when the wire kind does not match.
bool ReadWireScalar(const FieldDescriptor* field, const UnknownField& stored,
                    MapScalarValue* value);

// Prints a scalar of field's type (an enum by name when it has one) through `printer`.
void PrintScalarValue(const FieldDescriptor* field, const MapScalarValue& value,
                      const TextFormat::FastFieldValuePrinter& printer,
                      TextFormat::BaseTextGenerator* generator);

// Collects one entry's key and value while it is parsed, then merges it into the map.
// The prototype of `type` for a value inside `owner`: the compiled class, else one from the
// factory that made `owner` (so a dynamic message's map values are dynamic messages of that
// factory); null when neither has one.
const Message* ValuePrototype(const Message& owner, const Descriptor* type);

class MapEntryHolder {
 public:
  MapEntryHolder(const Message* message, const FieldDescriptor* map_field);
  ~MapEntryHolder();
  MapEntryHolder(const MapEntryHolder&) = delete;
  MapEntryHolder& operator=(const MapEntryHolder&) = delete;

  const FieldDescriptor* key_field() const { return key_field_; }
  const FieldDescriptor* value_field() const { return value_field_; }
  void Set(const FieldDescriptor* field, const MapScalarValue& value);
  // The value message, made on first use; null when no prototype of its type can be found.
  Message* mutable_message_value();
  // False when the message refuses the entry's bytes.
  bool InsertInto(Message* message) const;

 private:
  const Message* owner_;
  const FieldDescriptor* map_field_;
  const FieldDescriptor* key_field_;
  const FieldDescriptor* value_field_;
  bool has_key_ = false;
  bool has_value_ = false;
  MapScalarValue key_;
  MapScalarValue value_;
  std::unique_ptr<Message> message_value_;
};

}  // namespace internal
}  // namespace KVTx_proto2
