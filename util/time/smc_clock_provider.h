#pragma once

// SMCClockProvider: the per-session service object that hands a map session its clock. The
// service registry binds it per map session and makes it with initWithSessionID; every
// session gets the same process-wide real clock.

#include "util/time/steady_clock.h"

#include <memory>

// The map session's scope tag, defined with the service registry. Only passed through here.
class KVTMapSessionID;

// The protocol SMCClockProvider.
class SMCClockProviderProtocol {
 public:
  virtual ~SMCClockProviderProtocol() = default;
  virtual maps_shared_client_clock::Clock* vuvIzarClock() const = 0;
};

class SMCClockProvider : public SMCClockProviderProtocol {
 public:
  // The session identifier is not kept: the clock is the same for every session.
  static std::shared_ptr<SMCClockProvider>
  initWithSessionID(const std::shared_ptr<KVTMapSessionID>& sessionID);

  // Not owned: the process-wide real clock lives until the process ends.
  maps_shared_client_clock::Clock* vuvIzarClock() const override { return clock; }

 private:
  maps_shared_client_clock::Clock* clock = nullptr;
};
