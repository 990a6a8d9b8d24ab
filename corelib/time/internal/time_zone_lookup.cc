// The zone handle, the loading entry points and the choice of the local zone.

#include "corelib/time/internal/time_zone.h"
#include "corelib/time/internal/time_zone_fixed.h"
#include "corelib/time/internal/time_zone_impl.h"
#include "corelib/time/internal/zone_info_source.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

constexpr char kLocalTimeFile[] = "/etc/localtime";

// How long a local zone is answered from the cache before the system's link is read again.
// Nothing tells a process that the link changed; a second bounds how stale the answer gets
// while keeping the cost of the call to a lock and three environment lookups.
constexpr int64_t kSystemLinkRecheckNs = 1'000'000'000;

// The name of the zone the system is configured with. The system link (normally
// "/etc/localtime") is normally a link into the zone directory, whose path below it is the
// zone's name. When it is a plain file, or links elsewhere, the empty string says to read the
// file itself; when there is no such file, the system has no zone configured and runs on UTC.
std::string SystemZoneName(const char* system_link) {
  char target[PATH_MAX];
  const ssize_t n = readlink(system_link, target, sizeof(target) - 1);
  if (n > 0) {
    std::filesystem::path link(std::string(target, static_cast<size_t>(n)));
    if (link.is_relative()) link = std::filesystem::path(system_link).parent_path() / link;
    const std::string resolved = link.lexically_normal().string();

    std::string dir = "/usr/share/zoneinfo";
    if (const char* tzdir = std::getenv("TZDIR"); tzdir != nullptr && *tzdir != '\0') dir = tzdir;
    dir = std::filesystem::path(dir).lexically_normal().string();
    if (dir.empty() || dir.back() != '/') dir.push_back('/');

    if (resolved.compare(0, dir.size(), dir) == 0) {
      const std::string name = resolved.substr(dir.size());
      if (IsContainedZoneName(name)) return name;
    }
  }
  if (access(system_link, R_OK) == 0) return std::string();
  return "UTC";
}

// The name local_time_zone() loads, from the environment and the system link.
std::string LocalZoneName(const char* system_link) {
  std::string zone = ":localtime";
  if (std::string system_zone = SystemZoneName(system_link); !system_zone.empty()) {
    zone = system_zone;
  }
  if (const char* tz_env = std::getenv("TZ"); tz_env != nullptr) zone = tz_env;

  if (!zone.empty() && zone.front() == ':') zone.erase(0, 1);

  // "localtime" means the zone file of the system, or the one LOCALTIME names.
  if (zone == "localtime") {
    const char* localtime_env = std::getenv("LOCALTIME");
    zone = localtime_env != nullptr ? localtime_env : system_link;
  }

  // A file path from the environment or the system names a zone file directly. Only the
  // explicit file form may open a path outside the zone directory.
  if (!zone.empty() && zone.front() == '/') zone.insert(0, "file:");
  return zone;
}

// The environment variables the local zone depends on, as one comparable value.
std::string LocalZoneEnvironment() {
  std::string env;
  for (const char* name : {"TZ", "LOCALTIME", "TZDIR"}) {
    // A leading byte tells an unset variable from an empty one.
    const char* value = std::getenv(name);
    env.push_back(value != nullptr ? '=' : '-');
    if (value != nullptr) env.append(value);
    env.push_back('\0');
  }
  return env;
}

// The last answer of local_time_zone() and what it was derived from.
struct LocalZoneCache {
  ZoneMutex mu;
  bool valid GUARDED_BY(mu) = false;
  std::string system_link GUARDED_BY(mu);
  std::string environment GUARDED_BY(mu);
  std::string name GUARDED_BY(mu);
  int64_t link_read_ns GUARDED_BY(mu) = 0;
  time_zone zone GUARDED_BY(mu);
};

LocalZoneCache& GetLocalZoneCache() {
  // Never destroyed, like the zones themselves: the local zone may be asked for at exit.
  static LocalZoneCache* const cache = new LocalZoneCache;
  return *cache;
}

}  // namespace

std::string time_zone::name() const {
  return effective_impl().Name();
}

InstantLookup time_zone::lookup(int64_t instant) const {
  return effective_impl().zone().BreakTime(instant);
}

LocalLookup time_zone::lookup(const civil_second& cs) const {
  return effective_impl().zone().MakeTime(cs);
}

bool time_zone::next_transition(int64_t instant, civil_transition* trans) const {
  return effective_impl().zone().NextTransition(instant, trans);
}

bool time_zone::prev_transition(int64_t instant, civil_transition* trans) const {
  return effective_impl().zone().PrevTransition(instant, trans);
}

std::string time_zone::version() const {
  return effective_impl().zone().Version();
}

std::string time_zone::description() const {
  return effective_impl().zone().Description();
}

const time_zone::Impl& time_zone::effective_impl() const {
  if (impl_ == nullptr) return *Impl::UTC().impl_;
  return *impl_;
}

bool load_time_zone(const std::string& name, time_zone* tz) {
  return time_zone::Impl::LoadTimeZone(name, tz);
}

time_zone utc_time_zone() {
  return time_zone::Impl::UTC();
}

time_zone fixed_time_zone(int64_t offset_seconds) {
  time_zone tz;
  load_time_zone(FixedOffsetToName(offset_seconds), &tz);
  return tz;
}

time_zone local_time_zone() {
  return local_time_zone(kLocalTimeFile, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
}

time_zone local_time_zone(const char* system_link, int64_t now_ns) {
  std::string environment = LocalZoneEnvironment();
  LocalZoneCache& cache = GetLocalZoneCache();
  ZoneMutexLock lock(&cache.mu);
  const bool same_inputs =
      cache.valid && cache.environment == environment && cache.system_link == system_link;
  if (same_inputs && now_ns - cache.link_read_ns < kSystemLinkRecheckNs) return cache.zone;

  std::string name = LocalZoneName(system_link);
  if (!same_inputs || name != cache.name) {
    time_zone tz;
    load_time_zone(name, &tz);  // a failure leaves UTC
    cache.zone = tz;
    cache.name = std::move(name);
    cache.environment = std::move(environment);
    cache.system_link = system_link;
    cache.valid = true;
  }
  cache.link_read_ns = now_ns;
  return cache.zone;
}

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
