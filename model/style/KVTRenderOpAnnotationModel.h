#pragma once

// The zoom accessors of render-op annotations that go with style lookups. An annotation
// stores its zoom range as eighths of a level relative to the zoom of the tile it arrived in;
// the tile's zoom is not in the message, so the tile decoder attaches it to each annotation
// (an associated value, which leaves the bytes of the message alone), and the range becomes
// absolute zooms from there.
//
// Threads: attaching and reading may happen on any thread; the message's own fields follow
// the message's contract (changed by one thread at a time).

#include "platform_messages/zrc_object.h"

#include <cstdint>

class KVTx_LQVCRenderOpAnnotation;

namespace KVTRenderOpAnnotationModel {

// The zoom of the annotation's tile; 0 when none is attached.
int32_t tileZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation);
// Attaches the zoom of the annotation's tile; 0 removes it.
void setTileZoomLevel(KVTx_LQVCRenderOpAnnotation& annotation, int32_t zoom);
bool hasTileZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation);

// The absolute zooms of the annotation's range. Without a maximum offset there is no upper
// limit: 30, the deepest zoom.
float minZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation);
float maxZoomLevel(const KVTx_LQVCRenderOpAnnotation& annotation);

// A copy of the message that keeps the attached tile zoom (a plain message copy carries no
// associated values). Code that copies annotations whose zoom range it still needs copies
// them with this.
ZRCRef<KVTx_LQVCRenderOpAnnotation> copyWithZone(const KVTx_LQVCRenderOpAnnotation& annotation);

}  // namespace KVTRenderOpAnnotationModel
