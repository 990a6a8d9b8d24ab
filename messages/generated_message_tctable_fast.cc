// Fast-path field handlers: one per value kind, cardinality and tag size. Each checks that the
// input carries exactly its field's tag, reads the value in place (the 16 slop bytes past every
// buffer make the reads safe), marks the field in the has-bits it carries in a register and
// jumps to the next field's entry. Every shape it does not take goes to MiniParse, which reads
// it by the field entry, so both paths store the same.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/inlined_string_field.h"
#include "messages/message_lite.h"
#include "messages/packed_varint_run.h"
#include "messages/parse_context.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/wire_format_lite.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_range.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

namespace {

// The tag as a handler's entry saw it: one byte, or two bytes with the continuation bit.
template <typename TagType>
uint32_t DecodedTag(const char* tag_start) {
  if constexpr (sizeof(TagType) == 1) {
    return static_cast<uint8_t>(tag_start[0]);
  } else {
    const uint32_t b0 = static_cast<uint8_t>(tag_start[0]);
    const uint32_t b1 = static_cast<uint8_t>(tag_start[1]);
    return (b0 & 0x7F) | (b1 << 7);
  }
}

template <typename TagType>
bool TagMismatch(TcFieldData data) {
  return data.coded_tag<TagType>() != 0;
}

uint64_t HasBit(TcFieldData data) {
  return uint64_t{1} << (data.hasbit_idx() & 63);
}

// How a varint is stored: the same rule as the packed-run decoders.
template <typename T, bool zigzag>
T StoredVarint(uint64_t v) {
  return packed_varint_internal::StoredRunValue<T, zigzag>(v);
}

enum class EnumCheck { kData, kRange, kRange0, kRange1 };

template <EnumCheck check>
bool EnumValid(int32_t v, const TcParseTableBase* table, TcFieldData data) {
  if constexpr (check == EnumCheck::kData) {
    return ValidateEnum(v, table->field_aux(data.aux_idx())->enum_data);
  } else if constexpr (check == EnumCheck::kRange) {
    const auto& range = table->field_aux(data.aux_idx())->enum_range;
    return range.first <= v && v <= range.last;
  } else {
    // The aux byte holds the largest valid value (at most 127).
    const int32_t min = check == EnumCheck::kRange0 ? 0 : 1;
    return min <= v && v <= static_cast<int32_t>(data.aux_idx());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numbers

// Values of five bytes and more, entered at the tag with the field's bit not yet added.
template <typename TagType, typename T, bool zigzag>
KVTX_TC_CC static const char* SingularVarBigint(KVTX_TC_PARAM_DECL) {
  ptr += sizeof(TagType);
  hasbits |= HasBit(data);
  uint64_t v;
  // The first two bytes continue: the decoder of bytes 2 to 9 takes it from there.
  ptr = VarintParseSlowArm(ptr, &v, UnalignedLoad<uint64_t>(ptr));
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  TcParser::RefAt<T>(msg, data.offset()) = StoredVarint<T, zigzag>(v);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// Values of up to four bytes (identifiers and counts mostly) are decoded here, each byte
// after the first added in with its continuation bit taken off by the subtraction; longer
// ones go to a handler of their own, so that this one needs no room for a call.
template <typename TagType, typename T, bool zigzag>
KVTX_TC_CC static const char* SingularVarint(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const char* const p = ptr + sizeof(TagType);
  const uint32_t b0 = static_cast<uint8_t>(p[0]);
  uint32_t v;
  if (KVTX_PREDICT_TRUE(b0 < 0x80)) {
    v = b0;
    ptr = p + 1;
  } else {
    const uint32_t b1 = static_cast<uint8_t>(p[1]);
    if (KVTX_PREDICT_TRUE(b1 < 0x80)) {
      v = b0 + (b1 << 7) - 0x80;
      ptr = p + 2;
    } else {
      const uint32_t b2 = static_cast<uint8_t>(p[2]);
      if (KVTX_PREDICT_TRUE(b2 < 0x80)) {
        v = b0 + (b1 << 7) + (b2 << 14) - (0x80 + (0x80 << 7));
        ptr = p + 3;
      } else {
        const uint32_t b3 = static_cast<uint8_t>(p[3]);
        if (KVTX_PREDICT_FALSE(b3 >= 0x80)) {
          KVTX_MUSTTAIL return SingularVarBigint<TagType, T, zigzag>(KVTX_TC_PARAM_PASS);
        }
        v = b0 + (b1 << 7) + (b2 << 14) + (b3 << 21) - (0x80 + (0x80 << 7) + (0x80 << 14));
        ptr = p + 4;
      }
    }
  }
  hasbits |= HasBit(data);
  TcParser::RefAt<T>(msg, data.offset()) = StoredVarint<T, zigzag>(v);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// A one-byte tag and a value byte of 0 or 1, checked together: the entry's data sees the value
// byte in bits 8-15, and any other value (2 and up, or a longer varint) takes the slow path.
KVTX_TC_CC static const char* SingularBoolOneByte(KVTX_TC_PARAM_DECL) {
  if (KVTX_PREDICT_FALSE((data.data & 0xFEFF) != 0)) {
    KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  }
  TcParser::RefAt<bool>(msg, data.offset()) = data.next_byte() != 0;
  ptr += 2;
  hasbits |= HasBit(data);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, typename T, bool zigzag>
KVTX_TC_CC static const char* RepeatedVarint(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  auto& field = TcParser::RefAt<RepeatedField<T>>(msg, data.offset());
  const TagType expected = UnalignedLoad<TagType>(ptr);
  hasbits |= HasBit(data);
  do {
    ptr += sizeof(TagType);
    uint64_t v;
    ptr = VarintParse(ptr, &v);
    if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    field.Add(StoredVarint<T, zigzag>(v));
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return TcParser::ToParseLoop(KVTX_TC_PARAM_PASS);
  } while (UnalignedLoad<TagType>(ptr) == expected);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

namespace {

// Decodes a packed run that lies whole in the current buffer into reserved room: a run of
// `size` bytes holds at most `size` varints, so the field grows once and the decoders store
// without capacity checks; what was not used is given back at the end. Null when the run does
// not qualify or is malformed (the caller reads it the general way, which keeps the values
// before a fault and fails there).
//
// `avx2`: the handler is compiled for AVX2 and builds that decoder in; else the decoder is
// chosen per run.
template <typename T, bool zigzag, bool avx2>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline DecodedRun<T> DecodeRun(const char* p, const char* end,
                                                            T* out) {
  if constexpr (avx2) {
    return packed_varint_internal::DecodeWithAvx2<T, zigzag>(p, end, out);
  } else {
    return DecodePackedVarintRun<T, zigzag>(p, end, out);
  }
}

template <typename T, bool zigzag, bool avx2>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char*
PackedVarintInBuffer(const char* ptr, ParseContext* ctx, RepeatedField<T>& field) {
  const char* p = ptr;
  const int size = ReadSize(&p);
  if (p == nullptr || size == 0 || size > ctx->chunk_end() - p) return nullptr;
  const char* const end = p + size;
  // A run whose last byte continues a varint is malformed.
  if (static_cast<uint8_t>(end[-1]) >= 0x80) return nullptr;
  // Eight more than the run can hold: the decoders may write eight at a time. More than the
  // inline capacity, so the field is in its long form afterwards.
  const int room = size + 8;
  if (field.is_soo() && field.size(true) == 0) {
    // The common case, a field's first run. On an arena it is decoded straight into the free
    // memory at the bump pointer, which then takes only what the run filled.
    Arena* const arena = field.GetArena(true);
    SerialArena* serial;
    char* mem;
    if (KVTX_PREDICT_TRUE(arena != nullptr) &&
        KVTX_PREDICT_TRUE(
            arena->OpenAllocation(RepeatedField<T>::ArenaBlockBytes(room), &serial, &mem))) {
      T* const first = RepeatedField<T>::StartArenaBlockForParse(mem, arena);
      const DecodedRun<T> run = DecodeRun<T, zigzag, avx2>(p, end, first);
      // Nothing was taken: the field is as it was for the general reader.
      if (run.p == nullptr) return nullptr;
      // A whole run holds at least one value: its last byte ends one.
      serial->CommitOpenAllocation(field.AdoptArenaBlockForParse(first, run.out));
      return end;
    }
    // Else a block made for the run, which keeps only what the run filled when it is on an
    // arena.
    T* const first = field.StartBlockForParse(room);
    const DecodedRun<T> run = DecodeRun<T, zigzag, avx2>(p, end, first);
    if (run.p == nullptr) return nullptr;
    field.set_size(false, static_cast<int>(run.out - first));
    field.ShrinkLastArenaBlock();
    return end;
  }
  const int old_size = field.size();
  const int old_capacity = field.Capacity();
  field.Reserve(old_size + room);
  T* const first = field.elements(false) + old_size;
  const DecodedRun<T> run = DecodeRun<T, zigzag, avx2>(p, end, first);
  if (run.p == nullptr) return nullptr;
  field.set_size(false, old_size + static_cast<int>(run.out - first));
  if (field.Capacity(false) != old_capacity) field.ShrinkLastArenaBlock();
  return end;
}

// The ending of a packed handler, whose has-bits are already written back: a failure returns,
// and the next field is dispatched here as the loop would, without the trip through it.
KVTX_ATTRIBUTE_ALWAYS_INLINE KVTX_TC_CC inline const char* AfterPacked(KVTX_TC_PARAM_DECL) {
  if (ptr == nullptr) return nullptr;
  hasbits = 0;
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

}  // namespace

// Every packed varint run the straight path below does not take, from its tag: runs with
// values already in the field, on the heap, across buffers, with long varints, and malformed
// ones, which fail here with the values before the fault kept.
template <typename TagType, typename T, bool zigzag, bool avx2>
KVTX_ATTRIBUTE_NOINLINE KVTX_TC_CC static const char* PackedVarintGeneral(KVTX_TC_PARAM_DECL) {
  ptr += sizeof(TagType);
  hasbits |= HasBit(data);
  auto& field = TcParser::RefAt<RepeatedField<T>>(msg, data.offset());
  const char* const end = PackedVarintInBuffer<T, zigzag, avx2>(ptr, ctx, field);
  if (KVTX_PREDICT_TRUE(end != nullptr)) {
    ptr = end;
    KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
  }
  TcParser::SyncHasbits(msg, hasbits, table);
  ptr = ctx->ReadPackedVarint(ptr, [&field](uint64_t v) { field.Add(StoredVarint<T, zigzag>(v)); });
  KVTX_MUSTTAIL return AfterPacked(KVTX_TC_PARAM_PASS);
}

#if defined(__x86_64__)
// The common run in one straight line, with the AVX2 steps built in: a field's first run,
// whole in the buffer, of one- and two-byte values, on the arena this thread allocated from
// last with room in its block. It is decoded into the free memory at the bump pointer, which
// then takes only the words the values filled. Nothing is changed before that commit, so any
// other run goes to the general path as it came.
template <typename TagType, typename T, bool zigzag>
__attribute__((target("avx2"))) KVTX_TC_CC static const char* PackedVarintAvx2(KVTX_TC_PARAM_DECL) {
  // The field first, so that runs into heap messages are handed on at once.
  auto& field = TcParser::RefAt<RepeatedField<T>>(msg, data.offset());
  Arena* const arena = field.ArenaOfEmptyShortForParse();
  if (KVTX_PREDICT_FALSE(arena == nullptr)) {
    KVTX_MUSTTAIL return PackedVarintGeneral<TagType, T, zigzag, true>(KVTX_TC_PARAM_PASS);
  }
  const char* p = ptr + sizeof(TagType) + 1;
  ptrdiff_t size = static_cast<int8_t>(p[-1]);
  if (KVTX_PREDICT_FALSE(size <= 0)) {
    // An empty run, or a two-byte length.
    const ptrdiff_t high = static_cast<int8_t>(*p);
    if (size == 0 || high < 0) {
      KVTX_MUSTTAIL return PackedVarintGeneral<TagType, T, zigzag, true>(KVTX_TC_PARAM_PASS);
    }
    size = (size & 0x7F) | high << 7;
    ++p;
  }
  const char* const end = p + size;
  if (KVTX_PREDICT_FALSE(end > ctx->chunk_end())) {
    KVTX_MUSTTAIL return PackedVarintGeneral<TagType, T, zigzag, true>(KVTX_TC_PARAM_PASS);
  }
  // A run whose last byte continues a varint is malformed.
  if (KVTX_PREDICT_FALSE(static_cast<int8_t>(end[-1]) < 0)) {
    KVTX_MUSTTAIL return PackedVarintGeneral<TagType, T, zigzag, true>(KVTX_TC_PARAM_PASS);
  }
  // The room the steps may write past the values the run can hold: nothing is taken until the
  // commit, so the room of the short runs' steps serves every run.
  SerialArena* serial;
  char* mem;
  if (KVTX_PREDICT_FALSE(
          !arena->OpenAllocation(sizeof(T) * static_cast<size_t>(size) +
                                     (RepeatedField<T>::kHeapRepHeaderSize +
                                      sizeof(T) * packed_varint_internal::kShortRunSpareValues),
                                 &serial, &mem))) {
    KVTX_MUSTTAIL return PackedVarintGeneral<TagType, T, zigzag, true>(KVTX_TC_PARAM_PASS);
  }
  hasbits |= HasBit(data);
  T* const first = RepeatedField<T>::StartArenaBlockForParse(mem, arena);
  // A short run whose steps' bytes from the byte before it lie within the buffer and its
  // slop (all but the runs at a buffer's very end) takes the steps of one mask.
  const DecodedRun<T> run =
      KVTX_PREDICT_TRUE(size <= packed_varint_internal::kStraightRunBytes &&
                        p + (packed_varint_internal::kShortRunReadBytes - 1 - kSlopBytes) <=
                            ctx->chunk_end())
          ? packed_varint_internal::DecodeShortRunAvx2<T, zigzag>(p, end, first)
          : packed_varint_internal::DecodeRunInlineAvx2<T, zigzag>(p, end, first);
  if (KVTX_PREDICT_FALSE(run.p == nullptr)) {
    // Malformed: the values before the fault stay, as on the general path. The failure
    // reads only the message, the table and the has-bits.
    if (run.out != first)
      serial->CommitOpenAllocation(field.AdoptArenaBlockForParse(first, run.out));
    KVTX_MUSTTAIL return TcParser::Error(msg, nullptr, ctx, TcFieldData{}, table, hasbits);
  }
  serial->CommitOpenAllocation(field.AdoptArenaBlockForParse(first, run.out));
  ptr = end;
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}
#endif

template <typename TagType, typename T, bool zigzag>
KVTX_TC_CC static const char* PackedVarint(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
#if defined(__x86_64__)
  if (KVTX_PREDICT_TRUE(packed_varint_internal::UseAvx2Runs())) {
    KVTX_MUSTTAIL return PackedVarintAvx2<TagType, T, zigzag>(KVTX_TC_PARAM_PASS);
  }
#endif
  KVTX_MUSTTAIL return PackedVarintGeneral<TagType, T, zigzag, false>(KVTX_TC_PARAM_PASS);
}

template <typename TagType, typename T>
KVTX_TC_CC static const char* SingularFixed(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  ptr += sizeof(TagType);
  hasbits |= HasBit(data);
  std::memcpy(&TcParser::RefAt<T>(msg, data.offset()), ptr, sizeof(T));
  ptr += sizeof(T);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, typename T>
KVTX_TC_CC static const char* RepeatedFixed(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  auto& field = TcParser::RefAt<RepeatedField<T>>(msg, data.offset());
  const TagType expected = UnalignedLoad<TagType>(ptr);
  hasbits |= HasBit(data);
  do {
    ptr += sizeof(TagType);
    field.Add(UnalignedLoad<T>(ptr));
    ptr += sizeof(T);
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return TcParser::ToParseLoop(KVTX_TC_PARAM_PASS);
  } while (UnalignedLoad<TagType>(ptr) == expected);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, typename T>
KVTX_TC_CC static const char* PackedFixed(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  ptr += sizeof(TagType);
  TcParser::SyncHasbits(msg, hasbits | HasBit(data), table);
  const int size = ReadSize(&ptr);
  ptr = ctx->ReadPackedFixed<T>(ptr, size, &TcParser::RefAt<RepeatedField<T>>(msg, data.offset()));
  KVTX_MUSTTAIL return AfterPacked(KVTX_TC_PARAM_PASS);
}

// ---------------------------------------------------------------------------------------------
// Closed enums

const char* TcParser::FastUnknownEnumFallback(KVTX_TC_PARAM_DECL) {
  uint32_t tag;
  ptr = ReadTag(ptr, &tag);
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  uint64_t v;
  ptr = VarintParse(ptr, &v);
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  AddUnknownEnum(msg, table, tag, static_cast<int32_t>(v));
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, EnumCheck check>
KVTX_TC_CC static const char* SingularEnum(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const char* const tag_start = ptr;
  if constexpr (check == EnumCheck::kRange0 || check == EnumCheck::kRange1) {
    // One value byte decides; longer values and rejections take the slow path.
    uint32_t v;
    if constexpr (sizeof(TagType) == 1) {
      // The entry's data holds the value byte in bits 8-15, above the tag check's bits 0-7:
      // swapped, the two read as one number that is at most the largest valid value only
      // when the tag matched and the value is in range. These handlers serve enums whose
      // largest value is at most 127, so a byte that continues a varint never passes.
      const uint32_t checked = __builtin_bswap16(static_cast<uint16_t>(data.data));
      const uint32_t max = data.aux_idx();
      const bool valid = check == EnumCheck::kRange0 ? checked <= max : checked - 1 < max;
      if (KVTX_PREDICT_FALSE(!valid)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
      v = checked;
    } else {
      v = static_cast<uint8_t>(ptr[sizeof(TagType)]);
      if (v >= 0x80 || !EnumValid<check>(static_cast<int32_t>(v), table, data)) {
        KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
      }
    }
    TcParser::RefAt<int32_t>(msg, data.offset()) = static_cast<int32_t>(v);
    ptr += sizeof(TagType) + 1;
  } else {
    uint64_t tmp;
    ptr = VarintParse(ptr + sizeof(TagType), &tmp);
    if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    const auto v = static_cast<int32_t>(tmp);
    if (!EnumValid<check>(v, table, data)) {
      KVTX_MUSTTAIL return TcParser::FastUnknownEnumFallback(msg, tag_start, ctx, data, table,
                                                             hasbits);
    }
    TcParser::RefAt<int32_t>(msg, data.offset()) = v;
  }
  hasbits |= HasBit(data);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, EnumCheck check>
KVTX_TC_CC static const char* RepeatedEnum(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  auto& field = TcParser::RefAt<RepeatedField<int32_t>>(msg, data.offset());
  const TagType expected = UnalignedLoad<TagType>(ptr);
  hasbits |= HasBit(data);
  do {
    const char* const tag_start = ptr;
    if constexpr (check == EnumCheck::kRange0 || check == EnumCheck::kRange1) {
      const uint8_t v = static_cast<uint8_t>(ptr[sizeof(TagType)]);
      if (v >= 0x80 || !EnumValid<check>(v, table, data)) {
        KVTX_MUSTTAIL return TcParser::MiniParse(msg, tag_start, ctx, data, table, hasbits);
      }
      field.Add(v);
      ptr += sizeof(TagType) + 1;
    } else {
      uint64_t tmp;
      ptr = VarintParse(ptr + sizeof(TagType), &tmp);
      if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
      const auto v = static_cast<int32_t>(tmp);
      if (!EnumValid<check>(v, table, data)) {
        KVTX_MUSTTAIL return TcParser::FastUnknownEnumFallback(msg, tag_start, ctx, data, table,
                                                               hasbits);
      }
      field.Add(v);
    }
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return TcParser::ToParseLoop(KVTX_TC_PARAM_PASS);
  } while (UnalignedLoad<TagType>(ptr) == expected);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, EnumCheck check>
KVTX_TC_CC static const char* PackedEnum(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const uint32_t tag = DecodedTag<TagType>(ptr);
  ptr += sizeof(TagType);
  TcParser::SyncHasbits(msg, hasbits | HasBit(data), table);
  auto& field = TcParser::RefAt<RepeatedField<int32_t>>(msg, data.offset());
  if constexpr (check == EnumCheck::kRange0 || check == EnumCheck::kRange1) {
    // Small enums are mostly one byte per value: make room once. The declared length is only a
    // claim, so what is reserved is bounded by the bytes that can follow in this buffer (or a
    // small fixed count), never by the length alone.
    const char* p = ptr;
    const int n = ReadSize(&p);
    if (p != nullptr) {
      const int64_t avail = ctx->stop_at() - ptr;
      const int64_t bound = avail > 1008 ? avail + 16 : 1024;
      field.Reserve(
          static_cast<int>(std::min<int64_t>(INT_MAX, field.size() + std::min<int64_t>(n, bound))));
    }
  }
  ptr = ctx->ReadPackedVarint(ptr, [&](uint64_t tmp) {
    const auto v = static_cast<int32_t>(tmp);
    if (EnumValid<check>(v, table, data)) {
      field.Add(v);
    } else {
      TcParser::AddUnknownEnum(msg, table, tag, v);
    }
  });
  KVTX_MUSTTAIL return AfterPacked(KVTX_TC_PARAM_PASS);
}

// ---------------------------------------------------------------------------------------------
// Strings

namespace {

// A short value into a default field, its one-byte size at ptr and every byte the string's
// making reads at hand, is made here without a call; anything else goes to ReadArenaString,
// which makes the same string the longer way.
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char*
ReadArenaStringShortFirst(ParseContext* ctx, const char* ptr, ArenaStringPtr* field, Arena* arena) {
  const size_t size = static_cast<uint8_t>(*ptr);
  if (KVTX_PREDICT_TRUE(size <= kShortArenaStringCapacity && field->IsDefault() &&
                        short_string_layout_matches &&
                        ctx->CanReadFromPtr(sizeof(std::string) - 1, ptr + 1) &&
                        ctx->HasEnoughTillLimit(static_cast<int>(size), ptr + 1))) {
    field->tagged_ptr_.SetFixedArena(
        NewShortArenaString(arena->Allocate(sizeof(std::string)), ptr + 1, size));
    return ptr + 1 + size;
  }
  return ReadArenaString(ctx, ptr, field, arena);
}

}  // namespace

template <typename TagType, bool utf8>
KVTX_TC_CC static const char* SingularString(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const char* const tag_start = ptr;
  ptr += sizeof(TagType);
  hasbits |= HasBit(data);
  auto& field = TcParser::RefAt<ArenaStringPtr>(msg, data.offset());
  Arena* const arena = msg->GetArena();
  if (arena != nullptr) {
    ptr = ReadArenaStringShortFirst(ctx, ptr, &field, arena);
  } else {
    ptr = InlineGreedyStringParser(field.MutableNoCopy(nullptr), ptr, ctx);
  }
  if (ptr == nullptr) {
    EnsureArenaStringIsNotDefault(msg, &field);
    KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  }
  if constexpr (utf8) {
    const std::string& s = field.Get();
    if (KVTx_utf8_range_IsValid(s.data(), s.size()) == 0) {
      TcParser::ReportFastUtf8Error(DecodedTag<TagType>(tag_start), table);
      KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    }
  }
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, bool utf8>
KVTX_TC_CC static const char* RepeatedString(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  auto& field = TcParser::RefAt<RepeatedPtrField<std::string>>(msg, data.offset());
  const TagType expected = UnalignedLoad<TagType>(ptr);
  hasbits |= HasBit(data);
  do {
    const char* const tag_start = ptr;
    std::string* const s = AddStringForParse(field);
    ptr = InlineGreedyStringParser(s, ptr + sizeof(TagType), ctx);
    if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    if constexpr (utf8) {
      if (KVTx_utf8_range_IsValid(s->data(), s->size()) == 0) {
        TcParser::ReportFastUtf8Error(DecodedTag<TagType>(tag_start), table);
        KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
      }
    }
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return TcParser::ToParseLoop(KVTX_TC_PARAM_PASS);
  } while (UnalignedLoad<TagType>(ptr) == expected);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, bool utf8>
KVTX_TC_CC static const char* SingularInlinedString(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const char* const tag_start = ptr;
  ptr += sizeof(TagType);
  hasbits |= HasBit(data);
  auto& field = TcParser::RefAt<InlinedStringField>(msg, data.offset());
  Arena* const arena = msg->GetArena();
  if (arena != nullptr) {
    // Aux entry 0 holds the offset of the donation words; the aux byte, the field's index.
    uint32_t* const donating = &TcParser::RefAt<uint32_t>(msg, table->field_aux(0u)->offset);
    ptr = ReadArenaString(ctx, ptr, &field, arena, donating, data.aux_idx(), msg);
  } else {
    ptr = InlineGreedyStringParser(field.Mutable(nullptr, false, nullptr, 0, msg), ptr, ctx);
  }
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  if constexpr (utf8) {
    const std::string& s = field.Get();
    if (KVTx_utf8_range_IsValid(s.data(), s.size()) == 0) {
      TcParser::ReportFastUtf8Error(DecodedTag<TagType>(tag_start), table);
      KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    }
  }
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

namespace {

// Reads one length-prefixed value into a cord and checks it when asked; null on failure, with
// the report made.
template <typename TagType, bool utf8>
const char* ReadCordValue(const char* tag_start, ParseContext* ctx, KVTx_corex::Cord* cord,
                          const TcParseTableBase* table) {
  const char* ptr = tag_start + sizeof(TagType);
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  ptr = ctx->ReadCord(ptr, size, cord);
  if (ptr == nullptr) return nullptr;
  if constexpr (utf8) {
    if (!UniLib::IsStructurallyValid(*cord)) {
      TcParser::ReportFastUtf8Error(DecodedTag<TagType>(tag_start), table);
      return nullptr;
    }
  }
  return ptr;
}

}  // namespace

template <typename TagType, bool utf8>
KVTX_TC_CC static const char* SingularCord(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  hasbits |= HasBit(data);
  ptr = ReadCordValue<TagType, utf8>(ptr, ctx,
                                     &TcParser::RefAt<KVTx_corex::Cord>(msg, data.offset()), table);
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <typename TagType, bool utf8>
KVTX_TC_CC static const char* RepeatedCord(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  auto& field = TcParser::RefAt<RepeatedField<KVTx_corex::Cord>>(msg, data.offset());
  const TagType expected = UnalignedLoad<TagType>(ptr);
  hasbits |= HasBit(data);
  do {
    ptr = ReadCordValue<TagType, utf8>(ptr, ctx, field.Add(), table);
    if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return TcParser::ToParseLoop(KVTX_TC_PARAM_PASS);
  } while (UnalignedLoad<TagType>(ptr) == expected);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// ---------------------------------------------------------------------------------------------
// Sub-messages and groups

namespace {

template <bool aux_is_table>
const TcParseTableBase* FastSubTable(const TcParseTableBase* table, TcFieldData data) {
  const TcParseTableBase::FieldAux* const aux = table->field_aux(data.aux_idx());
  if constexpr (aux_is_table) {
    return aux->table;
  } else {
    return aux->message_default_p->GetTcParseTable();
  }
}

}  // namespace

namespace {

// The rest of a sub-message whose region lies in the current buffer, when its first round of
// handlers did not end exactly at the region's end: the loop goes on from there, or the
// failure or terminating tag ends it. Null when the sub-message fails or did not end at its
// limit.
__attribute__((noinline)) const char* FinishSubMessageInBuffer(KVTx_MessageLite* msg,
                                                               const char* ptr, ParseContext* ctx,
                                                               const TcParseTableBase* table) {
  if (ptr != nullptr && ctx->end_tag_minus_one() == 0) {
    ptr = TcParser::ParseLoopPreserveNone(msg, ptr, ctx, table);
  } else if (table->has_post_loop_handler()) {
    ptr = table->post_loop_handler(msg, ptr, ctx);
  }
  if (ctx->end_tag_minus_one() != 0) return nullptr;
  return ptr;
}

// The body of a sub-message whose region [ptr, end) lies in the current buffer, its limit
// pushed: the first round of handlers is dispatched here, and a message read by one chain of
// handlers (the common case) comes back exactly at the end, which confirms it.
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char* ParseBodyInBuffer(KVTx_MessageLite* msg,
                                                                  const char* ptr, const char* end,
                                                                  ParseContext* ctx,
                                                                  const TcParseTableBase* table) {
  if (KVTX_PREDICT_TRUE(ptr != end)) {
    const uint16_t coded_tag = UnalignedLoad<uint16_t>(ptr);
    const auto* const entry = reinterpret_cast<const TcParseTableBase::FastFieldEntry*>(
        reinterpret_cast<const char*>(table->fast_entry(0)) +
        (coded_tag & table->fast_idx_mask) * 2);
    ptr = entry->target(msg, ptr, ctx, TcFieldData(entry->bits.data ^ coded_tag), table, 0);
  }
  if (KVTX_PREDICT_TRUE(ptr == end) && KVTX_PREDICT_TRUE(ctx->end_tag_minus_one() == 0)) {
    if (table->has_post_loop_handler()) return table->post_loop_handler(msg, ptr, ctx);
    return ptr;
  }
  return FinishSubMessageInBuffer(msg, ptr, ctx, table);
}

// A sub-message whose region of `size` bytes from ptr reaches past the current buffer; its
// nesting level is already spent.
__attribute__((noinline)) const char* ParseBodyAcrossBuffers(KVTx_MessageLite* msg, const char* ptr,
                                                             int size, ParseContext* ctx,
                                                             const TcParseTableBase* table) {
  if (!ctx->EndsWithinLimit(ptr, size)) return nullptr;
  const EpsCopyInputStream::LimitToken old = ctx->PushLimit(ptr, size);
  ptr = TcParser::ParseLoopPreserveNone(msg, ptr, ctx, table);
  if (!ctx->PopLimit(old)) return nullptr;
  return ptr;
}

// A length-delimited sub-message from its size prefix, its loop run here rather than through
// a call.
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char* ParseSubMessage(ParseContext* ctx,
                                                                KVTx_MessageLite* msg,
                                                                const TcParseTableBase* table,
                                                                const char* ptr) {
  return ctx->ParseLengthDelimitedInlined(ptr, [&](const char* p) {
    // A region inside the current buffer ends where the parser must stop.
    if (KVTX_PREDICT_TRUE(ctx->limit() <= 0)) {
      return ParseBodyInBuffer(msg, p, ctx->stop_at(), ctx, table);
    }
    return TcParser::ParseLoopPreserveNone(msg, p, ctx, table);
  });
}

// Makes the elements of one run of a repeated message field. While the field has no cleared
// elements to reuse and is on an arena, the elements are made in batches straight in this
// thread's part of the arena: each batch is one allocation, whose elements go into the field's
// room as the parser takes them and join its count when the run or the batch ends. A small type
// made without a construct function has each element copied from one image of a new object, built
// once a run; a larger one, or a type made by a construct function (a run-time type, say), has
// each slot set up by the creator. Either way a slot is written when the parser takes it. Anything
// else goes through TcParser::AddMessage.
//
// The handler calls Finish before it leaves the run, whatever the reason, so that the field then
// holds exactly the elements made. Finish keeps the batch's slots not used in the parse context,
// and the field's next run in the same parse takes them up, so that runs that other fields
// interrupt (a tile layer's features between its values) fill the same batches rather than each
// starting a small one. A field's first batch holds as many elements as the bytes left before the
// parser's next stop could hold were they all as long as the run's first (FirstBatch), up to
// kMaxBatch, and the batches after it double up to kMaxBatch: a field of a few dozen elements,
// as most of a tile's layers have, takes one or two batches rather than one for every doubling
// from a single element, and a message with a few small elements takes no more than its bytes
// could fill. The slots left unused stay with the arena, never written: at most kMaxBatch - 1 for
// each batch given up.
class RunElementMaker {
 public:
  // The image is copied whole, so an object must fit in it.
  static constexpr uint32_t kImageBytes = 80;
  static constexpr uint32_t kMaxBatch = 32;

  // The size of a field's first batch for a run whose first element's tag of `tag_size` bytes is
  // at ptr: how many elements as long as that one (its tag, a length byte and the length that
  // byte gives, at least 128 when it continues) the bytes up to the parser's next stop hold, or,
  // for a group (`length_known` false), elements of two tags of a byte each; 1 to kMaxBatch.
  static uint32_t FirstBatch(const ParseContext* ctx, const char* ptr, size_t tag_size,
                             bool length_known) {
    ptrdiff_t element = 2;
    if (length_known) {
      const uint8_t length = static_cast<uint8_t>(ptr[tag_size]);
      element = static_cast<ptrdiff_t>(tag_size) + 1 + (length < 0x80 ? length : 0x80);
    }
    const ptrdiff_t room = (ctx->stop_at() - ptr) / element;
    return room >= ptrdiff_t{kMaxBatch} ? kMaxBatch : room > 1 ? static_cast<uint32_t>(room) : 1;
  }

  // `first_batch` from FirstBatch, for a field with no batch kept from an earlier run.
  RunElementMaker(const TcParseTableBase* table, RepeatedPtrFieldBase& field, ParseContext* ctx,
                  uint32_t first_batch)
      : table_(table), field_(field), ctx_(ctx), batch_(first_batch) {
    const ClassData* const data = table->class_data;
    const MessageCreator& creator = data->creator;
    Arena* const arena = field.GetArena();
    constexpr uint32_t kHeader = 2 * sizeof(void*);
    if (arena == nullptr || field.ClearedCount() != 0 || creator.object_size % 8 != 0 ||
        creator.object_size < kHeader || creator.object_alignment > 8) {
      return;
    }
    if (creator.init_kind < 0) {
      serial_ = arena->CachedSerialArenaForParse();
      if (serial_ == nullptr) return;
      size_ = creator.object_size;
      construct_ = creator.construct_fn;
      prototype_ = data->default_instance;
      arena_ = arena;
      TakeKeptBatch();
      return;
    }
    if (creator.object_size > kImageBytes) {
      // Too large for the image: zeroed or copied from the prototype slot by slot.
      serial_ = arena->CachedSerialArenaForParse();
      if (serial_ == nullptr) return;
      size_ = creator.object_size;
      class_data_ = data;
      arena_ = arena;
      TakeKeptBatch();
      return;
    }
    serial_ = arena->CachedSerialArenaForParse();
    if (serial_ == nullptr) return;
    size_ = creator.object_size;
    // The image is made when a batch first needs it: most runs of a field whose runs other
    // fields interrupt fill the batch an earlier run began, and need none.
    image_data_ = data;
    arena_ = arena;
    TakeKeptBatch();
  }

  KVTX_ATTRIBUTE_ALWAYS_INLINE KVTx_MessageLite* Make() {
    if (KVTX_PREDICT_FALSE(unused_ == 0)) return MakeInNewBatch();
    --unused_;
    char* const p = next_;
    next_ = p + size_;
    // The batch reserved the field's room for the rest.
    *slot_++ = p;
    if (KVTX_PREDICT_TRUE(image_ready_)) {
      Stamp(p);
      return reinterpret_cast<KVTx_MessageLite*>(p);
    }
    if (construct_ != nullptr) return construct_(prototype_, p, arena_);
    if (class_data_ != nullptr) return class_data_->PlacementNew(p, arena_);
    // The first element of this run from a batch an earlier run began.
    MakeImage();
    Stamp(p);
    return reinterpret_cast<KVTx_MessageLite*>(p);
  }

  // Counts the elements made and keeps the batch's slots not used for the field's next run.
  KVTX_ATTRIBUTE_ALWAYS_INLINE void Finish() {
    CountSlots();
    if (serial_ != nullptr) ctx_->KeepMessageBatch({&field_, next_, unused_, batch_});
  }

 private:
  // The elements written from the field's next slot join its count, once per batch and run
  // rather than once per element; before anything else changes the field.
  void CountSlots() {
    if (slot_ == nullptr) return;
    field_.CountSlotsForParse(static_cast<int>(slot_ - field_.NextSlotForParse()));
    slot_ = nullptr;
  }

  // Takes up the slots the field's last run in this parse left, and the size its next batch
  // would have had.
  void TakeKeptBatch() {
    const ParseContext::MessageBatch kept = ctx_->TakeMessageBatch(&field_);
    if (kept.field == nullptr) return;
    next_ = kept.next;
    unused_ = kept.unused;
    batch_ = kept.batch;
    if (unused_ == 0) return;
    // Other paths may have added elements since.
    field_.Reserve(field_.size() + static_cast<int>(unused_));
    slot_ = field_.NextSlotForParse();
  }

  // A new object at p from the image, written whole: its last kImageBytes - size_ bytes fall in
  // the next slot, not yet made, or in the tail that every batch of images takes with it. Each
  // element is written as the parser takes it, so that a batch's stores come spread between the
  // parser's work rather than in one burst, and slots never taken are never written.
  KVTX_ATTRIBUTE_ALWAYS_INLINE void Stamp(char* p) const {
    using Chunk = char __attribute__((vector_size(16)));
    static_assert(kImageBytes == 5 * sizeof(Chunk));
    Chunk c[5];
    std::memcpy(c, image_, sizeof(c));
    std::memcpy(p, c, sizeof(c));
  }

  // The object as the creator would make it: the prototype's bytes or zeroes, the arena in its
  // arena words, then the virtual-table pointer and the arena in the header. Out of line, as
  // it is made once a run at most.
  __attribute__((noinline)) void MakeImage() {
    constexpr uint32_t kHeader = 2 * sizeof(void*);
    const MessageCreator& creator = image_data_->creator;
    std::memset(image_, 0, sizeof(image_));
    if (creator.init_kind == MessageCreator::kCopyPrototype) {
      std::memcpy(image_ + kHeader,
                  reinterpret_cast<const char*>(image_data_->default_instance) + kHeader,
                  size_ - kHeader);
    }
    for (uint64_t mask = creator.arena_word_mask; mask != 0; mask &= mask - 1) {
      std::memcpy(image_ + sizeof(void*) * std::countr_zero(mask), &arena_, sizeof(arena_));
    }
    std::memcpy(image_, static_cast<const void*>(image_data_->default_instance), sizeof(void*));
    std::memcpy(image_ + sizeof(void*), &arena_, sizeof(arena_));
    image_data_ = nullptr;
    image_ready_ = true;
  }

  __attribute__((noinline)) KVTx_MessageLite* MakeInNewBatch() {
    if (serial_ == nullptr) return TcParser::AddMessage(table_, field_);
    CountSlots();
    if (construct_ != nullptr || class_data_ != nullptr) return ConstructInNewBatch();
    if (!image_ready_) MakeImage();
    field_.Reserve(field_.size() + static_cast<int>(batch_));
    // With the tail the last slot's image reaches into.
    const size_t bytes = size_t{batch_} * size_ + (kImageBytes - size_);
    void* mem;
    if (serial_->MaybeAllocateWithRoom(bytes, bytes, &mem)) {
      char* const first = static_cast<char*>(mem);
      slot_ = field_.NextSlotForParse();
      *slot_++ = first;
      next_ = first + size_;
      unused_ = batch_ - 1;
      if (batch_ < kMaxBatch) batch_ *= 2;
      Stamp(first);
      return reinterpret_cast<KVTx_MessageLite*>(first);
    }
    // Not this thread's arena, or its block is full: the usual way (which moves to a new
    // block), and a batch again for the next element.
    return TcParser::AddMessage(table_, field_);
  }

  // A batch of bare slots, each set up as the parser takes it, so that slots taken back leave
  // no object (nor any cleanup registered) behind.
  KVTx_MessageLite* ConstructInNewBatch() {
    field_.Reserve(field_.size() + static_cast<int>(batch_));
    const size_t bytes = size_t{batch_} * size_;
    void* mem;
    if (!serial_->MaybeAllocateWithRoom(bytes, bytes, &mem)) {
      return TcParser::AddMessage(table_, field_);
    }
    char* const first = static_cast<char*>(mem);
    slot_ = field_.NextSlotForParse();
    *slot_++ = first;
    next_ = first + size_;
    unused_ = batch_ - 1;
    if (batch_ < kMaxBatch) batch_ *= 2;
    if (construct_ != nullptr) return construct_(prototype_, first, arena_);
    return class_data_->PlacementNew(first, arena_);
  }

  const TcParseTableBase* const table_;
  RepeatedPtrFieldBase& field_;
  SerialArena* serial_ = nullptr;
  // Set for a type made by a construct function.
  MessageCreator::ConstructFn construct_ = nullptr;
  const KVTx_MessageLite* prototype_ = nullptr;
  // Set for a type too large for the image.
  const ClassData* class_data_ = nullptr;
  // Set while the image of a type that fits in it is still to be made.
  const ClassData* image_data_ = nullptr;
  Arena* arena_ = nullptr;
  ParseContext* const ctx_;
  // The slots of the current batch not used yet: the next one and how many.
  char* next_ = nullptr;
  uint32_t unused_ = 0;
  // Where the next element goes in the field's room, while elements written there are not yet
  // counted; null otherwise.
  void** slot_ = nullptr;
  uint32_t size_ = 0;
  uint32_t batch_;
  // Whether image_ holds a new object of the type.
  bool image_ready_ = false;
  alignas(16) char image_[kImageBytes];
};

}  // namespace

template <typename TagType, bool aux_is_table, bool is_group>
KVTX_TC_CC static const char* SingularMessage(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const uint32_t start_tag = DecodedTag<TagType>(ptr);
  ptr += sizeof(TagType);
  // The has-bits are written before the sub-parse, which keeps none of this message's state.
  TcParser::SyncHasbits(msg, hasbits | HasBit(data), table);
  const TcParseTableBase* const sub_table = FastSubTable<aux_is_table>(table, data);
  KVTx_MessageLite*& field = TcParser::RefAt<KVTx_MessageLite*>(msg, data.offset());
  if (field == nullptr) field = sub_table->class_data->New(msg->GetArena());
  if constexpr (is_group) return ctx->ParseGroup(field, sub_table, ptr, start_tag);
  ptr = ParseSubMessage(ctx, field, sub_table, ptr);
  // The next field is dispatched from here rather than from a new round of the loop: a
  // sub-message is seldom its message's last field.
  hasbits = 0;
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// The named handler of a repeated message field that RepeatedMessage reads by length, for the
// tag size and the kind of aux entry: the one whose entries a run may take up as a second field.
template <typename TagType, bool aux_is_table>
constexpr TailCallParseFunc SameRepeatedMessageHandler() {
  if constexpr (sizeof(TagType) == 1) {
    return aux_is_table ? &TcParser::FastMtR1 : &TcParser::FastMdR1;
  } else {
    return aux_is_table ? &TcParser::FastMtR2 : &TcParser::FastMdR2;
  }
}

template <typename TagType, bool aux_is_table, bool is_group>
KVTX_TC_CC static const char* RepeatedMessage(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const TcParseTableBase* const sub_table = FastSubTable<aux_is_table>(table, data);
  auto& field = TcParser::RefAt<RepeatedPtrFieldBase>(msg, data.offset());
  TagType expected = UnalignedLoad<TagType>(ptr);
  hasbits |= HasBit(data);
  RunElementMaker maker(
      sub_table, field, ctx,
      RunElementMaker::FirstBatch(ctx, ptr, sizeof(TagType), /*length_known=*/!is_group));
  if constexpr (is_group) {
    const uint32_t start_tag = DecodedTag<TagType>(ptr);
    do {
      ptr += sizeof(TagType);
      ptr = ctx->ParseGroup(maker.Make(), sub_table, ptr, start_tag);
      if (ptr == nullptr) break;
      if (ptr >= ctx->stop_at()) {
        maker.Finish();
        KVTX_MUSTTAIL return TcParser::ToParseLoop(KVTX_TC_PARAM_PASS);
      }
    } while (UnalignedLoad<TagType>(ptr) == expected);
    maker.Finish();
    if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
  } else {
    // Every element spends the same nesting level and, while its region lies in the current
    // buffer, gives back the same bounds: both are taken once for the run.
    if (KVTX_PREDICT_FALSE(ctx->depth_budget() <= 0)) {
      maker.Make();
      maker.Finish();
      KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    }
    ctx->SpendDepth();
    // The run goes on through the elements of a second repeated message field of this message
    // that this handler would read, wherever they come between this field's (a tile layer's
    // values among its features): each field keeps its own maker, and the run is set up and
    // torn down once for both rather than once for every stretch of either.
    std::optional<RunElementMaker> second_maker;
    RunElementMaker* current = &maker;
    RunElementMaker* other = nullptr;
    const TcParseTableBase* current_table = sub_table;
    const TcParseTableBase* other_table = nullptr;
    TagType other_expected = 0;
    // Whether the element at ptr continues the run, switching fields when it is the other one's.
    auto continues = [&]<bool kPostLoop>() KVTX_ATTRIBUTE_ALWAYS_INLINE {
      const TagType tag = UnalignedLoad<TagType>(ptr);
      if (KVTX_PREDICT_TRUE(tag == expected)) return true;
      if (other == nullptr) {
        // The first other tag of the run: the second field when its entry is this handler's.
        const uint16_t coded_tag = UnalignedLoad<uint16_t>(ptr);
        const auto* const entry = reinterpret_cast<const TcParseTableBase::FastFieldEntry*>(
            reinterpret_cast<const char*>(table->fast_entry(0)) +
            (coded_tag & table->fast_idx_mask) * 2);
        const TcFieldData other_data(entry->bits.data ^ coded_tag);
        if (entry->target != SameRepeatedMessageHandler<TagType, aux_is_table>() ||
            TagMismatch<TagType>(other_data)) {
          return false;
        }
        auto& other_field = TcParser::RefAt<RepeatedPtrFieldBase>(msg, other_data.offset());
        const TcParseTableBase* const other_sub_table =
            FastSubTable<aux_is_table>(table, other_data);
        if (&other_field == &field || other_sub_table->has_post_loop_handler() != kPostLoop) {
          return false;
        }
        hasbits |= HasBit(other_data);
        other = &second_maker.emplace(
            other_sub_table, other_field, ctx,
            RunElementMaker::FirstBatch(ctx, ptr, sizeof(TagType), /*length_known=*/true));
        other_table = other_sub_table;
        other_expected = tag;
      } else if (tag != other_expected) {
        return false;
      }
      std::swap(current, other);
      std::swap(current_table, other_table);
      std::swap(expected, other_expected);
      return true;
    };
    // The run, up to a failure (null), the end of the enclosing region or buffer, or another
    // tag; built twice, so that types without a post-loop handler do not test for it.
    auto run = [&]<bool kPostLoop>() KVTX_ATTRIBUTE_ALWAYS_INLINE {
      EpsCopyInputStream::Bounds outer = ctx->bounds();
      do {
        ptr += sizeof(TagType);
        KVTx_MessageLite* const element = current->Make();
        const int size = ReadSize(&ptr);
        if (KVTX_PREDICT_FALSE(ptr == nullptr)) break;
        const char* const end = ptr + size;
        if (KVTX_PREDICT_TRUE(ctx->EndsInBuffer(end))) {
          ctx->PushLimitInBuffer(end);
          // The first round of the element's handlers; an element read by one chain of them
          // (the common case) comes back exactly at its end, which confirms it.
          if (KVTX_PREDICT_TRUE(size != 0)) {
            const uint16_t coded_tag = UnalignedLoad<uint16_t>(ptr);
            const auto* const entry = reinterpret_cast<const TcParseTableBase::FastFieldEntry*>(
                reinterpret_cast<const char*>(current_table->fast_entry(0)) +
                (coded_tag & current_table->fast_idx_mask) * 2);
            ptr = entry->target(element, ptr, ctx, TcFieldData(entry->bits.data ^ coded_tag),
                                current_table, 0);
          }
          if (kPostLoop || KVTX_PREDICT_FALSE(ptr != end) ||
              KVTX_PREDICT_FALSE(ctx->end_tag_minus_one() != 0)) {
            ptr = FinishSubMessageInBuffer(element, ptr, ctx, current_table);
            ctx->RestoreBounds(outer);
            if (ptr == nullptr) break;
          } else {
            ctx->RestoreBounds(outer);
          }
        } else {
          ptr = ParseBodyAcrossBuffers(element, ptr, size, ctx, current_table);
          outer = ctx->bounds();
          if (ptr == nullptr) break;
        }
      } while (ptr < outer.stop_at && continues.template operator()<kPostLoop>());
    };
    if (sub_table->has_post_loop_handler()) {
      run.template operator()<true>();
    } else {
      run.template operator()<false>();
    }
    maker.Finish();
    if (second_maker.has_value()) second_maker->Finish();
    ctx->ReturnDepth();
    if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
  }
}

template <typename TagType>
KVTX_TC_CC static const char* FastEndGroupImpl(KVTX_TC_PARAM_DECL) {
  if (TagMismatch<TagType>(data)) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  ctx->SetLastTag(static_cast<uint32_t>(data.data >> 16) & 0xFFFF);
  TcParser::SyncHasbits(msg, hasbits, table);
  return ptr + sizeof(TagType);
}

// ---------------------------------------------------------------------------------------------
// The named handlers

#define KVTX_TC_FAST(name, impl)                                                                   \
  const char* TcParser::name(KVTX_TC_PARAM_DECL) {                                                 \
    KVTX_MUSTTAIL return impl(KVTX_TC_PARAM_PASS);                                                 \
  }
#define KVTX_TC_FAST_BOTH(name, impl, ...)                                                         \
  KVTX_TC_FAST(name##1, (impl<uint8_t, __VA_ARGS__>))                                              \
  KVTX_TC_FAST(name##2, (impl<uint16_t, __VA_ARGS__>))

KVTX_TC_FAST(FastV8S1, SingularBoolOneByte)
KVTX_TC_FAST(FastV8S2, (SingularVarint<uint16_t, bool, false>))
KVTX_TC_FAST_BOTH(FastV8R, RepeatedVarint, bool, false)
KVTX_TC_FAST_BOTH(FastV8P, PackedVarint, bool, false)
KVTX_TC_FAST_BOTH(FastV32S, SingularVarint, uint32_t, false)
KVTX_TC_FAST_BOTH(FastV32R, RepeatedVarint, uint32_t, false)
KVTX_TC_FAST_BOTH(FastV32P, PackedVarint, uint32_t, false)
KVTX_TC_FAST_BOTH(FastV64S, SingularVarint, uint64_t, false)
KVTX_TC_FAST_BOTH(FastV64R, RepeatedVarint, uint64_t, false)
KVTX_TC_FAST_BOTH(FastV64P, PackedVarint, uint64_t, false)
KVTX_TC_FAST_BOTH(FastZ32S, SingularVarint, int32_t, true)
KVTX_TC_FAST_BOTH(FastZ32R, RepeatedVarint, int32_t, true)
KVTX_TC_FAST_BOTH(FastZ32P, PackedVarint, int32_t, true)
KVTX_TC_FAST_BOTH(FastZ64S, SingularVarint, int64_t, true)
KVTX_TC_FAST_BOTH(FastZ64R, RepeatedVarint, int64_t, true)
KVTX_TC_FAST_BOTH(FastZ64P, PackedVarint, int64_t, true)
KVTX_TC_FAST_BOTH(FastF32S, SingularFixed, uint32_t)
KVTX_TC_FAST_BOTH(FastF32R, RepeatedFixed, uint32_t)
KVTX_TC_FAST_BOTH(FastF32P, PackedFixed, uint32_t)
KVTX_TC_FAST_BOTH(FastF64S, SingularFixed, uint64_t)
KVTX_TC_FAST_BOTH(FastF64R, RepeatedFixed, uint64_t)
KVTX_TC_FAST_BOTH(FastF64P, PackedFixed, uint64_t)
KVTX_TC_FAST_BOTH(FastEvS, SingularEnum, EnumCheck::kData)
KVTX_TC_FAST_BOTH(FastEvR, RepeatedEnum, EnumCheck::kData)
KVTX_TC_FAST_BOTH(FastEvP, PackedEnum, EnumCheck::kData)
KVTX_TC_FAST_BOTH(FastErS, SingularEnum, EnumCheck::kRange)
KVTX_TC_FAST_BOTH(FastErR, RepeatedEnum, EnumCheck::kRange)
KVTX_TC_FAST_BOTH(FastErP, PackedEnum, EnumCheck::kRange)
KVTX_TC_FAST_BOTH(FastEr0S, SingularEnum, EnumCheck::kRange0)
KVTX_TC_FAST_BOTH(FastEr0R, RepeatedEnum, EnumCheck::kRange0)
KVTX_TC_FAST_BOTH(FastEr0P, PackedEnum, EnumCheck::kRange0)
KVTX_TC_FAST_BOTH(FastEr1S, SingularEnum, EnumCheck::kRange1)
KVTX_TC_FAST_BOTH(FastEr1R, RepeatedEnum, EnumCheck::kRange1)
KVTX_TC_FAST_BOTH(FastEr1P, PackedEnum, EnumCheck::kRange1)
KVTX_TC_FAST_BOTH(FastBS, SingularString, false)
KVTX_TC_FAST_BOTH(FastBR, RepeatedString, false)
KVTX_TC_FAST_BOTH(FastUS, SingularString, true)
KVTX_TC_FAST_BOTH(FastUR, RepeatedString, true)
KVTX_TC_FAST_BOTH(FastMdS, SingularMessage, false, false)
KVTX_TC_FAST_BOTH(FastMtS, SingularMessage, true, false)
KVTX_TC_FAST_BOTH(FastGdS, SingularMessage, false, true)
KVTX_TC_FAST_BOTH(FastGtS, SingularMessage, true, true)
KVTX_TC_FAST_BOTH(FastMdR, RepeatedMessage, false, false)
KVTX_TC_FAST_BOTH(FastMtR, RepeatedMessage, true, false)
KVTX_TC_FAST_BOTH(FastGdR, RepeatedMessage, false, true)
KVTX_TC_FAST_BOTH(FastGtR, RepeatedMessage, true, true)
KVTX_TC_FAST_BOTH(FastBiS, SingularInlinedString, false)
KVTX_TC_FAST_BOTH(FastUiS, SingularInlinedString, true)
KVTX_TC_FAST_BOTH(FastBcS, SingularCord, false)
KVTX_TC_FAST_BOTH(FastBcR, RepeatedCord, false)
KVTX_TC_FAST_BOTH(FastUcS, SingularCord, true)
KVTX_TC_FAST_BOTH(FastUcR, RepeatedCord, true)
// Compact strings and lazy messages: generated_message_tctable_micro_string.cc and
// generated_message_tctable_lazy.cc.
KVTX_TC_FAST(FastEndG1, FastEndGroupImpl<uint8_t>)
KVTX_TC_FAST(FastEndG2, FastEndGroupImpl<uint16_t>)

#undef KVTX_TC_FAST_BOTH
#undef KVTX_TC_FAST

namespace {
std::atomic<const FullRuntimeHandlers*> full_runtime_handlers{nullptr};
}  // namespace

void InstallFullRuntimeHandlers(const FullRuntimeHandlers* handlers) {
  full_runtime_handlers.store(handlers, std::memory_order_release);
}

TailCallParseFunc GetFastParseFunction(TcParseFunction func) {
#define KVTX_TC_HANDLER(name) &TcParser::name,
#define KVTX_TC_ABSENT(name) nullptr,
  static constexpr TailCallParseFunc kFuncs[] = {
      nullptr, KVTX_TC_PARSE_FUNCTIONS(KVTX_TC_HANDLER, KVTX_TC_ABSENT)};
#undef KVTX_TC_ABSENT
#undef KVTX_TC_HANDLER
  static_assert(std::size(kFuncs) == static_cast<size_t>(TcParseFunction::kNumTcParseFunctions));
  const auto index = static_cast<size_t>(func);
  if (func == TcParseFunction::kNone || index >= std::size(kFuncs)) return &TcParser::MiniParse;
  if (kFuncs[index] == nullptr) {
    if (const FullRuntimeHandlers* full = full_runtime_handlers.load(std::memory_order_acquire)) {
      switch (func) {
      case TcParseFunction::kMessageSetWireFormatParseLoop:
        return full->message_set_parse_loop;
      case TcParseFunction::kReflectionParseLoop:
        return full->reflection_parse_loop;
      case TcParseFunction::kGenericFallback:
        return full->generic_fallback;
      case TcParseFunction::kReflectionFallback:
        return full->reflection_fallback;
      default:
        break;
      }
    }
    FatalLog(__FILE_NAME__, __LINE__,
             "Not supported: a handler of the descriptor-driven runtime, which this build lacks");
  }
  return kFuncs[index];
}

}  // namespace internal
}  // namespace KVTx_proto2
