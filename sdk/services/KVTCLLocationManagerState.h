#pragma once

// The location manager's authorisation state, behind a registry interface. Stateless; any
// thread.

#include "platform/foundation/object.h"

#include <cstdint>

class CLLocationManagerState {
 public:
  virtual ~CLLocationManagerState() = default;
  // 0 not determined, 1 restricted, 2 denied, 3 authorised always, 4 authorised when in use.
  virtual int32_t authorizationStatus() const = 0;
  // Whether location services are on for the device (whatever the status says).
  virtual bool locationServicesEnabled() const = 0;
};

class KVTCLLocationManagerState final : public platform::foundation::Object,
                                        public CLLocationManagerState {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  int32_t authorizationStatus() const override;
  bool locationServicesEnabled() const override;
};
