#pragma once

// kvtcore::renderer::SortedRenderBin: draws its entities in the order of a comparator (by
// address until one is set). The comparator sees each entity's ordering as it was when the
// entity was added: AddEntity applies the entity's pending ordering first. To move an entity,
// its owner removes it, sets a pending ordering and adds it again.
//
// An entity equivalent under the comparator to one already held is not inserted (its use is
// still taken, and released by its removal); removing it leaves the held one in place. The bin
// counts the uses it took of each entity, so a removal releases one only when the bin holds
// one (never for an entity it refused, nor twice for one added once), and destruction releases
// every use still held. While its entities and order stay, it may draw its last walk again
// (RenderBin, Walks).
//
// The entities are one flat array in draw order. Adds and removals are gathered and placed
// together by the next operation that needs the order (a sort of the newcomers and one merge),
// so that adding or removing many entities costs one pass, not one shift of the array each. A
// new ordering re-keys the entities and sorts the array in place, and not at all when the
// entities are already in its order: an ordering that changes every frame (a turning map)
// costs no allocation per entity.

#include "renderer/entity_comparator.h"
#include "renderer/render_bin.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kvtcore::renderer {

class SortedRenderBin : public RenderBin {
 public:
  explicit SortedRenderBin(KVTPassID pass_id, EntityComparator ordering = DefaultOrdering);
  explicit SortedRenderBin(std::vector<KVTPassID> pass_ids,
                           EntityComparator ordering = DefaultOrdering);
  ~SortedRenderBin() override;

  void Draw(EntityRenderer* renderer) override { Draw(renderer, true); }
  void Draw(EntityRenderer* renderer, bool with_camera);
  void AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  // Erases the entity itself (never another entity the comparator finds equivalent) and
  // releases one of the uses the bin holds of it, if any.
  void RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override;
  std::string StringValue() const override;

  // Re-sorts under `ordering`, keeping the first of entities it finds equivalent (the others
  // leave the bin and keep their uses until removed).
  void SetOrdering(EntityComparator ordering) { SetOrdering(std::move(ordering), nullptr); }
  // The same, with `keying` run on each entity before it enters the bin under `ordering`
  // (null: none).
  void SetOrdering(EntityComparator ordering, EntityKeying keying);
  // The same with keys the keying answers (EntitySortKeying), which the re-sort compares.
  void SetKeyedOrdering(EntityComparator ordering, EntitySortKeying keying);
  void SetDefaultOrdering() { SetOrdering(DefaultOrdering); }

  size_t size() const;
  // The entities in draw order.
  std::vector<BaseEntity*> EntitiesInOrder() const;

 protected:
  // Runs `rekey`, which changes what the comparator sees of `entity`, with the entity out of the
  // order, and puts it back in its new place; only `rekey` when the bin does not hold it.
  void Reorder(BaseEntity* entity, const std::function<void()>& rekey);

 private:
  // The uses this bin took of one entity and not yet released; the reference keeps an entity
  // that is held only by its uses (an equivalent one left out of the order) alive until then.
  struct HeldUses {
    KVTx_base::reffed_ptr<BaseEntity> entity;
    int32_t count = 0;
  };

  // Places the gathered adds and removals in the order.
  void Settle() const;
  // Whether `entity` sits in the settled order (itself, not an equivalent).
  std::vector<BaseEntity*>::iterator Find(BaseEntity* entity) const;

  EntityComparator ordering_;
  // Settled lazily, by const reads too. Every entity of order_ and added_ has a use in uses_,
  // which keeps it alive.
  // The entities in draw order, no two equivalent.
  mutable std::vector<BaseEntity*> order_;
  // Added since the last settling, in the order of their adds, not yet compared with anything.
  mutable std::vector<BaseEntity*> added_;
  // Removed since the last settling, from order_ or added_; compared with nothing, since an
  // entity whose last use went may be gone.
  mutable std::unordered_set<const BaseEntity*> removed_;
  mutable std::vector<BaseEntity*> scratch_;
  struct Keyed {
    EntitySortKey key;
    BaseEntity* entity;
  };
  std::vector<Keyed> keyed_;
  // Whether the order changed since the last draw.
  mutable bool order_changed_ = false;
  EntityKeying keying_;
  std::unordered_map<const BaseEntity*, HeldUses> uses_;
};

}  // namespace kvtcore::renderer
