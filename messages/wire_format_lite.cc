/*
 * Sizes, writes and skips fields at the wire level and checks string fields for UTF-8. Sizing
 * comes before writing: packed fields and sub-messages carry a length in front of their bytes, and
 * that length is taken from a size computed earlier. The writers advance a single output position,
 * and code that drops to the lower-level stream has to hand the new position back. Skipping is a
 * mutual recursion between a field step and a message step, held in check by the input's depth
 * count. Failed UTF-8 checks while serialising feed one process-wide counter and a thinned log.
 */
#include "messages/wire_format_lite.h"

#include "corelib/log/log.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/check_failure.h"
#include "messages/debug_counter.h"
#include "messages/repeated_field.h"
#include "util/coding/varint_run.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_range.h"

#include <atomic>
#include <cstring>

namespace KVTx_proto2 {
namespace internal {

// The position is the field type number, so the order must follow the FieldType enum. Type 9
// (string) gives 2, length-delimited, and type 17 (sint32) gives 0, varint. Entry 0 is -1 because
// no type has that number, and callers must not pass it on as a wire type.
const int WireFormatLite::kWireTypeForFieldType[MAX_FIELD_TYPE + 1] = {
    -1, 1, 5, 0, 0, 0, 1, 5, 0, 2, 3, 2, 2, 0, 0, 5, 1, 0, 0,
};

// Also indexed by field type. Several types share one category: 5 (int32), 15 (sfixed32) and 17
// (sint32) all give 1, since they differ only in their encoding. Groups and messages both give 10,
// strings and bytes both 9.
const int WireFormatLite::kFieldTypeToCppTypeMap[MAX_FIELD_TYPE + 1] = {
    0, 5, 6, 2, 4, 1, 4, 3, 7, 9, 10, 10, 9, 3, 8, 1, 2, 1, 2,
};

namespace {

inline size_t VarintSize64(uint64_t v) {
  return static_cast<size_t>(io::EpsCopyOutputStream::VarintSize64(v));
}
// The size of a varint of at most 32 bits by comparisons, which vectorise where a count of
// leading zeros does not.
inline size_t UnsignedVarintSize32(uint32_t v) {
  // Each comparison that holds adds one byte, because a varint byte carries seven bits. For 300
  // only the first holds, giving 2; 16384 passes the first two and gives 3. The largest 32-bit
  // value passes all four and gives 5.
  return 1 + size_t{v >= (1u << 7)} + size_t{v >= (1u << 14)} + size_t{v >= (1u << 21)} +
         size_t{v >= (1u << 28)};
}
// Negative values are sign-extended and take ten bytes.
inline size_t VarintSize32SignExtended(int32_t v) {
  // This has to agree with the writers, which sign-extend to 64 bits: -1 becomes 64 set bits, and
  // 64 bits at seven per byte need ten bytes. Using the 32-bit size of 5 here would make the
  // cached lengths too small.
  return v < 0 ? 10 : UnsignedVarintSize32(static_cast<uint32_t>(v));
}

// Adds up size(element) over the field. An empty field never enters the loop and gives 0; tags and
// the packed length are left to the callers.
template <typename T, typename Size>
size_t SumSizes(const RepeatedField<T>& value, Size size) {
  // Over the raw elements, with the size inlined: the loop has no calls and vectorises.
  const T* const data = value.data();
  const int n = value.size();
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += size(data[i]);
  return total;
}

// The operands of a failed size check, as the check prints them.
void CheckStringSize(size_t size, int line) {
  // The writers pass sizes on as int and as a 32-bit length, so anything above 2147483647 must
  // stop here, before a tag is written. The line number comes from the caller, so the failure
  // points at the writer that was called and not at this helper.
  if (KVTX_PREDICT_FALSE(size > WireFormatLite::kInt32MaxSize)) {
    FatalCheckFailure(__FILE_NAME__, line,
                      KVTx_corex::StrCat("value.size() <= kInt32MaxSize (", size, " vs. ",
                                         WireFormatLite::kInt32MaxSize, ")"),
                      "");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizes

size_t WireFormatLite::Int32Size(const RepeatedField<int32_t>& value) {
  return SumSizes(value, VarintSize32SignExtended);
}
size_t WireFormatLite::EnumSize(const RepeatedField<int>& value) {
  // Enums travel as int32 values, so a negative enumerator also counts ten bytes.
  return SumSizes(value, VarintSize32SignExtended);
}

size_t WireFormatLite::Int64Size(const RepeatedField<int64_t>& value) {
  // The cast keeps the bit pattern, so a negative value has its top bit set and takes ten bytes.
  return SumSizes(value, [](int64_t v) { return VarintSize64(static_cast<uint64_t>(v)); });
}
size_t WireFormatLite::UInt64Size(const RepeatedField<uint64_t>& value) {
  return SumSizes(value, VarintSize64);
}
size_t WireFormatLite::UInt32Size(const RepeatedField<uint32_t>& value) {
  // The capacity goes along with the element count; the array form further down knows only n
  // elements and passes n for both.
  return util::coding::Varint32RunSize(value.data(), value.size(), value.Capacity());
}
size_t WireFormatLite::SInt32Size(const RepeatedField<int32_t>& value) {
  return util::coding::ZigZagVarint32RunSize(value.data(), value.size(), value.Capacity());
}
size_t WireFormatLite::UInt32Size(const uint32_t* data, int n) {
  return util::coding::Varint32RunSize(data, n, n);
}
size_t WireFormatLite::SInt32Size(const int32_t* data, int n) {
  return util::coding::ZigZagVarint32RunSize(data, n, n);
}
size_t WireFormatLite::SInt64Size(const RepeatedField<int64_t>& value) {
  // Zig-zag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative values stay short: -64 becomes 127
  // and takes one byte, while 64 becomes 128 and takes two.
  return SumSizes(value, [](int64_t v) { return VarintSize64(ZigZagEncode64(v)); });
}

// Defines the packed sizing of one element type on top of its plain size function. For int32
// values 1, 300 and -1 the payload is 1 + 2 + 10 = 13 bytes; with a one-byte tag and a one-byte
// length the result is 15, and 13 is cached. An empty field still stores 0, so that a length from
// an earlier, fuller state does not survive.
#define KVTX_PACKED_SIZE(Name, Element)                                                            \
  size_t WireFormatLite::Name##SizeWithPackedTagSize(const RepeatedField<Element>& value,          \
                                                     size_t tag_size, const CachedSize& cached) {  \
    if (value.size() == 0) return EmptyPackedSize(cached);                                         \
    return PackedSize(Name##Size(value), tag_size, cached);                                        \
  }
KVTX_PACKED_SIZE(Int32, int32_t)
KVTX_PACKED_SIZE(Enum, int)
KVTX_PACKED_SIZE(UInt32, uint32_t)
KVTX_PACKED_SIZE(SInt32, int32_t)
KVTX_PACKED_SIZE(Int64, int64_t)
KVTX_PACKED_SIZE(UInt64, uint64_t)
KVTX_PACKED_SIZE(SInt64, int64_t)
#undef KVTX_PACKED_SIZE

// ---------------------------------------------------------------------------------------------
// Writers for generated serialisers

uint8_t* WireFormatLite::InternalWriteMessage(int field_number, const KVTx_MessageLite& value,
                                              int cached_size, uint8_t* target,
                                              io::EpsCopyOutputStream* stream) {
  // Tag (at most 5 bytes) and size (at most 5) fit the room one check makes.
  target = stream->EnsureSpace(target);
  // These two writes do no space check of their own and rely on the one just made. Removing it
  // could run them past the room that is left.
  target =
      io::EpsCopyOutputStream::WriteTagToArray(field_number, WIRETYPE_LENGTH_DELIMITED, target);
  // This length must equal the number of bytes the body is about to produce. A message changed
  // after it was sized gives a length that no longer matches, and a reader then loses its place in
  // everything that follows.
  target = io::EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(cached_size), target);
  return value._InternalSerialize(target, stream);
}

// A group carries no length; its end is marked by a closing tag with the same field number.
// Messages nested inside it may still depend on their cached sizes, so the sizing pass is needed
// here too.
uint8_t* WireFormatLite::InternalWriteGroup(int field_number, const KVTx_MessageLite& value,
                                            uint8_t* target, io::EpsCopyOutputStream* stream) {
  target = stream->EnsureSpace(target);
  target = io::EpsCopyOutputStream::WriteTagToArray(field_number, WIRETYPE_START_GROUP, target);
  target = value._InternalSerialize(target, stream);
  // The body may have used up the room made before the start tag, so the end tag needs a check of
  // its own.
  target = stream->EnsureSpace(target);
  return io::EpsCopyOutputStream::WriteTagToArray(field_number, WIRETYPE_END_GROUP, target);
}

// ---------------------------------------------------------------------------------------------
// Writers on a coded output stream

void WireFormatLite::WriteInt32(int field_number, int32_t value, io::CodedOutputStream* output) {
  // A tag is the field number shifted left by three with the wire type in the low bits: field 1 as
  // a varint is 8.
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  // Sign extension lets a reader that takes the field as int64 get the same value. The price is
  // ten bytes for each negative number, which Int32Size counts the same way.
  output->WriteVarint32SignExtended(value);
}
void WireFormatLite::WriteInt64(int field_number, int64_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  output->WriteVarint64(static_cast<uint64_t>(value));
}
void WireFormatLite::WriteUInt32(int field_number, uint32_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  output->WriteVarint32(value);
}
void WireFormatLite::WriteUInt64(int field_number, uint64_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  output->WriteVarint64(value);
}
void WireFormatLite::WriteSInt32(int field_number, int32_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  // Zig-zag first, so -1 is sent as 1 in a single byte. A plain int32 reader would see 1, so the
  // two field types are not interchangeable on the wire.
  output->WriteVarint32(ZigZagEncode32(value));
}
void WireFormatLite::WriteSInt64(int field_number, int64_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  output->WriteVarint64(ZigZagEncode64(value));
}
void WireFormatLite::WriteFixed32(int field_number, uint32_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_FIXED32));
  output->WriteLittleEndian32(value);
}
void WireFormatLite::WriteFixed64(int field_number, uint64_t value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_FIXED64));
  output->WriteLittleEndian64(value);
}
void WireFormatLite::WriteSFixed32(int field_number, int32_t value, io::CodedOutputStream* output) {
  // The signed fixed forms share the unsigned writers, as the cast keeps the bits and both have
  // the same wire type.
  WriteFixed32(field_number, static_cast<uint32_t>(value), output);
}
void WireFormatLite::WriteSFixed64(int field_number, int64_t value, io::CodedOutputStream* output) {
  WriteFixed64(field_number, static_cast<uint64_t>(value), output);
}
void WireFormatLite::WriteFloat(int field_number, float value, io::CodedOutputStream* output) {
  uint32_t bits;
  // Copying the bits reinterprets the float without breaking the aliasing rules and keeps negative
  // zero and NaN patterns intact. For 1.0f the bits are 0x3F800000, sent as the bytes 00 00 80 3F.
  std::memcpy(&bits, &value, sizeof(bits));
  WriteFixed32(field_number, bits, output);
}
void WireFormatLite::WriteDouble(int field_number, double value, io::CodedOutputStream* output) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  WriteFixed64(field_number, bits, output);
}
void WireFormatLite::WriteBool(int field_number, bool value, io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  output->WriteVarint32(value ? 1 : 0);
}
void WireFormatLite::WriteEnum(int field_number, int value, io::CodedOutputStream* output) {
  // Goes through the int32 writer so that negative enumerators come out sign-extended, as EnumSize
  // expects.
  WriteInt32(field_number, value, output);
}

