/*
 * Walks serialised fields in a cord with one cursor and a small state: ReadTag stores the wire
 * type and marks a value pending, then ReadValue or SkipValue consumes it. Reading checks the
 * requested type against the stored wire type, fetches the raw value and passes it to a
 * DecodeRawValue overload; skipping goes through SkipField and SkipGroup, which call each other
 * for nested groups. Calling ReadTag again before the value is consumed would take value bytes for
 * a tag.
 */
#include "messages/cord_proto_reader.h"

#include "strings/cord_varint.h"

#include <cstring>
#include <utility>

namespace KVTx_proto2 {
namespace contrib {
namespace partial_message {

namespace {

using WFL = internal::WireFormatLite;

// The value category a field type belongs to.
WFL::CppType CppTypeOf(FieldType type) {
  return WFL::FieldTypeToCppType(type);
}

// Advances n bytes when that many remain.
bool Advance(KVTx_CordReader* reader, size_t n) {
  // Testing before moving means a failed call leaves the cursor where it was.
  if (reader->Available() < n) return false;
  reader->Skip(n);
  return true;
}

// Copies n bytes at the reader into a cord (sharing the source's nodes where it can).
bool ReadBytes(KVTx_CordReader* reader, size_t n, KVTx_corex::Cord* out) {
  if (reader->Available() < n) return false;
  CordByteSink sink(out);
  reader->CopyTo(&sink, n);
  return true;
}

// Rebuilds the group field by field, decoding and rewriting tags, varints and lengths, so the copy
// need not match the source byte for byte. On failure, out keeps whatever was already appended.
bool ReadGroupImpl(KVTx_CordReader* reader, KVTx_corex::Cord* out, int depth) {
  // Nesting is bounded like skipping is, so that hostile input cannot exhaust the stack.
  if (depth <= 0) return false;
  for (;;) {
    uint32_t tag;
    if (!strings::CordReaderReadVarint(reader, &tag)) return false;
    // The low three bits of a tag are the wire type and the rest the field number: 26 is 3 * 8 +
    // 2, a length-delimited field 3.
    switch (tag & 7) {
    case WFL::WIRETYPE_VARINT: {
      uint64_t value;
      if (!strings::CordReaderReadVarint(reader, &value)) return false;
      strings::KVTx_CordAppendVarint(tag, out);
      strings::KVTx_CordAppendVarint(value, out);
      break;
    }
    case WFL::WIRETYPE_FIXED64: {
      uint64_t value;
      if (!reader->Read64(&value)) return false;
      strings::KVTx_CordAppendVarint(tag, out);
      char bytes[8];
      std::memcpy(bytes, &value, 8);
      out->Append(KVTx_corex::string_view(bytes, 8));
      break;
    }
    case WFL::WIRETYPE_LENGTH_DELIMITED: {
      uint32_t length;
      if (!strings::CordReaderReadVarint(reader, &length)) return false;
      // Checked before the tag and length are appended, so a truncated field does not leave a
      // header without its payload in out.
      if (reader->Available() < length) return false;
      strings::KVTx_CordAppendVarint(tag, out);
      strings::KVTx_CordAppendVarint(length, out);
      if (!ReadBytes(reader, length, out)) return false;
      break;
    }
    case WFL::WIRETYPE_START_GROUP:
      strings::KVTx_CordAppendVarint(tag, out);
      if (!ReadGroupImpl(reader, out, depth - 1)) return false;
      // The recursive call consumed the nested end tag without writing it, so one is derived from
      // the start tag: 11 (field 1, type 3) becomes 8 | 4 = 12.
      strings::KVTx_CordAppendVarint((tag & ~uint32_t{7}) | WFL::WIRETYPE_END_GROUP, out);
      break;
    case WFL::WIRETYPE_END_GROUP:
      return true;
    case WFL::WIRETYPE_FIXED32: {
      uint32_t value;
      if (!reader->Read32(&value)) return false;
      strings::KVTx_CordAppendVarint(tag, out);
      char bytes[4];
      std::memcpy(bytes, &value, 4);
      out->Append(KVTx_corex::string_view(bytes, 4));
      break;
    }
    default:
      // Wire types 6 and 7 do not exist.
      return false;
    }
  }
}

}  // namespace

namespace cord_impl {

bool DecodeRawValue(uint64_t raw, int* out, FieldType type) {
  // Negative int32 values travel as 64-bit varints, so the low half suffices: all 64 bits set
  // gives -1. For sint32, zigzag maps a raw 3 to -2.
  const uint32_t low = static_cast<uint32_t>(raw);
  *out = type == WFL::TYPE_SINT32 ? WFL::ZigZagDecode32(low) : static_cast<int>(low);
  return true;
}
bool DecodeRawValue(uint32_t raw, int* out, FieldType) {
  *out = static_cast<int>(raw);
  return true;
}
bool DecodeRawValue(uint64_t raw, long long* out, FieldType type) {
  *out = type == WFL::TYPE_SINT64 ? WFL::ZigZagDecode64(raw) : static_cast<long long>(raw);
  return true;
}
bool DecodeRawValue(uint64_t raw, unsigned int* out, FieldType) {
  *out = static_cast<unsigned int>(raw);
  return true;
}
bool DecodeRawValue(uint32_t raw, unsigned int* out, FieldType) {
  *out = raw;
  return true;
}
bool DecodeRawValue(uint64_t raw, unsigned long long* out, FieldType) {
  *out = raw;
  return true;
}
// Copies the bit pattern instead of converting the number: raw 0x3FF0000000000000 becomes 1.0.
bool DecodeRawValue(uint64_t raw, double* out, FieldType) {
  std::memcpy(out, &raw, 8);
  return true;
}
bool DecodeRawValue(uint32_t raw, float* out, FieldType) {
  std::memcpy(out, &raw, 4);
  return true;
}
bool DecodeRawValue(uint64_t raw, bool* out, FieldType) {
  *out = raw != 0;
  return true;
}
bool DecodeRawValue(KVTx_corex::Cord raw, KVTx_corex::Cord* out, FieldType) {
  *out = std::move(raw);
  return true;
}

bool SkipField(WireType type, KVTx_CordReader* reader, int depth) {
  switch (type) {
  case WFL::WIRETYPE_VARINT: {
    uint64_t value;
    return strings::CordReaderReadVarint(reader, &value);
  }
  case WFL::WIRETYPE_FIXED64:
    return Advance(reader, 8);
  case WFL::WIRETYPE_LENGTH_DELIMITED: {
    uint32_t length;
    // The length is used only if its varint was read; when too few bytes follow, the cursor stays
    // just after the length.
    return strings::CordReaderReadVarint(reader, &length) && Advance(reader, length);
  }
  case WFL::WIRETYPE_START_GROUP:
    return SkipGroup(reader, depth);
  case WFL::WIRETYPE_FIXED32:
    return Advance(reader, 4);
  // SkipGroup handles end tags itself before calling here, so an end-group type arriving here has
  // no open group to close.
  default:
    return false;
  }
}

bool SkipGroup(KVTx_CordReader* reader, int depth) {
  if (depth <= 0) return false;
  for (;;) {
    uint32_t tag;
    if (!strings::CordReaderReadVarint(reader, &tag)) return false;
    const auto wire_type = static_cast<WireType>(tag & 7);
    // The end tag of any field number ends the group.
    if (wire_type == WFL::WIRETYPE_END_GROUP) return true;
    // The depth counts open groups: with a depth of 1 this group's plain fields are skipped, but a
    // group inside it receives 0 and fails.
    if (!SkipField(wire_type, reader, depth - 1)) return false;
  }
}

bool ReadGroup(KVTx_CordReader* reader, KVTx_corex::Cord* out) {
  return ReadGroupImpl(reader, out, kMaxGroupDepth);
}

}  // namespace cord_impl

bool CordProtoReader::ReadTag(int* field_number) {
  uint32_t tag;
  if (!strings::CordReaderReadVarint(&reader_, &tag)) return false;
  *field_number = static_cast<int>(tag >> 3);
  wire_type_ = tag & 7;
  pending_ = true;
  return true;
}

bool CordProtoReader::ReadValue(FieldType type, int* out) {
  const WFL::CppType category = CppTypeOf(type);
  // wire_type_ keeps its old value after a field is consumed, so pending_ must be tested too. A
  // packed repeated field arrives length-delimited and is refused here, as is uint32, whose
  // category differs although it is also a varint.
  if (!pending_ || wire_type_ != static_cast<uint32_t>(WFL::kWireTypeForFieldType[type]) ||
      (category != WFL::CPPTYPE_INT32 && category != WFL::CPPTYPE_ENUM)) {
    return false;
  }
  bool ok;
  // The types that pass the check above are either varints or, for sfixed32, four fixed bytes; the
  // width of raw selects the matching DecodeRawValue overload.
  if (wire_type_ == WFL::WIRETYPE_VARINT) {
    uint64_t raw;
    ok = strings::CordReaderReadVarint(&reader_, &raw) && cord_impl::DecodeRawValue(raw, out, type);
  } else {
    uint32_t raw;
    ok = reader_.Read32(&raw) && cord_impl::DecodeRawValue(raw, out, type);
  }
  // After a failed read the value stays marked as pending although the cursor may have moved into
  // it, so reading cannot resume from there.
  if (ok) pending_ = false;
  return ok;
}

bool CordProtoReader::ReadValue(FieldType type, KVTx_corex::Cord* out) {
  const WFL::CppType category = CppTypeOf(type);
  if (!pending_ || wire_type_ != static_cast<uint32_t>(WFL::kWireTypeForFieldType[type]) ||
      (category != WFL::CPPTYPE_STRING && category != WFL::CPPTYPE_MESSAGE)) {
    return false;
  }
  // Collected in a local cord so that a failure halfway, such as in a truncated group, leaves the
  // caller's cord untouched.
  KVTx_corex::Cord value;
  if (wire_type_ == WFL::WIRETYPE_LENGTH_DELIMITED) {
    uint32_t length;
    if (!strings::CordReaderReadVarint(&reader_, &length) || !ReadBytes(&reader_, length, &value)) {
      return false;
    }
  } else if (!cord_impl::ReadGroup(&reader_, &value)) {
    return false;
  }
  cord_impl::DecodeRawValue(std::move(value), out, type);
  pending_ = false;
  return true;
}

bool CordProtoReader::SkipValue(int depth) {
  if (!pending_) return false;
  // Cleared before skipping, unlike in ReadValue, so nothing is pending afterwards even if the
  // skip fails.
  pending_ = false;
  return cord_impl::SkipField(static_cast<WireType>(wire_type_), &reader_, depth);
}

bool ParseMessageSetItem(const KVTx_corex::Cord& item, int* type_id, KVTx_corex::Cord* message) {
  CordProtoReader reader(item);
  bool have_type_id = false;
  bool have_message = false;
  int field_number;
  while (reader.ReadTag(&field_number)) {
    if (field_number == 2) {
      // The repeat test runs before the read, so a second type id does not overwrite the first. A
      // false result may still have filled type_id or message.
      if (have_type_id || !reader.ReadValue(WFL::TYPE_INT32, type_id)) return false;
      have_type_id = true;
    } else if (field_number == 3) {
      // Read as bytes, the message comes back still serialised and its contents are not checked
      // here.
      if (have_message || !reader.ReadValue(WFL::TYPE_BYTES, message)) return false;
      have_message = true;
    } else if (!reader.SkipValue(kMaxGroupDepth)) {
      return false;
    }
    if (have_type_id && have_message) return true;
  }
  // ReadTag returns false both at the end of the item and on a malformed tag; either way a part is
  // still missing, because success returns from inside the loop.
  return false;
}

}  // namespace partial_message
}  // namespace contrib
}  // namespace KVTx_proto2
