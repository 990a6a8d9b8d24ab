#pragma once

// kvtcore::renderer::SortedRenderBin: draws its entities in the order of a comparator (by
// address until one is set), or of keys (a keyed ordering). The comparator sees each entity's
// ordering as it was when the entity was added: AddEntity applies the entity's pending ordering
// first. To move an entity, its owner removes it, sets a pending ordering and adds it again.
//
// An entity equivalent under the comparator to one already held is not inserted (its use is
// still taken, and released by its removal); removing it leaves the held one in place. The bin
// counts the uses it took of each entity, so a removal releases one only when the bin holds
// one (never for an entity it refused, nor twice for one added once), and destruction releases
// every use still held. While its entities and order stay, it may draw its last walk again
// (RenderBin, Walks), and after a re-sort that changed nothing but their order it draws that
// walk in the new order.
//
// The entities are one flat array in draw order. Adds and removals are gathered and placed
// together by the next operation that needs the order (a sort of the newcomers and one merge),
// so that adding or removing many entities costs one pass, not one shift of the array each. A
// new ordering re-keys the entities and sorts the array in place, and not at all when the
// entities are already in its order: an ordering that changes every frame (a turning map)
// costs no allocation per entity.
//
// Keyed orderings: the order of numbers an owner derives from each entity (EntitySortKey,
// compared first, second, third, then by address, so that no two entities are equivalent). The
// bin keeps each entity's sort basis (what the keying answered as it entered) and places
// newcomers by key; with a rekeying, the keys are functions of the bases. Keys are made from the
// kept bases, in one pass, for each settling or re-sort and not kept between them, since they
// follow from the bases. A new ordering of that family re-keys and re-sorts every entity from
// the kept bases and reads none of them, and a re-sort of keys that spread over a range ranks
// them by value and compares the whole keys only of those that share a rank (keyed_sort.h),
// starting from the last order.
//
// Memory: once removals leave the bin holding a small share of what its arrays were sized for
// (a host clearing its markers), the settling that places them numbers the slots afresh and
// gives the spare room back, so that an emptied bin holds next to nothing. The settling that
// places a large batch of keyed newcomers trims the room their one-at-a-time growth left.

#include "corelib/container/flat_hash_set.h"
#include "corelib/hash/hash.h"
#include "renderer/entity_comparator.h"
#include "renderer/keyed_sort.h"
#include "renderer/render_bin.h"

