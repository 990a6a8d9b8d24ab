#pragma once

// Dates from the system clock, behind an interface so that tests can put their own clock in.
//
// Thread safety: any thread.

#include "platform/foundation/object.h"

#include <chrono>
#include <memory>

class KVTDateProvider {
 public:
  using Date = std::chrono::system_clock::time_point;
  virtual ~KVTDateProvider() = default;
  virtual Date currentDate() const = 0;
  // Now plus `seconds` (negative: earlier).
  virtual Date dateWithTimeIntervalSinceNow(double seconds) const = 0;
  // Seconds since 2001-01-01 00:00:00 UTC.
  virtual double timeIntervalSinceReferenceDate() const = 0;
  // 4001-01-01 and 0001-01-01, 00:00:00 UTC: later and earlier than any date in use.
  virtual Date distantFuture() const = 0;
  virtual Date distantPast() const = 0;
};

class KVTSystemDateProvider final : public platform::foundation::Object, public KVTDateProvider {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A new provider.
  static std::shared_ptr<KVTSystemDateProvider> systemDateProvider();

  Date currentDate() const override;
  Date dateWithTimeIntervalSinceNow(double seconds) const override;
  double timeIntervalSinceReferenceDate() const override;
  Date distantFuture() const override;
  Date distantPast() const override;
};
