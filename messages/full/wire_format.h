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
#include <string_view>

namespace KVTx_proto2 {

class FieldDescriptor;
class Message;
class Reflection;
class UnknownFieldSet;

namespace io {
class CodedInputStream;
class EpsCopyOutputStream;
}  // namespace io

namespace internal {

class ParseContext;
struct WritePlan;

// Frees what Reflection::GetWritePlan made (null allowed).
void DeleteWritePlan(const WritePlan* plan);

// Installs the reflection handlers into the table runtime's handler numbers.
void InstallFullRuntimeHandlersOnce();

class WireFormat {
 public:
  // Parsing from a parse context: the position after what was read, or null. Fields merge
  // into the message; what cannot be placed (unknown numbers, mismatched wire types, closed-enum
  // values no member names, extensions) is kept as unknown fields. A string field that requires
  // UTF-8 and holds invalid bytes fails the parse.
  static const char* _InternalParse(Message* message, const char* ptr, ParseContext* ctx);
  static const char* _InternalParseAndMergeField(Message* message, const char* ptr,
                                                 ParseContext* ctx, uint64_t tag,
                                                 const Reflection* reflection,
                                                 const FieldDescriptor* field);
  // A MessageSet body: items up to the end of the region or an end-group tag.
  static const char* ParseMessageSet(Message* message, const char* ptr, ParseContext* ctx);
  // Fields of `bytes` merged into the message by the parse-context form, with `depth` levels of
  // nesting left; false unless all of them parse.
  static bool MergeFieldFromString(Message* message, std::string_view bytes, int depth);

  // Parsing from a coded stream: fields up to the end of the input or limit, or an end-group
  // tag (the stream's last tag tells which). Accepts and builds what the parse-context form
  // does from the same bytes.
  static bool ParseAndMergePartial(io::CodedInputStream* input, Message* message);

  static size_t ByteSize(const Message& message);
  static size_t FieldByteSize(const FieldDescriptor* field, const Message& message);
  static uint8_t* _InternalSerialize(const Message& message, uint8_t* target,
                                     io::EpsCopyOutputStream* stream);
  static uint8_t* InternalSerializeField(const FieldDescriptor* field, const Message& message,
                                         uint8_t* target, io::EpsCopyOutputStream* stream);

  // The records of an unknown-field set, in their order.
  static size_t ComputeUnknownFieldsSize(const UnknownFieldSet& unknown);
  static uint8_t* InternalSerializeUnknownFieldsToArray(const UnknownFieldSet& unknown,
                                                        uint8_t* target,
                                                        io::EpsCopyOutputStream* stream);
  // Into a flat array of at least ComputeUnknownFieldsSize bytes; returns the end position.
  static uint8_t* SerializeUnknownFieldsToArray(const UnknownFieldSet& unknown, uint8_t* target);

  // Only the length-delimited records, each as a MessageSet item; the others are dropped.
  static size_t ComputeUnknownMessageSetItemsSize(const UnknownFieldSet& unknown);
  static uint8_t* InternalSerializeUnknownMessageSetItemsToArray(const UnknownFieldSet& unknown,
                                                                 uint8_t* target,
                                                                 io::EpsCopyOutputStream* stream);
};

}  // namespace internal
}  // namespace KVTx_proto2
