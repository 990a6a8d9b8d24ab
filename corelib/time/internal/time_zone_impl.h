#pragma once

// The process-wide registry of loaded zones: each name is loaded once and its zone kept for the
// life of the process, so handles stay valid for ever.

#include "corelib/base/thread_annotations.h"
#include "corelib/time/internal/time_zone.h"
#include "corelib/time/internal/time_zone_if.h"

#include <pthread.h>

#include <memory>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

// A platform mutex that never goes away, so that zones can be loaded during process exit.
class LOCKABLE ZoneMutex {
 public:
  void Lock() EXCLUSIVE_LOCK_FUNCTION() { pthread_mutex_lock(&mu_); }
  void Unlock() UNLOCK_FUNCTION() { pthread_mutex_unlock(&mu_); }

 private:
  pthread_mutex_t mu_ = PTHREAD_MUTEX_INITIALIZER;
};

class SCOPED_LOCKABLE ZoneMutexLock {
 public:
  explicit ZoneMutexLock(ZoneMutex* mu) EXCLUSIVE_LOCK_FUNCTION(mu) : mu_(mu) { mu_->Lock(); }
  ~ZoneMutexLock() UNLOCK_FUNCTION() { mu_->Unlock(); }
  ZoneMutexLock(const ZoneMutexLock&) = delete;
  ZoneMutexLock& operator=(const ZoneMutexLock&) = delete;

 private:
  ZoneMutex* const mu_;
};

class time_zone::Impl {
 public:
  // The UTC zone, created once and never destroyed.
  static time_zone UTC();

  // Sets `tz` to the named zone, loading it on first use. A name that cannot be loaded is
  // remembered as UTC; the result is false whenever `tz` ends up UTC for a name other than a
  // zero offset.
  static bool LoadTimeZone(const std::string& name, time_zone* tz);

  // Empties the registry. The zones are kept alive, so handles to them stay usable.
  static void ClearTimeZoneMapTestOnly();

  const std::string& Name() const { return name_; }
  const TimeZoneIf& zone() const { return *zone_; }

 private:
  Impl();  // UTC
  explicit Impl(const std::string& name);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static const Impl* UTCImpl();

  const std::string name_;
  std::unique_ptr<TimeZoneIf> zone_;  // null when the name failed to load
};

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
