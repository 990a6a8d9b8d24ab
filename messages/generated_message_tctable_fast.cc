// Fast-path field handlers: one per value kind, cardinality and tag size. Each checks that the
// input carries exactly its field's tag, reads the value in place (the 16 slop bytes past every
// buffer make the reads safe), marks the field in the has-bits it carries in a register and
// jumps to the next field's entry. Every shape it does not take goes to MiniParse, which reads
// it by the field entry, so both paths store the same. The handlers of sub-messages and groups
// are in generated_message_tctable_fast_message.cc, built the same way.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_fast_internal.h"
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

using namespace tctable_fast_internal;

namespace {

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
// The named handlers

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
KVTX_TC_FAST_BOTH(FastBiS, SingularInlinedString, false)
KVTX_TC_FAST_BOTH(FastUiS, SingularInlinedString, true)
KVTX_TC_FAST_BOTH(FastBcS, SingularCord, false)
KVTX_TC_FAST_BOTH(FastBcR, RepeatedCord, false)
KVTX_TC_FAST_BOTH(FastUcS, SingularCord, true)
KVTX_TC_FAST_BOTH(FastUcR, RepeatedCord, true)
// Compact strings and lazy messages: generated_message_tctable_micro_string.cc and
// generated_message_tctable_lazy.cc.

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
