#include "renderer/base_entity.h"

#include "renderer/entity_ordering.h"

#include <cstdint>
#include <utility>

namespace kvtcore::renderer {

BaseEntity::BaseEntity() = default;

KVTx_base::Mutex& BaseEntity::ordering_mutex() const {
  // Enough locks that threads setting orderings of different entities rarely meet; never
  // destroyed, since entities may die during the process's exit.
  constexpr size_t kLocks = 64;
  static KVTx_base::Mutex* const locks = new KVTx_base::Mutex[kLocks];
  // Entities are at least 16-byte aligned: the low bits say nothing.
  const auto address = reinterpret_cast<uintptr_t>(this);
  return locks[(address >> 4 ^ address >> 10) % kLocks];
}

BaseEntity::~BaseEntity() = default;

void BaseEntity::SetOrdering(std::unique_ptr<EntityOrdering> ordering) {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex());
  old = std::exchange(ordering_, std::move(ordering));
}

void BaseEntity::SetPendingOrdering(std::unique_ptr<EntityOrdering> ordering) {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex());
  old = std::exchange(pending_ordering_, std::move(ordering));
}

void BaseEntity::ApplyPendingOrdering() {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex());
  if (pending_ordering_) old = std::exchange(ordering_, std::move(pending_ordering_));
}

}  // namespace kvtcore::renderer
