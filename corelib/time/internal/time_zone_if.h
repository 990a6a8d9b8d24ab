#pragma once

// The interface every zone implementation answers.

#include "corelib/time/civil_time.h"
#include "corelib/time/internal/time_zone.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

class TimeZoneIf {
 public:
  // UTC with no file access.
  static std::unique_ptr<TimeZoneIf> UTC();
  // "libc:" names are served by the C library; every other name by zone data. Null when the
  // name cannot be loaded.
  static std::unique_ptr<TimeZoneIf> Make(const std::string& name);

  virtual ~TimeZoneIf();

  virtual InstantLookup BreakTime(int64_t instant) const = 0;
  virtual LocalLookup MakeTime(const civil_second& cs) const = 0;
  virtual bool NextTransition(int64_t instant, time_zone::civil_transition* trans) const = 0;
  virtual bool PrevTransition(int64_t instant, time_zone::civil_transition* trans) const = 0;
  virtual std::string Version() const = 0;
  virtual std::string Description() const = 0;

 protected:
  TimeZoneIf() = default;
  TimeZoneIf(const TimeZoneIf&) = delete;
  TimeZoneIf& operator=(const TimeZoneIf&) = delete;
};

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
