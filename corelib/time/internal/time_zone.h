#pragma once

// A handle to a time zone: one pointer to an immutable zone that the process-wide registry
// loaded once and keeps for the life of the process. A null handle is UTC. Handles are copied
// freely and never own the zone.
//
// Instants here are whole seconds since the Unix epoch; civil times are civil seconds.

#include "corelib/time/civil_time.h"

#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

// An instant broken down in a zone.
struct InstantLookup {
  civil_second cs;
  int offset;        // seconds east of UTC
  bool is_dst;       // daylight time in effect
  const char* abbr;  // zone abbreviation, owned by the zone
};

// A civil time resolved in a zone. A unique time has one instant (pre = trans = post). A time
// skipped by a transition (a gap) gives pre computed with the offset before the transition,
// trans the transition and post computed with the offset after it, so pre >= trans > post. A
// repeated time gives pre the earlier and post the later occurrence, so pre < trans <= post.
struct LocalLookup {
  enum Kind {
    UNIQUE,
    SKIPPED,
    REPEATED,
  } kind;
  int64_t pre;
  int64_t trans;
  int64_t post;
};

class time_zone {
 public:
  time_zone() : impl_(nullptr) {}  // UTC

  // A transition as civil times: `from` is the civil second just before it, plus one, and `to`
  // the first civil second after it.
  struct civil_transition {
    civil_second from;
    civil_second to;
  };

  std::string name() const;
  InstantLookup lookup(int64_t instant) const;
  LocalLookup lookup(const civil_second& cs) const;
  // The first transition after / the last transition before the instant that changes the
  // offset, daylight flag or abbreviation. False when there is none (or none is known).
  bool next_transition(int64_t instant, civil_transition* trans) const;
  bool prev_transition(int64_t instant, civil_transition* trans) const;
  std::string version() const;
  std::string description() const;

  class Impl;

 private:
  explicit time_zone(const Impl* impl) : impl_(impl) {}
  const Impl& effective_impl() const;

  const Impl* impl_;
};

// Loads the named zone: a zone-database name, "UTC", a fixed-offset name, "libc:localtime" or
// "libc:UTC", or "file:" and the path of a zone file. Always sets `tz`; a zone that cannot be
// loaded is UTC and gives false (and is remembered as such).
bool load_time_zone(const std::string& name, time_zone* tz);
time_zone utc_time_zone();
time_zone fixed_time_zone(int64_t offset_seconds);
// The zone of the device: the "TZ" environment variable when set, else the zone that
// "/etc/localtime" names; UTC when nothing usable is found. The answer is kept: a change of
// "TZ", "LOCALTIME" or "TZDIR" is seen at the next call, a change of the system's link within
// a second.
time_zone local_time_zone();
// As local_time_zone(), with `system_link` in place of "/etc/localtime" and `now_ns` (a
// steady clock's nanoseconds) as the time of the call.
time_zone local_time_zone(const char* system_link, int64_t now_ns);

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
