/*
 * Connects ICU's error-code checks to fatal logging, so that a failed assertSuccess logs ICU's
 * error name and aborts.
 */
#include "util/utf8/internal/errorcode.h"

#include "corelib/log/internal/conditions.h"
#include "corelib/log/internal/log_message.h"

namespace o3icu {

KVTx_ErrorCode::~KVTx_ErrorCode() = default;

void KVTx_ErrorCode::handleFailure() const {
  KVTX_LOG_INTERNAL_FLUSHER KVTx_corex::log_internal::LogMessageFatal("i18n/icu/errorcode", 12)
      << errorName();
}

}  // namespace o3icu
