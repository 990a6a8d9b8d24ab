/*
 * Wraps the constexpr directive parser in an ordinary function; the next_arg updates and null
 * syntax-error result pass through unchanged.
 */
#include "corelib/strings/internal/str_format/parser.h"

namespace KVTx_corex {
namespace str_format_internal {

const char* ConsumeUnboundConversionNoInline(const char* p, const char* end,
                                             UnboundConversion* conv, int* next_arg) {
  return ConsumeUnboundConversion(p, end, conv, next_arg);
}

}  // namespace str_format_internal
}  // namespace KVTx_corex
