/*
 * Answers tile cache calls for a cache that holds no tiles: checks and loads report a miss, stores
 * and deletes report false, and setting a property is the one operation that reports true.
 * Arguments about tiles are ignored. Results go through callbacks_, so a caller gets them the same
 * way as from a real cache, and named properties go to properties_.
 */
#include "tiles/KVTStubTileDataCache.h"

void KVTStubTileDataCache::answerFalse(Completion completion) {
  // Calling an empty std::function throws, so a missing completion is dropped before anything is
  // queued.
  if (!completion) return;
  callbacks_.answer([completion = std::move(completion)] { completion(false); });
}

void KVTStubTileDataCache::checkTileCoordsSet(KVTTileCoordsSet, Predicate,
                                              CheckCompletion completion) {
  if (!completion) return;
  // The completion is moved into the closure because it runs after this call has returned.
  callbacks_.answer([completion = std::move(completion)] { completion(false, std::nullopt); });
}

void KVTStubTileDataCache::loadTileForTileCoords(KVTTileCoordsPtr, int32_t,
                                                 LoadCompletion completion) {
  if (!completion) return;
  // A miss: not found, both optional values absent, then 0 and -1 for the numbers.
  callbacks_.answer([completion = std::move(completion)] {
    completion(false, std::nullopt, std::nullopt, 0, -1);
  });
}

void KVTStubTileDataCache::storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr>,
                                                   Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::storeTileCoords(KVTTileCoordsPtr, int64_t, int32_t,
                                           std::optional<std::string>,
                                           std::optional<std::string>, Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::deleteTileWithCoords(KVTTileCoordsPtr, Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::deleteTileCoordsSet(KVTTileCoordsSet, Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::deleteTileDataCacheWithCompletionHandler(
    std::function<void()> completion) {
  // This completion takes no result, so it is passed on without a wrapper.
  callbacks_.answer(std::move(completion));
}

void KVTStubTileDataCache::deleteTileDataCachesExceptTypes(std::set<uint32_t>,
                                                           std::function<void()> completion) {
  callbacks_.answer(std::move(completion));
}

void KVTStubTileDataCache::invalidateTileEpochsInCachesWithCompletionHandler(
    std::function<void()> completion) {
  callbacks_.answer(std::move(completion));
}

void KVTStubTileDataCache::setProperty(std::optional<KVTCachePropertyValue> value,
                                       const std::string& key, Completion completion) {
  // Stored before the answer is queued, so a completion that reads the property finds the new
  // value. The value is kept even when no completion is given.
  properties_.setProperty(value, key);
  if (completion) callbacks_.answer([completion = std::move(completion)] { completion(true); });
}
