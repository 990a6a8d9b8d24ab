#pragma once

// The table-driven parser. One generic parser reads every message type, driven by the type's
// static parse table (generated_message_tctable_decl.h). The loop reads the next two input
// bytes, selects a fast entry with them and calls its handler; handlers chain to each other by
// guaranteed tail calls while the input stays in the current buffer, carrying the has-bits they
// set in a register, and come back to the loop only at buffer ends, sub-messages and failures.
// Tags without a fast entry go to MiniParse, which looks the field up by number.

#include "corelib/base/macros.h"
#include "messages/generated_message_tctable_decl.h"
#include "messages/parse_context.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace KVTx_corex {
class Cord;
class Status;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

template <typename Element>
class RepeatedField;
template <typename Element>
class RepeatedPtrField;

namespace internal {

struct NodeBase;
class UntypedMapBase;

struct ArenaStringPtr;
class RepeatedPtrFieldBase;

// Gives a string field that still refers to the shared default an owned empty string, so that
// a field marked present never refers to the default.
void EnsureArenaStringIsNotDefault(const KVTx_MessageLite* msg, ArenaStringPtr* field);

// The pointer of a split part's repeated field that was never written: zero bytes that read as
// an empty field.
extern const char kZeroBuffer[];

// The two functions through which a parse table's fallback writes values that the parser sets
// aside (rejected enum values, map entries) into the message's unknown fields.
struct UnknownFieldOps {
  void (*write_varint)(KVTx_MessageLite* msg, int number, int value);
  void (*write_length_delimited)(KVTx_MessageLite* msg, int number, std::string_view value);
};

#define KVTX_TC_PARAM_DECL                                                                         \
  ::KVTx_proto2::KVTx_MessageLite *msg, const char *ptr,                                           \
      ::KVTx_proto2::internal::ParseContext *ctx, ::KVTx_proto2::internal::TcFieldData data,       \
      const ::KVTx_proto2::internal::TcParseTableBase *table, uint64_t hasbits
#define KVTX_TC_PARAM_PASS msg, ptr, ctx, data, table, hasbits

class TcParser {
 public:
  using FieldEntry = TcParseTableBase::FieldEntry;

  // The parse loop over one message: done test, dispatch, until the end of the region, a
  // failure or a terminating tag; then the post-loop handler when the table has one. It keeps
  // none of its caller's registers, as the handlers do, so that handlers that run the loop of
  // a sub-message save nothing to call it.
  KVTX_TC_CC static const char* ParseLoopPreserveNone(KVTx_MessageLite* msg, const char* ptr,
                                                      ParseContext* ctx,
                                                      const TcParseTableBase* table);
  static const char* ParseLoop(KVTx_MessageLite* msg, const char* ptr, ParseContext* ctx,
                               const TcParseTableBase* table) {
    return ParseLoopPreserveNone(msg, ptr, ctx, table);
  }

  // Selects the fast entry for the two bytes at ptr and tail-calls its handler.
  KVTX_ATTRIBUTE_ALWAYS_INLINE KVTX_TC_CC static const char* TagDispatch(KVTX_TC_PARAM_DECL) {
    const uint16_t coded_tag = UnalignedLoad<uint16_t>(ptr);
    const size_t idx = coded_tag & table->fast_idx_mask;
    const auto* entry = reinterpret_cast<const TcParseTableBase::FastFieldEntry*>(
        reinterpret_cast<const char*>(table->fast_entry(0)) + idx * 2);
    __builtin_prefetch(ptr + 64);
    __builtin_prefetch(ptr + 128);
    data.data = entry->bits.data ^ coded_tag;
    KVTX_MUSTTAIL return entry->target(msg, ptr, ctx, data, table, hasbits);
  }

