#include "renderer/sorted_render_bin.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"
#include "renderer/keyed_sort.h"
#include "renderer/spare_room.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>
#include <utility>

namespace kvtcore::renderer {
namespace {

// A key that is not a number compares as 0, so that keys stay a strict weak order.
EntitySortKey Comparable(EntitySortKey key) {
  const auto number = [](double v) { return std::isnan(v) ? 0.0 : v; };
  return {number(key.first), number(key.second), number(key.third)};
}

// A key's room holds a key once allocated (Rekey): an aggregate of numbers.
static_assert(std::is_aggregate_v<EntitySortKey> && std::is_trivially_copyable_v<EntitySortKey> &&
              std::is_trivially_destructible_v<EntitySortKey>);
// Keys made by one call of a rekeying: 12 KB of them.
constexpr size_t kRekeyStretch = 512;
// A vector's room given back, whatever it held.
template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

SortedRenderBin::SortedRenderBin(KVTPassID pass_id, EntityComparator ordering)
    : RenderBin(pass_id), ordering_(std::move(ordering)) {}

SortedRenderBin::SortedRenderBin(std::vector<KVTPassID> pass_ids, EntityComparator ordering)
    : RenderBin(std::move(pass_ids)), ordering_(std::move(ordering)) {}

SortedRenderBin::~SortedRenderBin() {
  for (const HeldUses& held : uses_) {
    for (int32_t use = 0; use < held.count; ++use) held.entity->UsingUnref();
  }
}

uint32_t SortedRenderBin::TakeSlot(BaseEntity* entity) const {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slot_entities_.size());
    slot_entities_.push_back(nullptr);
    bases_.emplace_back();
  }
  slot_entities_[slot] = entity;
  // A newcomer had no place at the last draw. The noted places cover every slot.
  if (places_noted_) {
    if (slot == places_.size()) {
      places_.push_back(kNoPlace);
    } else {
      places_[slot] = kNoPlace;
    }
  }
  bases_[slot] = Comparable(basing_(entity));
  return slot;
}

EntitySortKey SortedRenderBin::KeyOf(uint32_t slot) const {
  if (rekeying_ == nullptr) return bases_[slot];
  EntitySortKey key;
  rekeying_(&bases_[slot], &key, 1);
  return Comparable(key);
}

void SortedRenderBin::FreeSlot(uint32_t slot) const {
  slot_entities_[slot] = nullptr;
  free_slots_.push_back(slot);
}

bool SortedRenderBin::SlotBefore(uint32_t a, uint32_t b) const {
  return KeyedBefore(keys_[a], slot_entities_[a], keys_[b], slot_entities_[b]);
}

void SortedRenderBin::NotePlaces() const {
  if (!keyed() || places_noted_) return;
  places_.assign(slot_entities_.size(), kNoPlace);
  for (uint32_t i = 0; i < order_slots_.size(); ++i) places_[order_slots_[i]] = i;
  places_noted_ = true;
}

void SortedRenderBin::NoteChange() const {
  // Under keys each entity's place at the last draw is known (newcomers have none).
  if (!keyed()) {
    since_draw_ = Since::kChanged;
  } else if (since_draw_ == Since::kNothing) {
    since_draw_ = Since::kReordered;
  }
}

void SortedRenderBin::AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  if (!TakeUse(entity.get())) return;
  // Removed and added again since the last settling: it may come back under another key, so
  // its old place goes first; under a comparator the settling takes it out with the rest.
  if (removed_.contains(entity.get())) {
    if (keyed()) {
      Settle();
    } else {
      removed_.erase(entity.get());
      moved_.insert(entity.get());
    }
  }
  auto found = uses_.find(entity.get());
  if (found == uses_.end()) found = uses_.insert(HeldUses{entity}).first;
  const HeldUses& held = *found;
  // An entity already held may sit in the order: its key must not change under it.
  const bool first_use = held.count++ == 0;
  entity->ApplyPendingOrdering();
  if (keyed()) {
    const uint32_t slot = TakeSlot(entity.get());
    added_slots_.push_back(slot);
    // An entity held already keeps its slot; the merge frees the newcomer's.
    if (held.slot == kNoPlace) held.slot = slot;
  } else if (first_use && keying_) {
    keying_(entity.get());
  }
  added_.push_back(entity.get());
}

