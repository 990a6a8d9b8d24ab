#pragma once

// Static operations on the message wire format beyond the parser and the output buffer: the
// size functions of repeated scalar fields, the writers generated serialisers and stream-based
// callers use, field skipping on a coded stream, the UTF-8 checks of string fields and the
// constant tables of field types.

#include "corelib/base/macros.h"
#include "corelib/strings/string_view.h"
#include "messages/io/coded_stream.h"
#include "messages/message_hook.h"
#include "messages/message_lite.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

template <typename Element>
class RepeatedField;

namespace internal {

class WireFormatLite {
 public:
  enum WireType {
    WIRETYPE_VARINT = 0,
    WIRETYPE_FIXED64 = 1,
    WIRETYPE_LENGTH_DELIMITED = 2,
    WIRETYPE_START_GROUP = 3,
    WIRETYPE_END_GROUP = 4,
    WIRETYPE_FIXED32 = 5,
  };

  // Numbered as in the published descriptor schema.
  enum FieldType {
    TYPE_DOUBLE = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_UINT64 = 4,
    TYPE_INT32 = 5,
    TYPE_FIXED64 = 6,
    TYPE_FIXED32 = 7,
    TYPE_BOOL = 8,
    TYPE_STRING = 9,
    TYPE_GROUP = 10,
    TYPE_MESSAGE = 11,
    TYPE_BYTES = 12,
    TYPE_UINT32 = 13,
    TYPE_ENUM = 14,
    TYPE_SFIXED32 = 15,
    TYPE_SFIXED64 = 16,
    TYPE_SINT32 = 17,
    TYPE_SINT64 = 18,
    MAX_FIELD_TYPE = 18,
  };

  // The value category of a field type.
  enum CppType {
    CPPTYPE_INT32 = 1,
    CPPTYPE_INT64 = 2,
    CPPTYPE_UINT32 = 3,
    CPPTYPE_UINT64 = 4,
    CPPTYPE_DOUBLE = 5,
    CPPTYPE_FLOAT = 6,
    CPPTYPE_BOOL = 7,
    CPPTYPE_ENUM = 8,
    CPPTYPE_STRING = 9,
    CPPTYPE_MESSAGE = 10,
    MAX_CPPTYPE = 10,
  };

  // The direction of a UTF-8 check.
  enum Operation {
    PARSE = 0,
    SERIALIZE = 1,
  };

  // Indexed by field type 0 to 18 (0: no type).
  static const int kWireTypeForFieldType[MAX_FIELD_TYPE + 1];
  static const int kFieldTypeToCppTypeMap[MAX_FIELD_TYPE + 1];

  static constexpr uint32_t kMessageSetItemStartTag = 11;  // field 1, start group
  static constexpr uint32_t kMessageSetItemEndTag = 12;    // field 1, end group
  static constexpr uint32_t kMessageSetTypeIdTag = 16;     // field 2, varint
  static constexpr uint32_t kMessageSetMessageTag = 26;    // field 3, length-delimited
  static constexpr size_t kMessageSetItemTagsSize = 4;
  static constexpr size_t kFixed32Size = 4;
  static constexpr size_t kFixed64Size = 8;
  static constexpr size_t kSFixed32Size = 4;
  static constexpr size_t kSFixed64Size = 8;
  static constexpr size_t kFloatSize = 4;
  static constexpr size_t kDoubleSize = 8;
  static constexpr size_t kBoolSize = 1;
  // The largest string or bytes value a writer accepts.
  static constexpr size_t kInt32MaxSize = 2147483647;

  static constexpr uint32_t MakeTag(int field_number, WireType type) {
    return (static_cast<uint32_t>(field_number) << 3) | type;
  }
  static WireType GetTagWireType(uint32_t tag) { return static_cast<WireType>(tag & 7); }
  static int GetTagFieldNumber(uint32_t tag) { return static_cast<int>(tag >> 3); }
  static WireType WireTypeForFieldType(FieldType type) {
    return static_cast<WireType>(kWireTypeForFieldType[type]);
  }
  static CppType FieldTypeToCppType(FieldType type) {
    return static_cast<CppType>(kFieldTypeToCppTypeMap[type]);
  }

