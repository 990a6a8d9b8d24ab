#pragma once

// KVTRenderOpInfo: the facts of one render operation of a tile that every decoded feature
// carries into tile building: the feature metadata gathered from the operation's extensions,
// its maps-API key/value metadata, its draw order (z grade, then z within grade) and the zoom
// range beyond the tile's zoom in which it shows. Made by KVTWireContext from an operation, or
// directly by the few producers that merge or snapshot one.
//
// Immutable once made (the messages it holds are never changed afterwards); read from any
// thread. Equality and hash take the same members: categorical search and transit vehicle
// metadata take part in neither.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class KVTx_LQVCAnnotationContentExtensions;
class KVTx_LQVCategoricalSearchMetadata;
class KVTx_ZRCMessage;
class LQVRoutevoFeatureMetadata;

// The maps-API metadata of an operation: key to value, later entries of one key winning.
using KVTMapsAPIMetadata = std::map<std::string, std::string, std::less<>>;

class KVTRenderOpInfo final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Absent messages and dictionary stay absent. The transit vehicle metadata has no schema
  // class of its own in the kit, so it is held as a plain message.
  static std::shared_ptr<const KVTRenderOpInfo>
  initWithFeatureMetadata(ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata,
                          ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata,
                          std::optional<KVTMapsAPIMetadata> mapsAPIMetadata, int32_t zGrade,
                          uint32_t zWithinGrade, float minZoomExtra, float maxZoomExtra,
                          ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions,
                          ZRCRef<KVTx_ZRCMessage> transitVehicleMetadata = nullptr);

  KVTRenderOpInfo(Private, ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata,
                  ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata,
                  std::optional<KVTMapsAPIMetadata> mapsAPIMetadata, int32_t zGrade,
                  uint32_t zWithinGrade, float minZoomExtra, float maxZoomExtra,
                  ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions,
                  ZRCRef<KVTx_ZRCMessage> transitVehicleMetadata);
  ~KVTRenderOpInfo() override;

  LQVRoutevoFeatureMetadata* featureMetadata() const { return featureMetadata_.get(); }
  int32_t zGrade() const { return zGrade_; }
  uint32_t zWithinGrade() const { return zWithinGrade_; }
  // Zoom levels beyond the tile's zoom; a maximum of 0 means no upper bound.
  float minZoomExtra() const { return minZoomExtra_; }
  float maxZoomExtra() const { return maxZoomExtra_; }
  const std::optional<KVTMapsAPIMetadata>& mapsAPIMetadata() const { return mapsAPIMetadata_; }
  KVTx_LQVCAnnotationContentExtensions* annotationContentExtensions() const {
    return annotationContentExtensions_.get();
  }
  KVTx_LQVCategoricalSearchMetadata* categoricalSearchMetadata() const {
    return categoricalSearchMetadata_.get();
  }
  KVTx_ZRCMessage* transitVehicleMetadata() const { return transitVehicleMetadata_.get(); }
  // Categorical search metadata is present and has its photo pin type set.
  bool isPhotoPinResult() const;

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  // "Metadata %@ mapsAPIMetadata %@ maxZoomExtra %f minZoomExtra %f zGrade %d zWithinGrade %d".
  std::string description() const override;

 private:
  const ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata_;
  const int32_t zGrade_;
  const uint32_t zWithinGrade_;
  const float minZoomExtra_;
  const float maxZoomExtra_;
  const std::optional<KVTMapsAPIMetadata> mapsAPIMetadata_;
  const ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions_;
  const ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata_;
  const ZRCRef<KVTx_ZRCMessage> transitVehicleMetadata_;
};

using KVTRenderOpInfoPtr = std::shared_ptr<const KVTRenderOpInfo>;
