#include "corelib/time/internal/time_zone_impl.h"

#include "corelib/time/internal/time_zone_fixed.h"

#include <deque>
#include <string_view>
#include <unordered_map>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

ZoneMutex& TimeZoneMutex() {
  static ZoneMutex* const mu = new ZoneMutex;
  return *mu;
}

using TimeZoneImplByName = std::unordered_map<std::string, const time_zone::Impl*>;

// Created on first insertion and never destroyed; guarded by TimeZoneMutex().
TimeZoneImplByName* time_zone_map = nullptr;
// Implementations cleared from the map, kept so that handles to them stay valid.
std::deque<const time_zone::Impl*>* cleared_impls = nullptr;

}  // namespace

time_zone time_zone::Impl::UTC() {
  return time_zone(UTCImpl());
}

bool time_zone::Impl::LoadTimeZone(const std::string& name, time_zone* tz) {
  const Impl* const utc_impl = UTCImpl();

  // UTC and zero offsets need neither the lock nor the map.
  int64_t offset = 0;
  if (FixedOffsetFromName(name, &offset) && offset == 0) {
    *tz = time_zone(utc_impl);
    return true;
  }

  {
    ZoneMutexLock lock(&TimeZoneMutex());
    if (time_zone_map != nullptr) {
      const auto itr = time_zone_map->find(name);
      if (itr != time_zone_map->end()) {
        *tz = time_zone(itr->second);
        return itr->second != utc_impl;
      }
    }
  }

  // Build outside the lock: loading reads files. Two threads may build the same zone; the
  // first to insert wins.
  std::unique_ptr<const Impl> new_impl(new Impl(name));

  ZoneMutexLock lock(&TimeZoneMutex());
  if (time_zone_map == nullptr) {
    time_zone_map = new TimeZoneImplByName;
    time_zone_map->max_load_factor(1.0f);
  }
  const Impl*& impl = (*time_zone_map)[name];
  if (impl == nullptr) {
    // A name that failed to load is remembered as UTC.
    impl = new_impl->zone_ ? new_impl.release() : utc_impl;
  }
  *tz = time_zone(impl);
  return impl != utc_impl;
}

void time_zone::Impl::ClearTimeZoneMapTestOnly() {
  ZoneMutexLock lock(&TimeZoneMutex());
  if (time_zone_map != nullptr) {
    if (cleared_impls == nullptr) cleared_impls = new std::deque<const time_zone::Impl*>;
    for (const auto& element : *time_zone_map) cleared_impls->push_back(element.second);
    time_zone_map->clear();
  }
}

time_zone::Impl::Impl() : name_("UTC"), zone_(TimeZoneIf::UTC()) {}

time_zone::Impl::Impl(const std::string& name) : name_(name), zone_(TimeZoneIf::Make(name_)) {}

const time_zone::Impl* time_zone::Impl::UTCImpl() {
  static const Impl* const utc_impl = new Impl;
  return utc_impl;
}

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
