/*
 * Declares a holder of seven optional message references that is shared through shared_ptr to
 * const. Callers get one from initWithLoggingMetadata, then borrow a message through a getter or
 * ask a yes-or-no question about the logged feature. Some accessors have no field behind them and
 * return a fixed null or false.
 */
#pragma once

// KVTPointOfInterestExtensions: the metadata messages a point of interest carries for logging,
// search, imagery, accessibility and placemarks. The point of interest only stores and passes
// them on; the few facts it reads of them are the operations below.
//
// Immutable; read from any thread. Absent messages are null.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>

class GSPOMOmniMapsData;
class KVTLLoggingMetadata;
class KVTx_LQVAccessibilityMetadata;
class KVTx_LQVCBatchLoggingInstruction;
class KVTx_LQVCPoiLoggingInstruction;
class KVTx_LQVCategoricalSearchMetadata;
class KVTx_ZJRLPlacemarkMetadata;
class KVTx_ZRCMessage;
class ZIDImageryCoverageMetadata;

class KVTPointOfInterestExtensions {
  // Construction tag. As a private type it lets the factory pass it through make_shared, while
  // other code cannot write its name.
  struct Private {};

 public:
  // The promoted pin, logging instruction, transit station and draw metadata stay null.
  static std::shared_ptr<const KVTPointOfInterestExtensions>
  initWithLoggingMetadata(ZRCRef<KVTLLoggingMetadata> loggingMetadata,
                          ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata,
                          ZRCRef<GSPOMOmniMapsData> omniMapsData,
                          ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemarkMetadata,
                          ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                          ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata,
                          ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata);

  // Public for the sake of make_shared; the fields take over the references passed in, null ones
  // included.
  KVTPointOfInterestExtensions(Private, ZRCRef<KVTLLoggingMetadata> loggingMetadata,
                               ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata,
                               ZRCRef<GSPOMOmniMapsData> omniMapsData,
                               ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemarkMetadata,
                               ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                               ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata,
                               ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata);
  // Declared here and defaulted in the source file, since the message classes are incomplete at
  // this point.
  ~KVTPointOfInterestExtensions();

  // The getters return borrowed pointers. A caller must keep this object, or a reference of its
  // own, alive while it uses the message, and must expect null when no such message was given.
  KVTLLoggingMetadata* loggingMetadata() const { return loggingMetadata_.get(); }
  KVTx_LQVCategoricalSearchMetadata* categoricalSearchMetadata() const {
    return categoricalSearchMetadata_.get();
  }
  ZIDImageryCoverageMetadata* imageryCoverageMetadata() const {
    return imageryCoverageMetadata_.get();
  }
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const {
    return batchLoggingInstruction_.get();
  }
  KVTx_ZJRLPlacemarkMetadata* placemarkMetadata() const { return placemarkMetadata_.get(); }
  GSPOMOmniMapsData* omniMapsData() const { return omniMapsData_.get(); }
  KVTx_LQVAccessibilityMetadata* accessibilityMetadata() const {
    return accessibilityMetadata_.get();
  }
  // No field backs this accessor or the next three, so the result does not depend on what the
  // factory was given.
  KVTx_ZRCMessage* promotedPin() const { return nullptr; }
  KVTx_LQVCPoiLoggingInstruction* poiLoggingInstruction() const { return nullptr; }
  KVTx_ZRCMessage* transitStationMetadata() const { return nullptr; }
  KVTx_ZRCMessage* drawMetadata() const { return nullptr; }

  // Whether the logged feature's appearances (or personal appearances) hold the value.
  bool hasLoggedFeatureAppearance(int32_t appearance) const;
  // Reads a different array from the function above, so neither answer implies the other.
  bool hasLoggedFeaturePersonalAppearance(int32_t appearance) const;
  // A constant: the logged feature's appearances are not consulted.
  bool hasSpotlitPinAppearance() const { return false; }
  bool hasSearchLocationAppearance() const;

 private:
  // The const on each field fixes which message is held. It does not make the message itself
  // const, and the getters hand it out as mutable. It also rules out assigning one holder to
  // another.
  const ZRCRef<KVTLLoggingMetadata> loggingMetadata_;
  const ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata_;
  const ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata_;
  const ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction_;
  const ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemarkMetadata_;
  const ZRCRef<GSPOMOmniMapsData> omniMapsData_;
  const ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata_;
};
