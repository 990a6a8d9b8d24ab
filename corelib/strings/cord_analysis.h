#pragma once

// Estimates of the memory held by a cord tree.

#include "corelib/strings/cord_internal.h"

#include <cstddef>

namespace KVTx_corex {
namespace cord_internal {

// Every node reachable from rep, counted each time it is reached.
size_t GetEstimatedMemoryUsage(const CordRep* rep);

// Each node's size divided among its holders: by the reference counts along the path to it.
size_t GetEstimatedFairShareMemoryUsage(const CordRep* rep);

// Every distinct node once.
size_t GetMorePreciseMemoryUsage(const CordRep* rep);

}  // namespace cord_internal
}  // namespace KVTx_corex
