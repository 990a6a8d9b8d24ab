/*
 * Keeps the zoom of a tile beside each render-op annotation as an associated value and combines it
 * with the message's offsets into an absolute zoom range. Zoom 0 and no zoom read alike, so the
 * range then rests on the offsets alone.
 */
#include "model/style/KVTRenderOpAnnotationModel.h"

#include "model/geometry/zoom_range.h"
#include "platform_messages/associated_objects.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <variant>

namespace KVTRenderOpAnnotationModel {

namespace {

// Its address is the key of the tile zoom among an annotation's associated values.
const char kTileZoomLevelKey = 0;
// Offsets of the zoom range are stored in eighths of a level.
constexpr float kEighth = 0.125f;

}  // namespace

int32_t tileZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation) {
  const ZRCAssociatedValue value = ZRCGetAssociatedValue(annotation, &kTileZoomLevelKey);
  const auto* zoom = std::get_if<int64_t>(&value);
  return zoom ? static_cast<int32_t>(*zoom) : 0;
}

void setTileZoomLevel(KVTx_LQVCRenderOpAnnotation& annotation, int32_t zoom) {
  // An empty value is stored for 0, which is the state hasTileZoomLevel reports as absent.
  ZRCSetAssociatedValue(annotation, &kTileZoomLevelKey,
                        zoom == 0 ? ZRCAssociatedValue() : ZRCAssociatedValue(int64_t{zoom}));
}

bool hasTileZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation) {
  return !std::holds_alternative<std::monostate>(
      ZRCGetAssociatedValue(annotation, &kTileZoomLevelKey));
}

float minZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation) {
  return KVTModelMinZoomForRenderOp(tileZoomLevel(annotation),
                                    annotation.minAdditionalZoomEighths() * kEighth);
}

// An unset maximum returns before the tile zoom is read, so it gives 30 at tile zoom 0 and 10
// alike. With 16 eighths at tile zoom 10 the result is 10 + 16 * 0.125 = 12.
float maxZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation) {
  if (!annotation.hasMaxAdditionalZoomEighths()) return 30.0f;
  return KVTModelMaxZoomForRenderOp(tileZoomLevel(annotation),
                                    annotation.maxAdditionalZoomEighths() * kEighth);
}

ZRCRef<KVTx_LQVCRenderOpAnnotation> copyWithZone(const KVTx_LQVCRenderOpAnnotation& annotation) {
  auto copy = ZRCRef<KVTx_LQVCRenderOpAnnotation>::adopt(
      static_cast<KVTx_LQVCRenderOpAnnotation*>(annotation.copy().leak()));
  // The copy gets its own attachment, so changing the zoom of one message later leaves the other
  // alone.
  if (hasTileZoomLevel(annotation)) setTileZoomLevel(*copy, tileZoomLevel(annotation));
  return copy;
}

}  // namespace KVTRenderOpAnnotationModel
