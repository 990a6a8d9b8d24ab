#pragma once

// A reader of the wire format driven by a table per message type and nothing else, the
// reference the street tiles' parse is measured against: what a reader of one schema alone pays
// for its tags, lengths, varints, strings and records, with every bound checked, so that the
// parse's time over it is what the general runtime adds (message objects made from prototypes,
// has-bits, the extension registry, unknown fields). plain_schema_tables.py writes the tables
// from the schema compiler's model.
//
// Each message becomes a record on a bump arena: its fields as entries in wire order, one per
// field on the wire (a repeated field's elements and a packed field's runs each an entry of
// their own), in an array grown by doubling. Strings and bytes are copied onto the arena, a
// packed run of varints is decoded there with the parser's own run decoder (into 32-bit values,
// as the parse keeps them, or 64-bit ones for 64-bit fields: the decoder reads varints of any
// length), a packed run of fixed-size values is copied as it is.
//
// Read returns null for a field its type's table does not know, a wire type that is not its
// field's, a varint of more than ten bytes, a length past its message's end, a packed run of
// fixed-size values that is not a whole number of them, nesting deeper than kMaxDepth, input of
// 4 GiB or more or a full arena: nothing of the input is skipped or kept aside. The input must have
// 48 readable bytes past its end: the run decoder's steps read past a short run at its end. Not
// thread-safe: a reader reuses its arena from the start on every call, and the records of one call
// are overwritten by the next.

#include "messages/bench/plain_arena.h"
#include "messages/bench/plain_varint.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvt::bench {

// How a field is on the wire, as far as a reader must know to read it.
enum class PlainKind : uint8_t {
  kNone,  // no field of this number
  kVarint,
  kFixed32,
  kFixed64,
  kBytes,  // strings and bytes alike
  kMessage,
  // Packed varints kept as 32 bits: unsigned ones and zig-zag ones, whose wire value fits.
  kPackedVarint32,
  // Packed int32 and enum values: a negative one is sign-extended to ten bytes on the wire.
  kPackedSignedVarint32,
  kPackedVarint64,
  kPackedFixed32,
  kPackedFixed64,
};

// The wire type of a field of `kind`.
constexpr uint32_t PlainWireType(PlainKind kind) {
  switch (kind) {
  case PlainKind::kVarint:
    return 0;
  case PlainKind::kFixed64:
    return 1;
  case PlainKind::kFixed32:
    return 5;
  case PlainKind::kNone:
    return 8;  // matches no tag
  default:
    return 2;
  }
}

struct PlainField {
  uint32_t number;
  PlainKind kind;
  uint16_t type;  // a sub-message's index in the tables
};

// One message type's fields: those of small numbers indexed by number (kNone where the type has
// none), the others sorted by number.
struct PlainMessageType {
  const PlainField* dense;
  uint32_t dense_size;
  const PlainField* sparse;
  uint32_t sparse_size;

  // Null when the type has no field of this number.
  const PlainField* Find(uint64_t number) const {
    if (number < dense_size) {
      const PlainField* const field = &dense[number];
      return field->kind == PlainKind::kNone ? nullptr : field;
    }
    const PlainField* const end = sparse + sparse_size;
    const PlainField* const field = std::lower_bound(
        sparse, end, number, [](const PlainField& f, uint64_t n) { return f.number < n; });
    return field != end && field->number == number ? field : nullptr;
  }
};

struct PlainEntry;
// A message: its fields as they came, in wire order.
using PlainRecord = PlainArray<PlainEntry>;

// One field as it came on the wire.
struct PlainEntry {
  uint32_t number;
  // A string's bytes, or a packed run's values; 0 for the rest.
  uint32_t size;
  union {
    uint64_t value;  // a varint as read (a negative int32 sign-extended), or a fixed value's bits
    const char* bytes;
    const PlainRecord* message;
    const uint32_t* values32;
    const uint64_t* values64;
    const char* fixed;  // a packed run of fixed-size values, as on the wire
  };
};
static_assert(sizeof(PlainEntry) == 16);

class PlainSchemaReader {
 public:
  // Deeper sub-messages fail the read: as deep as the parse lets a message nest.
  static constexpr int kMaxDepth = 100;

