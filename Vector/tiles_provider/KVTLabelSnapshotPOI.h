#pragma once

// KVTLabelSnapshotPOI: the point of interest rebuilt from one placed label of a label snapshot,
// so that a tapped label reaches the map's delegate like a point of interest of a tile. It keeps
// a copy of the snapshot information it was built from; tap items point into that copy.
//
// The label's metadata comes from the labeler and is trusted in nothing: absent metadata gives
// an unclickable point with the invalid feature identifier and an empty name.
//
// Immutable once built; main thread, like the tap items that hold it.

#include "Vector/tiles_provider/label_snapshot.h"
#include "model/tile/KVTPointOfInterest.h"

#include <string>

class KVTx_LQVCMapsMetadataContainer;

// The feature a label's metadata names: the interactivity metadata's cell and fingerprint;
// invalid when either is missing.
KVTFeatureID KVTFeatureIdFromMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* metadata);

class KVTLabelSnapshotPOI final : public KVTPointOfInterest {
 public:
  using LabelSnapshotInfo = kvtcore::vector::LabelSnapshot::LabelSnapshotInfo;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTLabelSnapshotPOI>
  initWithLabelSnapshotInfo(const LabelSnapshotInfo& info);

  KVTLabelSnapshotPOI(Private, Properties properties, const LabelSnapshotInfo& info);

  LabelSnapshotInfo snapshotInfo() const { return info_; }
  const LabelSnapshotInfo& snapshotInfoRef() const { return info_; }

  // The label identifier in decimal: the one key a snapshot label always has.
  const std::string& dedupingKey() const override { return dedupingKey_; }
  KVTFeatureID fullFeatureID() const override { return serverID(); }
  bool isPaintInjectionSearchResult() const override { return false; }
  bool isLocationSharing() const { return false; }
  bool isWebViewPOI() const { return false; }
  bool isTransitVehicle() const { return false; }

 private:
  const LabelSnapshotInfo info_;
  const std::string dedupingKey_;
};
