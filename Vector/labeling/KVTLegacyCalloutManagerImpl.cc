/*
 * Adds and removes go through one map from callout to feature, which decides what is new and what
 * is known; the provider then hears of just the difference, in one call per batch. The
 * single-callout methods are batches of one. Moving a drawn label uses the same map to find the
 * feature, asks the provider for its label and writes to that label directly, so it changes
 * neither the map nor what is filed.
 */
#include "Vector/labeling/KVTLegacyCalloutManagerImpl.h"

#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/callout_labelable_feature.h"
#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/render_image_label.h"
#include "tiles/label_source.h"

using kvtcore::vector::CalloutLabelableFeature;

std::shared_ptr<KVTLegacyCalloutManagerImpl> KVTLegacyCalloutManagerImpl::initWithSharedState(
    std::shared_ptr<kvtcore::vector::CalloutSharedState> sharedState,
    std::shared_ptr<KVTLabelsEntityProviderImpl> labelOps) {
  // make_shared constructs from outside the class, so the constructor has to be public.
  return std::make_shared<KVTLegacyCalloutManagerImpl>(std::move(sharedState), std::move(labelOps));
}

KVTLegacyCalloutManagerImpl::KVTLegacyCalloutManagerImpl(
    std::shared_ptr<kvtcore::vector::CalloutSharedState> sharedState,
    std::shared_ptr<KVTLabelsEntityProviderImpl> labelOps)
    : sharedState_(std::move(sharedState)), labelOps_(std::move(labelOps)),
      labelSource_(
          std::make_shared<kvtcore::vector::LabelSource>("legacy callout manager", false)) {}

void KVTLegacyCalloutManagerImpl::addCallout(const std::shared_ptr<KVTCallout>& callout) {
  addCallouts({callout});
}

void KVTLegacyCalloutManagerImpl::removeCallout(const std::shared_ptr<KVTCallout>& callout) {
  removeCallouts({callout});
}

void KVTLegacyCalloutManagerImpl::addCallouts(
    const std::vector<std::shared_ptr<KVTCallout>>& callouts) {
  KVTLabelsEntityProviderImpl::Features added;
  added.reserve(callouts.size());
  for (const std::shared_ptr<KVTCallout>& callout : callouts) {
    // The map is filled inside the loop, so this test also catches a repeat within one list: {a,
    // a} makes one feature. Null is turned away here and so never becomes a key.
    if (callout == nullptr || callouts_.contains(callout)) continue;
    auto feature = std::make_shared<CalloutLabelableFeature>(callout, sharedState_, labelSource_);
    callouts_.emplace(callout, feature);
    added.push_back(std::move(feature));
  }
  // Without a provider the callouts stay in the map all the same, and featureForCallout still
  // finds them.
  if (!added.empty() && labelOps_ != nullptr) {
    labelOps_->addLabelableFeatures(std::move(added), kCalloutCategory);
  }
}

void KVTLegacyCalloutManagerImpl::removeCallouts(
    const std::vector<std::shared_ptr<KVTCallout>>& callouts) {
  KVTLabelsEntityProviderImpl::Features removed;
  for (const std::shared_ptr<KVTCallout>& callout : callouts) {
    const auto it = callouts_.find(callout);
    if (it == callouts_.end()) continue;
    // Copied out before the erase, which makes the iterator invalid; the provider gets back the
    // same object it was given.
    removed.push_back(it->second);
    callouts_.erase(it);
  }
  if (!removed.empty() && labelOps_ != nullptr) {
    labelOps_->removeLabelableFeatures(std::move(removed), kCalloutCategory);
  }
}

std::shared_ptr<CalloutLabelableFeature>
KVTLegacyCalloutManagerImpl::featureForCallout(const std::shared_ptr<KVTCallout>& callout) const {
  const auto it = callouts_.find(callout);
  return it != callouts_.end() ? it->second : nullptr;
}

void KVTLegacyCalloutManagerImpl::updateCallout(const std::shared_ptr<KVTCallout>& callout,
                                                const kvtcore::model::Point2D& location,
                                                const kvtcore::vector::Camera& camera) {
  const std::shared_ptr<CalloutLabelableFeature> feature = featureForCallout(callout);
  if (feature == nullptr || labelOps_ == nullptr) return;
  const std::shared_ptr<kvtcore::vector::RenderLabel> label =
      labelOps_->renderedLabelForFeature(feature);
  // Point labels are not drawn on this road; only image labels move.
  auto image = std::dynamic_pointer_cast<kvtcore::vector::RenderImageLabel>(label);
  // Casting a null label gives null too, so this also covers a callout that has no label drawn
  // yet.
  if (image == nullptr) return;
  kvtcore::model::AbsolutePosition position;
  position.position = location;
  image->set_ground_position(position);
  image->UpdateCamera(camera);
}
