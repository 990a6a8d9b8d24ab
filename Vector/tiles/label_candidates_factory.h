#pragma once

// Turns a tile's kept label bytes into the labeler's candidates later, on the labeling thread.
// The factory holds copies of the bytes, never the tile.

#include "Vector/base/KVTVectorTile.h"

KVTLabelCandidatesFactory
KVTMakeLabelCandidatesFactory(const KVTTileType* tileType,
                              std::shared_ptr<const KVTTileCoords> coords,
                              ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
                              std::shared_ptr<platform::foundation::Object> clientParameters);
