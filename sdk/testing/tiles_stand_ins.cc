#include "sdk/testing/tiles_stand_ins.h"

#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"

using platform::foundation::MutexLock;

namespace {

std::shared_ptr<const KVTTestTileTypeExpirations> Self(const KVTTestTileTypeExpirations* table) {
  return std::static_pointer_cast<const KVTTestTileTypeExpirations>(table->shared_from_this());
}

}  // namespace

std::shared_ptr<KVTTileTypeExpirations>
KVTTestTileTypeExpirations::copyWithVectorMapsParametersProto(
    ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const {
  return std::make_shared<KVTTestTileTypeExpirations>(
      Record{.builtBy = "copyWithVectorMapsParametersProto",
             .vectorMapsParameters = std::move(proto),
             .copiedFrom = Self(this)});
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTestTileTypeExpirations::copyWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) const {
  return std::make_shared<KVTTestTileTypeExpirations>(
      Record{.builtBy = "copyWithPaintRequestTemplates",
             .paintRequestTemplates = std::move(templates),
             .copiedFrom = Self(this)});
}

std::shared_ptr<KVTTileTypeExpirations> KVTTestTileTypeExpirations::copyWithExpirationsProto(
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const {
  return std::make_shared<KVTTestTileTypeExpirations>(Record{.builtBy = "copyWithExpirationsProto",
                                                             .expirations = std::move(proto),
                                                             .copiedFrom = Self(this)});
}

std::shared_ptr<KVTZoomTableQuadTree>
KVTTestZoomTableQuadTree::copyWithPaintTemplates(ZRCRef<ZRCObjectArray> templates) const {
  return std::make_shared<KVTTestZoomTableQuadTree>(
      Record{.builtBy = "copyWithPaintTemplates",
             .zoomProgression = record.zoomProgression,
             .paintTemplates = std::move(templates),
             .copiedFrom =
                 std::static_pointer_cast<const KVTTestZoomTableQuadTree>(shared_from_this())},
      usePaintZoomTableForAllTypes());
}

void KVTTestCustomStyleLookup::mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                                                ZRCRef<ZRCObjectDictionary> mapIdConfig) {
  MutexLock lock(mutex_);
  merges_.push_back(Merge{std::move(paintConfig), std::move(mapIdConfig)});
}

std::vector<KVTTestCustomStyleLookup::Merge> KVTTestCustomStyleLookup::merges() const {
  MutexLock lock(mutex_);
  return merges_;
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTestTilesProvider::expirationsWithVectorMapsParametersProto(
    ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) {
  return std::make_shared<KVTTestTileTypeExpirations>(
      KVTTestTileTypeExpirations::Record{.builtBy = "expirationsWithVectorMapsParametersProto",
                                         .vectorMapsParameters = std::move(proto)});
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTestTilesProvider::expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) {
  return std::make_shared<KVTTestTileTypeExpirations>(
      KVTTestTileTypeExpirations::Record{.builtBy = "expirationsWithPaintRequestTemplates",
                                         .paintRequestTemplates = std::move(templates)});
}

std::shared_ptr<KVTTileTypeExpirations> KVTTestTilesProvider::expirationsWithExpirationsProto(
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) {
  return std::make_shared<KVTTestTileTypeExpirations>(KVTTestTileTypeExpirations::Record{
      .builtBy = "expirationsWithExpirationsProto", .expirations = std::move(proto)});
}

std::shared_ptr<KVTZoomTableQuadTree>
KVTTestTilesProvider::quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                                                 bool usePaintZoomTableForAllTypes) {
  return std::make_shared<KVTTestZoomTableQuadTree>(
      KVTTestZoomTableQuadTree::Record{.builtBy = "quadTreeWithPaintTemplates",
                                       .paintTemplates = std::move(templates)},
      usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTZoomTableQuadTree>
KVTTestTilesProvider::quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                                        ZRCRef<ZRCObjectArray> templates,
                                        bool usePaintZoomTableForAllTypes) {
  if (refuseZoomProgressions) return nullptr;
  return std::make_shared<KVTTestZoomTableQuadTree>(
      KVTTestZoomTableQuadTree::Record{.builtBy = "quadTreeWithProto",
                                       .zoomProgression = std::move(proto),
                                       .paintTemplates = std::move(templates)},
      usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTCustomStyleLookup> KVTTestTilesProvider::makeCustomStyleLookup() {
  return std::make_shared<KVTTestCustomStyleLookup>();
}

KVTScopedTilesProvider::KVTScopedTilesProvider() : previous_(KVTSetTilesProvider(provider_)) {}

KVTScopedTilesProvider::~KVTScopedTilesProvider() {
  KVTSetTilesProvider(previous_);
}
