#include "renderer/sorted_render_bin.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"

#include <algorithm>
#include <utility>

namespace kvtcore::renderer {

SortedRenderBin::SortedRenderBin(KVTPassID pass_id, EntityComparator ordering)
    : RenderBin(pass_id), ordering_(std::move(ordering)) {}

SortedRenderBin::SortedRenderBin(std::vector<KVTPassID> pass_ids, EntityComparator ordering)
    : RenderBin(std::move(pass_ids)), ordering_(std::move(ordering)) {}

SortedRenderBin::~SortedRenderBin() {
  for (const auto& [address, held] : uses_) {
    for (int32_t use = 0; use < held.count; ++use) held.entity->UsingUnref();
  }
}

void SortedRenderBin::AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  if (!TakeUse(entity.get())) return;
  // Removed and added again since the last settling: it may come back under another key, so
  // its old place goes first.
  if (removed_.contains(entity.get())) Settle();
  HeldUses& held = uses_[entity.get()];
  held.entity = entity;
  // An entity already held may sit in the order: its key must not change under it.
  const bool first_use = held.count++ == 0;
  entity->ApplyPendingOrdering();
  if (first_use && keying_) keying_(entity.get());
  added_.push_back(entity.get());
}

void SortedRenderBin::RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  const auto held = uses_.find(entity.get());
  // An entity the bin holds no use of sits nowhere in it.
  if (held == uses_.end()) return;
  // Only the entity itself leaves, never an equivalent one held in its place.
  removed_.insert(entity.get());
  if (--held->second.count == 0) uses_.erase(held);
  entity->UsingUnref();
}

void SortedRenderBin::Settle() const {
  if (added_.empty() && removed_.empty()) return;
  if (!removed_.empty()) {
    const auto gone = [&](const BaseEntity* entity) { return removed_.contains(entity); };
    const size_t before = order_.size();
    std::erase_if(order_, gone);
    std::erase_if(added_, gone);
    order_changed_ |= order_.size() != before;
    removed_.clear();
  }
  if (added_.empty()) return;
  const auto less = [&](const BaseEntity* a, const BaseEntity* b) { return ordering_(a, b); };
  // Of equivalent newcomers the first added stays, as does a held entity before any newcomer.
  std::stable_sort(added_.begin(), added_.end(), less);
  scratch_.clear();
  scratch_.reserve(order_.size() + added_.size());
  auto held = order_.begin();
  for (BaseEntity* const entity : added_) {
    while (held != order_.end() && less(*held, entity)) scratch_.push_back(*held++);
    // Everything placed so far goes before or with it: the last placed is its only possible
    // equivalent there.
    const bool equivalent_held = held != order_.end() && !less(entity, *held);
    const bool equivalent_placed = !scratch_.empty() && !less(scratch_.back(), entity);
    if (equivalent_held || equivalent_placed) continue;
    scratch_.push_back(entity);
    order_changed_ = true;
  }
  scratch_.insert(scratch_.end(), held, order_.end());
  order_.swap(scratch_);
  added_.clear();
}

std::vector<BaseEntity*>::iterator SortedRenderBin::Find(BaseEntity* entity) const {
  Settle();
  const auto it =
      std::lower_bound(order_.begin(), order_.end(), entity,
                       [&](const BaseEntity* a, const BaseEntity* b) { return ordering_(a, b); });
  return it != order_.end() && *it == entity ? it : order_.end();
}

void SortedRenderBin::Reorder(BaseEntity* entity, const std::function<void()>& rekey) {
  const auto it = Find(entity);
  if (it == order_.end()) {
    rekey();
    return;
  }
  order_.erase(it);
  order_changed_ = true;
  rekey();
  added_.push_back(entity);
}

void SortedRenderBin::SetOrdering(EntityComparator ordering, EntityKeying keying) {
  Settle();
  // Entities held but left out of the order as equivalents are keyed too: their next add
  // places them without keying again.
  if (keying) {
    for (const auto& [address, held] : uses_) keying(held.entity.get());
  }
  ordering_ = std::move(ordering);
  keying_ = std::move(keying);
  const auto less = [&](const BaseEntity* a, const BaseEntity* b) { return ordering_(a, b); };
  if (std::is_sorted(order_.begin(), order_.end(), less)) {
    // Already in the new order; equivalents still go, as a sort would drop them.
    const auto last =
        std::unique(order_.begin(), order_.end(), [&](auto* a, auto* b) { return !less(a, b); });
    order_changed_ |= last != order_.end();
    order_.erase(last, order_.end());
    return;
  }
  // Of entities the new ordering finds equivalent, the first in the old order stays.
  std::stable_sort(order_.begin(), order_.end(), less);
  order_.erase(
      std::unique(order_.begin(), order_.end(), [&](auto* a, auto* b) { return !less(a, b); }),
      order_.end());
  order_changed_ = true;
}

void SortedRenderBin::SetKeyedOrdering(EntityComparator ordering, EntitySortKeying keying) {
  Settle();
  // Entities held but left out of the order as equivalents are keyed too (the order holds
  // all the bin's entities unless some were left out).
  if (order_.size() != uses_.size()) {
    for (const auto& [address, held] : uses_) keying(held.entity.get());
  }
  keyed_.clear();
  keyed_.reserve(order_.size());
  for (BaseEntity* const entity : order_) keyed_.push_back({keying(entity), entity});
  ordering_ = std::move(ordering);
  keying_ = [keying = std::move(keying)](BaseEntity* entity) { keying(entity); };
  const auto less = [](const Keyed& a, const Keyed& b) {
    if (a.key.first != b.key.first) return a.key.first < b.key.first;
    if (a.key.second != b.key.second) return a.key.second < b.key.second;
    if (a.key.third != b.key.third) return a.key.third < b.key.third;
    return std::less<const BaseEntity*>()(a.entity, b.entity);
  };
  // Keys with the address are a total order: no two entities are equivalent.
  if (std::is_sorted(keyed_.begin(), keyed_.end(), less)) return;
  std::sort(keyed_.begin(), keyed_.end(), less);
  for (size_t i = 0; i < keyed_.size(); ++i) order_[i] = keyed_[i].entity;
  order_changed_ = true;
}

size_t SortedRenderBin::size() const {
  Settle();
  return order_.size();
}

void SortedRenderBin::Draw(EntityRenderer* renderer, bool with_camera) {
  Settle();
  const Entities entities = order_changed_ ? Entities::kChanged : Entities::kSame;
  order_changed_ = false;
  PerformDraw(order_.begin(), order_.end(), renderer, with_camera, entities);
}

std::vector<BaseEntity*> SortedRenderBin::EntitiesInOrder() const {
  Settle();
  return order_;
}

std::string SortedRenderBin::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: pass_id=%s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      pass_id_array_string().c_str());
}

}  // namespace kvtcore::renderer