namespace {

// Writes tag, length and bytes. Each caller has run CheckStringSize, which is what keeps the casts
// to uint32_t and int from changing the size.
void WriteLengthDelimitedField(int field_number, KVTx_corex::string_view value, bool aliased,
                               io::CodedOutputStream* output) {
  output->WriteTag(
      WireFormatLite::MakeTag(field_number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
  output->WriteVarint32(static_cast<uint32_t>(value.size()));
  // On the aliased route the stream may refer to the caller's bytes in place of copying them, so a
  // caller choosing it should keep the value alive and unchanged until the output is finished.
  if (aliased) {
    output->WriteRawMaybeAliased(value.data(), static_cast<int>(value.size()));
  } else {
    output->WriteRaw(value.data(), static_cast<int>(value.size()));
  }
}

void WriteCordField(int field_number, const KVTx_corex::Cord& value,
                    io::CodedOutputStream* output) {
  output->WriteTag(
      WireFormatLite::MakeTag(field_number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
  output->WriteVarint32(static_cast<uint32_t>(value.size()));
  io::EpsCopyOutputStream* const stream = output->EpsCopy();
  // The cord is written through the lower-level stream, starting at the coded stream's current
  // position. SetCur then stores the position after the cord; without it the next write would land
  // on top of the cord's bytes.
  output->SetCur(stream->WriteCord(value, stream->EnsureSpace(output->Cur())));
}

}  // namespace

void WireFormatLite::WriteString(int field_number, const std::string& value,
                                 io::CodedOutputStream* output) {
  // The check comes before anything is written, so an oversized value leaves no tag behind. The
  // other string and bytes writers keep the same order.
  CheckStringSize(value.size(), __LINE__);
  WriteLengthDelimitedField(field_number, value, false, output);
}
void WireFormatLite::WriteStringMaybeAliased(int field_number, const std::string& value,
                                             io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteLengthDelimitedField(field_number, value, true, output);
}
void WireFormatLite::WriteBytes(int field_number, const std::string& value,
                                io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteLengthDelimitedField(field_number, value, false, output);
}
void WireFormatLite::WriteBytesMaybeAliased(int field_number, const std::string& value,
                                            io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteLengthDelimitedField(field_number, value, true, output);
}
void WireFormatLite::WriteString(int field_number, const KVTx_corex::Cord& value,
                                 io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteCordField(field_number, value, output);
}
void WireFormatLite::WriteBytes(int field_number, const KVTx_corex::Cord& value,
                                io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteCordField(field_number, value, output);
}
void WireFormatLite::WriteString(int field_number, KVTx_corex::string_view value,
                                 io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteLengthDelimitedField(field_number, value, false, output);
}
void WireFormatLite::WriteBytes(int field_number, KVTx_corex::string_view value,
                                io::CodedOutputStream* output) {
  CheckStringSize(value.size(), __LINE__);
  WriteLengthDelimitedField(field_number, value, false, output);
}

void WireFormatLite::WriteSubMessageMaybeToArray(int size, const KVTx_MessageLite& value,
                                                 io::CodedOutputStream* output) {
  // The message serialises from the current position and returns the one after its last byte,
  // which becomes the stream's position again. No tag, length or end marker is written here; the
  // callers add those.
  output->SetCur(value._InternalSerialize(output->Cur(), output->EpsCopy()));
}

void WireFormatLite::WriteMessage(int field_number, const KVTx_MessageLite& value,
                                  io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_LENGTH_DELIMITED));
  // GetCachedSize does not measure anything, so the size must have been computed since the message
  // last changed.
  output->WriteVarint32(static_cast<uint32_t>(value.GetCachedSize()));
  // The hook runs when the length is already out, so it must not lead to a change in the message's
  // size.
  CallMessageHook(value, HookLocation::kPreSerialize);
  WriteSubMessageMaybeToArray(0, value, output);
}

void WireFormatLite::WriteGroup(int field_number, const KVTx_MessageLite& value,
                                io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_START_GROUP));
  CallMessageHook(value, HookLocation::kPreSerialize);
  WriteSubMessageMaybeToArray(0, value, output);
  // The end tag must repeat the number of the start tag, because the skipping code below accepts a
  // group only when the two match.
  output->WriteTag(MakeTag(field_number, WIRETYPE_END_GROUP));
}

