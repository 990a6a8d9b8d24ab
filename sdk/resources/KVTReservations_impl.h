/*
 * Each change to the per-client sets drops the cached union, and the next isReserved call that
 * finds a client rebuilds it, so a run of changes costs one rebuild.
 */
#pragma once

// The member definitions of KVTReservations, for the files that instantiate it (see
// KVTLRUCache_impl.h).

#include "sdk/resources/KVTReservations.h"

template <typename Key>
void KVTReservations<Key>::reserveSet(const KeySet& keys, const void* client) {
  // An empty set still makes an entry, so hasReservations is then true although no key is
  // reserved.
  map_[client] = keys;
  union_.reset();
}

template <typename Key>
void KVTReservations<Key>::cancelReservationForClient(const void* client) {
  map_.erase(client);
  // Another client may hold the same keys, so the union is rebuilt from the remaining sets rather
  // than having this client's keys erased from it.
  union_.reset();
}

template <typename Key>
void KVTReservations<Key>::removeAllReservations() {
  map_.clear();
  union_.reset();
}

template <typename Key>
bool KVTReservations<Key>::isReserved(const Key& key) const {
  // Though const, this may fill the mutable union, so lookups need the caller's lock too.
  if (map_.empty()) return false;
  if (!union_) {
    union_.emplace();
    for (const auto& [client, keys] : map_) union_->insert(keys.begin(), keys.end());
  }
  return union_->contains(key);
}

template <typename Key>
std::vector<size_t>
KVTReservations<Key>::indexesOfReservedItemsForArray(std::span<const Key> keys) const {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (isReserved(keys[i])) indexes.push_back(i);
  }
  return indexes;
}
