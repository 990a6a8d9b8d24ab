// The parse-table fallback of full classes: what the lite fallback does, with unknown fields kept
// in an UnknownFieldSet.

#include "messages/extension_set.h"
#include "messages/full/message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/parse_context.h"
#include "messages/wire_format_lite.h"

#include <cstdint>
#include <string_view>

namespace KVTx_proto2::internal {

const char* TcParser::GenericFallback(KVTX_TC_PARAM_DECL) {
  // Lambdas here share the parser's access to the metadata word.
  static constexpr auto unknown_fields = [](KVTx_MessageLite* message) {
    return message->_internal_metadata_.mutable_unknown_fields<UnknownFieldSet>();
  };
  static constexpr UnknownFieldOps kOps = {
      [](KVTx_MessageLite* message, int number, int value) {
        // Negative values take the ten-byte sign-extended form, as on the wire.
        unknown_fields(message)->AddVarint(number,
                                           static_cast<uint64_t>(static_cast<int64_t>(value)));
      },
      [](KVTx_MessageLite* message, int number, std::string_view value) {
        unknown_fields(message)->AddLengthDelimited(number)->assign(value);
      },
  };
  if (KVTX_PREDICT_FALSE(ptr == nullptr)) return reinterpret_cast<const char*>(&kOps);
  SyncHasbits(msg, hasbits, table);
  const uint32_t tag = data.tag();
  if ((tag & 7) == WireFormatLite::WIRETYPE_END_GROUP || tag == 0) {
    ctx->SetLastTag(tag);
    return ptr;
  }
  // Extendable types route these numbers through their extension set, which keeps what no
  // extension claims as unknown fields.
  if (table->extension_offset != 0) {
    return RefAt<ExtensionSet>(msg, table->extension_offset)
        .ParseField(tag, ptr, static_cast<const Message*>(table->default_instance()),
                    &msg->_internal_metadata_, ctx);
  }
  return UnknownFieldParse(tag, unknown_fields(msg), ptr, ctx);
}

}  // namespace KVTx_proto2::internal
