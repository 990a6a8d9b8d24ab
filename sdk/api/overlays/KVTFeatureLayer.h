#pragma once

// KVTFeatureLayer: one kind of map feature the host restyles (countries, localities, ... or,
// as KVTDatasetFeatureLayer, the features of one uploaded dataset). The map view hands layers
// out; the host gives a layer a style block, and the layer registers with the map's tile styler
// a handler that turns each feature's metadata into a feature, asks the block for its style and
// answers the packed style.
//
// A layer styles only when it is available: the map draws with Metal and its map ID's
// configuration enables the layer's feature type (or dataset). Otherwise the developer is told
// why, and a style block is kept but applies nothing.
//
// Threads: made and set on the main thread. The handler runs on the thread that styles tiles
// and calls the host's block there; the usage event of a style it returns is sent on the main
// thread, where the map logs. The handler holds what it needs by value and the logger weakly,
// so it never keeps the layer or the map alive.

#include "platform/foundation/object.h"
#include "sdk/api/overlays/KVTFeature.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KVTFeatureStyle;
class KVTMapClientStylerProtocol;
class KVTMapID;
class KVTMapIDParameters;
class KVTMapIDRegistry;
class KVTMapInstanceEventLogger;
class WZRPMapEventMetadata;
template <typename T>
class ZRCRef;

using KVTFeatureStyleBlock =
    std::function<std::shared_ptr<KVTFeatureStyle>(const std::shared_ptr<KVTFeature>& feature)>;

class KVTFeatureLayer : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTFeatureLayer>
  initWithFeatureType(std::string featureType, std::weak_ptr<KVTMapClientStylerProtocol> styler,
                      std::shared_ptr<const KVTMapID> mapID,
                      std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
                      std::weak_ptr<KVTMapInstanceEventLogger> logger, bool isMetalActive);
  // No styler, map ID, registry or logger; Metal counts as active.
  static std::shared_ptr<KVTFeatureLayer> initWithFeatureType(std::string featureType);

  KVTFeatureLayer(Private, std::string featureType,
                  std::weak_ptr<KVTMapClientStylerProtocol> styler,
                  std::shared_ptr<const KVTMapID> mapID,
                  std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
                  std::weak_ptr<KVTMapInstanceEventLogger> logger, bool isMetalActive);

  const std::string& featureType() const { return featureType_; }
  const std::string& objectInstanceID() const { return objectInstanceID_; }
  const KVTFeatureStyleBlock& style() const { return style_; }
  // Keeps the block; when the layer is available, registers its handler with the styler (an
  // empty block removes the layer's styling).
  void setStyle(KVTFeatureStyleBlock style);

  // Whether the map can style this layer; tells the developer why not.
  virtual bool isAvailable() const;
  // The key the styler files the layer's handler under.
  virtual std::string styleHandlerKey() const;
  // Where the layer's handler goes (the map view or the map's client styler); null once gone.
  std::shared_ptr<KVTMapClientStylerProtocol> styler() const { return styler_.lock(); }
  // Names the layer's map-facts type.
  ZRCRef<WZRPMapEventMetadata> eventMetadata() const;
  // Usage event 3700, sent when the map view hands the layer out.
  void reportGetFeatureLayerEvent() const;

 protected:
  // The feature a handler builds for a feature's metadata; null for none.
  virtual std::function<std::shared_ptr<KVTFeature>(const KVTMapsAPIMetadata&)>
  featureMaker() const;
  // Metal is active; otherwise tells the developer.
  bool checkMetalActive() const;
  // The map ID's parameters from the registry; null without a registry.
  std::shared_ptr<const KVTMapIDParameters> mapIDParameters() const;

 private:
  const std::shared_ptr<const KVTMapID> mapID_;
  const std::shared_ptr<KVTMapIDRegistry> mapIDRegistry_;
  const bool isMetalActive_;
  const std::weak_ptr<KVTMapClientStylerProtocol> styler_;
  const std::weak_ptr<KVTMapInstanceEventLogger> logger_;
  const std::string featureType_;
  KVTFeatureStyleBlock style_;
  const std::string objectInstanceID_;
};

class KVTDatasetFeatureLayer final : public KVTFeatureLayer {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTDatasetFeatureLayer>
  initWithDatasetID(std::string datasetID, std::weak_ptr<KVTMapClientStylerProtocol> styler,
                    std::shared_ptr<const KVTMapID> mapID,
                    std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
                    std::weak_ptr<KVTMapInstanceEventLogger> logger, bool isMetalActive);

  KVTDatasetFeatureLayer(Private p, std::string datasetID,
                         std::weak_ptr<KVTMapClientStylerProtocol> styler,
                         std::shared_ptr<const KVTMapID> mapID,
                         std::shared_ptr<KVTMapIDRegistry> mapIDRegistry,
                         std::weak_ptr<KVTMapInstanceEventLogger> logger, bool isMetalActive);

  const std::string& datasetID() const { return datasetID_; }

  bool isAvailable() const override;
  std::string styleHandlerKey() const override;

 protected:
  std::function<std::shared_ptr<KVTFeature>(const KVTMapsAPIMetadata&)>
  featureMaker() const override;

 private:
  const std::string datasetID_;
};
