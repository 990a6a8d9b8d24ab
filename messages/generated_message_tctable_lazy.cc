// The parser's handlers of lazily parsed sub-message fields: the fast singular handlers and the
// mini-parse handler. Both hand one occurrence to the field (LazyField::_InternalParse) inside
// a pushed limit, with the field's eager-verify function in the context's lazy slot.

#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/lazy_field.h"
#include "messages/message_lite.h"
#include "messages/parse_context.h"
#include "messages/wire_format_lite.h"

namespace KVTx_proto2 {
namespace internal {

namespace {

namespace fl = field_layout;

// The two aux entries of a lazy field: the sub-type's default instance and its eager-verify
// function (or null).
struct LazyAux {
  const KVTx_MessageLite* prototype;
  ParseContext::EagerVerifyFn verify;
};

LazyAux ReadLazyAux(const TcParseTableBase* table, uint32_t aux_idx) {
  return {table->field_aux(aux_idx)->message_default_p, table->field_aux(aux_idx + 1)->verify_func};
}

// Parses one length-delimited occurrence into `field`; null on a bad length, an exhausted
// budget, a failed occurrence or one that does not end at its length.
const char* ParseLazyOccurrence(LazyField* field, const LazyAux& aux, KVTx_MessageLite* msg,
                                const char* ptr, ParseContext* ctx) {
  ctx->set_lazy_slot(aux.verify);
  ptr = ctx->ParseLengthDelimitedInlined(ptr, [&](const char* p) {
    return field->_InternalParse(*aux.prototype, msg->GetArena(), p, ctx);
  });
  ctx->set_lazy_slot(nullptr);
  return ptr;
}

template <typename TagType>
KVTX_TC_CC const char* SingularLazy(KVTX_TC_PARAM_DECL) {
  if (data.coded_tag<TagType>() != 0) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  hasbits |= uint64_t{1} << (data.hasbit_idx() & 63);
  LazyField* const field = &TcParser::RefAt<LazyField>(msg, data.offset());
  ptr = ParseLazyOccurrence(field, ReadLazyAux(table, data.aux_idx()), msg, ptr + sizeof(TagType),
                            ctx);
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

}  // namespace

const char* TcParser::FastMlS1(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return SingularLazy<uint8_t>(KVTX_TC_PARAM_PASS);
}

const char* TcParser::FastMlS2(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return SingularLazy<uint16_t>(KVTX_TC_PARAM_PASS);
}

template <bool is_split>
const char* TcParser::MpLazyMessage(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = *reinterpret_cast<const FieldEntry*>(
      reinterpret_cast<const char*>(table) + data.entry_offset());
  if (entry.aux_idx == 0xFFFF) KVTX_MUSTTAIL return MpFallback(KVTX_TC_PARAM_PASS);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  const uint16_t cardinality = entry.type_card & fl::kFcMask;
  LazyField* field;
  if (cardinality == fl::kFcOneof) {
    ChangeOneof(table, nullptr, entry, data.tag() >> 3, ctx, msg);
    field = RefAt<LazyField*>(base, entry.offset);
  } else {
    if (cardinality == fl::kFcOptional) {
      RefAt<uint32_t>(msg, static_cast<uint32_t>(entry.has_idx) / 32 * 4) |=
          uint32_t{1} << (entry.has_idx % 32);
    }
    field = &RefAt<LazyField>(base, entry.offset);
  }
  // An unverified lazy field keeps its bytes without checking them.
  const int saved_mode = ctx->lazy_mode();
  const bool unverified = (entry.type_card & fl::kTvMask) == fl::kTvLazy;
  if (unverified) ctx->set_lazy_mode(2);
  ptr = ParseLazyOccurrence(field, ReadLazyAux(table, entry.aux_idx), msg, ptr, ctx);
  if (unverified) ctx->set_lazy_mode(saved_mode);
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template const char* TcParser::MpLazyMessage<false>(KVTX_TC_PARAM_DECL);
template const char* TcParser::MpLazyMessage<true>(KVTX_TC_PARAM_DECL);

}  // namespace internal
}  // namespace KVTx_proto2