// Produces the same bytes as WriteMessage but without calling the hook.
void WireFormatLite::WriteMessageMaybeToArray(int field_number, const KVTx_MessageLite& value,
                                              io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_LENGTH_DELIMITED));
  output->WriteVarint32(static_cast<uint32_t>(value.GetCachedSize()));
  WriteSubMessageMaybeToArray(0, value, output);
}

void WireFormatLite::WriteGroupMaybeToArray(int field_number, const KVTx_MessageLite& value,
                                            io::CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_START_GROUP));
  WriteSubMessageMaybeToArray(0, value, output);
  output->WriteTag(MakeTag(field_number, WIRETYPE_END_GROUP));
}

// The array writers copy memory as it lies, which equals the wire form on a little-endian host.
// The byte count is an int product, so for four-byte elements n may be at most 536870911, and for
// eight-byte elements 268435455.
void WireFormatLite::WriteFloatArray(const float* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n * static_cast<int>(sizeof(float)));
}
void WireFormatLite::WriteDoubleArray(const double* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n * static_cast<int>(sizeof(double)));
}
void WireFormatLite::WriteFixed32Array(const uint32_t* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n * 4);
}
void WireFormatLite::WriteFixed64Array(const uint64_t* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n * 8);
}
void WireFormatLite::WriteSFixed32Array(const int32_t* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n * 4);
}
void WireFormatLite::WriteSFixed64Array(const int64_t* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n * 8);
}
// A bool held in one byte as 0 or 1 is already its own varint, so no encoding step is needed.
void WireFormatLite::WriteBoolArray(const bool* a, int n, io::CodedOutputStream* output) {
  output->WriteRaw(a, n);
}

