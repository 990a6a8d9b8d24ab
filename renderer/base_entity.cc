#include "renderer/base_entity.h"

#include "renderer/entity_ordering.h"

#include <utility>

namespace kvtcore::renderer {

BaseEntity::BaseEntity() = default;

BaseEntity::~BaseEntity() = default;

void BaseEntity::SetOrdering(std::unique_ptr<EntityOrdering> ordering) {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex_);
  old = std::exchange(ordering_, std::move(ordering));
}

void BaseEntity::SetPendingOrdering(std::unique_ptr<EntityOrdering> ordering) {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex_);
  old = std::exchange(pending_ordering_, std::move(ordering));
}

void BaseEntity::ApplyPendingOrdering() {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex_);
  if (pending_ordering_) old = std::exchange(ordering_, std::move(pending_ordering_));
}

}  // namespace kvtcore::renderer
