#pragma once

// Static operations on the message wire format: size functions, writers, field skipping, UTF-8
// checks and the constant tables of field types.

#include "corelib/strings/string_view.h"

namespace KVTx_proto2 {
namespace internal {

// The report of a string field whose bytes are not valid UTF-8. Silent: callers decide what
// invalid bytes mean; the report exists so that they all pass the same facts.
void PrintUTF8ErrorLog(KVTx_corex::string_view message_name, KVTx_corex::string_view field_name,
                       const char* operation_text, bool emit_stacktrace);

}  // namespace internal
}  // namespace KVTx_proto2
