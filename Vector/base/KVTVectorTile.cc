/*
 * Routes tile making and feature unpacking to one process-wide provider. Each entry point fetches
 * its own shared copy of the provider under a lock, then calls it with the lock released, so long
 * decodes do not block each other here. Replacing the provider affects later fetches only: a call
 * already under way finishes with the one it holds. Without a provider the answer is null, or an
 * empty list for buildings.
 */
#include "Vector/base/KVTVectorTile.h"

#include "platform/foundation/mutex.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"

namespace kvt_vector_tile {

// The mutex guards the pointer, not the provider's methods, so a provider has to cope with
// concurrent calls itself.
struct ProviderSlot {
  platform::foundation::Mutex mutex;
  std::shared_ptr<KVTVectorTileProvider> provider GUARDED_BY(mutex);
};

// The static is initialised once even when threads race to it, and is never deleted, so a work
// queue still running at process exit does not meet a destroyed mutex.
ProviderSlot& Slot() {
  static ProviderSlot* const slot = new ProviderSlot;
  return *slot;
}

}  // namespace kvt_vector_tile

// Constant-initialised, so it is ready before any dynamic initialiser that might use it.
constinit const platform::foundation::ObjectClass KVTVectorTile::kClass{
    "KVTVectorTile", &platform::foundation::Object::kClass};

std::shared_ptr<KVTVectorTileProvider>
KVTSetVectorTileProvider(std::shared_ptr<KVTVectorTileProvider> provider) {
  auto& slot = kvt_vector_tile::Slot();
  platform::foundation::MutexLock lock(slot.mutex);
  // After the swap `provider` holds the previous one, which leaves through the return value; it is
  // therefore not destroyed while the mutex is held. Passing null uninstalls.
  std::swap(slot.provider, provider);
  return provider;
}

std::shared_ptr<KVTVectorTileProvider> KVTInstalledVectorTileProvider() {
  auto& slot = kvt_vector_tile::Slot();
  platform::foundation::MutexLock lock(slot.mutex);
  // The copy is made before the lock is released, and it keeps the provider alive if another
  // thread replaces it meanwhile.
  return slot.provider;
}

std::shared_ptr<KVTVectorTile> KVTVectorTile::initWithContents(Contents contents) {
  const auto provider = KVTInstalledVectorTileProvider();
  return provider == nullptr ? nullptr : provider->makeVectorTile(std::move(contents));
}

// Nothing is decoded here. `data` is only a view, so its bytes must stay valid for the whole call.
std::shared_ptr<KVTVectorTile> KVTVectorTile::unpackedTileWithTileCoords(
    std::shared_ptr<const KVTTileCoords> coords, const KVTx_RNVMapTileProto* tileProto,
    std::string_view data, uint32_t tileDecodeOptions, size_t offset, const KVTTileType* tileType,
    int64_t validationTime, std::optional<std::string> versionID,
    std::shared_ptr<platform::foundation::Object> clientParameters) {
  const auto provider = KVTInstalledVectorTileProvider();
  if (provider == nullptr) return nullptr;
  return provider->unpackedTile(std::move(coords), tileProto, data, tileDecodeOptions, offset,
                                tileType, validationTime, std::move(versionID),
                                std::move(clientParameters));
}

KVTLabelCandidatesFactory KVTVectorTile::createLabelCandidatesFactoryWithTileType(
    const KVTTileType* tileType, std::shared_ptr<const KVTTileCoords> coords,
    ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
    std::shared_ptr<platform::foundation::Object> clientParameters) {
  const auto provider = KVTInstalledVectorTileProvider();
  // Null becomes an empty std::function. Test it before use, since calling an empty one throws.
  if (provider == nullptr) return nullptr;
  return provider->createLabelCandidatesFactoryWithTileType(tileType, std::move(coords),
                                                            std::move(vectorTileProto), majorEpoch,
                                                            std::move(clientParameters));
}

// Each unpacker answers none without a provider.
#define KVT_FORWARD_UNPACK(name)                                                         \
  KVTFeature KVTFeatureUnpacking::name(const KVTx_ZRCMessage& op,                         \
                                       const KVTWireContext& context) {                   \
    const auto provider = KVTInstalledVectorTileProvider();                              \
    return provider == nullptr ? nullptr : provider->name(op, context);                  \
  }
// One line defines one member, which calls the provider method of the same name. The two unpackers
// below are written out because one returns a list and the other takes an extra flag.
KVT_FORWARD_UNPACK(unpackedRaster)
KVT_FORWARD_UNPACK(unpackedArea)
KVT_FORWARD_UNPACK(unpackedMesh)
KVT_FORWARD_UNPACK(unpackedLine)
KVT_FORWARD_UNPACK(unpackedPoint)
KVT_FORWARD_UNPACK(unpackedLineLabel)
#undef KVT_FORWARD_UNPACK

std::vector<KVTFeature> KVTFeatureUnpacking::unpackedBuildings(const KVTx_ZRCMessage& op,
                                                               const KVTWireContext& context) {
  const auto provider = KVTInstalledVectorTileProvider();
  // An empty list lets callers loop without a check.
  return provider == nullptr ? std::vector<KVTFeature>() : provider->unpackedBuildings(op, context);
}

KVTFeature KVTFeatureUnpacking::unpackedPointOfInterest(const KVTx_ZRCMessage& op,
                                                        const KVTWireContext& context,
                                                        bool isClientInjected) {
  const auto provider = KVTInstalledVectorTileProvider();
  return provider == nullptr ? nullptr
                             : provider->unpackedPointOfInterest(op, context, isClientInjected);
}