  // The "continue" ending of a handler: dispatch the next field while the position is inside
  // the current buffer, else hand the has-bits back and return to the loop.
  KVTX_ATTRIBUTE_ALWAYS_INLINE KVTX_TC_CC static const char* ToTagDispatch(KVTX_TC_PARAM_DECL) {
    if (KVTX_PREDICT_TRUE(ptr < ctx->stop_at())) {
      KVTX_MUSTTAIL return TagDispatch(KVTX_TC_PARAM_PASS);
    }
    SyncHasbits(msg, hasbits, table);
    return ptr;
  }
  // The "return to the loop" ending.
  KVTX_ATTRIBUTE_ALWAYS_INLINE KVTX_TC_CC static const char* ToParseLoop(KVTX_TC_PARAM_DECL) {
    SyncHasbits(msg, hasbits, table);
    return ptr;
  }

  // Writes the has-bits accumulated by fast handlers back into the message.
  static void SyncHasbits(KVTx_MessageLite* msg, uint64_t hasbits, const TcParseTableBase* table) {
    const uint32_t offset = table->has_bits_offset;
    if (offset != 0) RefAt<uint32_t>(msg, offset) |= static_cast<uint32_t>(hasbits);
  }

  // Handlers.
  KVTX_TC_CC static const char* Error(KVTX_TC_PARAM_DECL);
  KVTX_TC_CC static const char* MiniParse(KVTX_TC_PARAM_DECL);
  KVTX_TC_CC static const char* MpFallback(KVTX_TC_PARAM_DECL);
  KVTX_TC_CC static const char* GenericFallbackLite(KVTX_TC_PARAM_DECL);
  template <typename MessageBaseT, typename UnknownFieldsT>
  KVTX_TC_CC static const char* GenericFallbackImpl(KVTX_TC_PARAM_DECL);
  KVTX_TC_CC static const char* DiscardEverythingFallback(KVTX_TC_PARAM_DECL);
  // The fallback of full classes' tables: unknown fields go to an UnknownFieldSet. Defined by
  // the full runtime (kvt_messages_full), which its tables link.
  KVTX_TC_CC static const char* GenericFallback(KVTX_TC_PARAM_DECL);
  // The handlers of types without compiled code (kvt_messages_full): the whole message, or a
  // MessageSet body, parsed through reflection; one field parsed through reflection.
  KVTX_TC_CC static const char* ReflectionParseLoop(KVTX_TC_PARAM_DECL);
  KVTX_TC_CC static const char* MessageSetWireFormatParseLoop(KVTX_TC_PARAM_DECL);
  KVTX_TC_CC static const char* ReflectionFallback(KVTX_TC_PARAM_DECL);

  // The element to fill next in a repeated message field: a cleared element when the field
  // holds one, else a new message of the table's type on the field's arena.
  static KVTx_MessageLite* AddMessage(const TcParseTableBase* table, RepeatedPtrFieldBase& field);
  // A handler entered at the tag of a closed-enum value that a fast handler rejected.
  KVTX_TC_CC static const char* FastUnknownEnumFallback(KVTX_TC_PARAM_DECL);
  // True unless the transform asks for UTF-8 and the bytes are not; failures are reported
  // with the message's and the field's names.
  static bool MpVerifyUtf8(std::string_view value, const TcParseTableBase* table,
                           const FieldEntry& entry, uint16_t transform);
  static bool MpVerifyUtf8(const KVTx_corex::Cord& value, const TcParseTableBase* table,
                           const FieldEntry& entry, uint16_t transform);
  // The parse table of a message field's type, from its aux entry.
  static const TcParseTableBase* GetSubTable(const TcParseTableBase* table,
                                             const FieldEntry& entry);

