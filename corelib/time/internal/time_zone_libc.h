#pragma once

// Zones answered by the C library ("libc:" names): the C library's local zone for
// "libc:localtime", UTC for any other name.

#include "corelib/time/internal/time_zone_if.h"

#include <memory>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

class TimeZoneLibC : public TimeZoneIf {
 public:
  // `name` is what follows "libc:"; never null.
  static std::unique_ptr<TimeZoneLibC> Make(const std::string& name);

  InstantLookup BreakTime(int64_t instant) const override;
  LocalLookup MakeTime(const civil_second& cs) const override;
  bool NextTransition(int64_t instant, time_zone::civil_transition* trans) const override;
  bool PrevTransition(int64_t instant, time_zone::civil_transition* trans) const override;
  std::string Version() const override;
  std::string Description() const override;

 private:
  explicit TimeZoneLibC(const std::string& name);

  const bool local_;  // the name was exactly "localtime"
};

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
