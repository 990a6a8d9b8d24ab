/*
 * Builds the stream exception so that its text is both the exception's message and an entry in the
 * error object's info.
 */
#include "platform_messages/coded_input_stream_error.h"

namespace {

platform::foundation::Error MakeError(int32_t code, const char* text) {
  platform::foundation::Dictionary info;
  // Null and empty texts add no entry, so a reason that is present is never empty.
  if (text != nullptr && text[0] != '\0') info.emplace(ZRCErrorReasonKey, text);
  return platform::foundation::Error(ZRCCodedInputStreamErrorDomain, code, std::move(info));
}

}  // namespace

ZRCStreamException::ZRCStreamException(int32_t code, const char* text)
    : KVTException(ZRCCodedInputStreamException, text != nullptr ? text : ""),
      error_(MakeError(code, text)) {}

void ZRCRaiseStreamError(int32_t code, const char* text) {
  throw ZRCStreamException(code, text);
}
