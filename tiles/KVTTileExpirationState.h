#pragma once

// The expiration state every cached or decoded tile carries: when the server last validated it
// and its tile type. Asked with a clock and the current expirations, it tells whether the tile
// expired as a whole (validation time + the type's period < now) and, for a per-tile state,
// whether a vector tile must be refreshed on its own. Without expirations (the client
// parameters have none yet) the period is 0, so any tile validated in the past has expired. A
// negative period never expires.
//
// Threads: the state belongs to its tile; its two fields are atomic, so readers on other
// queues see a whole old or new value.

#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <memory>

class KVTTileType;
class KVTTileTypeExpirations;
class KVTx_ZJCSClock;

class KVTTileExpiration {
 public:
  virtual ~KVTTileExpiration() = default;
  virtual bool hasExpiredForClock(const KVTx_ZJCSClock& clock,
                                  const KVTTileTypeExpirations* expirations) const = 0;
  virtual bool hasPerTileExpiredForClock(const KVTx_ZJCSClock& clock,
                                         const KVTTileTypeExpirations* expirations) const = 0;
  virtual int64_t validationTime() const = 0;
};

class KVTTileExpirationState : public platform::foundation::Object, public KVTTileExpiration {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A plain state.
  static std::shared_ptr<KVTTileExpirationState>
  initWithValidationTime(int64_t validationTime, const KVTTileType* tileType);
  // A per-tile state when `perTileSupport`, else a plain one.
  static std::shared_ptr<KVTTileExpirationState>
  stateWithValidationTime(int64_t validationTime, const KVTTileType* tileType,
                          bool perTileSupport = false);

  KVTTileExpirationState(Private, int64_t validationTime, const KVTTileType* tileType)
      : validationTime_(validationTime), tileType_(tileType) {}

  bool hasExpiredForClock(const KVTx_ZJCSClock& clock,
                          const KVTTileTypeExpirations* expirations) const override;
  // Always false for a plain state.
  bool hasPerTileExpiredForClock(const KVTx_ZJCSClock& clock,
                                 const KVTTileTypeExpirations* expirations) const override;

  int64_t validationTime() const override { return validationTime_.load(); }
  void setValidationTime(int64_t time) { validationTime_.store(time); }
  const KVTTileType* tileType() const { return tileType_.load(); }
  void setTileType(const KVTTileType* type) { tileType_.store(type); }

 protected:
  // validation + period < now, for a non-negative period.
  static bool Expired(int64_t validation, int64_t period, int64_t now);

 private:
  std::atomic<int64_t> validationTime_;
  std::atomic<const KVTTileType*> tileType_;
};

class KVTPerTileExpirationState final : public KVTTileExpirationState {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTPerTileExpirationState(Private p, int64_t validationTime, const KVTTileType* tileType)
      : KVTTileExpirationState(p, validationTime, tileType) {}

  bool hasPerTileExpiredForClock(const KVTx_ZJCSClock& clock,
                                 const KVTTileTypeExpirations* expirations) const override;
};
