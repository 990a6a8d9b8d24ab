/*
 * Holds the process-wide slot for the render tile provider, read and swapped under one mutex and
 * handed out with shared ownership, and gives render tiles their empty defaults for label
 * candidates and metadata.
 */
#include "Vector/styling/KVTRenderTile.h"

#include "schemas/paint_client/client_vector_metadata.schema.platform.h"

#include <mutex>

namespace {

std::mutex& ProviderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<KVTRenderTileProvider>& ProviderSlot() {
  static std::shared_ptr<KVTRenderTileProvider> provider;
  return provider;
}

}  // namespace

const KVTLabelCandidatesFactory& KVTRenderTile::labelCandidatesFactory() const {
  static const KVTLabelCandidatesFactory kNone;
  return kNone;
}

std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>> KVTRenderTile::mapsMetadataContainers() const {
  return {};
}

std::shared_ptr<KVTRenderTileProvider>
KVTSetRenderTileProvider(std::shared_ptr<KVTRenderTileProvider> provider) {
  std::lock_guard<std::mutex> lock(ProviderMutex());
  // After the swap the parameter holds the previous provider, so returning it hands that one back.
  std::swap(ProviderSlot(), provider);
  return provider;
}

std::shared_ptr<KVTRenderTileProvider> KVTInstalledRenderTileProvider() {
  std::lock_guard<std::mutex> lock(ProviderMutex());
  return ProviderSlot();
}
