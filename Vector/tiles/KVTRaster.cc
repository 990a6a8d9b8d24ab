/*
 * Makes raster features, either from given parts or from a tile's raster operation, and prints
 * them for diagnostics. The operation path copies the image bytes, unpacks the style and shares
 * the metadata message, then ends in the same factory as the other path. The bytes are stored
 * still encoded; nothing here decodes them.
 */
#include "Vector/tiles/KVTRaster.h"

#include "model/tile/label_unpacking.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTWireContext.h"

#include <cstdio>

namespace kvt_raster {
// Tile rasters are always of the tile's one image encoding.
constexpr int32_t kTileRasterEncoding = 1;
}  // namespace kvt_raster

constinit const platform::foundation::ObjectClass KVTRaster::kClass{
    "KVTRaster", &platform::foundation::Object::kClass};

KVTRaster::KVTRaster(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, int32_t encoding,
                     std::string data, KVTModelFeatureStylePtr style, int16_t rank,
                     ZRCRef<KVTx_LQVCMapsMetadataContainer> mapsMetadataContainer)
    : KVTModelFeatureBase(std::move(renderOpInfo), std::move(style)), encoding_(encoding),
      data_(std::move(data)), rank_(rank),
      mapsMetadataContainer_(std::move(mapsMetadataContainer)) {}

KVTRaster::~KVTRaster() = default;

std::shared_ptr<KVTRaster>
KVTRaster::initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                                int32_t encoding, std::string data, KVTModelFeatureStylePtr style,
                                int16_t rank,
                                ZRCRef<KVTx_LQVCMapsMetadataContainer> mapsMetadataContainer) {
  return std::make_shared<KVTRaster>(Private{}, std::move(renderOpInfo), encoding, std::move(data),
                                     std::move(style), rank, std::move(mapsMetadataContainer));
}

std::shared_ptr<KVTRaster> KVTRaster::unpackedRasterWithProto(const KVTx_LQVCRasterRenderOp& op,
                                                              const KVTWireContext& context) {
  // The image data is copied into a string the raster owns, while the metadata container is
  // retained rather than copied, so both outlast op. A missing container becomes null. Style
  // unpacking gets null where points pass a named-style extension.
  return initWithRenderOpInfo(
      context.renderOpInfoFromProtoRenderOp(op), kvt_raster::kTileRasterEncoding,
      std::string(op.imageData()),
      kvtcore::model::UnpackStyleWithProtoRenderOp(op, nullptr, context.styleTable().get()), 0,
      op.hasMapsMetadataContainer()
          ? ZRCRef<KVTx_LQVCMapsMetadataContainer>::retain(op.mapsMetadataContainer())
          : nullptr);
}

std::string KVTRaster::description() const {
  char text[160];
  // snprintf stops at 159 characters plus the terminator, so a long class name shortens the text
  // instead of overrunning the buffer. The temporary strings live until the call ends, which keeps
  // their c_str pointers valid.
  std::snprintf(text, sizeof text, "%s %s: encoding: %d rank: %d data size: %lu",
                std::string(className()).c_str(), platform::foundation::PointerString(this).c_str(),
                encoding_, rank_, static_cast<unsigned long>(data_.size()));
  return text;
}