void SortedRenderBin::RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) {
  const auto held = uses_.find(entity.get());
  // An entity the bin holds no use of sits nowhere in it.
  if (held == uses_.end()) return;
  // Only the entity itself leaves, never an equivalent one held in its place.
  removed_.insert(entity.get());
  // Its key, which finds it in the order.
  if (keyed() && held->slot != kNoPlace) {
    removed_keys_.push_back({KeyOf(held->slot), entity.get()});
  }
  if (--held->count == 0) uses_.erase(held);
  entity->UsingUnref();
}

void SortedRenderBin::SettleRemovals() const {
  const auto gone = [&](const BaseEntity* entity) { return removed_.contains(entity); };
  const size_t before = order_.size();
  if (!keyed()) {
    std::erase_if(order_, [&](const BaseEntity* entity) {
      return removed_.contains(entity) || moved_.contains(entity);
    });
  } else {
    // Each removed entity found by its key, not every entity looked up.
    dropped_.clear();
    for (const auto& [key, entity] : removed_keys_) {
      size_t lo = 0, hi = order_.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (KeyedBefore(keys_[order_slots_[mid]], order_[mid], key, entity)) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < order_.size() && order_[lo] == entity) dropped_.push_back(static_cast<uint32_t>(lo));
    }
    std::sort(dropped_.begin(), dropped_.end());
    dropped_.erase(std::unique(dropped_.begin(), dropped_.end()), dropped_.end());
    if (!dropped_.empty()) {
      size_t kept = dropped_.front();
      size_t next = 0;
      for (size_t i = kept; i < order_.size(); ++i) {
        if (next < dropped_.size() && dropped_[next] == i) {
          // An entity with uses left keeps none of its slot.
          if (const auto held = uses_.find(order_[i]); held != uses_.end()) {
            held->slot = kNoPlace;
          }
          FreeSlot(order_slots_[i]);
          ++next;
          continue;
        }
        order_[kept] = order_[i];
        order_slots_[kept] = order_slots_[i];
        ++kept;
      }
      order_.resize(kept);
      order_slots_.resize(kept);
    }
    ReleaseLargeScratch(dropped_);
  }
  if (order_.size() != before) NoteChange();
  size_t kept = 0;
  for (size_t i = 0; i < added_.size(); ++i) {
    if (gone(added_[i])) {
      if (keyed()) {
        if (const auto held = uses_.find(added_[i]);
            held != uses_.end() && held->slot == added_slots_[i]) {
          held->slot = kNoPlace;
        }
        FreeSlot(added_slots_[i]);
      }
      continue;
    }
    added_[kept] = added_[i];
    if (keyed()) added_slots_[kept] = added_slots_[i];
    ++kept;
  }
  added_.resize(kept);
  if (keyed()) added_slots_.resize(kept);
  removed_.clear();
  removed_keys_.clear();
  moved_.clear();
}

void SortedRenderBin::Settle() const {
  if (added_.empty() && removed_.empty()) return;
  if (keyed()) {
    NotePlaces();
    Rekey();
  }
  SettleBatch();
  ReleaseKeys();
}

void SortedRenderBin::SettleBatch() const {
  const bool removals = !removed_.empty() || !moved_.empty();
  if (removals) SettleRemovals();
  if (added_.empty()) {
    if (removals) ReleaseSpareRoom();
    return;
  }
  if (keyed()) {
    const size_t newcomers = added_.size();
    SettleKeyed();
    if (removals) ReleaseSpareRoom();
    if (newcomers >= kSpareRoomFloor) FitAfterLargeAdd();
    return;
  }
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
    since_draw_ = Since::kChanged;
  }
  scratch_.insert(scratch_.end(), held, order_.end());
  order_.swap(scratch_);
  added_.clear();
  if (removals) ReleaseSpareRoom();
}

