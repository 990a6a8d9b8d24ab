/*
 * Builds a provider around the process-wide real clock, whichever map session it is for.
 */
#include "util/time/smc_clock_provider.h"

std::shared_ptr<SMCClockProvider>
SMCClockProvider::initWithSessionID(const std::shared_ptr<KVTMapSessionID>&) {
  auto provider = std::make_shared<SMCClockProvider>();
  provider->clock = maps_shared_client_clock::Clock::KVTx_RealClock();
  return provider;
}
