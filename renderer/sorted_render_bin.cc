#include "renderer/sorted_render_bin.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"

#include <utility>

namespace kvtcore::renderer {

SortedRenderBin::SortedRenderBin(KVTPassID pass_id, EntityComparator ordering)
    : RenderBin(pass_id), entities_(Compare{std::move(ordering)}) {}

SortedRenderBin::SortedRenderBin(std::vector<KVTPassID> pass_ids, EntityComparator ordering)
    : RenderBin(std::move(pass_ids)), entities_(Compare{std::move(ordering)}) {}

SortedRenderBin::~SortedRenderBin() {
  for (const auto& [address, held] : uses_) {
    for (int32_t use = 0; use < held.count; ++use) held.entity->UsingUnref();
  }
}

void SortedRenderBin::AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  if (!TakeUse(entity.get())) return;
  HeldUses& held = uses_[entity.get()];
  held.entity = entity;
  // An entity already held may sit in the set: its key must not change under it.
  const bool first_use = held.count++ == 0;
  entity->ApplyPendingOrdering();
  if (first_use && keying_) keying_(entity.get());
  order_stale_ |= entities_.insert(entity).second;
}

void SortedRenderBin::RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  // The element the comparator finds may be another entity equivalent to this one, which was
  // then never inserted: that element stays.
  const auto it = entities_.find(entity);
  if (it != entities_.end() && *it == entity) {
    entities_.erase(it);
    order_stale_ = true;
  }
  const auto held = uses_.find(entity.get());
  if (held == uses_.end()) return;
  if (--held->second.count == 0) uses_.erase(held);
  entity->UsingUnref();
}

void SortedRenderBin::Reorder(BaseEntity* entity, const std::function<void()>& rekey) {
  const KVTx_base::reffed_ptr<BaseEntity> held(entity);
  const auto it = entities_.find(held);
  if (it == entities_.end() || *it != held) {
    rekey();
    return;
  }
  entities_.erase(it);
  rekey();
  entities_.insert(held);
  order_stale_ = true;
}

void SortedRenderBin::SetOrdering(EntityComparator ordering, EntityKeying keying) {
  // Entities held but left out of the set as equivalents are keyed too: their next add
  // inserts them without keying again.
  if (keying) {
    for (const auto& [address, held] : uses_) keying(held.entity.get());
  }
  EntitySet sorted(Compare{std::move(ordering)});
  for (const auto& entity : entities_) sorted.insert(sorted.end(), entity);
  entities_ = std::move(sorted);
  order_stale_ = true;
  keying_ = std::move(keying);
}

void SortedRenderBin::Draw(EntityRenderer* renderer, bool with_camera) {
  const Entities entities = order_stale_ ? Entities::kChanged : Entities::kSame;
  if (order_stale_) {
    order_.clear();
    order_.reserve(entities_.size());
    for (const auto& entity : entities_) order_.push_back(entity.get());
    order_stale_ = false;
  }
  PerformDraw(order_.begin(), order_.end(), renderer, with_camera, entities);
}

std::vector<BaseEntity*> SortedRenderBin::EntitiesInOrder() const {
  std::vector<BaseEntity*> out;
  out.reserve(entities_.size());
  for (const auto& entity : entities_) out.push_back(entity.get());
  return out;
}

std::string SortedRenderBin::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: pass_id=%s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      pass_id_array_string().c_str());
}

}  // namespace kvtcore::renderer