  // Mini-parse handlers, selected by the type card's field kind and split flag.
  template <bool is_split>
  KVTX_TC_CC static const char* MpVarint(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpPackedVarint(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpFixed(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpPackedFixed(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpString(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpMessage(KVTX_TC_PARAM_DECL);
  // Singular and oneof lazily parsed sub-messages (generated_message_tctable_lazy.cc).
  template <bool is_split>
  KVTX_TC_CC static const char* MpLazyMessage(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpMap(KVTX_TC_PARAM_DECL);
  // Reads the key and value of one map entry into node, up to the pushed limit; records
  // whether the entry held its value.
  static const char* ParseOneMapEntry(NodeBase* node, const char* ptr, ParseContext* ctx,
                                      const TcParseTableBase::FieldAux* aux,
                                      const TcParseTableBase* table, const FieldEntry& entry,
                                      UntypedMapBase& map, bool* has_value);
  // Keeps an entry whose value a closed enum rejects as an unknown length-delimited field, and
  // frees the node of a heap map.
  static void WriteMapEntryAsUnknown(KVTx_MessageLite* msg, const TcParseTableBase* table,
                                     UntypedMapBase& map, uint32_t tag, NodeBase* node,
                                     TcParseTableBase::MapAuxInfo map_info);
  // The single fast entry of a MessageSet type: the whole body goes to its extension set.
  KVTX_TC_CC static const char* MessageSetWireFormatParseLoopLite(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpRepeatedVarint(KVTX_TC_PARAM_DECL);
  template <bool is_split, typename T, uint16_t xform_val>
  KVTX_TC_CC static const char* MpRepeatedVarintT(KVTX_TC_PARAM_DECL);
  template <bool is_split, typename T, uint16_t xform_val>
  KVTX_TC_CC static const char* MpPackedVarintT(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpRepeatedFixed(KVTX_TC_PARAM_DECL);
  template <bool is_split>
  KVTX_TC_CC static const char* MpRepeatedString(KVTX_TC_PARAM_DECL);
  template <bool is_split, bool is_group>
  KVTX_TC_CC static const char* MpRepeatedMessageOrGroup(KVTX_TC_PARAM_DECL);
  // Fast handlers: value kind, cardinality (S singular, R repeated, P packed), tag size.
#define KVTX_TC_DECLARE_FAST(name) KVTX_TC_CC static const char* name(KVTX_TC_PARAM_DECL);
#define KVTX_TC_DECLARE_FAST_SRP(kind)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##S1)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##S2)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##R1)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##R2)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##P1)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##P2)
#define KVTX_TC_DECLARE_FAST_SR(kind)                                                              \
  KVTX_TC_DECLARE_FAST(Fast##kind##S1)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##S2)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##R1)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##R2)
  KVTX_TC_DECLARE_FAST_SRP(V8)
  KVTX_TC_DECLARE_FAST_SRP(V32)
  KVTX_TC_DECLARE_FAST_SRP(V64)
  KVTX_TC_DECLARE_FAST_SRP(Z32)
  KVTX_TC_DECLARE_FAST_SRP(Z64)
  KVTX_TC_DECLARE_FAST_SRP(F32)
  KVTX_TC_DECLARE_FAST_SRP(F64)
  KVTX_TC_DECLARE_FAST_SRP(Ev)
  KVTX_TC_DECLARE_FAST_SRP(Er)
  KVTX_TC_DECLARE_FAST_SRP(Er0)
  KVTX_TC_DECLARE_FAST_SRP(Er1)
#define KVTX_TC_DECLARE_FAST_S(kind)                                                               \
  KVTX_TC_DECLARE_FAST(Fast##kind##S1)                                                             \
  KVTX_TC_DECLARE_FAST(Fast##kind##S2)
  KVTX_TC_DECLARE_FAST_SR(B)
  KVTX_TC_DECLARE_FAST_SR(U)
  // Inlined strings, cords, compact strings and lazily parsed messages.
  KVTX_TC_DECLARE_FAST_S(Bi)
  KVTX_TC_DECLARE_FAST_S(Ui)
  KVTX_TC_DECLARE_FAST_SR(Bc)
  KVTX_TC_DECLARE_FAST_SR(Uc)
  KVTX_TC_DECLARE_FAST_S(Bm)
  KVTX_TC_DECLARE_FAST_S(Um)
  KVTX_TC_DECLARE_FAST_S(Ml)
  KVTX_TC_DECLARE_FAST_SR(Md)
  KVTX_TC_DECLARE_FAST_SR(Mt)
  KVTX_TC_DECLARE_FAST_SR(Gd)
  KVTX_TC_DECLARE_FAST_SR(Gt)
  KVTX_TC_DECLARE_FAST(FastEndG1)
  KVTX_TC_DECLARE_FAST(FastEndG2)
#undef KVTX_TC_DECLARE_FAST_S
#undef KVTX_TC_DECLARE_FAST_SR
#undef KVTX_TC_DECLARE_FAST_SRP
#undef KVTX_TC_DECLARE_FAST

  // The handler MiniParse calls for a field entry with this type card.
  static TailCallParseFunc MiniParseHandler(uint16_t type_card);

  // What MiniParse did, for tests of the table lookup.
  struct TestMiniParseResult {
    TailCallParseFunc called_func;
    uint32_t tag;
    const FieldEntry* field_entry;
    const char* ptr;
  };
  static TestMiniParseResult TestMiniParse(KVTX_TC_PARAM_DECL);

  // The entry of field `field_num`, or null.
  static const FieldEntry* FindFieldEntry(const TcParseTableBase* table, uint32_t field_num);
  // The field number of an entry of `table`.
  static uint32_t FieldNumber(const TcParseTableBase* table, const FieldEntry* entry);
  static std::string_view FieldName(const TcParseTableBase* table, const FieldEntry* entry);
  static std::string_view MessageName(const TcParseTableBase* table);

  // Reports invalid UTF-8 met by a fast handler, given the tag as the handler saw it.
  static void ReportFastUtf8Error(uint32_t decoded_tag, const TcParseTableBase* table);

  // The unknown-field operations of a table (its fallback's record).
  static const UnknownFieldOps& GetUnknownFieldOps(const TcParseTableBase* table);
  // Keeps a rejected closed-enum value as an unknown varint field (sign-extended).
  static void AddUnknownEnum(KVTx_MessageLite* msg, const TcParseTableBase* table, uint32_t tag,
                             int32_t value);
  // A handler entered at a rejected enum value: the value goes to the unknown fields, the field
  // stays as it was, and parsing continues after it.
  KVTX_TC_CC static const char* MpUnknownEnumFallback(KVTX_TC_PARAM_DECL);

  // Makes a member of a oneof live: records its number in the case word (at the offset the
  // entry's has-bit slot holds), releases the previous member and gives the new one its initial
  // storage. False when the member was live already (its storage is kept).
  static bool ChangeOneof(const TcParseTableBase* table, const TcParseTableBase* sub_table,
                          const FieldEntry& entry, uint32_t field_num, ParseContext* ctx,
                          KVTx_MessageLite* msg);
  // Stores the initial storage of a new oneof member in its slot.
  static void InitOneof(const TcParseTableBase* table, const TcParseTableBase* sub_table,
                        const FieldEntry& entry, KVTx_MessageLite* msg);
  // The base of field offsets: the message, or its own split part (made private on first use).
  static void* MaybeGetSplitBase(KVTx_MessageLite* msg, bool is_split,
                                 const TcParseTableBase* table);
  // The repeated field at base + offset; in a split part a never-written field (kZeroBuffer)
  // is created first, on the message's arena or the heap.
  template <typename T, bool is_split>
  static RepeatedField<T>& MaybeCreateRepeatedFieldRefAt(void* base, size_t offset,
                                                         KVTx_MessageLite* msg);
  template <typename T, bool is_split>
  static RepeatedPtrField<T>& MaybeCreateRepeatedPtrFieldRefAt(void* base, size_t offset,
                                                               KVTx_MessageLite* msg);
  static void WriteVarintToUnknown(KVTx_MessageLite* msg, int number, int value);
  static void WriteLengthDelimitedToUnknown(KVTx_MessageLite* msg, int number,
                                            std::string_view value);

  // Checks that every has-bit agrees with its field's contents.
  static KVTx_corex::Status VerifyHasBitConsistency(const KVTx_MessageLite* msg,
                                                    const TcParseTableBase* table);
  static void CheckHasBitConsistency(const KVTx_MessageLite* msg, const TcParseTableBase* table);
  static bool RepeatedFieldIsEmptySlow(const KVTx_MessageLite* msg, const TcParseTableBase* table,
                                       const FieldEntry& entry, const void* base, bool is_split);

  template <typename T>
  static T& RefAt(void* x, size_t offset) {
    return *reinterpret_cast<T*>(static_cast<char*>(x) + offset);
  }
  template <typename T>
  static const T& RefAt(const void* x, size_t offset) {
    return *reinterpret_cast<const T*>(static_cast<const char*>(x) + offset);
  }

 private:
  static const UnknownFieldOps kLiteUnknownFieldOps;
};

// Every handler that a fast entry or a table's fallback may name, in the order that gives each
// its number in TcParseFunction; tables built at run time name handlers by these numbers, so
// the order is part of the table format. H(name) is a handler of this runtime, D(name) one of
// the descriptor-driven runtime, which is not part of this build.
#define KVTX_TC_SRP(H, kind)                                                                       \
  H(Fast##kind##S1)                                                                                \
  H(Fast##kind##S2) H(Fast##kind##R1) H(Fast##kind##R2) H(Fast##kind##P1) H(Fast##kind##P2)
#define KVTX_TC_SR(H, kind) H(Fast##kind##S1) H(Fast##kind##S2) H(Fast##kind##R1) H(Fast##kind##R2)
#define KVTX_TC_S(H, kind) H(Fast##kind##S1) H(Fast##kind##S2)
#define KVTX_TC_PARSE_FUNCTIONS(H, D)                                                              \
  KVTX_TC_SRP(H, V8)                                                                               \
  KVTX_TC_SRP(H, V32) KVTX_TC_SRP(H, V64) KVTX_TC_SRP(H, Z32) KVTX_TC_SRP(H, Z64)                  \
      KVTX_TC_SRP(H, F32) KVTX_TC_SRP(H, F64) KVTX_TC_SRP(H, Ev) KVTX_TC_SRP(H, Er)                \
          KVTX_TC_SRP(H, Er0) KVTX_TC_SRP(H, Er1) KVTX_TC_SR(H, B) KVTX_TC_SR(H, U)                \
              KVTX_TC_S(H, Bi) KVTX_TC_S(H, Ui) KVTX_TC_SR(H, Bc) KVTX_TC_SR(H, Uc)                \
                  KVTX_TC_S(H, Bm) KVTX_TC_S(H, Um) KVTX_TC_SR(H, Gd) KVTX_TC_SR(H, Gt)            \
                      KVTX_TC_SR(H, Md) KVTX_TC_SR(H, Mt) KVTX_TC_S(H, Ml) H(FastEndG1)            \
                          H(FastEndG2) H(MessageSetWireFormatParseLoopLite)                        \
                              D(MessageSetWireFormatParseLoop) D(ReflectionParseLoop)              \
                                  D(GenericFallback) H(GenericFallbackLite) D(ReflectionFallback)  \
                                      H(DiscardEverythingFallback)

#define KVTX_TC_ENUMERATOR(name) k##name,
enum class TcParseFunction : uint8_t {
  kNone = 0,
  KVTX_TC_PARSE_FUNCTIONS(KVTX_TC_ENUMERATOR, KVTX_TC_ENUMERATOR) kNumTcParseFunctions,
};
#undef KVTX_TC_ENUMERATOR
static_assert(static_cast<int>(TcParseFunction::kNumTcParseFunctions) == 118);

// The handlers of the descriptor-driven runtime, in their TcParseFunction order. The full
// library installs them on its first use, so a program of lite messages alone never links
// them; installing twice installs the same record.
struct FullRuntimeHandlers {
  TailCallParseFunc message_set_parse_loop;
  TailCallParseFunc reflection_parse_loop;
  TailCallParseFunc generic_fallback;
  TailCallParseFunc reflection_fallback;
};
void InstallFullRuntimeHandlers(const FullRuntimeHandlers* handlers);

// The handler of a number: MiniParse for kNone and numbers beyond the table; a handler of the
// descriptor-driven runtime ends the process unless the full library has installed them.
TailCallParseFunc GetFastParseFunction(TcParseFunction func);

// The printable form of a type card, as the table would spell it in source.
std::string TypeCardToString(uint16_t type_card);

}  // namespace internal
}  // namespace KVTx_proto2
