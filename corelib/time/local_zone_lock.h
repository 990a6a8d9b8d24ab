#pragma once

// The one lock over the process's local time zone.
//
// The C library keeps the local zone in shared state. The first localtime_r or gmtime_r of a
// process loads it; mktime sets it up again on every call (through tzset, which with TZ unset
// frees and copies the zone's name each time), and so does strftime for a %Z whose tm names no
// zone. The Unicode library calls tzset when its calendars and date formats first need their
// default zone. The C library guards all this with a lock of its own, which the thread sanitizer
// cannot see, so two such calls on two threads read to it as a race on the zone's memory, and a
// host built with the sanitizer fails its tests on the report. Setting the zone up once before
// the kit's threads start would not do: mktime sets it up again on whatever thread calls it.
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
