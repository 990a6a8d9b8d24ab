#pragma once

// KVTReservations: the keys that clients of an LRU cache have reserved, one set per client
// (a client is named by its address), and their union, built when first asked after a change.
//
// Thread safety: none; the owning cache's caller locks around it.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

template <typename Key>
class KVTReservations {
 public:
  using KeySet = KVTx_corex::flat_hash_set<Key>;

  // Replaces the client's reservation with a copy of `keys`.
  void reserveSet(const KeySet& keys, const void* client);
  void cancelReservationForClient(const void* client);
  void removeAllReservations();

  bool hasReservations() const { return !map_.empty(); }
  bool isReserved(const Key& key) const;
  // The indexes of the reserved elements of `keys`, ascending.
  std::vector<size_t> indexesOfReservedItemsForArray(std::span<const Key> keys) const;

 private:
  KVTx_corex::flat_hash_map<const void*, KeySet> map_;
  // The union of every client's set; empty optional when it must be built again.
  mutable std::optional<KeySet> union_;
};

extern template class KVTReservations<std::string>;
