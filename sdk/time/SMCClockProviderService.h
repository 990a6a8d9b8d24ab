#pragma once

// The per-session clock provider as a registry service: every session gets the process's
// real engine clock.

#include "platform/foundation/object.h"
#include "util/time/smc_clock_provider.h"

#include <memory>

class SMCClockProviderService final : public platform::foundation::Object,
                                      public SMCClockProviderProtocol {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<SMCClockProviderService>
  initWithSessionID(const platform::foundation::Object* sessionID);

  maps_shared_client_clock::Clock* vuvIzarClock() const override {
    return provider_->vuvIzarClock();
  }

 private:
  std::shared_ptr<SMCClockProvider> provider_ = SMCClockProvider::initWithSessionID(nullptr);
};
