#pragma once

// kvtcore::renderer::ProxySortedRenderBin: a sorted bin whose order is a key (the proxy) that
// the owner attaches to each entity before adding it. The key of the one instantiation,
// EntityProxy, is (uint32, uint64, uint32, entity), compared lexicographically, the entity
// last by address, so two entities never compare equal. An entity without a key is refused
// (and reported); a second key for an entity that has one is ignored. To move an entity, its
// owner removes it (which forgets its key), annotates the new key and adds it again, or gives
// it its new key in one step (Rekey).
//
// Annotating holds a reference to the entity until its removal forgets the key.

#include "corelib/container/flat_hash_map.h"
#include "renderer/sorted_render_bin.h"

#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace kvtcore::renderer {

template <typename Proxy, typename ProxyOrdering>
class ProxySortedRenderBin : public SortedRenderBin {
 public:
  explicit ProxySortedRenderBin(KVTPassID pass_id);
  explicit ProxySortedRenderBin(std::vector<KVTPassID> pass_ids);

  void AnnotateEntityWithProxy(const KVTx_base::reffed_ptr<BaseEntity>& entity, const Proxy& key);
  // Replaces the key of an entity that has one, moving it in the order when the bin holds it;
  // nothing for an entity without a key.
  void Rekey(const KVTx_base::reffed_ptr<BaseEntity>& entity, const Proxy& key);
  // The same for many distinct entities, moved in one pass over the order (ReorderAll).
  void RekeyAll(const std::vector<std::pair<KVTx_base::reffed_ptr<BaseEntity>, Proxy>>& keys);
  void AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  void RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  std::string StringValue() const override;

  bool HasProxy(const BaseEntity* entity) const { return proxies_.count(entity) != 0; }

 private:
  static ProxyOrdering CreateOrdering() { return ProxyOrdering(); }
  EntityComparator CreateSuperOrdering();
  // Compares the two entities' keys; an entity without one counts as the all-zero key.
  bool OrderingWrapper(const BaseEntity* a, const BaseEntity* b);

  // Looked up by every comparison the order makes: hashed, not a tree walk each.
  KVTx_corex::flat_hash_map<const BaseEntity*, Proxy> proxies_;
  ProxyOrdering proxy_ordering_;
};

using EntityProxy = std::tuple<uint32_t, uint64_t, uint32_t, KVTx_base::reffed_ptr<BaseEntity>>;
using EntityProxySortedRenderBin = ProxySortedRenderBin<EntityProxy, std::less<EntityProxy>>;

extern template class ProxySortedRenderBin<EntityProxy, std::less<EntityProxy>>;

}  // namespace kvtcore::renderer
