#pragma once

// Reading single fields of a serialised message straight out of a Cord, without a message class
// and without parsing the rest: a reader walks the cord tag by tag, skips what it does not need
// and decodes one value into a plain number or a cord of raw bytes. Skipping moves the cursor
// without copying; only returned values are copied.
//
// Every operation reports failure by returning false; a failed read may leave the reader anywhere
// in the cord. Groups nest at most as deep as the depth given (100 from the functions here).

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_reader.h"
#include "messages/wire_format_lite.h"

#include <cstdint>

namespace KVTx_proto2 {
namespace contrib {
namespace partial_message {

using FieldType = internal::WireFormatLite::FieldType;
using WireType = internal::WireFormatLite::WireType;

// The nesting budget of groups skipped or copied by this reader.
inline constexpr int kMaxGroupDepth = 100;

namespace cord_impl {

// Turns a raw wire value into the result type; always true.
bool DecodeRawValue(uint64_t raw, int* out, FieldType type);        // varint
bool DecodeRawValue(uint32_t raw, int* out, FieldType type);        // fixed 32-bit
bool DecodeRawValue(uint64_t raw, long long* out, FieldType type);  // varint
bool DecodeRawValue(uint64_t raw, unsigned int* out, FieldType type);
bool DecodeRawValue(uint32_t raw, unsigned int* out, FieldType type);
bool DecodeRawValue(uint64_t raw, unsigned long long* out, FieldType type);
bool DecodeRawValue(uint64_t raw, double* out, FieldType type);  // fixed 64-bit
bool DecodeRawValue(uint32_t raw, float* out, FieldType type);   // fixed 32-bit
bool DecodeRawValue(uint64_t raw, bool* out, FieldType type);    // varint
// out takes over the cord, which is left empty.
bool DecodeRawValue(KVTx_corex::Cord raw, KVTx_corex::Cord* out, FieldType type);

// Skips one value of the wire type at the reader's position. False for an end-group tag, wire
// types 6 and 7, group nesting deeper than `depth`, or fewer bytes left than the value needs.
bool SkipField(WireType type, KVTx_CordReader* reader, int depth);
// Skips the rest of a group up to and including its end tag.
bool SkipGroup(KVTx_CordReader* reader, int depth);
// Copies the rest of a group, re-encoded, into out (its end tag not included). Nested groups
// count against kMaxGroupDepth; a tag of wire type 6 or 7 fails.
bool ReadGroup(KVTx_CordReader* reader, KVTx_corex::Cord* out);

}  // namespace cord_impl

class CordProtoReader {
 public:
  // The cord must outlive the reader.
  explicit CordProtoReader(const KVTx_corex::Cord& cord) : reader_(cord) {}

  // Reads the next tag, whose value becomes pending; false at the end or on a malformed tag.
  bool ReadTag(int* field_number);
  // Reads the pending value: an int for the int32 and enum categories, a cord for strings,
  // bytes, messages and groups. False, consuming nothing, when no field is pending or the
  // pending wire type or category does not fit the requested type.
  bool ReadValue(FieldType type, int* out);
  bool ReadValue(FieldType type, KVTx_corex::Cord* out);
  // Skips the pending value.
  bool SkipValue(int depth = kMaxGroupDepth);

  WireType pending_wire_type() const { return static_cast<WireType>(wire_type_); }
  KVTx_CordReader* reader() { return &reader_; }

 private:
  KVTx_CordReader reader_;
  uint32_t wire_type_ = 0;
  bool pending_ = false;
};

// Takes a MessageSet item's body apart: the type id (field 2) and the message (field 3), in
// either order. False when one is missing or repeated, or the item is malformed.
bool ParseMessageSetItem(const KVTx_corex::Cord& item, int* type_id, KVTx_corex::Cord* message);

}  // namespace partial_message
}  // namespace contrib
}  // namespace KVTx_proto2
