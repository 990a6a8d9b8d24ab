#pragma once

// The Any message of full messages: recognised by its descriptor, packed from and unpacked to
// any full message by the message's own type name. The text format leans on these to read and
// print Any values expanded.

#include "corelib/strings/cord.h"

#include <string_view>

namespace KVTx_proto2 {

class FieldDescriptor;
class Message;

namespace internal {

class StringPieceField;

inline constexpr std::string_view kAnyFullTypeName = "orbano.protobuf.Any";

// Whether `message` is an Any: its type is kAnyFullTypeName, with a string field 1 (the type
// URL) and a bytes field 2 (the value). Fields 1 and 2, either perhaps null, are stored
// whenever the type is kAnyFullTypeName; nothing is stored otherwise.
bool GetAnyFieldDescriptors(const Message& message, const FieldDescriptor** type_url_field,
                            const FieldDescriptor** value_field);

// Packs `message` into an Any's two fields: the type URL is the prefix (with a "/" added when it
// has none at its end) and the message's type name; the result is whether serialising
// succeeded. The first form uses the standard prefix.
bool InternalPackFrom(const Message& message, StringPieceField* type_url, KVTx_corex::Cord* value);
bool InternalPackFrom(const Message& message, std::string_view type_url_prefix,
                      StringPieceField* type_url, KVTx_corex::Cord* value);

// Parses `value` into `message` when `type_url` is a prefix, "/" and the message's type name;
// false otherwise, leaving the message untouched.
bool InternalUnpackTo(std::string_view type_url, const KVTx_corex::Cord& value, Message* message);

}  // namespace internal
}  // namespace KVTx_proto2
