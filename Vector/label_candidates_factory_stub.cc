// Stand-in for the label candidates factory until the real one lands; the integrator drops
// this file (and its line in CMakeLists.txt) then. It decides only whether a tile gets a
// factory: none without label or annotation data, else one whose candidates are not built yet.

#include "Vector/label_candidates_factory.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"

KVTLabelCandidatesFactory
KVTMakeLabelCandidatesFactory(const KVTTileType*, std::shared_ptr<const KVTTileCoords>,
                              ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t,
                              std::shared_ptr<platform::foundation::Object>) {
  const auto* holder = dynamic_cast<const KVTCVectorTile*>(vectorTileProto.get());
  if (holder == nullptr) return nullptr;
  const KVTx_LQVCClientVectorTile* tile = holder->hasPaintTile() ? holder->paintTile() : nullptr;
  const bool tileHasGroups =
      tile != nullptr && (tile->hasLabelGroup() || tile->hasAnnotationGroup());
  if (!tileHasGroups && !holder->hasLabelGroupData() && !holder->hasAnnotationGroupData()) {
    return nullptr;
  }
  return [] { return std::shared_ptr<platform::foundation::Object>(); };
}
