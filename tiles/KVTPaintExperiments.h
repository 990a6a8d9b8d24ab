#pragma once

// Whether a cached tile was made under the server experiments now in force: a tile's list of
// paint experiment ids against the paint template's.

#include "platform_messages/zrc_object.h"

#include <memory>

class KVTInt32Array;
class KVTx_LQVPaintRequest;
template <typename Element>
class ZRCScalarArray;

// Two empty (or absent) lists are the same; lists of different lengths are not; otherwise the
// same when every value of `b` occurs in `a` (repeats are not counted).
bool KVTPaintExperimentListsAreTheSame(const KVTInt32Array* a, const KVTInt32Array* b);
// The cached list against the template's ids, cached list first.
bool KVTPaintTemplateExperimentsMatchCache(const KVTInt32Array* cached,
                                           const ZRCScalarArray<int32_t>* templateIds);
// The request's experiment ids, or null when it has none.
std::shared_ptr<KVTInt32Array> KVTCurrentPaintExperiments(const KVTx_LQVPaintRequest* request);
