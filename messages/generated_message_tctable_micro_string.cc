// The parser's fast handlers of compact string fields (MicroString): a value that lies in the
// current buffer is assigned in place, a longer one is read across buffers.

#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/message_lite.h"
#include "messages/micro_string.h"
#include "messages/parse_context.h"
#include "util/utf8/internal/utf8_range.h"

namespace KVTx_proto2 {
namespace internal {

namespace {

template <typename TagType, bool utf8>
KVTX_TC_CC const char* SingularMicroString(KVTX_TC_PARAM_DECL) {
  if (data.coded_tag<TagType>() != 0) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  const char* const tag_start = ptr;
  ptr += sizeof(TagType);
  hasbits |= uint64_t{1} << (data.hasbit_idx() & 63);
  MicroString& field = TcParser::RefAt<MicroString>(msg, data.offset());
  Arena* const arena = msg->GetArena();
  ptr = ctx->ReadMicroString(ptr, field, arena);
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  if constexpr (utf8) {
    const std::string_view value = field.Get();
    if (KVTx_utf8_range_IsValid(value.data(), value.size()) == 0) {
      const uint32_t b0 = static_cast<uint8_t>(tag_start[0]);
      const uint32_t tag = sizeof(TagType) == 1
                               ? b0
                               : (b0 & 0x7F) | (uint32_t{static_cast<uint8_t>(tag_start[1])} << 7);
      TcParser::ReportFastUtf8Error(tag, table);
      KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
    }
  }
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

}  // namespace

const char* TcParser::FastBmS1(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return SingularMicroString<uint8_t, false>(KVTX_TC_PARAM_PASS);
}
const char* TcParser::FastBmS2(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return SingularMicroString<uint16_t, false>(KVTX_TC_PARAM_PASS);
}
const char* TcParser::FastUmS1(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return SingularMicroString<uint8_t, true>(KVTX_TC_PARAM_PASS);
}
const char* TcParser::FastUmS2(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return SingularMicroString<uint16_t, true>(KVTX_TC_PARAM_PASS);
}

}  // namespace internal
}  // namespace KVTx_proto2
