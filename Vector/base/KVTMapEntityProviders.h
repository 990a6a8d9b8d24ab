#pragma once

// The providers a vector map view makes for itself, as the map view sees them: client vector
// operations (placed by the labeler), the my-location dot, points of interest, the indoor
// dimmer and the callout manager. Only what the map view calls is declared here;
// each provider's own folder implements it, and the map view gets them from the installed
// KVTVectorMapProviderMaker.
//
// Main thread.

#include "Vector/base/KVTEntityProvider.h"
#include "model/geometry/point2d.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTMyLocationEntityProvider;
class KVTx_LQVCClientVectorOps;
namespace kvtcore::KVTx_base {
template <typename T>
class reffed_ptr;
}  // namespace kvtcore::KVTx_base
namespace kvtcore::vector {
class CalloutSharedState;
class MyLocationIndicator;
}  // namespace kvtcore::vector
class KVTx_ZRCMessage;
template <typename T>
class ZRCRef;
namespace kvtcore::vector {
class LabelableFeature;
}  // namespace kvtcore::vector

// Told when a drawn part of a client vector operation is tapped.
class KVTClientVectorOpTapDelegate {
 public:
  virtual ~KVTClientVectorOpTapDelegate() = default;
  virtual void
  renderOpWasTapped(const KVTx_ZRCMessage& renderOp,
                    const std::shared_ptr<kvtcore::vector::LabelableFeature>& labelableFeature) = 0;
  // A delegate that does not say otherwise takes taps on every operation.
  virtual bool isRenderOpTappable(const KVTx_ZRCMessage& renderOp) { return true; }
};

// Where operations of labels and labeling hints go to be placed; the client vector operations
// provider is one. The answer identifies the operation for its later removal (none when it was
// refused). The tap delegate is held weakly: it is usually the object that owns the sink.
class KVTClientVectorOps {
 public:
  virtual ~KVTClientVectorOps() = default;
  virtual std::optional<uint64_t>
  addClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops,
                     const std::weak_ptr<KVTClientVectorOpTapDelegate>& tapDelegate) = 0;
};

class KVTClientVectorOpsEntityProvider : public KVTEntityProvider {
 public:
  virtual void refreshStyleTables(int mapStyle) = 0;
  // Whether labels of operations added or removed have not reached the labels provider yet:
  // until they have, and have been placed, the map has not settled.
  virtual bool hasLabelsAwaitingLabeler() const { return false; }
};

// Callouts of the labeler, on the state shared with the labels.
class KVTLegacyCalloutManager {
 public:
  virtual ~KVTLegacyCalloutManager() = default;
  // The state the callouts share with their labels.
  virtual std::shared_ptr<kvtcore::vector::CalloutSharedState> calloutState() const = 0;
};

class KVTMyLocationEntityProviderDelegate {
 public:
  virtual ~KVTMyLocationEntityProviderDelegate() = default;
  virtual void myLocationEntityProviderWasTapped(KVTMyLocationEntityProvider& provider) = 0;
};

class KVTMyLocationEntityProvider : public KVTEntityProvider {
 public:
  virtual void setDelegate(std::weak_ptr<KVTMyLocationEntityProviderDelegate> delegate) = 0;
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setTapEnabled(bool enabled) = 0;
  virtual void setDarkMode(bool dark) = 0;
  virtual void setReducedAccuracyEnabled(bool enabled) = 0;
  virtual void setLocationDotMode(int mode) = 0;
  virtual int locationDotMode() const = 0;
  virtual double tapRadiusPt() const = 0;
  virtual kvtcore::model::Point2D location() const = 0;
  virtual void setLocation(const kvtcore::model::Point2D& location, double locationAccuracy,
                           double bearing, double bearingAccuracy, bool bearingCalibrated) = 0;
  // Another component's drawing of the location, shown instead of the dot while it is the last
  // one pushed that accepts the dot's mode.
  virtual void pushLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator) = 0;
  virtual void removeLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator) = 0;
};

namespace kvtcore::vector {

// A coloured map dot, placed by the labeler like a map label.
struct ColoredPoint {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  uint8_t iconKind = 0;  // which image (the points provider's table)
  // Any value but 1: shown whatever it collides with, placed before every other label (the
  // highest rank, required and allowed to overlap). 1: weighed as an ordinary label of the
  // lowest rank, so it shows only where no other label is in its way.
  uint8_t required = 0;
  float minZoom = 0;  // camera zoom from which the point shows
};

}  // namespace kvtcore::vector

// The map's coloured dots; setting them replaces every dot shown.
class KVTPointsEntityProvider : public KVTEntityProvider {
 public:
  virtual const std::vector<kvtcore::vector::ColoredPoint>& points() const = 0;
  virtual void setPoints(std::vector<kvtcore::vector::ColoredPoint> points) = 0;
};

// A full-screen colour over the map (the map's dimmer of underground levels), as the map view
// drives it; the coloured overlay provider (KVTColoredOverlayEntityProvider.h) is one.
class KVTDimmingEntityProvider : public KVTEntityProvider {
 public:
  virtual void enableOverlay(bool enable, bool animated) = 0;
};

// What an entity provider hears of the my-location dot, when it wants to.
class KVTMyLocationListeningEntityProvider {
 public:
  virtual ~KVTMyLocationListeningEntityProvider() = default;
  // The dot moved to `location` (world point), or is not shown.
  virtual void myLocationDidUpdateTo(const kvtcore::model::Point2D& location) {}
  virtual void myLocationDidHide() {}
};