  static uint32_t ZigZagEncode32(int32_t n) {
    return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
  }
  static int32_t ZigZagDecode32(uint32_t n) {
    return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1));
  }
  static uint64_t ZigZagEncode64(int64_t n) {
    return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
  }
  static int64_t ZigZagDecode64(uint64_t n) {
    return static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
  }

  // ----- Sizes of repeated scalar fields: the sum of the elements' varint sizes, without tags.
  static size_t Int32Size(const RepeatedField<int32_t>& value);
  static size_t EnumSize(const RepeatedField<int>& value);
  static size_t UInt32Size(const RepeatedField<uint32_t>& value);
  static size_t SInt32Size(const RepeatedField<int32_t>& value);
  static size_t Int64Size(const RepeatedField<int64_t>& value);
  static size_t UInt64Size(const RepeatedField<uint64_t>& value);
  static size_t SInt64Size(const RepeatedField<int64_t>& value);

  // The whole size of a packed field (tag, length, payload; 0 when empty). The payload size is
  // stored in `cached` for the serialiser, which writes it as the length.
  static size_t Int32SizeWithPackedTagSize(const RepeatedField<int32_t>& value, size_t tag_size,
                                           const CachedSize& cached);
  static size_t EnumSizeWithPackedTagSize(const RepeatedField<int>& value, size_t tag_size,
                                          const CachedSize& cached);
  static size_t UInt32SizeWithPackedTagSize(const RepeatedField<uint32_t>& value, size_t tag_size,
                                            const CachedSize& cached);
  static size_t SInt32SizeWithPackedTagSize(const RepeatedField<int32_t>& value, size_t tag_size,
                                            const CachedSize& cached);
  static size_t Int64SizeWithPackedTagSize(const RepeatedField<int64_t>& value, size_t tag_size,
                                           const CachedSize& cached);
  static size_t UInt64SizeWithPackedTagSize(const RepeatedField<uint64_t>& value, size_t tag_size,
                                            const CachedSize& cached);
  static size_t SInt64SizeWithPackedTagSize(const RepeatedField<int64_t>& value, size_t tag_size,
                                            const CachedSize& cached);

  // The sum of the varint sizes of n values given as an array, and the whole size of a packed
  // field of them built in: the forms generated ByteSizeLong code calls, so that a packed field
  // costs one call into the summing loop. The signed forms zig-zag encode first.
  static size_t UInt32Size(const uint32_t* data, int n);
  static size_t SInt32Size(const int32_t* data, int n);
  static size_t UInt32SizeWithPackedTagSize(const uint32_t* data, int n, size_t tag_size,
                                            const CachedSize& cached) {
    return n == 0 ? EmptyPackedSize(cached) : PackedSize(UInt32Size(data, n), tag_size, cached);
  }
  static size_t SInt32SizeWithPackedTagSize(const int32_t* data, int n, size_t tag_size,
                                            const CachedSize& cached) {
    return n == 0 ? EmptyPackedSize(cached) : PackedSize(SInt32Size(data, n), tag_size, cached);
  }

  // ----- Writers for generated serialisers. They rely on the cached sizes of the preceding
  // ByteSizeLong and return the position after what they wrote.
  static uint8_t* InternalWriteMessage(int field_number, const KVTx_MessageLite& value,
                                       int cached_size, uint8_t* target,
                                       io::EpsCopyOutputStream* stream);
  static uint8_t* InternalWriteGroup(int field_number, const KVTx_MessageLite& value,
                                     uint8_t* target, io::EpsCopyOutputStream* stream);
  // One tag byte (field N, varint) and the value sign-extended to 64 bits.
  template <int N>
  static uint8_t* WriteInt32ToArrayWithField(io::EpsCopyOutputStream* stream, int32_t value,
                                             uint8_t* target) {
    static_assert(N >= 1 && N <= 15, "the tag must fit one byte");
    target = stream->EnsureSpace(target);
    *target++ = static_cast<uint8_t>(N << 3);
    return io::EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(static_cast<int64_t>(value)),
                                                 target);
  }
  template <int N>
  static uint8_t* WriteInt64ToArrayWithField(io::EpsCopyOutputStream* stream, int64_t value,
                                             uint8_t* target) {
    static_assert(N >= 1 && N <= 15, "the tag must fit one byte");
    target = stream->EnsureSpace(target);
    *target++ = static_cast<uint8_t>(N << 3);
    return io::EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(value), target);
  }

  // ----- Writers of one complete field on a coded output stream.
  static void WriteInt32(int field_number, int32_t value, io::CodedOutputStream* output);
  static void WriteInt64(int field_number, int64_t value, io::CodedOutputStream* output);
  static void WriteUInt32(int field_number, uint32_t value, io::CodedOutputStream* output);
  static void WriteUInt64(int field_number, uint64_t value, io::CodedOutputStream* output);
  static void WriteSInt32(int field_number, int32_t value, io::CodedOutputStream* output);
  static void WriteSInt64(int field_number, int64_t value, io::CodedOutputStream* output);
  static void WriteFixed32(int field_number, uint32_t value, io::CodedOutputStream* output);
  static void WriteFixed64(int field_number, uint64_t value, io::CodedOutputStream* output);
  static void WriteSFixed32(int field_number, int32_t value, io::CodedOutputStream* output);
  static void WriteSFixed64(int field_number, int64_t value, io::CodedOutputStream* output);
  static void WriteFloat(int field_number, float value, io::CodedOutputStream* output);
  static void WriteDouble(int field_number, double value, io::CodedOutputStream* output);
  static void WriteBool(int field_number, bool value, io::CodedOutputStream* output);
  static void WriteEnum(int field_number, int value, io::CodedOutputStream* output);

  static void WriteString(int field_number, const std::string& value,
                          io::CodedOutputStream* output);
  static void WriteString(int field_number, KVTx_corex::string_view value,
                          io::CodedOutputStream* output);
  static void WriteString(int field_number, const KVTx_corex::Cord& value,
                          io::CodedOutputStream* output);
  static void WriteBytes(int field_number, const std::string& value, io::CodedOutputStream* output);
  static void WriteBytes(int field_number, KVTx_corex::string_view value,
                         io::CodedOutputStream* output);
  static void WriteBytes(int field_number, const KVTx_corex::Cord& value,
                         io::CodedOutputStream* output);
  static void WriteStringMaybeAliased(int field_number, const std::string& value,
                                      io::CodedOutputStream* output);
  static void WriteBytesMaybeAliased(int field_number, const std::string& value,
                                     io::CodedOutputStream* output);

  // Call the message hook before the body.
  static void WriteMessage(int field_number, const KVTx_MessageLite& value,
                           io::CodedOutputStream* output);
  static void WriteGroup(int field_number, const KVTx_MessageLite& value,
                         io::CodedOutputStream* output);
  static void WriteMessageMaybeToArray(int field_number, const KVTx_MessageLite& value,
                                       io::CodedOutputStream* output);
  static void WriteGroupMaybeToArray(int field_number, const KVTx_MessageLite& value,
                                     io::CodedOutputStream* output);
  // Only the body; `size` is not used.
  static void WriteSubMessageMaybeToArray(int size, const KVTx_MessageLite& value,
                                          io::CodedOutputStream* output);

  // The values as they lie in memory (a packed payload without tag or length).
  static void WriteFloatArray(const float* a, int n, io::CodedOutputStream* output);
  static void WriteDoubleArray(const double* a, int n, io::CodedOutputStream* output);
  static void WriteFixed32Array(const uint32_t* a, int n, io::CodedOutputStream* output);
  static void WriteFixed64Array(const uint64_t* a, int n, io::CodedOutputStream* output);
  static void WriteSFixed32Array(const int32_t* a, int n, io::CodedOutputStream* output);
  static void WriteSFixed64Array(const int64_t* a, int n, io::CodedOutputStream* output);
  static void WriteBoolArray(const bool* a, int n, io::CodedOutputStream* output);

  // ----- Reading and skipping on a coded input stream.
  // A length, then that many bytes.
  static bool ReadBytes(io::CodedInputStream* input, std::string* value);
  // Consumes the value of the field whose tag was just read.
  static bool SkipField(io::CodedInputStream* input, uint32_t tag);
  // Consumes fields up to and including a 0 or end-group tag.
  static bool SkipMessage(io::CodedInputStream* input);
  // As above, writing every consumed field to `output`.
  static bool SkipField(io::CodedInputStream* input, uint32_t tag, io::CodedOutputStream* output);
  static bool SkipMessage(io::CodedInputStream* input, io::CodedOutputStream* output);

  // ----- UTF-8 checks. Serialising invalid UTF-8 is counted (counter "InvalidUtf8.serialize"),
  // reported under field_name through PrintUTF8ErrorLog (nothing for an empty name) and never
  // fatal, in every build: the bytes are written unchanged, and a later parse rejects them. A
  // failed PARSE check reports nothing here: the parser that called it reports.
  static bool VerifyUtf8String(const char* data, int size, Operation op,
                               KVTx_corex::string_view field_name);
  static bool VerifyUtf8Cord(const KVTx_corex::Cord& value, Operation op,
                             KVTx_corex::string_view field_name);

 private:
  static size_t EmptyPackedSize(const CachedSize& cached) {
    cached.Set(0);
    return 0;
  }
  // Tag, length (the payload's low 32 bits as a signed varint) and payload; the length is kept
  // for the serialiser.
  static size_t PackedSize(size_t payload, size_t tag_size, const CachedSize& cached) {
    const auto length = static_cast<int32_t>(static_cast<uint32_t>(payload));
    cached.Set(length);
    return tag_size + payload +
           (length < 0 ? 10
                       : static_cast<size_t>(
                             io::EpsCopyOutputStream::VarintSize32(static_cast<uint32_t>(length))));
  }
};

