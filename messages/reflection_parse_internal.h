#pragma once

// What the two reflection parsers (parse context and coded stream) share, so that they store
// the same values from the same bytes.

#include <cstdint>

namespace KVTx_proto2 {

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

}  // namespace internal
}  // namespace KVTx_proto2