// ---------------------------------------------------------------------------------------------
// Reading and skipping

bool WireFormatLite::ReadBytes(io::CodedInputStream* input, std::string* value) {
  uint32_t length;
  return input->ReadVarint32(&length) && input->ReadString(value, static_cast<int>(length));
}

namespace {

// Reads a length of a length-delimited field: malformed or 2^31 and more fail.
bool ReadLength(io::CodedInputStream* input, int* length) {
  uint32_t value;
  // On failure the output is left unset, so callers must test the result before using the length.
  // The bound keeps the cast to int from going negative.
  if (!input->ReadVarint32(&value) || value > static_cast<uint32_t>(INT_MAX)) return false;
  *length = static_cast<int>(value);
  return true;
}

}  // namespace

bool WireFormatLite::SkipField(io::CodedInputStream* input, uint32_t tag) {
  // Field number 0 is not valid on the wire, so tags 0 to 7 are refused whatever their wire type.
  if (GetTagFieldNumber(tag) == 0) return false;
  switch (GetTagWireType(tag)) {
  case WIRETYPE_VARINT: {
    uint64_t value;
    // The value is decoded only to move past it; a malformed varint makes the skip fail.
    return input->ReadVarint64(&value);
  }
  case WIRETYPE_FIXED64: {
    uint64_t value;
    return input->ReadLittleEndian64(&value);
  }
  case WIRETYPE_LENGTH_DELIMITED: {
    int length;
    return ReadLength(input, &length) && input->Skip(length);
  }
  case WIRETYPE_START_GROUP: {
    // The depth count limits how far nested groups can drive this function and SkipMessage into
    // each other. It is given back on the next line on both outcomes, even when the increment
    // itself reports failure.
    const bool ok = input->IncrementRecursionDepth() && SkipMessage(input);
    input->DecrementRecursionDepth();
    // SkipMessage stops at any end-group tag, so the match is tested here. A group of field 5
    // opens with tag 43 (5 * 8 + 3) and must close with 44; a close for field 6, or the end of
    // input, fails.
    return ok && input->LastTagWas(MakeTag(GetTagFieldNumber(tag), WIRETYPE_END_GROUP));
  }
  case WIRETYPE_FIXED32: {
    uint32_t value;
    return input->ReadLittleEndian32(&value);
  }
  // An end-group tag reaching this point has no group to close, since SkipMessage takes such tags
  // out before calling here.
  default:  // end group, wire types 6 and 7
    return false;
  }
}

