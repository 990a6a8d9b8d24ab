#pragma once

// A zone built from compiled zone data (the TZif format, versions 1 to 3), or built in for UTC
// and fixed offsets. The data is read once, validated, completed with a sentinel transition and
// with the future transitions that the POSIX rule in the file's footer generates, and the local
// times of all transitions are precomputed, so that lookups are binary searches.

#include "corelib/time/civil_time.h"
#include "corelib/time/internal/time_zone_if.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

class ZoneInfoSource;

// One change of offset.
struct Transition {
  int64_t unix_time;            // the instant of the change
  uint8_t type_index;           // the type in force from this instant
  civil_second civil_sec;       // local time at the instant, in the new type
  civil_second prev_civil_sec;  // local time one second before, in the previous type
};

struct TransitionType {
  int32_t utc_offset;      // seconds east of UTC
  civil_second civil_max;  // local time of the largest 64-bit instant
  civil_second civil_min;  // local time of the smallest 64-bit instant
  bool is_dst;
  uint8_t abbr_index;  // offset of the abbreviation in the abbreviation string
};

class TimeZoneInfo : public TimeZoneIf {
 public:
  static std::unique_ptr<TimeZoneInfo> UTC();
  // Null when the zone cannot be loaded.
  static std::unique_ptr<TimeZoneInfo> Make(const std::string& name);

  InstantLookup BreakTime(int64_t instant) const override;
  LocalLookup MakeTime(const civil_second& cs) const override;
  bool NextTransition(int64_t instant, time_zone::civil_transition* trans) const override;
  bool PrevTransition(int64_t instant, time_zone::civil_transition* trans) const override;
  std::string Version() const override;
  std::string Description() const override;

 private:
  TimeZoneInfo() = default;

  bool Load(const std::string& name);
  bool Load(ZoneInfoSource* zip);
  bool ResetToBuiltinUTC(int64_t offset);

  InstantLookup LocalTime(int64_t unix_time, const TransitionType& tt) const;
  InstantLookup LocalTime(int64_t unix_time, const Transition& tr) const;
  LocalLookup TimeLocal(const civil_second& cs, int64_t cycles) const;
  bool GetTransitionType(int32_t utc_offset, bool is_dst, const std::string& abbr, uint8_t* index);
  bool EquivTransitions(uint8_t tt1_index, uint8_t tt2_index) const;
  bool ExtendTransitions();

  std::vector<Transition> transitions_;           // ordered by unix_time and by civil_sec
  std::vector<TransitionType> transition_types_;  // addressed by 8-bit indexes
  uint8_t default_transition_type_ = 0;           // in force before the first transition
  std::string abbreviations_;                     // NUL-terminated abbreviations
  std::string version_;
  std::string future_spec_;  // the POSIX rule of the footer, possibly empty
  bool extended_ = false;    // future transitions were generated from future_spec_
  year_t last_year_ = 0;     // the year up to which they were generated

  // Where the last lookups ended, tried before a binary search. Races between readers only
  // cost a search: every hint is checked against the transitions before it is used.
  mutable std::atomic<size_t> local_time_hint_ = {};
  mutable std::atomic<size_t> time_local_hint_ = {};
};

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