void SortedRenderBin::ReleaseSpareRoom() const {
  const size_t held = order_.size();
  const size_t room = std::max({order_.capacity(), scratch_.capacity(), slot_entities_.capacity()});
  if (!MostlySpare(room, held)) return;
  if (keyed()) {
    // The slots numbered afresh in draw order; each keeps its basis and its noted place at the
    // last draw. No slot is free after this.
    std::vector<BaseEntity*> entities(order_.begin(), order_.end());
    std::vector<EntitySortKey> bases(held);
    std::vector<uint32_t> places(places_noted_ ? held : 0);
    for (uint32_t i = 0; i < held; ++i) {
      const uint32_t slot = order_slots_[i];
      bases[i] = bases_[slot];
      if (places_noted_) places[i] = places_[slot];
    }
    // An entity with uses left and no place in the order keeps no slot.
    for (const HeldUses& uses : uses_) uses.slot = kNoPlace;
    for (uint32_t i = 0; i < held; ++i) uses_.find(order_[i])->slot = i;
    slot_entities_.swap(entities);
    bases_.swap(bases);
    // The keys follow the old numbering: made again by the next step that compares.
    ReleaseKeys(true);
    places_.swap(places);
    order_slots_.resize(held);
    std::iota(order_slots_.begin(), order_slots_.end(), 0);
    Release(free_slots_);
  }
  order_.shrink_to_fit();
  order_slots_.shrink_to_fit();
  Release(scratch_);
  Release(slot_scratch_);
  Release(sort_scratch_.ranked);
  Release(sort_scratch_.placed);
  Release(sort_scratch_.bucket_ends);
  Release(dropped_);
  Release(removed_keys_);
  added_.shrink_to_fit();
  added_slots_.shrink_to_fit();
  removed_.rehash(0);
  moved_.rehash(0);
  uses_.rehash(0);
}

void SortedRenderBin::FitAfterLargeAdd() const {
  // The slots grew one add at a time, doubling; a host adding its markers in one batch then
  // leaves them with up to as much room again as they hold. Adds to come grow them anew.
  const size_t slots = slot_entities_.size();
  if (slot_entities_.capacity() - slots > slots / 8) {
    slot_entities_.shrink_to_fit();
    bases_.shrink_to_fit();
  }
  // Emptied by the settling, with room for the whole batch.
  Release(added_);
  Release(added_slots_);
}

void SortedRenderBin::SettleKeyed() const {
  // The newcomers in key order, then one merge with the held entities. Keys with addresses are
  // a total order: only an entity added again meets itself, and stays once. Only slot numbers
  // are merged; the entities follow from their slots, so that no second array of entities is
  // needed beside the order.
  SortSlotsByKeys(keys_.get(), slot_entities_.data(), added_slots_.data(), added_slots_.size(),
                  &sort_scratch_);
  ReleaseSortScratch();
  const size_t total = order_.size() + added_.size();
  std::vector<uint32_t>& merged = slot_scratch_;
  merged.clear();
  merged.reserve(total);
  size_t held = 0;
  for (const uint32_t slot : added_slots_) {
    BaseEntity* const entity = slot_entities_[slot];
    while (held < order_.size() && SlotBefore(order_slots_[held], slot)) {
      merged.push_back(order_slots_[held++]);
    }
    if ((held < order_.size() && order_[held] == entity) ||
        (!merged.empty() && slot_entities_[merged.back()] == entity)) {
      FreeSlot(slot);
      continue;
    }
    merged.push_back(slot);
    NoteChange();
  }
  merged.insert(merged.end(), order_slots_.begin() + static_cast<ptrdiff_t>(held),
                order_slots_.end());
  order_slots_.swap(merged);
  ReleaseLargeScratch(merged);
  order_.resize(order_slots_.size());
  for (size_t i = 0; i < order_slots_.size(); ++i) order_[i] = slot_entities_[order_slots_[i]];
  added_.clear();
  added_slots_.clear();
}

