#pragma once

// What a diagnostic reader learns about one sampled cord.

#include "corelib/strings/cordz_update_tracker.h"

#include <cstddef>

namespace KVTx_corex {
namespace cord_internal {

struct CordzStatistics {
  using MethodIdentifier = CordzUpdateTracker::MethodIdentifier;

  // Node counts by kind; a flat also counts in the first size bucket not smaller than its
  // allocated size (flats above 1 KiB only count as flats).
  struct NodeCounts {
    size_t flat = 0;
    size_t flat_64 = 0;
    size_t flat_128 = 0;
    size_t flat_256 = 0;
    size_t flat_512 = 0;
    size_t flat_1k = 0;
    size_t external = 0;
    size_t substring = 0;
    size_t btree = 0;
    size_t crc = 0;
  };

  // The cord's length.
  size_t size = 0;
  size_t estimated_memory_usage = 0;
  // Memory divided among the holders of shared nodes.
  size_t estimated_fair_share_memory_usage = 0;
  size_t node_count = 0;
  NodeCounts node_counts;

  MethodIdentifier method = CordzUpdateTracker::kUnknown;
  MethodIdentifier parent_method = CordzUpdateTracker::kUnknown;
  CordzUpdateTracker update_tracker;
};

}  // namespace cord_internal
}  // namespace KVTx_corex
