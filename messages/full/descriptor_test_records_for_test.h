/*
 * Each helper adds one element to a parent record, or fills a slot the caller has added, and most
 * return the element so a test can go on setting it. The pointers belong to the parent record and
 * live no longer than it does. BuildFileRecord ties them together: it makes a local record, lets
 * the test's callable fill it, and hands it to the pool.
 */
#pragma once

// Short ways to write the file records that the descriptor tests build.

#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"

#include <string_view>

namespace KVTx_proto2 {
namespace test_records {

inline DescriptorProto* AddMessage(FileDescriptorProto* file, std::string_view name) {
  DescriptorProto* message = file->add_message_type();
  message->set_name(name);
  return message;
}

inline DescriptorProto* AddNested(DescriptorProto* parent, std::string_view name) {
  DescriptorProto* message = parent->add_nested_type();
  message->set_name(name);
  return message;
}

// Shared by AddField and AddExtension, so both set the same members in the same way.
inline FieldDescriptorProto* FillField(FieldDescriptorProto* field, std::string_view name,
                                       int number, FieldDescriptorProto_Label label,
                                       FieldDescriptorProto_Type type, std::string_view type_name) {
  field->set_name(name);
  field->set_number(number);
  field->set_label(label);
  field->set_type(type);
  // An empty name leaves type_name unset, which is how scalar fields are written.
  if (!type_name.empty()) field->set_type_name(type_name);
  return field;
}

inline FieldDescriptorProto*
AddField(DescriptorProto* message, std::string_view name, int number,
         FieldDescriptorProto_Type type = FieldDescriptorProto::TYPE_INT32,
         FieldDescriptorProto_Label label = FieldDescriptorProto::LABEL_OPTIONAL,
         std::string_view type_name = "") {
  return FillField(message->add_field(), name, number, label, type, type_name);
}

// The caller adds the slot itself, because an extension may be declared in a file or inside a
// message.
inline FieldDescriptorProto*
AddExtension(FieldDescriptorProto* slot, std::string_view name, int number,
             std::string_view extendee,
             FieldDescriptorProto_Type type = FieldDescriptorProto::TYPE_INT32,
             std::string_view type_name = "") {
  FillField(slot, name, number, FieldDescriptorProto::LABEL_OPTIONAL, type, type_name);
  slot->set_extendee(extendee);
  return slot;
}

inline EnumDescriptorProto*
AddEnumValues(EnumDescriptorProto* e, std::string_view name,
              std::initializer_list<std::pair<const char*, int>> values) {
  e->set_name(name);
  for (const auto& [value_name, number] : values) {
    EnumValueDescriptorProto* value = e->add_value();
    value->set_name(value_name);
    value->set_number(number);
  }
  return e;
}

// The end is exclusive: 100 and 200 cover the numbers 100 to 199.
inline void AddRange(DescriptorProto* message, int start, int end) {
  DescriptorProto_ExtensionRange* range = message->add_extension_range();
  range->set_start(start);
  range->set_end(end);
}

// Builds one file record of the given syntax into `pool`; `fill` adds its elements. Null when
// the pool refuses it.
template <typename Fill>
const FileDescriptor* BuildFileRecord(DescriptorPool* pool, std::string_view name,
                                      std::string_view package, std::string_view syntax,
                                      Fill fill) {
  FileDescriptorProto file;
  file.set_name(name);
  file.set_package(package);
  file.set_syntax(syntax);
  // Runs after the header members are set, so a test can still override them.
  fill(&file);
  return pool->BuildFile(file);
}

}  // namespace test_records
}  // namespace KVTx_proto2