void SortedRenderBin::Rekey() const {
  // Free slots are keyed too, from whatever basis they kept: one pass over the arrays.
  const size_t slots = bases_.size();
  // Room that is not written before the keys are: a key is plain numbers, which its room holds
  // as it is made.
  if (keys_room_ < slots) {
    keys_.reset(static_cast<EntitySortKey*>(::operator new(slots * sizeof(EntitySortKey))));
    keys_room_ = slots;
  }
  if (rekeying_ == nullptr) {
    std::copy(bases_.begin(), bases_.end(), keys_.get());
  } else {
    // A stretch at a time, made comparable while it is still in the nearest cache.
    for (size_t first = 0; first < slots; first += kRekeyStretch) {
      const size_t count = std::min(kRekeyStretch, slots - first);
      rekeying_(bases_.data() + first, keys_.get() + first, count);
      for (size_t s = first; s < first + count; ++s) keys_[s] = Comparable(keys_[s]);
    }
  }
}

void SortedRenderBin::ReleaseKeys(bool whatever_room) const {
  if (!whatever_room && keys_room_ < kSpareRoomFloor) return;
  keys_.reset();
  keys_room_ = 0;
}

void SortedRenderBin::ReleaseSortScratch() const {
  ReleaseLargeScratch(sort_scratch_.ranked);
  ReleaseLargeScratch(sort_scratch_.placed);
  ReleaseLargeScratch(sort_scratch_.bucket_ends);
}

bool SortedRenderBin::SortKeyed() {
  NotePlaces();
  Rekey();
  const bool moved = SortKeyedByKeys();
  ReleaseKeys();
  return moved;
}

bool SortedRenderBin::SortKeyedByKeys() {
  const size_t n = order_.size();
  if (n < 2) return false;
  // Settle placed every newcomer: the order holds every held slot. Sorted from the last
  // order, where neighbours' keys moved little from each other: they are counted and placed
  // near each other.
  const bool moved =
      SortSlotsByKeys(keys_.get(), slot_entities_.data(), order_slots_.data(), n, &sort_scratch_);
  ReleaseSortScratch();
  if (!moved) return false;
  for (size_t i = 0; i < n; ++i) order_[i] = slot_entities_[order_slots_[i]];
  return true;
}

std::vector<BaseEntity*>::iterator SortedRenderBin::Find(BaseEntity* entity) const {
  Settle();
  if (keyed()) return std::find(order_.begin(), order_.end(), entity);
  const auto it =
      std::lower_bound(order_.begin(), order_.end(), entity,
                       [&](const BaseEntity* a, const BaseEntity* b) { return ordering_(a, b); });
  return it != order_.end() && *it == entity ? it : order_.end();
}

void SortedRenderBin::Reorder(BaseEntity* entity, const std::function<void()>& rekey) {
  ReorderAll({entity}, rekey);
}

void SortedRenderBin::ReorderAll(const std::vector<BaseEntity*>& entities,
                                 const std::function<void()>& rekey) {
  std::vector<size_t> places;
  std::vector<BaseEntity*> moved;
  if (!entities.empty()) {
    Settle();
    places.reserve(entities.size());
    moved.reserve(entities.size());
    for (BaseEntity* const entity : entities) {
      const auto it = Find(entity);
      if (it == order_.end()) continue;
      places.push_back(static_cast<size_t>(it - order_.begin()));
      moved.push_back(entity);
    }
  }
  if (moved.empty()) {
    rekey();
    return;
  }
  std::sort(places.begin(), places.end());
  NotePlaces();
  size_t kept = places.front();
  size_t next = 0;
  for (size_t i = kept; i < order_.size(); ++i) {
    if (next < places.size() && places[next] == i) {
      if (keyed()) FreeSlot(order_slots_[i]);
      ++next;
      continue;
    }
    order_[kept] = order_[i];
    if (keyed()) order_slots_[kept] = order_slots_[i];
    ++kept;
  }
  order_.resize(kept);
  if (keyed()) order_slots_.resize(kept);
  NoteChange();
  rekey();
  for (BaseEntity* const entity : moved) {
    if (keyed()) {
      const uint32_t slot = TakeSlot(entity);
      added_slots_.push_back(slot);
      if (const auto held = uses_.find(entity); held != uses_.end()) held->slot = slot;
    }
    added_.push_back(entity);
  }
}

