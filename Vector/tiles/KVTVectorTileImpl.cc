#include "Vector/tiles/KVTVectorTileImpl.h"

#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileType.h"

#include <algorithm>
#include <set>

namespace kvt_vector_tile_impl {
constexpr std::string_view kProtocols[] = {kKVTTileProtocol};
}  // namespace kvt_vector_tile_impl

constinit const platform::foundation::ObjectClass KVTVectorTileImpl::kClass{
    "KVTVectorTileImpl", &KVTVectorTile::kClass, kvt_vector_tile_impl::kProtocols};

// The initialisers run in member declaration order, so the contents are in place before the
// expiration state reads them. It has to read the member, because the parameter has already been
// moved from.
KVTVectorTileImpl::KVTVectorTileImpl(Private, Contents contents, bool isTileStoreTile)
    : contents_(std::move(contents)), isTileStoreTile_(isTileStoreTile),
      expirationState_(KVTTileExpirationState::stateWithValidationTime(
          contents_.validationTime, contents_.tileType, /*perTileSupport=*/true)) {}

KVTVectorTileImpl::~KVTVectorTileImpl() = default;

std::shared_ptr<KVTVectorTileImpl> KVTVectorTileImpl::initWithContents(Contents contents,
                                                                       bool isTileStoreTile) {
  return std::make_shared<KVTVectorTileImpl>(Private{}, std::move(contents), isTileStoreTile);
}

bool KVTVectorTileImpl::usesGlobalStyles() const {
  return contents_.tileType != nullptr && contents_.tileType->useGlobalStyles();
}

void KVTVectorTileImpl::refreshValidationTime(int64_t validationTime) {
  expirationState_->setValidationTime(validationTime);
}

std::optional<std::vector<std::string>> KVTVectorTileImpl::copyrights() const {
  std::set<std::string> distinct(contents_.featureProviders.begin(),
                                 contents_.featureProviders.end());
  distinct.insert(contents_.mapDataCopyrights.begin(), contents_.mapDataCopyrights.end());
  if (distinct.empty()) return std::nullopt;
  return std::vector<std::string>(distinct.begin(), distinct.end());
}

bool KVTVectorTileImpl::canOfflineWithClientParameters(
    const KVTCoreClientParameters* clientParameters) const {
  // An offlineable region alone does not settle the answer. With border tiles disallowed,
  // attributes 1 still give true through the last line, while attributes 3 give false.
  if (hasOfflineableRegion()) {
    ZRCRef<KVTx_RNVVectorMapsParametersProto> params =
        clientParameters != nullptr ? clientParameters->vectorMapsParams() : nullptr;
    if (params == nullptr || params->offlineBorderTiles()) return true;
  }
  return !hasNotOfflineableRegion();
}

std::string KVTVectorTileImpl::description() const {
  return std::string(className()) + " " + platform::foundation::PointerString(this) +
         ": coords:" + (contents_.coords != nullptr ? contents_.coords->stringValue() : "(null)") +
         " majorEpoch:" + std::to_string(contents_.majorEpoch) +
         " featureCount:" + std::to_string(static_cast<int>(contents_.features.size())) +
         " versionID:" + contents_.versionID.value_or("(null)");
}