bool WireFormatLite::SkipMessage(io::CodedInputStream* input) {
  for (;;) {
    // True means only that the walk stopped. A caller that needs to know whether it was the end of
    // input or an end-group tag has to look at the last tag.
    const uint32_t tag = input->ReadTag();
    // 0 also at the end of the input and for a malformed tag: a cut group fails in SkipField.
    if (tag == 0 || GetTagWireType(tag) == WIRETYPE_END_GROUP) return true;
    if (!SkipField(input, tag)) return false;
  }
}

// Copies the field while skipping it. A false result can leave part of a field in the output: the
// length-delimited and group cases write their tag before the content is known to be complete.
bool WireFormatLite::SkipField(io::CodedInputStream* input, uint32_t tag,
                               io::CodedOutputStream* output) {
  if (GetTagFieldNumber(tag) == 0) return false;
  switch (GetTagWireType(tag)) {
  case WIRETYPE_VARINT: {
    uint64_t value;
    // Reading before writing means that a value that cannot be read adds nothing to the output.
    if (!input->ReadVarint64(&value)) return false;
    output->WriteVarint32(tag);
    output->WriteVarint64(value);  // an over-long input varint is written minimally
    return true;
  }
  case WIRETYPE_FIXED64: {
    uint64_t value;
    if (!input->ReadLittleEndian64(&value)) return false;
    output->WriteVarint32(tag);
    output->WriteLittleEndian64(value);
    return true;
  }
  case WIRETYPE_LENGTH_DELIMITED: {
    int length;
    if (!ReadLength(input, &length)) return false;
    output->WriteVarint32(tag);
    output->WriteVarint32(static_cast<uint32_t>(length));
    // The bytes pass through a temporary string, so a large field is held in memory once more
    // while it is copied.
    std::string temp;
    if (!input->ReadString(&temp, length)) return false;
    output->WriteString(temp);
    return true;
  }
  case WIRETYPE_START_GROUP: {
    // The start tag is written here, while the matching end tag is written by SkipMessage when it
    // meets it.
    output->WriteVarint32(tag);
    const bool ok = input->IncrementRecursionDepth() && SkipMessage(input, output);
    input->DecrementRecursionDepth();
    return ok && input->LastTagWas(MakeTag(GetTagFieldNumber(tag), WIRETYPE_END_GROUP));
  }
  case WIRETYPE_FIXED32: {
    uint32_t value;
    if (!input->ReadLittleEndian32(&value)) return false;
    output->WriteVarint32(tag);
    output->WriteLittleEndian32(value);
    return true;
  }
  default:
    return false;
  }
}

