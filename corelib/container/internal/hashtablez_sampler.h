#pragma once

// The tables' side of hash-table sampling. Tables never ask for a sample on their own; the
// only request is the forced one on a growing small-object table, and it is answered with an
// empty handle until the sampling registry is linked in behind this interface.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace container_internal {

// A table's link to its statistics record; empty means the table is not sampled.
class HashtablezInfoHandle {
 public:
  constexpr HashtablezInfoHandle() = default;

  bool IsSampled() const { return false; }
  void Unregister() {}
  void RecordStorageChanged(size_t /*size*/, size_t /*capacity*/) {}
  void RecordRehash(size_t /*total_probe_length*/) {}
  void RecordReservation(size_t /*target_capacity*/) {}
  void RecordClearedReservation() {}
  void RecordInsert(size_t /*hash*/, size_t /*distance_from_desired*/) {}
  void RecordErase() {}
};

// Asks for a sample regardless of the sampling rate. Returns an empty handle: nothing is
// recorded.
inline HashtablezInfoHandle ForcedTrySample(size_t /*inline_element_size*/, size_t /*key_size*/,
                                            size_t /*value_size*/, uint16_t /*soo_capacity*/) {
  return HashtablezInfoHandle();
}

}  // namespace container_internal
}  // namespace KVTx_corex
