#pragma once

// The one exception the wire readers raise: "ZRCCodedInputStreamException", carrying an error
// object of domain "ZRCCodedInputStreamErrorDomain" with one of the codes below and, when the
// failure has a text, the text under "Reason". Message parse entry points catch it and hand
// the error object to their caller; code that reads streams directly catches it itself.

#include "platform/foundation/error.h"
#include "platform/foundation/kvt_exception.h"

#include <cstdint>

inline constexpr char ZRCCodedInputStreamException[] = "ZRCCodedInputStreamException";
inline constexpr char ZRCCodedInputStreamUnderlyingErrorKey[] =
    "ZRCCodedInputStreamUnderlyingErrorKey";
inline constexpr char ZRCCodedInputStreamErrorDomain[] = "ZRCCodedInputStreamErrorDomain";
inline constexpr char ZRCErrorReasonKey[] = "Reason";

enum ZRCCodedInputStreamErrorCode : int32_t {
  // A read would pass the end of the data, or a length is above 2147483647.
  ZRCCodedInputStreamErrorReachedEnd = -100,
  // A read would pass the current limit (the position is first moved to the limit).
  ZRCCodedInputStreamErrorReachedLimit = -101,
  // A limit to push reaches past the current one.
  ZRCCodedInputStreamErrorInvalidSubsectionLimit = -102,
  // A tag that is malformed, zero or not the one expected.
  ZRCCodedInputStreamErrorInvalidTag = -103,
  ZRCCodedInputStreamErrorInvalidUTF8 = -104,
  // A varint longer than ten bytes.
  ZRCCodedInputStreamErrorInvalidVarInt = -105,
  // Nesting beyond 100 levels.
  ZRCCodedInputStreamErrorRecursionDepthExceeded = -106,
};

class ZRCStreamException : public KVTException {
 public:
  ZRCStreamException(int32_t code, const char* text);

  // The error object; its user info holds the text under ZRCErrorReasonKey when there is one.
  const platform::foundation::Error& error() const { return error_; }
  int32_t code() const { return static_cast<int32_t>(error_.code()); }

 private:
  platform::foundation::Error error_;
};

// Raises ZRCStreamException; `text` may be null or empty for codes without a text.
[[noreturn]] void ZRCRaiseStreamError(int32_t code, const char* text);
