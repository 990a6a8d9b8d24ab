/*
 * Compares lists of paint experiment ids and takes such a list out of a paint request. Message
 * arrays are first turned into KVTInt32Array, so one comparison serves both sources.
 */
#include "tiles/KVTPaintExperiments.h"

#include "corelib/container/flat_hash_set.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/utils/int32_array.h"

bool KVTPaintExperimentListsAreTheSame(const KVTInt32Array* a, const KVTInt32Array* b) {
  const uint64_t countA = a == nullptr ? 0 : a->count();
  const uint64_t countB = b == nullptr ? 0 : b->count();
  if (countA == 0 && countB == 0) return true;
  if (countA != countB) return false;
  KVTx_corex::flat_hash_set<int32_t> values;
  // The counts are equal and not zero from here on, so neither pointer is null.
  for (uint64_t i = 0; i < countA; ++i) values.insert(a->int32AtIndex(i));
  for (uint64_t i = 0; i < countB; ++i) {
    // Only `b` is checked against `a`, so argument order matters when ids repeat: {1, 2} against
    // {1, 1} is the same, {1, 1} against {1, 2} is not.
    if (!values.contains(b->int32AtIndex(i))) return false;
  }
  return true;
}

bool KVTPaintTemplateExperimentsMatchCache(const KVTInt32Array* cached,
                                           const ZRCScalarArray<int32_t>* templateIds) {
  std::shared_ptr<KVTInt32Array> current =
      templateIds == nullptr ? nullptr : KVTInt32Array::arrayWithPBInt32Array(*templateIds);
  return KVTPaintExperimentListsAreTheSame(cached, current.get());
}

std::shared_ptr<KVTInt32Array> KVTCurrentPaintExperiments(const KVTx_LQVPaintRequest* request) {
  if (request == nullptr || request->experimentIdArray_Count() == 0) return nullptr;
  return KVTInt32Array::arrayWithPBInt32Array(*request->experimentIdArray());
}
