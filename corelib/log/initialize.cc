/*
 * Stores the time zone before marking logging initialised, so readers of the mark find it.
 */
#include "corelib/log/initialize.h"

#include "corelib/log/globals.h"

namespace KVTx_corex {

void InitializeLog() {
  InitializeLog(LocalTimeZone());
}

void InitializeLog(const TimeZone& time_zone) {
  log_internal::SetTimeZone(time_zone);
  log_internal::SetInitialized();
}

}  // namespace KVTx_corex
