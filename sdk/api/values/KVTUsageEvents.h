#pragma once

// Usage events of public objects that outlive, or live without, the map they belong to: once
// the map is gone the event still counts, as a log event of the active services' logger.
// Nothing happens when no services are active.
//
// Threads: the main thread, like the public objects.

#include <cstdint>

void KVTReportUsageEventToActiveServices(int32_t eventType);
