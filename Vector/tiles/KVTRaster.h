/*
 * Holds one encoded tile image together with its encoding number, rank and optional metadata.
 * These are set at construction and constant, so reading them needs no lock; the style and the
 * styler revision, kept in the base class, are what can change later.
 */
#pragma once

// KVTRaster: an encoded image of a vector tile (type 6), drawn by the raster group. Never
// clickable. Rasters of tile operations carry encoding 1 and rank 0.
//
// Threads: see KVTModelFeature.h.

#include "Vector/tiles/KVTModelFeature.h"

#include <memory>
#include <string>

class KVTWireContext;
class KVTx_LQVCMapsMetadataContainer;
class KVTx_LQVCRasterRenderOp;

// implements() is left at its default false, so callers that ask first skip setStyle and
// originalStyle here, although the base class defines both.
class KVTRaster final : public platform::foundation::Object, public KVTModelFeatureBase {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTRaster>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, int32_t encoding,
                       std::string data, KVTModelFeatureStylePtr style, int16_t rank,
                       ZRCRef<KVTx_LQVCMapsMetadataContainer> mapsMetadataContainer);
  static std::shared_ptr<KVTRaster> unpackedRasterWithProto(const KVTx_LQVCRasterRenderOp& op,
                                                            const KVTWireContext& context);

  KVTRaster(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, int32_t encoding,
            std::string data, KVTModelFeatureStylePtr style, int16_t rank,
            ZRCRef<KVTx_LQVCMapsMetadataContainer> mapsMetadataContainer);
  ~KVTRaster() override;

  uint32_t type() const override { return KVTFeatureTypeRaster; }
  int16_t rank() const override { return rank_; }
  uint64_t clickability() const override { return 0; }

  int32_t encoding() const { return encoding_; }
  const std::string& data() const { return data_; }
  // Borrowed: the pointer is null when the raster has no container, and otherwise stays valid
  // while the raster holds its reference.
  KVTx_LQVCMapsMetadataContainer* mapsMetadataContainer() const {
    return mapsMetadataContainer_.get();
  }

  // "KVTRaster 0x...: encoding: %d rank: %d data size: %lu".
  std::string description() const override;

 private:
  const int32_t encoding_;
  // Binary bytes, which may include zeros, so take the length from size() and not from a C string.
  const std::string data_;
  const int16_t rank_;
  const ZRCRef<KVTx_LQVCMapsMetadataContainer> mapsMetadataContainer_;
};