#include <cstdint>
#include <functional>
#include <memory>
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
  void SetDefaultOrdering() { SetOrdering(DefaultOrdering); }

  // A keyed ordering: the keys `keying` answers, for every entity held now and for each
  // newcomer as it enters.
  void SetKeyedOrdering(EntitySortKeying keying) { SetKeyedOrdering(std::move(keying), nullptr); }
  // The same with the answers as the entities' sort bases and `rekeying` making their keys
  // (null: the bases are the keys).
  void SetKeyedOrdering(EntitySortKeying keying, EntitySortRekeying rekeying);
  // Another keyed ordering of the current one's bases: every entity re-keyed from the kept
  // bases. Only under a keyed ordering.
  void RekeyOrdering(EntitySortRekeying rekeying);

  size_t size() const;
  // How many entities the bin's arrays have room for without growing.
  size_t room() const;
  // The entities in draw order.
  std::vector<BaseEntity*> EntitiesInOrder() const;

 protected:
  // Runs `rekey`, which changes what the comparator (or the keying) sees of `entity`, with the
  // entity out of the order, and puts it back in its new place; only `rekey` when the bin does
  // not hold it.
  void Reorder(BaseEntity* entity, const std::function<void()>& rekey);
  // The same for many entities at once (distinct ones): those the bin holds leave the order in
  // one pass, `rekey` changes what is seen of them all, and they come back together at the next
  // settling. A Reorder each would settle the one before and shift the order for every entity,
  // which for a batch of thousands (a map's shapes placed anew as it zooms) is quadratic.
  void ReorderAll(const std::vector<BaseEntity*>& entities, const std::function<void()>& rekey);

 private:
  // The uses this bin took of one entity and not yet released; the reference keeps an entity
  // that is held only by its uses (an equivalent one left out of the order) alive until then.
  // Under keys also the entity's slot (below), kNoPlace while it has none.
  // Held in a set keyed by the entity's address, which the reference itself gives, so that no
  // entry keeps the address twice; the counts change in place.
  struct HeldUses {
    KVTx_base::reffed_ptr<BaseEntity> entity;
    mutable int32_t count = 0;
    mutable uint32_t slot = kNoPlace;
  };
  struct HeldHash {
    using is_transparent = void;
    size_t operator()(const BaseEntity* entity) const {
      return KVTx_corex::Hash<const BaseEntity*>()(entity);
    }
    size_t operator()(const HeldUses& held) const { return (*this)(held.entity.get()); }
  };
  struct HeldEq {
    using is_transparent = void;
    static const BaseEntity* Of(const BaseEntity* entity) { return entity; }
    static const BaseEntity* Of(const HeldUses& held) { return held.entity.get(); }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return Of(a) == Of(b);
    }
  };
  // What changed in the order since the last draw: nothing; entities that are those of the
  // last draw (each with its place then) or newcomers; or anything.
  enum class Since { kNothing, kReordered, kChanged };
  // Notes a change of the order's entities.
  void NoteChange() const;
  // Under keys, notes each slot's place in the order as it is now, when not yet noted since
  // the last draw: called before any change of the order.
  void NotePlaces() const;

  bool keyed() const { return basing_ != nullptr; }
  // A keyed entity's slot: its basis made from `entity`, in a free slot or a new one.
  uint32_t TakeSlot(BaseEntity* entity) const;
  void FreeSlot(uint32_t slot) const;
  // Whether the entity in `a` goes before the one in `b` (keyed orderings).
  bool SlotBefore(uint32_t a, uint32_t b) const;
  // Takes the removed entities out of the order and the newcomers.
  void SettleRemovals() const;
  // Places the gathered adds and removals in the order (under keys, with the keys made for it).
  void Settle() const;
  void SettleBatch() const;
  // Gives back the room of entities long gone, when they were most of it (after Settle).
  void ReleaseSpareRoom() const;
  // Trims the room a large batch of newcomers left spare (keyed orderings, after Settle).
  void FitAfterLargeAdd() const;
  void SettleKeyed() const;
  // Makes every slot's key from its basis (keyed orderings), for the step under way.
  void Rekey() const;
  // The key of the entity in `slot`, made from its basis.
  EntitySortKey KeyOf(uint32_t slot) const;
  // Re-keys and sorts the order by key; false when it already was.
  bool SortKeyed();
  bool SortKeyedByKeys();
  // Gives back the sort's scratch when it is large.
  void ReleaseSortScratch() const;
  // Gives back the keys' room when it is large or `whatever_room`.
  void ReleaseKeys(bool whatever_room = false) const;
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
  // entity whose last use went may be gone. Under keys, also each one's key as it was removed,
  // which finds it in the order.
  mutable KVTx_corex::flat_hash_set<const BaseEntity*> removed_;
  mutable std::vector<std::pair<EntitySortKey, const BaseEntity*>> removed_keys_;
  // Under a comparator, removed and added again since the last settling: its place in order_
  // goes, and what added_ holds of it stays. A label replaced every frame then costs its own
  // merge, not a settling of the whole order at each of its adds.
  mutable KVTx_corex::flat_hash_set<const BaseEntity*> moved_;
  // The merge of the newcomers (comparator orderings; keyed ones merge slot numbers).
  mutable std::vector<BaseEntity*> scratch_;
  // Under a keyed ordering each entity keeps a slot, where it stays while it is held: its
  // entity (null: a free slot) and basis. Beside order_ and added_, each entry's slot. A
  // re-sort moves only entities and slot numbers. The keys, a function of the bases under the
  // current ordering, are made for each step that compares them (a settling, a re-sort) and
  // live within it. Each slot's place in the order at the last draw (kNoPlace: added since) is
  // noted by the first change after a draw and lives until the next draw: while nothing
  // changes, a place is the entity's place in the order.
  mutable std::vector<BaseEntity*> slot_entities_;
  mutable std::vector<EntitySortKey> bases_;
  struct FreeKeys {
    void operator()(EntitySortKey* keys) const { ::operator delete(keys); }
  };
  mutable std::unique_ptr<EntitySortKey[], FreeKeys> keys_;
  mutable size_t keys_room_ = 0;
  mutable std::vector<uint32_t> places_;
  mutable bool places_noted_ = false;
  mutable std::vector<uint32_t> free_slots_;
  mutable std::vector<uint32_t> order_slots_;
  mutable std::vector<uint32_t> added_slots_;
  // One scratch of slot numbers or places for whichever step needs it, none of which outlives
  // its step: the merge of newcomers, and the earlier places a draw after a change of the keyed
  // order passes on (RenderBin::PerformDraw's). Sorting scratch too: the sort's own; what
  // removals drop.
  mutable std::vector<uint32_t> slot_scratch_;
  mutable KeyedSortScratch sort_scratch_;
  mutable std::vector<uint32_t> dropped_;
  mutable Since since_draw_ = Since::kNothing;
  EntityKeying keying_;
  // A keyed ordering's keying (its answers are the bases) and rekeying (null: bases are keys).
  EntitySortKeying basing_;
  EntitySortRekeying rekeying_;
  // Settling keeps the slots noted here (lazily, by const reads too).
  mutable KVTx_corex::flat_hash_set<HeldUses, HeldHash, HeldEq> uses_;
};

}  // namespace kvtcore::renderer
