#pragma once

// The one lock over the process's local time zone.
//
// The C library keeps the local zone in shared state that localtime_r, gmtime_r, mktime and
// strftime read and set up: the first of them in a process loads the zone, and mktime loads it
// again on every call (freeing and copying the zone's name when TZ is unset). The Unicode library
// reads the same state, through tzset, when its calendars and date formats first need their
// default zone. The C library guards all this with a lock of its own, which the thread sanitizer
// cannot see, so two such calls on two threads read to it as a race on the zone's memory, and a
// host built with the sanitizer fails its tests on the report.
//
// Every call of the kit that makes the C library or the Unicode library read or set the local
// zone holds this lock for the call's length. It is the innermost lock: nothing run under it takes
// another lock of the kit, so a caller may hold its own while it takes this one. It is not
// recursive. It never goes away, so the kit's exit handlers may still take it. A host's own calls
// on its own threads are outside it.

namespace KVTx_corex {

class LocalZoneLock {
 public:
  LocalZoneLock();
  ~LocalZoneLock();
  LocalZoneLock(const LocalZoneLock&) = delete;
  LocalZoneLock& operator=(const LocalZoneLock&) = delete;
};

}  // namespace KVTx_corex
