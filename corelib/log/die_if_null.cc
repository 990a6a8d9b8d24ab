/*
 * Writes the fatal report when DIE_IF_NULL finds null, at the caller's file and line; a null
 * exprtext leaves the quotes empty.
 */
#include "corelib/log/die_if_null.h"

#include "corelib/log/internal/log_message.h"
#include "corelib/strings/string_view.h"

namespace KVTx_corex {
namespace log_internal {

void DieBecauseNull(const char* file, int line, const char* exprtext) {
  LogMessageFatal message(file, line);
  message << "Check failed: '" << string_view(exprtext != nullptr ? exprtext : "")
          << "' Must be non-null";
  message.Flush();
}

}  // namespace log_internal
}  // namespace KVTx_corex
