// Fast-path handlers of sub-messages and groups, singular and repeated, with the tables of
// their types given directly or through the default instance, and the end-group handler. A
// sub-message whose bytes lie in the current buffer is parsed in place, its first round of
// handlers dispatched from here; every shape the handlers do not take goes to MiniParse.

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

KVTX_TC_FAST_BOTH(FastMdS, SingularMessage, false, false)
KVTX_TC_FAST_BOTH(FastMtS, SingularMessage, true, false)
KVTX_TC_FAST_BOTH(FastGdS, SingularMessage, false, true)
KVTX_TC_FAST_BOTH(FastGtS, SingularMessage, true, true)
KVTX_TC_FAST_BOTH(FastMdR, RepeatedMessage, false, false)
KVTX_TC_FAST_BOTH(FastMtR, RepeatedMessage, true, false)
KVTX_TC_FAST_BOTH(FastGdR, RepeatedMessage, false, true)
KVTX_TC_FAST_BOTH(FastGtR, RepeatedMessage, true, true)
KVTX_TC_FAST(FastEndG1, FastEndGroupImpl<uint8_t>)
KVTX_TC_FAST(FastEndG2, FastEndGroupImpl<uint16_t>)

#undef KVTX_TC_FAST_BOTH
#undef KVTX_TC_FAST

}  // namespace internal
}  // namespace KVTx_proto2
