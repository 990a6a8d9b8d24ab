/*
 * Turns a validation time, a period looked up by tile type and the clock's current time into a yes
 * or no on expiry. The whole-tile and the per-tile question share one comparison, Expired, and
 * differ in which period they ask the expirations for. No result is cached, so a new validation
 * time or tile type counts from the next call.
 */
#include "tiles/KVTTileExpirationState.h"

#include "sdk/interfaces/tiles.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTTileType.h"

constinit const platform::foundation::ObjectClass KVTTileExpirationState::kClass{
    "KVTTileExpirationState", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTPerTileExpirationState::kClass{
    "KVTPerTileExpirationState", &KVTTileExpirationState::kClass};

std::shared_ptr<KVTTileExpirationState>
KVTTileExpirationState::stateWithValidationTime(int64_t validationTime, const KVTTileType* tileType,
                                                bool perTileSupport) {
  if (perTileSupport) {
    return std::make_shared<KVTPerTileExpirationState>(Private{}, validationTime, tileType);
  }
  return initWithValidationTime(validationTime, tileType);
}

std::shared_ptr<KVTTileExpirationState>
KVTTileExpirationState::initWithValidationTime(int64_t validationTime,
                                               const KVTTileType* tileType) {
  return std::make_shared<KVTTileExpirationState>(Private{}, validationTime, tileType);
}

bool KVTTileExpirationState::Expired(int64_t validation, int64_t period, int64_t now) {
  if (period < 0) return false;
  int64_t deadline = 0;
  // A validation time so far ahead that the sum overflows has not expired.
  if (__builtin_add_overflow(validation, period, &deadline)) return validation < 0;
  // The comparison is strict: with validation 1000 and period 500 the tile has not expired at 1500
  // but has at 1501.
  return deadline < now;
}

bool KVTTileExpirationState::hasExpiredForClock(const KVTx_ZJCSClock& clock,
                                                const KVTTileTypeExpirations* expirations) const {
  // Load the atomic once, so the null check and the dereference below use the same pointer even if
  // setTileType runs in between.
  const KVTTileType* type = tileType();
  const int64_t period = expirations == nullptr || type == nullptr
                             ? 0
                             : expirations->expirationPeriodMSForTileType(*type);
  return Expired(validationTime(), period, clock.currentTimeMillis());
}

bool KVTTileExpirationState::hasPerTileExpiredForClock(const KVTx_ZJCSClock&,
                                                       const KVTTileTypeExpirations*) const {
  return false;
}

bool KVTPerTileExpirationState::hasPerTileExpiredForClock(
    const KVTx_ZJCSClock& clock, const KVTTileTypeExpirations* expirations) const {
  const KVTTileType* type = tileType();
  // A null type counts like missing expirations: the period is 0, so a tile validated at 1000 has
  // expired at 1001.
  const int64_t period = expirations == nullptr || type == nullptr
                             ? 0
                             : expirations->perTileExpirationPeriodMSForTileType(*type);
  return Expired(validationTime(), period, clock.currentTimeMillis());
}