void SortedRenderBin::SetOrdering(EntityComparator ordering, EntityKeying keying) {
  Settle();
  basing_ = nullptr;
  rekeying_ = nullptr;
  slot_entities_.clear();
  bases_.clear();
  ReleaseKeys(true);
  Release(places_);
  places_noted_ = false;
  free_slots_.clear();
  order_slots_.clear();
  for (const HeldUses& held : uses_) held.slot = kNoPlace;
  // Entities held but left out of the order as equivalents are keyed too: their next add
  // places them without keying again.
  if (keying) {
    for (const HeldUses& held : uses_) keying(held.entity.get());
  }
  ordering_ = std::move(ordering);
  keying_ = std::move(keying);
  const auto less = [&](const BaseEntity* a, const BaseEntity* b) { return ordering_(a, b); };
  if (std::is_sorted(order_.begin(), order_.end(), less)) {
    // Already in the new order; equivalents still go, as a sort would drop them.
    const auto last =
        std::unique(order_.begin(), order_.end(), [&](auto* a, auto* b) { return !less(a, b); });
    if (last != order_.end()) since_draw_ = Since::kChanged;
    order_.erase(last, order_.end());
    return;
  }
  // Of entities the new ordering finds equivalent, the first in the old order stays.
  std::stable_sort(order_.begin(), order_.end(), less);
  order_.erase(
      std::unique(order_.begin(), order_.end(), [&](auto* a, auto* b) { return !less(a, b); }),
      order_.end());
  since_draw_ = Since::kChanged;
}

void SortedRenderBin::SetKeyedOrdering(EntitySortKeying keying, EntitySortRekeying rekeying) {
  Settle();
  const bool was_keyed = keyed();
  basing_ = std::move(keying);
  rekeying_ = std::move(rekeying);
  keying_ = nullptr;
  const size_t n = order_.size();
  if (!was_keyed) {
    // Each entity of the order a slot; the order is the one of the last draw unless something
    // changed since.
    slot_entities_ = order_;
    bases_.resize(n);
    order_slots_.resize(n);
    std::iota(order_slots_.begin(), order_slots_.end(), 0);
    free_slots_.clear();
    for (uint32_t s = 0; s < n; ++s) uses_.find(order_[s])->slot = s;
  }
  for (uint32_t s = 0; s < slot_entities_.size(); ++s) {
    if (slot_entities_[s] != nullptr) bases_[s] = Comparable(basing_(slot_entities_[s]));
  }
  if (SortKeyed()) NoteChange();
}

void SortedRenderBin::RekeyOrdering(EntitySortRekeying rekeying) {
  Settle();
  if (!keyed()) return;
  rekeying_ = std::move(rekeying);
  if (SortKeyed()) NoteChange();
}

size_t SortedRenderBin::room() const {
  Settle();
  return std::max({order_.capacity(), scratch_.capacity(), slot_entities_.capacity()});
}

size_t SortedRenderBin::size() const {
  Settle();
  return order_.size();
}

void SortedRenderBin::Draw(EntityRenderer* renderer, bool with_camera) {
  Settle();
  Entities entities = Entities::kSame;
  if (since_draw_ == Since::kChanged) entities = Entities::kChanged;
  if (since_draw_ == Since::kReordered) entities = Entities::kReordered;
  // Places are those of the last draw while nothing changed since.
  if (keyed() && since_draw_ != Since::kNothing) {
    // The sorting scratch, free between sorts, carries the places.
    std::vector<uint32_t>& earlier_places = slot_scratch_;
    earlier_places.resize(order_.size());
    // Without noted places nothing moved since the last draw.
    for (uint32_t i = 0; i < order_.size(); ++i) {
      earlier_places[i] = places_noted_ ? places_[order_slots_[i]] : i;
    }
  }
  // The places are noted again at the next change.
  places_noted_ = false;
  ReleaseLargeScratch(places_);
  since_draw_ = Since::kNothing;
  PerformDraw(order_.begin(), order_.end(), renderer, with_camera, entities,
              entities == Entities::kReordered ? slot_scratch_.data() : nullptr);
  ReleaseLargeScratch(slot_scratch_);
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
