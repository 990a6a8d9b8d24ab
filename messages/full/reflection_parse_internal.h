#pragma once

// What the two reflection parsers (parse context and coded stream) share, so that they store
// the same values from the same bytes.

#include <cstdint>
#include <string>

namespace KVTx_proto2 {

class Descriptor;
class FieldDescriptor;
class Message;
class Reflection;

namespace internal {

// Every scalar type: all but strings, bytes, messages and groups.
bool IsPackableField(const FieldDescriptor* field);

// Stores one number, bool or enum read as `bits` (a varint, or little-endian fixed bytes): the
// Add form for a repeated field, the Set form otherwise. A closed enum keeps a number no member
// names as an unknown varint.
void StoreScalarBits(const Reflection* reflection, Message* message, const FieldDescriptor* field,
                     uint64_t bits);

// The field numbered `number` of `type`, else the extension of `type` that the parse's pool
// (when the input carries one) or else the reflection's pool knows; null for neither.
const FieldDescriptor* FieldOrExtension(const Reflection* reflection, const Descriptor* type,
                                        int number, const void* extension_pool);

// Places one MessageSet item whose type id and message bytes were read: into the message
// extension the pool knows by the type id, parsed with the remaining depth budget, else into an
// unknown length-delimited field numbered with the type id. False when the bytes do not parse.
bool PlaceMessageSetItem(Message* message, const Reflection* reflection, uint32_t type_id,
                         std::string payload, const void* extension_pool, void* extension_factory,
                         int depth);

}  // namespace internal
}  // namespace KVTx_proto2