// Skips unknown fields of a coded stream.
class FieldSkipper {
 public:
  FieldSkipper() = default;
  virtual ~FieldSkipper() = default;

  virtual bool SkipField(io::CodedInputStream* input, uint32_t tag);
  virtual bool SkipMessage(io::CodedInputStream* input);
  virtual void SkipUnknownEnum(int field_number, int value);
};

// Skips unknown fields, copying them to an output.
class CodedOutputStreamFieldSkipper : public FieldSkipper {
 public:
  explicit CodedOutputStreamFieldSkipper(io::CodedOutputStream* unknown_fields)
      : unknown_fields_(unknown_fields) {}
  ~CodedOutputStreamFieldSkipper() override = default;

  bool SkipField(io::CodedInputStream* input, uint32_t tag) override;
  bool SkipMessage(io::CodedInputStream* input) override;
  // Writes the value as a varint field, sign-extended.
  void SkipUnknownEnum(int field_number, int value) override;

 private:
  io::CodedOutputStream* unknown_fields_;
};

// The report of a string field whose bytes are not valid UTF-8: a warning in the kit's log naming
// the field (message_name, when given, is joined to field_name with a dot) and the operation
// ("parsing", "serializing"). An empty field_name reports nothing: the schema of such a field
// keeps its failures quiet. Callers decide what the invalid bytes mean. Reports are thinned to the
// 1st, 2nd, 4th, ... of the process, so hostile input costs log2(n) lines for n bad strings.
void PrintUTF8ErrorLog(KVTx_corex::string_view message_name, KVTx_corex::string_view field_name,
                       const char* operation_text, bool emit_stacktrace);

// How many strings were serialised although they must be valid UTF-8 and were not.
size_t InvalidUtf8SerializedCount();

}  // namespace internal
}  // namespace KVTx_proto2
