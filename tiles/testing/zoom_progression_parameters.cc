/*
 * Makes client parameters without stored state and feeds them a zoom progression group built in
 * memory. Making and delivering are separate steps, so a test can look at the parameters before
 * the tables arrive, then deliver to the same object.
 */
#include "tiles/testing/zoom_progression_parameters.h"

#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTTileType.h"

#include <optional>

namespace {

// Taking a parameter group is the store's own business; a subclass may feed it one.
class ZoomProgressionParameters final : public KVTCoreClientParameters {
 public:
  explicit ZoomProgressionParameters(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<ZoomProgressionParameters> make() {
    return makeWithStoragePath<ZoomProgressionParameters>(std::nullopt);
  }
  bool take(KVTx_RNVParameterGroupProto* group) { return updateTypedParamGroup(group); }
};

}  // namespace

std::shared_ptr<KVTCoreClientParameters> KVTMakeBaseZoomProgressionParameters() {
  auto params = KVTMakeParametersAwaitingZoomTables();
  return KVTDeliverBaseZoomProgression(*params) ? params : nullptr;
}

std::shared_ptr<KVTCoreClientParameters> KVTMakeParametersAwaitingZoomTables() {
  return ZoomProgressionParameters::make();
}

bool KVTDeliverBaseZoomProgression(KVTCoreClientParameters& target) {
  // The subclass is local to this file, so only parameters made by
  // KVTMakeParametersAwaitingZoomTables pass; others are left untouched and give false.
  auto* params = dynamic_cast<ZoomProgressionParameters*>(&target);
  if (params == nullptr) return false;
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(RNVParameterGroupProto_Type_TileZoomProgression);
  auto mapping = KVTx_RNVRegionalZoomMappingProto::create();
  auto zooms = KVTx_ZRCInt32Array::arrayWithCapacity(12);
  // Both ends count: 10 to 21 is 12 values, matching the capacity. With the minimum camera zoom of
  // 10 set below, index 0 belongs to camera zoom 10 and index 3 to 13.
  for (int32_t z = 10; z <= 21; ++z) zooms->addValue(z);
  mapping->setTileZoomArray(zooms);
  mapping->setMinActiveCameraZoom(10);
  auto region = KVTx_RNVMfeTileProto::create();
  auto flags = KVTx_ZRCInt32Array::arrayWithCapacity(1);
  flags->addValue(static_cast<int32_t>(KVTTileTypeBase()->tileFlags()));
  region->setTileFlagsArray(flags);
  auto regions = ZRCObjectArray::array();
  regions->addObject(ZRCMessageRef(region));
  mapping->setRegionArray(regions);
  group->tileZoomProgression()->zoomMappingArray()->addObject(ZRCMessageRef(mapping));
  group->tileZoomProgression()->setContainsFullBaseZoomTable(true);
  // The order matters: the table is looked for only after the group is taken. An accepted group
  // that leaves no table still counts as a failure.
  return params->take(group.get()) && params->zoomTableQuadTree() != nullptr;
}
