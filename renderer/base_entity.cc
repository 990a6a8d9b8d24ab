#include "renderer/base_entity.h"

#include "renderer/entity_ordering.h"

#include <cstdint>
#include <utility>

namespace kvtcore::renderer {

namespace {

uint64_t NextEntitySerial() {
  static std::atomic<uint64_t> made{0};
  return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

BaseEntity::BaseEntity() : serial_(NextEntitySerial()) {}

KVTx_base::Mutex& BaseEntity::ordering_mutex() const {
  // Enough locks that threads setting orderings of different entities rarely meet; never
  // destroyed, since entities may die during the process's exit.
  constexpr size_t kLocks = 64;
  static KVTx_base::Mutex* const locks = new KVTx_base::Mutex[kLocks];
  // Entities are at least 16-byte aligned: the low bits say nothing.
  const auto address = reinterpret_cast<uintptr_t>(this);
  return locks[(address >> 4 ^ address >> 10) % kLocks];
}

BaseEntity::~BaseEntity() {
  delete orderings_.load(std::memory_order_acquire);
}

const EntityOrdering* BaseEntity::Ordering() const {
  const Orderings* orderings = orderings_.load(std::memory_order_acquire);
  return orderings != nullptr ? orderings->ordering.get() : nullptr;
}

BaseEntity::Orderings& BaseEntity::orderings() {
  Orderings* orderings = orderings_.load(std::memory_order_relaxed);
  if (orderings == nullptr) {
    orderings = new Orderings;
    // Readers of Ordering() find the record whole.
    orderings_.store(orderings, std::memory_order_release);
  }
  return *orderings;
}

void BaseEntity::SetOrdering(std::unique_ptr<EntityOrdering> ordering) {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex());
  // Clearing an ordering that was never set needs no record.
  if (ordering == nullptr && orderings_.load(std::memory_order_relaxed) == nullptr) return;
  old = std::exchange(orderings().ordering, std::move(ordering));
}

void BaseEntity::SetPendingOrdering(std::unique_ptr<EntityOrdering> ordering) {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex());
  if (ordering == nullptr && orderings_.load(std::memory_order_relaxed) == nullptr) return;
  old = std::exchange(orderings().pending_ordering, std::move(ordering));
}

void BaseEntity::ApplyPendingOrdering() {
  std::unique_ptr<EntityOrdering> old;
  KVTx_base::MutexLock lock(&ordering_mutex());
  Orderings* orderings = orderings_.load(std::memory_order_relaxed);
  if (orderings != nullptr && orderings->pending_ordering) {
    old = std::exchange(orderings->ordering, std::move(orderings->pending_ordering));
  }
}

}  // namespace kvtcore::renderer
