/*
 * Picks a zone's backend by name prefix alone, with no fallback to the other when loading fails.
 */
#include "corelib/time/internal/time_zone_if.h"

#include "corelib/time/internal/time_zone_info.h"
#include "corelib/time/internal/time_zone_libc.h"

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

std::unique_ptr<TimeZoneIf> TimeZoneIf::UTC() {
  return TimeZoneInfo::UTC();
}

std::unique_ptr<TimeZoneIf> TimeZoneIf::Make(const std::string& name) {
  constexpr char kLibCPrefix[] = "libc:";
  // Leaves out the terminating NUL, giving 5.
  constexpr size_t kLibCPrefixLen = sizeof(kLibCPrefix) - 1;
  // The compared range is clamped to the name's length, so an empty or shorter name simply doesn't
  // match.
  if (name.compare(0, kLibCPrefixLen, kLibCPrefix) == 0) {
    return TimeZoneLibC::Make(name.substr(kLibCPrefixLen));
  }
  return TimeZoneInfo::Make(name);
}

TimeZoneIf::~TimeZoneIf() = default;

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