bool WireFormatLite::SkipMessage(io::CodedInputStream* input, io::CodedOutputStream* output) {
  for (;;) {
    const uint32_t tag = input->ReadTag();
    if (tag == 0) return true;
    if (GetTagWireType(tag) == WIRETYPE_END_GROUP) {
      // Copying the end tag closes the group in the output; the caller's group case does not write
      // it. At a 0 tag there is nothing to copy.
      output->WriteVarint32(tag);
      return true;
    }
    if (!SkipField(input, tag, output)) return false;
  }
}

// The base class drops what it skips. Derived classes override these three methods to keep the
// data, and callers work through the virtual interface without knowing which they have.
bool FieldSkipper::SkipField(io::CodedInputStream* input, uint32_t tag) {
  return WireFormatLite::SkipField(input, tag);
}
bool FieldSkipper::SkipMessage(io::CodedInputStream* input) {
  return WireFormatLite::SkipMessage(input);
}
// The value has been read already, so dropping it takes no work on the input.
void FieldSkipper::SkipUnknownEnum(int, int) {}

// Picks the copying overload by passing the output. The stream is held as a plain pointer that
// this class does not delete, so it must outlive the skipper.
bool CodedOutputStreamFieldSkipper::SkipField(io::CodedInputStream* input, uint32_t tag) {
  return WireFormatLite::SkipField(input, tag, unknown_fields_);
}
bool CodedOutputStreamFieldSkipper::SkipMessage(io::CodedInputStream* input) {
  return WireFormatLite::SkipMessage(input, unknown_fields_);
}
void CodedOutputStreamFieldSkipper::SkipUnknownEnum(int field_number, int value) {
  // Only the number and the decoded value are at hand, so the field is built anew. Sign extension
  // gives a negative enumerator the same ten-byte form that WriteEnum produces.
  unknown_fields_->WriteVarint32(
      WireFormatLite::MakeTag(field_number, WireFormatLite::WIRETYPE_VARINT));
  unknown_fields_->WriteVarint32SignExtended(value);
}

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

