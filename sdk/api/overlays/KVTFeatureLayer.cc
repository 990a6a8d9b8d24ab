/*
 * Puts a host's style block behind a handler the tile styler can call for a feature, once the map
 * ID's configuration is found to allow it. setStyle drives this: it asks isAvailable, joins the
 * block with the closure from featureMaker, and hands the result to the styler under
 * styleHandlerKey. The dataset subclass overrides just those three steps, so setStyle and the
 * handler body serve both kinds of layer. The usage events for handing out a layer, setting its
 * style and using a returned style all carry objectInstanceID_, a random UUID fixed at
 * construction.
 */
#include "sdk/api/overlays/KVTFeatureLayer.h"

#include "Vector/styling/KVTMapClientStyler.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/uuid.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/api/overlays/KVTFeatureStyle.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/map_instance_event_logger.h"

#include <utility>

namespace kvt_feature_layer {

constexpr int32_t kGetFeatureLayerEvent = 3700;
constexpr int32_t kSetStyleEvent = 3701;

}  // namespace kvt_feature_layer

constinit const platform::foundation::ObjectClass KVTFeatureLayer::kClass{
    "KVTFeatureLayer", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTDatasetFeatureLayer::kClass{
    "KVTDatasetFeatureLayer", &KVTFeatureLayer::kClass};

KVTFeatureLayer::KVTFeatureLayer(Private, std::string featureType,
                                 std::weak_ptr<KVTMapClientStylerProtocol> styler,
                                 std::shared_ptr<const KVTMapID> mapID,
                                 std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
                                 std::weak_ptr<KVTMapInstanceEventLogger> logger,
                                 bool isMetalActive)
    : mapID_(std::move(mapID)), mapIDRegistry_(std::move(mapIDRegistry)),
      isMetalActive_(isMetalActive), styler_(std::move(styler)), logger_(std::move(logger)),
      featureType_(std::move(featureType)),
      objectInstanceID_(platform::foundation::UUID::random().uuidString()) {}

std::shared_ptr<KVTFeatureLayer> KVTFeatureLayer::initWithFeatureType(
    std::string featureType, std::weak_ptr<KVTMapClientStylerProtocol> styler,
    std::shared_ptr<const KVTMapID> mapID, std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
    std::weak_ptr<KVTMapInstanceEventLogger> logger, bool isMetalActive) {
  // The constructor is public so that make_shared can reach it; the Private argument steers
  // callers to the factories.
  return std::make_shared<KVTFeatureLayer>(Private{}, std::move(featureType), std::move(styler),
                                           std::move(mapID), std::move(mapIDRegistry),
                                           std::move(logger), isMetalActive);
}

// With no registry, mapIDParameters answers null and isAvailable fails at its second test, so
// setStyle on such a layer keeps the block and registers nothing.
std::shared_ptr<KVTFeatureLayer> KVTFeatureLayer::initWithFeatureType(std::string featureType) {
  return initWithFeatureType(std::move(featureType), {}, nullptr, nullptr, {}, true);
}

bool KVTFeatureLayer::checkMetalActive() const {
  if (!isMetalActive_) KVTLogDDSErrorMessageMetalRendererInactive();
  return isMetalActive_;
}

std::shared_ptr<const KVTMapIDParameters> KVTFeatureLayer::mapIDParameters() const {
  if (!mapIDRegistry_) return nullptr;
  return mapIDRegistry_->parametersForMapID(mapID_.get());
}

// Tests run from general to particular and stop at the first failure, so the developer is told one
// reason per call: Metal, then no enabled type at all, then this type.
bool KVTFeatureLayer::isAvailable() const {
  if (!checkMetalActive()) return false;
  const auto parameters = mapIDParameters();
  // The helper answers false for null parameters, so the dereference after this test never meets
  // null.
  if (!KVTMapIDParametersHasAnyEnabledForDataDrivenStylingLayers(parameters.get())) {
    KVTLogDDSErrorMessageNoFeatureLayers();
    return false;
  }
  if (parameters->hasMapFactsType(KVTMapFactsTypeFromFeatureType(featureType_))) return true;
  KVTLogDDSErrorMessageFeatureLayerNotConfigured(featureType_);
  return false;
}

// The key depends on the feature type alone, so two layers of the same type yield the same key
// rather than one per layer object.
std::string KVTFeatureLayer::styleHandlerKey() const {
  return KVTMapClientStyleHandlerKey(
      KVTMapsAPIMetadataKeyForFeatureType,
      KVTAPIMetadataTypeParamFromFeatureType(featureType_).value_or(std::string()));
}

// Not virtual: a dataset layer reports the number of the dataset type, and its dataset ID is not
// put in the metadata.
ZRCRef<WZRPMapEventMetadata> KVTFeatureLayer::eventMetadata() const {
  auto metadata = WZRPMapEventMetadata::create();
  metadata->featureLayer()->setMapFactsType(KVTMapFactsTypeFromFeatureType(featureType_));
  return metadata;
}

void KVTFeatureLayer::reportGetFeatureLayerEvent() const {
  if (auto logger = logger_.lock()) {
    logger->reportMapInstanceEvent(kvt_feature_layer::kGetFeatureLayerEvent, objectInstanceID_,
                                   eventMetadata());
  }
}

std::function<std::shared_ptr<KVTFeature>(const KVTMapsAPIMetadata&)>
KVTFeatureLayer::featureMaker() const {
  // Captures copies instead of this, because the handler may still run on a tile thread after the
  // layer is gone.
  return [featureType = featureType_, logger = logger_](const KVTMapsAPIMetadata& metadata) {
    return std::shared_ptr<KVTFeature>(
        KVTPlaceFeature::placeFeatureWithAPIMetadata(metadata, featureType, logger));
  };
}

void KVTFeatureLayer::setStyle(KVTFeatureStyleBlock style) {
  // Stored before the availability test, so style() gives the block back even when nothing is
  // registered. The return below skips the styler for an empty block too.
  style_ = std::move(style);
  if (!isAvailable()) return;
  // Stays empty when there is no block; passing the empty function on is what removes the layer's
  // styling.
  KVTMapClientStyleHandler handler;
  if (style_) {
    if (auto logger = logger_.lock()) {
      logger->reportMapInstanceEvent(kvt_feature_layer::kSetStyleEvent, objectInstanceID_,
                                     eventMetadata());
    }
    // The block is copied in, so a later setStyle replaces style_ without touching a handler that
    // is running.
    handler = [block = style_, makeFeature = featureMaker(), logger = logger_,
               layerID = objectInstanceID_](const KVTMapsAPIMetadata& metadata) {
      const std::shared_ptr<KVTFeature> feature = makeFeature(metadata);
      // A feature that could not be made and a null answer from the block both end as a default
      // packed style, with no usage event.
      if (!feature) return KVTInternalFeatureStyle{};
      const std::shared_ptr<KVTFeatureStyle> returned = block(feature);
      if (!returned) return KVTInternalFeatureStyle{};
      // A snapshot, so a mutable style the host changes later cannot change under us.
      const std::shared_ptr<KVTFeatureStyle> snapshot = returned->copy();
      // The map view logs on the main thread; tiles are styled on theirs.
      if (platform::foundation::Thread::isMainThread()) {
        // The temporary from lock() lives until the call ends, so the raw pointer stays valid
        // throughout. If the logger is gone the pointer is null and the style is not marked as
        // reported.
        snapshot->sendEventsWithLogger(logger.lock().get(), layerID);
      } else {
        // The task owns the snapshot but holds the logger weakly and locks it only when it runs,
        // so a queued event does not prolong the logger's life.
        platform::dispatch::Queue::main()->async([snapshot, logger, layerID] {
          snapshot->sendEventsWithLogger(logger.lock().get(), layerID);
        });
      }
      return snapshot->internalStyle();
    };
  }
  if (auto styler = styler_.lock()) {
    styler->restyleWithClientStyleHandler(std::move(handler), styleHandlerKey());
  }
}

// --- KVTDatasetFeatureLayer ---

KVTDatasetFeatureLayer::KVTDatasetFeatureLayer(Private p, std::string datasetID,
                                               std::weak_ptr<KVTMapClientStylerProtocol> styler,
                                               std::shared_ptr<const KVTMapID> mapID,
                                               std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
                                               std::weak_ptr<KVTMapInstanceEventLogger> logger,
                                               bool isMetalActive)
    : KVTFeatureLayer(p, std::string(KVTFeatureTypeDataset), std::move(styler), std::move(mapID),
                      std::move(mapIDRegistry), std::move(logger), isMetalActive),
      datasetID_(std::move(datasetID)) {}

std::shared_ptr<KVTDatasetFeatureLayer> KVTDatasetFeatureLayer::initWithDatasetID(
    std::string datasetID, std::weak_ptr<KVTMapClientStylerProtocol> styler,
    std::shared_ptr<const KVTMapID> mapID, std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
    std::weak_ptr<KVTMapInstanceEventLogger> logger, bool isMetalActive) {
  return std::make_shared<KVTDatasetFeatureLayer>(
      Private{}, std::move(datasetID), std::move(styler), std::move(mapID),
      std::move(mapIDRegistry), std::move(logger), isMetalActive);
}

// Parameters may be null here, so they are tested directly; null parameters and an unlisted
// dataset give the same message.
bool KVTDatasetFeatureLayer::isAvailable() const {
  if (!checkMetalActive()) return false;
  const auto parameters = mapIDParameters();
  if (parameters && parameters->hasDatasetID(datasetID_)) return true;
  KVTLogDDSErrorMessageDatasetNotConfigured(datasetID_);
  return false;
}

// Keyed by dataset ID because all dataset layers share one feature type: layers for datasets "a"
// and "b" must not land under the same key.
std::string KVTDatasetFeatureLayer::styleHandlerKey() const {
  return KVTMapClientStyleHandlerKey(KVTMapsAPIMetadataKeyForDatasetID, datasetID_);
}

std::function<std::shared_ptr<KVTFeature>(const KVTMapsAPIMetadata&)>
KVTDatasetFeatureLayer::featureMaker() const {
  // Needs no captures, since the metadata itself names the dataset and a dataset feature takes no
  // logger.
  return [](const KVTMapsAPIMetadata& metadata) {
    return std::shared_ptr<KVTFeature>(KVTDatasetFeature::datasetFeatureWithAPIMetadata(metadata));
  };
}