  // Reads with `types` (which must outlive the reader) into [arena, arena + size).
  PlainSchemaReader(const PlainMessageType* types, char* arena, size_t size)
      : types_(types), arena_(arena, size) {}

  // The record of `bytes` read as a message of types[type], or null (see the top of the file).
  const PlainRecord* Read(std::string_view bytes, int type = 0) {
    // A string's size must fit its entry.
    if (bytes.size() > UINT32_MAX) return nullptr;
    arena_.Reset();
    PlainRecord* const record = arena_.New<PlainRecord>();
    if (record == nullptr ||
        !ReadMessage(bytes.data(), bytes.data() + bytes.size(), types_[type], 0, record)) {
      return nullptr;
    }
    return record;
  }

 private:
  // A copy of [p, end) on the arena, or null when it is full.
  const char* Copy(const char* p, const char* end) {
    const size_t size = static_cast<size_t>(end - p);
    char* const copy = static_cast<char*>(arena_.Take(size));
    if (copy != nullptr) std::memcpy(copy, p, size);
    return copy;
  }

  // The values of the non-empty packed run of varints [p, end) onto the arena, their count in
  // *count; null when the run is malformed or the arena full.
  template <typename T>
  T* Run(const char* p, const char* end, uint32_t* count) {
    size_t values;
    T* const first = PlainRun<T>(arena_, p, end, &values);
    *count = static_cast<uint32_t>(values);
    return first;
  }

  bool ReadMessage(const char* p, const char* end, const PlainMessageType& type, int depth,
                   PlainRecord* record) {
    while (p < end) {
      uint64_t tag;
      if (!(p = PlainVarint(p, end, &tag))) return false;
      const PlainField* const field = type.Find(tag >> 3);
      if (field == nullptr || (tag & 7) != PlainWireType(field->kind)) return false;
      PlainEntry* const entry = PlainAppend(arena_, *record, 4);
      if (entry == nullptr) return false;
      entry->number = field->number;
      entry->size = 0;
      switch (field->kind) {
      case PlainKind::kVarint:
        if (!(p = PlainVarint(p, end, &entry->value))) return false;
        continue;
      case PlainKind::kFixed32: {
        if (end - p < 4) return false;
        uint32_t bits;
        std::memcpy(&bits, p, 4);
        entry->value = bits;
        p += 4;
        continue;
      }
      case PlainKind::kFixed64:
        if (end - p < 8) return false;
        std::memcpy(&entry->value, p, 8);
        p += 8;
        continue;
      default:
        break;
      }
      const char* body_end;
      const char* const body = PlainLength(p, end, &body_end);
      if (body == nullptr) return false;
      const size_t size = static_cast<size_t>(body_end - body);
      switch (field->kind) {
      case PlainKind::kBytes:
        entry->size = static_cast<uint32_t>(size);
        if (!(entry->bytes = Copy(body, body_end))) return false;
        break;
      case PlainKind::kMessage: {
        if (depth == kMaxDepth) return false;
        PlainRecord* const message = arena_.New<PlainRecord>();
        if (message == nullptr) return false;
        entry->message = message;
        if (!ReadMessage(body, body_end, types_[field->type], depth + 1, message)) return false;
        break;
      }
      // An empty run is an entry with no values.
      case PlainKind::kPackedVarint32:
      case PlainKind::kPackedSignedVarint32:
        entry->values32 = nullptr;
        if (size != 0 && !(entry->values32 = Run<uint32_t>(body, body_end, &entry->size))) {
          return false;
        }
        break;
      case PlainKind::kPackedVarint64:
        entry->values64 = nullptr;
        if (size != 0 && !(entry->values64 = Run<uint64_t>(body, body_end, &entry->size))) {
          return false;
        }
        break;
      case PlainKind::kPackedFixed32:
      case PlainKind::kPackedFixed64: {
        const size_t width = field->kind == PlainKind::kPackedFixed32 ? 4 : 8;
        if (size % width != 0) return false;
        entry->size = static_cast<uint32_t>(size / width);
        if (!(entry->fixed = Copy(body, body_end))) return false;
        break;
      }
      default:
        return false;
      }
      p = body_end;
    }
    return true;
  }

  const PlainMessageType* const types_;
  PlainArena arena_;
};

}  // namespace kvt::bench