// Stays null until the first invalid string is serialised, so readers must allow for that.
std::atomic<RealDebugCounter*> invalid_utf8_counter{nullptr};

// Serialising a string that must be valid UTF-8 and is not: the bytes are written as they are
// (the field's owner chose them, and label text from tiles reaches here), counted in every
// build and reported under the field's name when it has one. Never fatal: outside input
// must not end the process, in debug builds either.
void OnInvalidUtf8Serialized(KVTx_corex::string_view field_name) {
  // The static initialiser runs once even when several threads fail together. The counter is never
  // deleted, so the published pointer stays valid. The release store pairs with the acquire load
  // in InvalidUtf8SerializedCount, so a thread that sees the pointer also sees a finished counter.
  static RealDebugCounter* const counter = [] {
    auto* c = new RealDebugCounter("InvalidUtf8.serialize");
    invalid_utf8_counter.store(c, std::memory_order_release);
    return c;
  }();
  // Counting comes before reporting, so fields without a name are counted although nothing is
  // logged for them.
  counter->Inc();
  PrintUTF8ErrorLog("", field_name, "serializing", false);
}

}  // namespace

bool WireFormatLite::VerifyUtf8String(const char* data, int size, Operation op,
                                      KVTx_corex::string_view field_name) {
  if (KVTX_PREDICT_TRUE(KVTx_utf8_range_IsValid(data, static_cast<size_t>(size)) != 0)) {
    return true;
  }
  // The result is false for both directions; only serialising has the side effects, and the caller
  // decides whether to go on.
  if (op == SERIALIZE) OnInvalidUtf8Serialized(field_name);
  return false;
}

bool WireFormatLite::VerifyUtf8Cord(const KVTx_corex::Cord& value, Operation op,
                                    KVTx_corex::string_view field_name) {
  if (KVTX_PREDICT_TRUE(UniLib::IsStructurallyValid(value))) return true;
  if (op == SERIALIZE) OnInvalidUtf8Serialized(field_name);
  return false;
}

size_t InvalidUtf8SerializedCount() {
  // Reading the count does not create the counter. Failed checks while parsing are not included.
  const RealDebugCounter* const counter = invalid_utf8_counter.load(std::memory_order_acquire);
  return counter == nullptr ? 0 : counter->value();
}

void PrintUTF8ErrorLog(KVTx_corex::string_view message_name, KVTx_corex::string_view field_name,
                       const char* operation_text, bool /*emit_stacktrace*/) {
  // Fields whose schema keeps their failures quiet pass no name.
  if (field_name.empty()) return;
  // Bad text arrives from outside (tiles, replies): a flood of it costs one line per doubling of
  // the count, not one per string.
  static std::atomic<uint64_t> reports{0};
  // fetch_add returns the value before the addition, so the first report gets 1. Relaxed order is
  // enough because each call needs only a distinct number. The sequence is shared by all fields
  // and both directions, so a field's first failure goes unlogged if it happens to be, say, the
  // third report.
  const uint64_t count = reports.fetch_add(1, std::memory_order_relaxed) + 1;
  // Clearing the lowest set bit leaves 0 only for powers of two: 8 & 7 is 0 and is logged, 6 & 5
  // is 4 and is not. The name below is built only for reports that will be logged.
  if ((count & (count - 1)) != 0) return;
  const std::string name = message_name.empty()
                               ? std::string(field_name)
                               : KVTx_corex::StrCat(message_name, ".", field_name);
  LOG(WARNING) << "String field " << name << " holds invalid UTF-8 while " << operation_text
               << " (invalid UTF-8 report " << count << ", further ones logged at powers of two)";
}

}  // namespace internal
}  // namespace KVTx_proto2
