#pragma once

// Starting logging. Until logging is initialised every logged message goes to standard error
// and prefixes show seconds since the epoch; nothing in the kit initialises it.

#include "corelib/time/time_zone.h"

namespace KVTx_corex {

// Log prefixes show the local time from now on, and logging counts as initialised. May be
// called once: the log time zone is set only once.
void InitializeLog();
// The same with the given zone.
void InitializeLog(const TimeZone& time_zone);

}  // namespace KVTx_corex
