#include "messages/test_wire_generator_for_test.h"

#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/parse_context.h"

#include <cstring>

namespace kvt_test {

namespace fl = KVTx_proto2::internal::field_layout;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTableBase;

namespace {

void PutVarint(uint64_t v, std::string* out) {
  for (; v >= 0x80; v >>= 7) out->push_back(static_cast<char>((v & 0x7F) | 0x80));
  out->push_back(static_cast<char>(v));
}

void PutTag(uint32_t number, int wire_type, std::string* out) {
  PutVarint(uint64_t{number} << 3 | static_cast<uint32_t>(wire_type), out);
}

void PutFixed(uint64_t v, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

uint64_t WireGenerator::Value(int bits) {
  // Small values, boundaries and noise, so that one- and many-byte varints all occur.
  switch (rng_() % 6) {
  case 0:
    return rng_() % 3;
  case 1:
    return rng_() % 200;
  case 2:
    return ~uint64_t{0};  // -1 in every width
  case 3:
    return uint64_t{1} << (rng_() % 64);
  default:
    return bits == 64 ? rng_() : rng_() & 0xFFFFFFFF;
  }
}

std::string WireGenerator::UnknownField(const TcParseTableBase* table) {
  uint32_t number;
  do {
    number = 1 + static_cast<uint32_t>(rng_() % 3000);
  } while (TcParser::FindFieldEntry(table, number) != nullptr);
  std::string out;
  switch (rng_() % 4) {
  case 0:
    PutTag(number, 0, &out);
    PutVarint(Value(64), &out);
    break;
  case 1:
    PutTag(number, 1, &out);
    PutFixed(rng_(), 8, &out);
    break;
  case 2: {
    PutTag(number, 2, &out);
    const size_t n = rng_() % 6;
    PutVarint(n, &out);
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(rng_()));
    break;
  }
  default:
    PutTag(number, 5, &out);
    PutFixed(rng_(), 4, &out);
    break;
  }
  return out;
}

std::string WireGenerator::Field(const TcParseTableBase* table,
                                 const TcParseTableBase::FieldEntry& entry, uint32_t number,
                                 int depth) {
  const uint16_t card = entry.type_card;
  const uint16_t kind = card & fl::kFkMask;
  const uint16_t rep = card & fl::kRepMask;
  const int bits = rep == fl::kRep64Bits ? 64 : rep == fl::kRep32Bits ? 32 : 8;
  const bool repeated = (card & fl::kFcMask) == fl::kFcRepeated;
  std::string out;
  switch (kind) {
  case fl::kFkVarint:
  case fl::kFkPackedVarint:
  case fl::kFkFixed:
  case fl::kFkPackedFixed: {
    const bool fixed = kind == fl::kFkFixed || kind == fl::kFkPackedFixed;
    const int width = bits == 64 ? 8 : 4;
    // Closed enums get values they accept: rejected values are tested on their own.
    const uint16_t tv = card & fl::kTvMask;
    const auto* aux = table->field_aux(&entry);
    auto value = [&]() -> uint64_t {
      if (bits != 32 || (tv != fl::kTvEnum && tv != fl::kTvRange)) return Value(bits);
      for (;;) {
        const auto v = static_cast<int32_t>(rng_() % 2 == 0 ? rng_() % 8 : Value(32));
        const bool ok = tv == fl::kTvRange ? aux->enum_range.first <= v && v <= aux->enum_range.last
                                           : KVTx_proto2::internal::ValidateEnum(v, aux->enum_data);
        if (ok) return static_cast<uint64_t>(int64_t{v});
      }
    };
    // Repeated fields take either encoding, whatever they declare.
    if (repeated && rng_() % 2 == 0) {
      std::string payload;
      const size_t n = rng_() % 5;
      for (size_t i = 0; i < n; ++i) {
        if (fixed) {
          PutFixed(Value(64), width, &payload);
        } else {
          PutVarint(value(), &payload);
        }
      }
      PutTag(number, 2, &out);
      PutVarint(payload.size(), &out);
      out += payload;
    } else if (fixed) {
      PutTag(number, width == 8 ? 1 : 5, &out);
      PutFixed(Value(64), width, &out);
    } else {
      PutTag(number, 0, &out);
      PutVarint(value(), &out);
    }
    break;
  }
  case fl::kFkString: {
    const size_t n = rng_() % 20;
    PutTag(number, 2, &out);
    PutVarint(n, &out);
    const bool utf8 = (card & fl::kTvMask) == fl::kTvUtf8;
    for (size_t i = 0; i < n; ++i) {
      out.push_back(static_cast<char>(utf8 ? 0x20 + rng_() % 0x5F : rng_()));
    }
    break;
  }
  case fl::kFkMessage: {
    const uint16_t tv = card & fl::kTvMask;
    std::string body;
    if (tv == fl::kTvTable && depth > 0) {
      body = Message(table->field_aux(&entry)->table, depth - 1, nullptr);
    } else if (tv != fl::kTvTable) {
      // A type that is not linked in keeps any bytes.
      const size_t n = rng_() % 8;
      for (size_t i = 0; i < n; ++i) body.push_back(static_cast<char>(rng_()));
    }
    if (rep == fl::kRepGroup) {
      PutTag(number, 3, &out);
      out += body;
      PutTag(number, 4, &out);
    } else {
      PutTag(number, 2, &out);
      PutVarint(body.size(), &out);
      out += body;
    }
    break;
  }
  default:
    break;
  }
  return out;
}

std::string WireGenerator::Message(const TcParseTableBase* table, int depth, std::string* unknown) {
  std::string out;
  const int fields = static_cast<int>(rng_() % 13);
  const auto* entries = table->field_entries_begin();
  for (int i = 0; i < fields; ++i) {
    if (table->num_field_entries == 0 || rng_() % 8 == 0) {
      const std::string field = UnknownField(table);
      if (unknown != nullptr) *unknown += field;
      out += field;
      continue;
    }
    const auto& entry = entries[rng_() % table->num_field_entries];
    const uint32_t number = TcParser::FieldNumber(table, &entry);
    // A run of the same field, as encoders write repeated fields.
    const int run = (entry.type_card & fl::kFcMask) == fl::kFcRepeated ? 1 + rng_() % 3 : 1;
    for (int r = 0; r < run; ++r) out += Field(table, entry, number, depth);
  }
  return out;
}

bool ParseWithTable(KVTx_proto2::KVTx_MessageLite* msg, std::string_view input,
                    const TcParseTableBase* table) {
  const char* ptr;
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), false, &ptr, input);
  ctx.set_check_required(false);
  ptr = TcParser::ParseLoop(msg, ptr, &ctx, table);
  // A 0 or end-group tag at the top level is not an end.
  return ptr != nullptr && ctx.EndedAtLimit();
}

bool ParseWithTable(KVTx_proto2::KVTx_MessageLite* msg, std::string_view input, int block_size,
                    const TcParseTableBase* table) {
  KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                                           block_size);
  const char* ptr;
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), false, &ptr, &stream);
  ctx.set_check_required(false);
  ptr = TcParser::ParseLoop(msg, ptr, &ctx, table);
  return ptr != nullptr && ctx.EndedAtEndOfStream();
}

}  // namespace kvt_test
