/*
 * Sorts a bin's entities by keys kept in a hash map beside the order. A key is annotated first,
 * then AddEntity admits the entity, and the comparator given to the base class looks both keys up
 * at each comparison. Since the order depends on the map, a held key changes only inside the
 * base's reorder calls and is erased only after the entity's removal.
 */
#include "renderer/proxy_sorted_render_bin.h"

#include "base/report_error.h"
#include "model/geometry/string_printf.h"

#include <utility>

namespace kvtcore::renderer {

template <typename Proxy, typename ProxyOrdering>
ProxySortedRenderBin<Proxy, ProxyOrdering>::ProxySortedRenderBin(KVTPassID pass_id)
    : SortedRenderBin(pass_id), proxy_ordering_(CreateOrdering()) {
  // Installed in the body, not passed to the base constructor, because the comparator reads
  // proxies_ and proxy_ordering_, which are constructed after the base.
  SetOrdering(CreateSuperOrdering());
}

template <typename Proxy, typename ProxyOrdering>
ProxySortedRenderBin<Proxy, ProxyOrdering>::ProxySortedRenderBin(std::vector<KVTPassID> pass_ids)
    : SortedRenderBin(std::move(pass_ids)), proxy_ordering_(CreateOrdering()) {
  SetOrdering(CreateSuperOrdering());
}

template <typename Proxy, typename ProxyOrdering>
EntityComparator ProxySortedRenderBin<Proxy, ProxyOrdering>::CreateSuperOrdering() {
  return [this](const BaseEntity* a, const BaseEntity* b) { return OrderingWrapper(a, b); };
}

template <typename Proxy, typename ProxyOrdering>
bool ProxySortedRenderBin<Proxy, ProxyOrdering>::OrderingWrapper(const BaseEntity* a,
                                                                 const BaseEntity* b) {
  // Read only: a key added here would move the others, which callers hold across a re-sort.
  static const Proxy kNone{};
  const auto found_a = proxies_.find(a);
  const auto found_b = proxies_.find(b);
  // With EntityProxy, keys starting (1, 5) and (1, 7) tie on the first field, and 5 < 7 puts a
  // first. Two entities without keys both read as kNone, so neither precedes the other.
  return proxy_ordering_(found_a != proxies_.end() ? found_a->second : kNone,
                         found_b != proxies_.end() ? found_b->second : kNone);
}

template <typename Proxy, typename ProxyOrdering>
void ProxySortedRenderBin<Proxy, ProxyOrdering>::AnnotateEntityWithProxy(
    const KVTx_base::reffed_ptr<BaseEntity>& entity, const Proxy& key) {
  proxies_.emplace(entity.get(), key);
}

template <typename Proxy, typename ProxyOrdering>
void ProxySortedRenderBin<Proxy, ProxyOrdering>::Rekey(
    const KVTx_base::reffed_ptr<BaseEntity>& entity, const Proxy& key) {
  const auto found = proxies_.find(entity.get());
  if (found == proxies_.end()) return;
  Reorder(entity.get(), [&] { found->second = key; });
}

template <typename Proxy, typename ProxyOrdering>
void ProxySortedRenderBin<Proxy, ProxyOrdering>::RekeyAll(
    const std::vector<std::pair<KVTx_base::reffed_ptr<BaseEntity>, Proxy>>& keys) {
  std::vector<BaseEntity*> entities;
  std::vector<std::pair<Proxy*, const Proxy*>> changes;
  entities.reserve(keys.size());
  changes.reserve(keys.size());
  for (const auto& [entity, key] : keys) {
    const auto found = proxies_.find(entity.get());
    if (found == proxies_.end()) continue;
    entities.push_back(entity.get());
    // Both pointers stay valid until the callback runs: nothing is inserted into proxies_ in
    // between, and keys belongs to the caller for the whole call.
    changes.emplace_back(&found->second, &key);
  }
  ReorderAll(entities, [&] {
    for (const auto& [held, key] : changes) *held = *key;
  });
}

template <typename Proxy, typename ProxyOrdering>
void ProxySortedRenderBin<Proxy, ProxyOrdering>::AddEntity(
    const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  if (!HasProxy(entity.get())) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Attempted to add entity without associated proxy.");
    return;
  }
  SortedRenderBin::AddEntity(entity);
}

template <typename Proxy, typename ProxyOrdering>
void ProxySortedRenderBin<Proxy, ProxyOrdering>::RemoveEntity(
    const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  // The key must outlast the removal: erased first, the entity would compare as kNone while still
  // placed by its old key. The erase also runs for an entity that was annotated but never added.
  SortedRenderBin::RemoveEntity(entity);
  proxies_.erase(entity.get());
}

template <typename Proxy, typename ProxyOrdering>
std::string ProxySortedRenderBin<Proxy, ProxyOrdering>::StringValue() const {
  // The template's own signature spells its arguments, which a class-name parser cannot read.
  return utils::kvtutils::StringPrintf("<ProxySortedRenderBin: pass_id=%s>",
                                       pass_id_array_string().c_str());
}

// The member definitions are visible only here, so another key type needs its own instantiation.
template class ProxySortedRenderBin<EntityProxy, std::less<EntityProxy>>;

}  // namespace kvtcore::renderer
