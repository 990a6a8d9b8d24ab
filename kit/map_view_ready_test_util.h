#pragma once

// What the kit's map view loopback tests wait for: the map reporting itself ready for a
// snapshot (its tiles and labels drawn, nothing pending).

#include "sdk/api/mapview/KVTMapView.h"

namespace kvt_kit_testing {

class SnapshotReady final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override { return method == Method::kMapViewSnapshotReady; }
  void mapViewSnapshotReady(KVTMapView&) override { ready = true; }
  bool ready = false;
};

}  // namespace kvt_kit_testing
