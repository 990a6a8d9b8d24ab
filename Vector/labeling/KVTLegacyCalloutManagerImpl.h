#pragma once

// KVTLegacyCalloutManagerImpl: hands a map's callouts to its labels: each callout it is given
// is wrapped once into a callout feature that the labels entity provider files in the callout
// category (2), and taken out again on removal. It can also move a callout's drawn label to a
// new ground point at once, between labeling passes.
//
// Threads: the main thread. It reaches the labeling thread only through the labels provider.

#include "Vector/base/KVTMapEntityProviders.h"
#include "corelib/container/flat_hash_map.h"
#include "model/geometry/point2d.h"

#include <memory>
#include <vector>

class KVTCallout;
class KVTLabelsEntityProviderImpl;

namespace kvtcore::vector {
class CalloutLabelableFeature;
class CalloutSharedState;
class Camera;
class LabelSource;
}  // namespace kvtcore::vector

class KVTLegacyCalloutManagerImpl : public KVTLegacyCalloutManager {
 public:
  // The category the callouts are filed in.
  static constexpr int kCalloutCategory = 2;

  static std::shared_ptr<KVTLegacyCalloutManagerImpl>
  initWithSharedState(std::shared_ptr<kvtcore::vector::CalloutSharedState> sharedState,
                      std::shared_ptr<KVTLabelsEntityProviderImpl> labelOps);

  void addCallout(const std::shared_ptr<KVTCallout>& callout);
  void removeCallout(const std::shared_ptr<KVTCallout>& callout);
  // Callouts already held are skipped; nothing is sent for an empty list.
  void addCallouts(const std::vector<std::shared_ptr<KVTCallout>>& callouts);
  // Unknown callouts are skipped; nothing is sent for an empty list.
  void removeCallouts(const std::vector<std::shared_ptr<KVTCallout>>& callouts);
  // Moves the callout's drawn label to `location`; nothing for unknown callouts or labels of
  // other kinds.
  void updateCallout(const std::shared_ptr<KVTCallout>& callout,
                     const kvtcore::model::Point2D& location,
                     const kvtcore::vector::Camera& camera);

  std::shared_ptr<kvtcore::vector::CalloutSharedState> calloutState() const override {
    return sharedState_;
  }
  const std::shared_ptr<kvtcore::vector::LabelSource>& labelSource() const { return labelSource_; }
  std::shared_ptr<kvtcore::vector::CalloutLabelableFeature>
  featureForCallout(const std::shared_ptr<KVTCallout>& callout) const;

  KVTLegacyCalloutManagerImpl(std::shared_ptr<kvtcore::vector::CalloutSharedState> sharedState,
                              std::shared_ptr<KVTLabelsEntityProviderImpl> labelOps);

 private:
  const std::shared_ptr<kvtcore::vector::CalloutSharedState> sharedState_;
  const std::shared_ptr<KVTLabelsEntityProviderImpl> labelOps_;
  const std::shared_ptr<kvtcore::vector::LabelSource> labelSource_;
  KVTx_corex::flat_hash_map<std::shared_ptr<KVTCallout>,
                            std::shared_ptr<kvtcore::vector::CalloutLabelableFeature>>
      callouts_;
};
