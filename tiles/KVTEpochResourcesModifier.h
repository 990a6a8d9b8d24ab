#pragma once

// Rewrites a style epoch's resources before a style-table service uses them (a cloud-styled
// map ID puts its own style-table URLs in). Until it is ready, the service loads nothing.
//
// Threads: any; implementations guard their own state.

#include <memory>
#include <string>

class KVTAPIClientParameters;
class KVTx_LQVEpochResources;

class KVTEpochResourcesModifier {
 public:
  virtual ~KVTEpochResourcesModifier() = default;
  // Told apart in descriptions ("mapID:<identifier>").
  virtual std::string descriptionDetails() const = 0;
  virtual bool isReady() const = 0;
  virtual void modifyEpochResources(KVTx_LQVEpochResources& resources) const = 0;
  // True when this call made it ready.
  virtual bool initializeIfNeededWithClientParameters(const KVTAPIClientParameters& parameters) = 0;
  // True when the parameters changed what it rewrites (at most once per change).
  virtual bool requiresReloadGivenClientParameters(const KVTAPIClientParameters& parameters) = 0;
};
