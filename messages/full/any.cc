/*
 * Recognises an Any by its descriptor and hands packing and unpacking to the lite functions,
 * supplying the type name that a full message knows about itself. The packing form without a
 * prefix calls the one with it, so both build the URL in the same way.
 */
#include "messages/full/any.h"

#include "messages/any.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"

namespace KVTx_proto2::internal {

bool GetAnyFieldDescriptors(const Message& message, const FieldDescriptor** type_url_field,
                            const FieldDescriptor** value_field) {
  const Descriptor* descriptor = message.GetDescriptor();
  if (descriptor->full_name() != kAnyFullTypeName) return false;
  *type_url_field = descriptor->FindFieldByNumber(1);
  *value_field = descriptor->FindFieldByNumber(2);
  // Each pointer is tested for null before its type is read, since a message of this name need not
  // have fields 1 and 2.
  return *type_url_field != nullptr && (*type_url_field)->type() == FieldDescriptor::TYPE_STRING &&
         *value_field != nullptr && (*value_field)->type() == FieldDescriptor::TYPE_BYTES;
}

bool InternalPackFrom(const Message& message, StringPieceField* type_url, KVTx_corex::Cord* value) {
  return InternalPackFrom(message, TextFormat::kStandardTypeUrlPrefix, type_url, value);
}

bool InternalPackFrom(const Message& message, std::string_view type_url_prefix,
                      StringPieceField* type_url, KVTx_corex::Cord* value) {
  return InternalPackFromLite(message, type_url_prefix, message.GetTypeName(), type_url, value);
}

bool InternalUnpackTo(std::string_view type_url, const KVTx_corex::Cord& value, Message* message) {
  return InternalUnpackToLite(message->GetTypeName(), type_url, value, message);
}

}  // namespace KVTx_proto2::internal
