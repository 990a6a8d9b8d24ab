#pragma once

// Conversions between the photo service's reply messages (KVTx_RNV… and GSPPH…), the photo
// metadata messages (GPS…) the panorama feature reads, and the engine's `api::PhotoId`.
//
// Every converter returns a new message and leaves its input untouched; a field the input
// lacks stays unset unless a function says otherwise. Inputs come from the service: any
// number, size or missing part is accepted, and nothing here fails or reads past the input.
// Threads: plain functions, any thread.

#include "platform_messages/zrc_object.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <cstdint>
#include <string_view>

class GPSAttribution;
class GPSDateTime;
class GPSDescription;
class GPSImageAttributes;
class GPSImageKey;
class GPSImageSize;
class GPSLocationInfo;
class GPSNavigationChannel;
class GPSPhotoMetadata;
class GPSRenderInfo;
class GPSTarget;
class GSPPHImageKey;
class GSPPHRenderInfo;
class KVTx_RNVCivilDateTime;
class KVTx_RNVImageAttributes;
class KVTx_RNVLocationInfo;
class KVTx_RNVMetadataDescription;
class KVTx_RNVNavigationChannel;
class KVTx_RNVTactilePhotoDescriptionProto;
class KVTx_RNVTarget;
class KVTx_ZJGEOMSize;
class ZRCObjectArray;

// Photo-metadata frontend numbers: 1 to 10 and 13 pass, everything else is 0 (unknown).
int32_t GPSImageFrontendTypeFromServing(int32_t frontend);
int32_t GSPPHImageFrontendTypeFromGPS(int32_t frontend);
// Image formats: 0 to 4 pass, anything else reads as 1 (tour).
int32_t GPSImageFormatFromServing(int32_t format);
int32_t GSPPHImageFormatFromGPS(int32_t format);

ZRCRef<GPSImageKey> GPSImageKeyFromServing(const GSPPHImageKey& key);
ZRCRef<GSPPHImageKey> GSPPHImageKeyFromGPS(const GPSImageKey& key);
ZRCRef<GPSImageSize> GPSImageSizeFromZJGEOMSize(const KVTx_ZJGEOMSize& size);

ZRCRef<GPSPhotoMetadata> GPSPhotoMetadataFromTactile(const KVTx_RNVTactilePhotoDescriptionProto& d);
ZRCRef<GPSAttribution> GPSAttributionFromTactile(const KVTx_RNVTactilePhotoDescriptionProto& d);
ZRCRef<GPSDescription> GPSDescriptionFromTactile(const KVTx_RNVMetadataDescription& description);
ZRCRef<GPSRenderInfo> GPSRenderInfoFromServing(const GSPPHRenderInfo& info);
ZRCRef<GPSImageAttributes> GPSImageAttributesFromTactile(const KVTx_RNVImageAttributes& attributes);
ZRCRef<GPSDateTime> GPSDateTimeFromTactile(const KVTx_RNVCivilDateTime& time);
// One thumbnail carrying the description's `imageURL` and `tag` (empty: no tag), or null when
// the description has no image URL.
ZRCRef<ZRCObjectArray>
GPSThumbnailInfoArrayFromTactile(const KVTx_RNVTactilePhotoDescriptionProto& d, const char* tag);
// Of the neighbours and of the verticals, only the first to name each of the channel's targets
// is kept: the ones after it, and those naming no target, are what no reader takes.
ZRCRef<GPSNavigationChannel>
GPSNavigationChannelFromTactile(const KVTx_RNVNavigationChannel& channel);
ZRCRef<GPSLocationInfo> GPSLocationInfoFromTactile(const KVTx_RNVLocationInfo& location);
ZRCRef<GPSTarget> GPSTargetFromTactile(const KVTx_RNVTarget& target);

namespace geo_imagery_viewer::platform_ios {

// Photo-metadata frontend to engine frontend: 2→1, 3→2, 8→3, 10→6, other numbers up to 14 →
// 0, and a number above 14 → 1.
int32_t FrontendFromGPSFrontend(int32_t frontend);
int32_t FrontendFromGSPPFrontend(int32_t frontend);
// Engine frontend to photo-metadata frontend; numbers the table lacks give 0.
int32_t GPSFrontendFromFrontend(int32_t frontend);
// True for the engine frontends whose images the image-serving service hands out (2, 3, 6).
bool IsWIXOServedFrontend(int32_t frontend);

api::PhotoId PhotoIDFromGPSImageKey(const GPSImageKey& key);
ZRCRef<GPSImageKey> GPSImageKeyFromPhotoID(const api::PhotoId& photo);

}  // namespace geo_imagery_viewer::platform_ios
