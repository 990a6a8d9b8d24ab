#pragma once

// Writing and sizing any message through its descriptor and Reflection: what messages without
// a compiled serialiser (dynamic messages) use for ByteSizeLong and _InternalSerialize.
//
// Order: the fields that ListFields reports (extensions among them, by number), then the
// unknown fields as stored (as MessageSet items for a MessageSet type). A map entry type writes
// key and value even when they are defaults. On a deterministic stream map entries come out in
// key order.
//
// Contract: sub-messages are written with the size cached by the last ByteSize over the same
// unchanged message, so ByteSize must come first. Strings that fail a required UTF-8 check are
// written unchanged.

#include <cstddef>
#include <cstdint>

namespace KVTx_proto2 {

class FieldDescriptor;
class Message;
class UnknownFieldSet;

namespace io {
class EpsCopyOutputStream;
}  // namespace io

namespace internal {

class WireFormat {
 public:
  static size_t ByteSize(const Message& message);
  static size_t FieldByteSize(const FieldDescriptor* field, const Message& message);
  static uint8_t* _InternalSerialize(const Message& message, uint8_t* target,
                                     io::EpsCopyOutputStream* stream);
  static uint8_t* InternalSerializeField(const FieldDescriptor* field, const Message& message,
                                         uint8_t* target, io::EpsCopyOutputStream* stream);

  // Only the length-delimited records, each as a MessageSet item; the others are dropped.
  static size_t ComputeUnknownMessageSetItemsSize(const UnknownFieldSet& unknown);
  static uint8_t* InternalSerializeUnknownMessageSetItemsToArray(const UnknownFieldSet& unknown,
                                                                 uint8_t* target,
                                                                 io::EpsCopyOutputStream* stream);
};

}  // namespace internal
}  // namespace KVTx_proto2
