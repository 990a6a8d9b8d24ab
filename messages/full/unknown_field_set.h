#pragma once

// The fields of a message that the parser could not bind to a known field, kept as records in
// the order they were met and written back in that order.
//
// Ownership: a set lives on its record array's arena (null for the heap). Every string and
// nested group a record points to is on that arena too, or on the heap for a heap set, and the
// record owns it; records of an arena set are never freed one by one. Moving records between
// sets of one arena moves ownership; between arenas they are deep-copied.
//
// Bad input: parsing fails cleanly (false or null) on field number 0, wire types 6 and 7,
// truncated values, unbalanced groups and groups nested past the recursion budget.
//
// Not synchronised: concurrent readers are safe, any change needs exclusive access.

#include "messages/repeated_field.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Arena;
class UnknownFieldSet;

namespace internal {
class InternalMetadata;
class ParseContext;
}  // namespace internal
namespace io {
class CodedInputStream;
class CodedOutputStream;
class EpsCopyOutputStream;
class ZeroCopyInputStream;
}  // namespace io

class UnknownField {
 public:
  // The set's own numbering, not wire types.
  enum Type : uint32_t {
    TYPE_VARINT = 0,
    TYPE_FIXED32 = 1,
    TYPE_FIXED64 = 2,
    TYPE_LENGTH_DELIMITED = 3,
    TYPE_GROUP = 4,
  };

  int number() const { return static_cast<int>(number_); }
  Type type() const { return static_cast<Type>(type_); }
  // The accessor must match type(); other values are undefined.
  uint64_t varint() const { return data_.int_value; }
  uint32_t fixed32() const { return static_cast<uint32_t>(data_.int_value); }
  uint64_t fixed64() const { return data_.int_value; }
  const std::string& length_delimited() const { return *data_.string_value; }
  const UnknownFieldSet& group() const { return *data_.group; }
  std::string* mutable_length_delimited() { return data_.string_value; }
  UnknownFieldSet* mutable_group() { return data_.group; }

  // A length-delimited record's payload with its length before it; returns the new position.
  uint8_t* InternalSerializeLengthDelimitedNoTag(uint8_t* target,
                                                 io::EpsCopyOutputStream* stream) const;

  // A record with the same number and value whose string or group is new, on `arena`.
  UnknownField DeepCopy(Arena* arena) const;
  // Frees what a heap record owns.
  void Delete();

 private:
  friend class UnknownFieldSet;

  uint32_t number_;
  uint32_t type_;
  union {
    uint64_t int_value;
    std::string* string_value;
    UnknownFieldSet* group;
  } data_;
};

class UnknownFieldSet {
 public:
  UnknownFieldSet() : fields_(nullptr) {}
  explicit UnknownFieldSet(Arena* arena) : fields_(arena) {}
  UnknownFieldSet(const UnknownFieldSet&) = delete;
  UnknownFieldSet& operator=(const UnknownFieldSet&) = delete;
  ~UnknownFieldSet();

  // An empty set that stands for a message without unknown fields.
  static const UnknownFieldSet& default_instance();

  Arena* arena() const { return fields_.GetArena(); }
  bool empty() const { return fields_.size() == 0; }
  int field_count() const { return fields_.size(); }
  const UnknownField& field(int index) const { return fields_.Get(index); }
  UnknownField* mutable_field(int index) { return fields_.Mutable(index); }

  // Numbers are stored as given, even 0, negative or past the wire format's maximum.
  void AddVarint(int number, uint64_t value);
  void AddFixed32(int number, uint32_t value);
  void AddFixed64(int number, uint64_t value);
  // The new record's empty string, for the caller to fill.
  std::string* AddLengthDelimited(int number);
  void AddLengthDelimited(int number, std::string&& value);
  void AddLengthDelimited(int number, const KVTx_corex::Cord& value);
  // The new record's empty group, on this set's arena.
  UnknownFieldSet* AddGroup(int number);
  void AddField(const UnknownField& field);

  void DeleteSubrange(int start, int num);
  // Removes every record with the number, keeping the order of the rest.
  void DeleteByNumber(int number);
  void Clear() {
    if (!empty()) ClearFallback();
  }

  // Appends deep copies of other's records on this set's arena.
  void MergeFrom(const UnknownFieldSet& other);
  // Appends deep copies of other's records to the message's set, made first when it has none.
  static void MergeToInternalMetadata(const UnknownFieldSet& other,
                                      internal::InternalMetadata* metadata);
  // Moves other's records here when both share an arena (other ends empty); copies otherwise.
  void MergeFromAndDestroy(UnknownFieldSet* other);
  // Swaps the record arrays; both sets are on the same arena.
  void InternalSwap(UnknownFieldSet* other) { fields_.InternalSwap(&other->fields_); }
  // Swaps sets on different arenas by copying: each side's records end on its own arena.
  void SwapSlow(UnknownFieldSet* other);

  size_t SpaceUsedExcludingSelfLong() const;
  size_t SpaceUsedLong() const { return sizeof(*this) + SpaceUsedExcludingSelfLong(); }

  // Replaces the set with the fields of `data`; false (the set left empty) on bad input or an
  // input that ends on an end-group tag.
  bool ParseFromArray(const void* data, int size);
  // The same over a stream, read to its end.
  bool ParseFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParseFromString(std::string_view data) {
    return ParseFromArray(data.data(), static_cast<int>(data.size()));
  }
  // The records' wire bytes, in record order; the output's old contents are replaced.
  bool SerializeToString(std::string* output) const;
  // False when the stream had an error.
  bool SerializeToCodedStream(io::CodedOutputStream* output) const;
  // Replaces the cord's contents with the records' bytes; false (the cord unchanged) when
  // writing failed.
  bool SerializeToCord(KVTx_corex::Cord* output) const;
  // The records' size and writing on a stream are the wire format's
  // (WireFormat::ComputeUnknownFieldsSize, InternalSerializeUnknownFieldsToArray).

  // Appends the fields read up to the end of input or a limit. On failure (bad input, or an
  // end-group tag where the input should end) the set is unchanged.
  bool MergeFromCodedStream(io::CodedInputStream* input);
  // Clears the set first: it is empty after a failure.
  bool ParseFromCodedStream(io::CodedInputStream* input);

 private:
  void ClearFallback();
  // Appends a record with an integer value (0 for the pointer types, which the caller sets).
  UnknownField* AddRecord(int number, uint32_t type, uint64_t value);

  RepeatedField<UnknownField> fields_;
};

namespace internal {

// One field whose tag was just read, stored in `unknown`: the position after it, or null. A
// length-delimited or group record that fails part-way stays in the set.
const char* UnknownFieldParse(uint64_t tag, UnknownFieldSet* unknown, const char* ptr,
                              ParseContext* ctx);
// Fields into `unknown` until the region ends or a 0 or end-group tag, which ctx records.
const char* UnknownGroupParse(UnknownFieldSet* unknown, const char* ptr, ParseContext* ctx);

}  // namespace internal
}  // namespace KVTx_proto2
