#pragma once

// The type-erased core of the open-addressing hash tables. Every table type shares these
// fields and functions; a table type contributes only a constant table of its per-type
// operations (PolicyFunctions) and the short lookup and insertion front ends. Growth,
// rehashing, erasure bookkeeping, clearing and copying are compiled once, here.
//
// Representations of a table (`CommonFields`):
//   - no storage: capacity 0, only for tables whose elements do not fit the inline slot;
//   - small-object: capacity 1, the element (if any) inside the fields, seed 0;
//   - small heap: capacity 1, one heap slot and no control bytes;
//   - large: capacity 2^k - 1 (k >= 2) with control bytes.
//
// Backing array of a heap table, in address order: the growth info (8 bytes), the control
// bytes (capacity + 8 when capacity >= 3: the slots' bytes, the sentinel, then copies of the
// first 7 bytes), padding to the slot alignment, then the slots.

#include "corelib/base/macros.h"
#include "corelib/container/internal/function_ref.h"
#include "corelib/container/internal/hashtable_control_bytes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

// Stops the process with "Hash table size overflow".
[[noreturn]] void HashTableSizeOverflow();

// ---------------------------------------------------------------------------------------------
// Capacity arithmetic.

inline constexpr bool IsValidCapacity(size_t n) {
  return ((n + 1) & n) == 0 && n > 0;
}

// The all-ones number with n's bit length (1 for 0).
inline constexpr size_t NormalizeCapacity(size_t n) {
  return n ? ~size_t{} >> std::countl_zero(n) : 1;
}

inline constexpr size_t NextCapacity(size_t capacity) {
  return capacity * 2 + 1;
}

// How many elements a capacity holds before it must grow: 27/32 of the slots. Capacity 7 is
// one group whose reads always cover every slot, so one byte must stay empty to end lookups.
inline constexpr size_t CapacityToGrowth(size_t capacity) {
  if (capacity == 7) return 6;
  return capacity - capacity / 8 - capacity / 32;
}

// The smallest capacity that holds `size` elements without growing.
inline constexpr size_t SizeToCapacity(size_t size) {
  const size_t capacity = NormalizeCapacity(size);
  return CapacityToGrowth(capacity) < size ? NextCapacity(capacity) : capacity;
}

// The size word keeps 47 bits of element count; the growth of capacity 2^47 - 1 is the
// largest size that fits. Huge slots are limited by the address space instead.
inline constexpr size_t MaxValidSize(size_t slot_size) {
  return slot_size < (size_t{1} << 17) ? size_t{0x6C0000000001} : (size_t{1} << 62) / slot_size;
}

inline constexpr size_t NumControlBytes(size_t capacity) {
  return capacity >= 3 ? capacity + 1 + NumClonedBytes() : 0;
}

// ---------------------------------------------------------------------------------------------
// The size word: bits 17-63 the element count, bit 16 the has-sampling-handle flag (never set
// here), bits 0-15 the per-table seed.

class HashtableSize {
 public:
  static constexpr int kSizeShift = 17;
  static constexpr uint64_t kSizeOne = uint64_t{1} << kSizeShift;
  static constexpr uint64_t kHasInfozMask = uint64_t{1} << 16;
  static constexpr uint64_t kSeedMask = 0xFFFF;
  // Stored seeds always have bit 15 set, so a seeded table never has seed 0 and the seed
  // read back as a sign-extended number has bits 15-63 set.
  static constexpr uint16_t kSeedMarker = 0x8000;

  constexpr HashtableSize() = default;

  size_t size() const { return static_cast<size_t>(data_ >> kSizeShift); }
  bool empty() const { return data_ < kSizeOne; }
  void increment_size() { data_ += kSizeOne; }
  void increment_size(size_t n) { data_ += kSizeOne * n; }
  void decrement_size() { data_ -= kSizeOne; }
  // Keeps the seed and the sampling flag.
  void set_size_to_zero_keep_metadata() { data_ &= kSizeOne - 1; }

  size_t seed() const {
    return static_cast<size_t>(static_cast<int64_t>(static_cast<int16_t>(data_ & kSeedMask)));
  }
  void set_seed(uint16_t seed) { data_ = (data_ & ~kSeedMask) | (seed | kSeedMarker); }

  bool has_infoz() const { return (data_ & kHasInfozMask) != 0; }

  uint64_t data_ = 0;
};

// A fresh per-table seed: a thread-local 16-bit counter, started from its own address and
// advanced by an odd step, so that tables built one after another iterate differently.
uint16_t NextSeed();

// The word before the control bytes: bit 63 says the table holds deleted slots, bits 0-62
// how many more elements may be inserted before a rehash or growth.
class GrowthInfo {
 public:
  static constexpr uint64_t kDeletedBit = uint64_t{1} << 63;

  void InitGrowthLeftNoDeleted(size_t growth_left) { growth_left_info_ = growth_left; }
  void OverwriteFullAsEmpty() { ++growth_left_info_; }
  void OverwriteEmptyAsFull() { --growth_left_info_; }
  void OverwriteManyEmptyAsFull(size_t n) { growth_left_info_ -= n; }
  void OverwriteControlAsFull(ctrl_t ctrl) { growth_left_info_ -= size_t{IsEmpty(ctrl)}; }
  void OverwriteFullAsDeleted() { growth_left_info_ |= kDeletedBit; }

  bool HasNoDeletedAndGrowthLeft() const { return static_cast<int64_t>(growth_left_info_) > 0; }
  bool HasNoGrowthLeftAndNoDeleted() const { return growth_left_info_ == 0; }
  bool HasNoGrowthLeftAndDeleted() const { return growth_left_info_ == kDeletedBit; }
  bool HasNoDeleted() const { return static_cast<int64_t>(growth_left_info_) >= 0; }
  size_t GetGrowthLeft() const { return static_cast<size_t>(growth_left_info_ & ~kDeletedBit); }

 private:
  uint64_t growth_left_info_;
};
static_assert(sizeof(GrowthInfo) == 8);

struct HeapPtrs {
  ctrl_t* control;
  void* slot_array;
};

// Slots of at most this size and alignment live inside the table when it holds one element.
inline constexpr size_t kSooSlotSize = 16;
inline constexpr size_t kSooSlotAlign = 8;

union HeapOrSoo {
  HeapPtrs heap;
  alignas(kSooSlotAlign) unsigned char soo_data[kSooSlotSize];
};
static_assert(sizeof(HeapOrSoo) == kSooSlotSize);

// The fields every table has, whatever its element type.
class CommonFields {
 public:
  explicit CommonFields(bool soo_enabled) : capacity_(soo_enabled ? 1 : 0) {
    heap_or_soo_.heap = {nullptr, nullptr};
  }
  CommonFields(const CommonFields&) = default;
  CommonFields& operator=(const CommonFields&) = default;

  size_t capacity() const { return capacity_; }
  void set_capacity(size_t capacity) { capacity_ = capacity; }

  size_t size() const { return size_.size(); }
  bool empty() const { return size_.empty(); }
  void increment_size() { size_.increment_size(); }
  void increment_size(size_t n) { size_.increment_size(n); }
  void decrement_size() { size_.decrement_size(); }
  void set_size_to_zero() { size_.set_size_to_zero_keep_metadata(); }
  // A small-object table's whole size word is 0 (empty) or one element with seed 0.
  void set_full_soo() { size_.data_ = HashtableSize::kSizeOne; }
  void set_empty_soo() { size_.data_ = 0; }
  uint64_t size_word() const { return size_.data_; }

  // The per-table seed, sign-extended: 0 for unseeded tables, else bits 15-63 set.
  size_t seed() const { return size_.seed(); }
  void set_seed(uint16_t seed) { size_.set_seed(seed); }
  bool has_infoz() const { return size_.has_infoz(); }

  ctrl_t* control() const { return heap_or_soo_.heap.control; }
  void set_control(ctrl_t* control) { heap_or_soo_.heap.control = control; }
  void* slot_array() const { return heap_or_soo_.heap.slot_array; }
  void set_slots(void* slots) { heap_or_soo_.heap.slot_array = slots; }
  void* soo_data() { return heap_or_soo_.soo_data; }
  const void* soo_data() const { return heap_or_soo_.soo_data; }

  GrowthInfo& growth_info() const {
    return *reinterpret_cast<GrowthInfo*>(control() - sizeof(GrowthInfo));
  }
  size_t growth_left() const { return growth_info().GetGrowthLeft(); }
  void* backing_array_start() const { return control() - sizeof(GrowthInfo); }

  // Runs an element constructor or a slot transfer. Tables here have no reentrancy checks;
  // the hook keeps the call sites ready for one.
  template <typename F>
  void RunWithReentrancyGuard(F&& f) {
    std::forward<F>(f)();
  }

 private:
  size_t capacity_;
  HashtableSize size_;
  HeapOrSoo heap_or_soo_;
};

// Where things sit in a backing array of a given capacity.
class RawHashSetLayout {
 public:
  RawHashSetLayout(size_t capacity, size_t slot_size, size_t slot_align)
      : slot_offset_((sizeof(GrowthInfo) + NumControlBytes(capacity) + slot_align - 1) &
                     ~(slot_align - 1)),
        alloc_size_(
            RoundUp(slot_offset_ + capacity * slot_size, BackingArrayAlignment(slot_align))) {}

  static constexpr size_t BackingArrayAlignment(size_t slot_align) {
    return slot_align > alignof(GrowthInfo) ? slot_align : alignof(GrowthInfo);
  }
  static constexpr size_t control_offset() { return sizeof(GrowthInfo); }
  size_t slot_offset() const { return slot_offset_; }
  size_t alloc_size() const { return alloc_size_; }

 private:
  static constexpr size_t RoundUp(size_t n, size_t align) { return (n + align - 1) & ~(align - 1); }

  size_t slot_offset_;
  size_t alloc_size_;
};

inline void* SlotAddress(void* slot_array, size_t index, size_t slot_size) {
  return static_cast<char*>(slot_array) + index * slot_size;
}

// Where an insertion goes: the slot index and how many bytes were probed to find it.
struct FindInfo {
  size_t offset;
  size_t probe_length;
};

// ---------------------------------------------------------------------------------------------
// Control-byte writes. A byte among the first 7 is also written to its clone after the
// sentinel; for other bytes the clone index works out to the byte itself.

inline void SetCtrl(ctrl_t* ctrl, size_t capacity, size_t i, ctrl_t h) {
  ctrl[i] = h;
  ctrl[((i - NumClonedBytes()) & capacity) + (NumClonedBytes() & capacity)] = h;
}
inline void SetCtrl(ctrl_t* ctrl, size_t capacity, size_t i, h2_t h) {
  SetCtrl(ctrl, capacity, i, static_cast<ctrl_t>(h));
}
inline void SetCtrl(const CommonFields& common, size_t i, ctrl_t h) {
  SetCtrl(common.control(), common.capacity(), i, h);
}
inline void SetCtrl(const CommonFields& common, size_t i, h2_t h) {
  SetCtrl(common.control(), common.capacity(), i, static_cast<ctrl_t>(h));
}

// The probe sequence of `hash` in a table.
inline probe_seq probe(const CommonFields& common, size_t hash) {
  return probe_seq(H1(hash), common.capacity());
}

// The first empty or deleted slot on `h1`'s probe sequence.
FindInfo find_first_non_full_from_h1(const ctrl_t* ctrl, size_t h1, size_t capacity);

inline FindInfo find_first_non_full(const CommonFields& common, size_t hash) {
  return find_first_non_full_from_h1(common.control(), H1(hash), common.capacity());
}

// Calls cb(control byte, slot) for every element of a table of capacity 3 or more, given
// its raw parts. The callback may erase the element it is given.
template <typename Callback>
void IterateOverFullSlotsImpl(const ctrl_t* ctrl, void* slots, size_t capacity, size_t size,
                              size_t slot_size, Callback cb) {
  char* slot = static_cast<char*>(slots);
  if (capacity < kGroupWidth - 1) {
    // Capacity 3: the group at the sentinel holds the clones of all three slots.
    for (uint32_t lane : Group(ctrl + capacity).MaskFull()) {
      cb(ctrl + lane - 1, slot + (lane - 1) * slot_size);
    }
    return;
  }
  size_t remaining = size;
  while (remaining != 0) {
    for (uint32_t lane : Group(ctrl).MaskFull()) {
      cb(ctrl + lane, slot + lane * slot_size);
      --remaining;
    }
    ctrl += kGroupWidth;
    slot += kGroupWidth * slot_size;
  }
}

template <typename Callback>
void IterateOverFullSlots(const CommonFields& common, size_t slot_size, Callback cb) {
  IterateOverFullSlotsImpl(common.control(), common.slot_array(), common.capacity(), common.size(),
                           slot_size, cb);
}

// ---------------------------------------------------------------------------------------------
// The per-type operations a table type hands to the core.

struct PolicyFunctions {
  uint32_t key_size;
  uint32_t value_size;
  uint32_t slot_size;
  uint16_t slot_align;
  // 1 when the table keeps a single element inline, else 0.
  uint8_t soo_capacity;
  // 1 when tables of this type may be sampled.
  uint8_t is_hashtablez_eligible;

  // Returns the hasher object of the table.
  void* (*hash_fn)(CommonFields& common);
  // Hashes the key held in a slot, starting from `seed`.
  size_t (*hash_slot)(const void* hash_fn, void* slot, size_t seed);
  // Moves `count` consecutive slots to uninitialised storage, ending the sources' lifetime.
  void (*transfer_n)(void* set, void* dst_slot, void* src_slot, size_t count);
  // Returns the byte allocator of the table.
  void* (*get_char_alloc)(CommonFields& common);
  // Allocates `n` bytes of backing array.
  void* (*alloc)(void* alloc, size_t n);
  // Frees the backing array whose control bytes start at `ctrl`.
  void (*dealloc)(void* alloc, size_t capacity, ctrl_t* ctrl, size_t slot_size, size_t slot_align,
                  bool had_infoz);
  // Growth by doubling: moves every element of the old array that can be placed without
  // probing into the new array (already installed in `common`) and hands the others to
  // `encode_probed_element`.
  void (*find_new_positions_and_transfer_slots)(
      CommonFields& common, ctrl_t* old_ctrl, void* old_slots, void* probed_storage,
      void (*encode_probed_element)(void* probed_storage, h2_t h2, size_t source_offset,
                                    size_t h1));

  size_t soo_enabled() const { return soo_capacity == 1; }
};

// The getter for empty hashers and allocators: any address will do for an empty object.
void* GetRefForEmptyClass(CommonFields& common);

// Slot transfer of trivially relocatable slots of SlotSize bytes: a byte copy.
template <size_t SlotSize>
void TransferNRelocatable(void*, void* dst, void* src, size_t count) {
  std::memcpy(dst, src, SlotSize * count);
}

// The allocator for backing-array units. Empty allocators are made on the spot: the core's
// getter returns no real object for them.
template <typename UnitAlloc, typename Alloc>
UnitAlloc MakeUnitAlloc(void* alloc) {
  if constexpr (std::is_empty_v<Alloc> && std::is_default_constructible_v<Alloc>) {
    return UnitAlloc(Alloc());
  } else {
    return UnitAlloc(*static_cast<Alloc*>(alloc));
  }
}

template <size_t Alignment, typename Alloc>
void* AllocateBackingArray(void* alloc, size_t n) {
  struct alignas(Alignment) Unit {};
  using UnitAlloc = typename std::allocator_traits<Alloc>::template rebind_alloc<Unit>;
  UnitAlloc unit_alloc = MakeUnitAlloc<UnitAlloc, Alloc>(alloc);
  return std::allocator_traits<UnitAlloc>::allocate(unit_alloc,
                                                    (n + sizeof(Unit) - 1) / sizeof(Unit));
}

template <size_t Alignment, typename Alloc>
void DeallocateBackingArray(void* alloc, size_t capacity, ctrl_t* ctrl, size_t slot_size,
                            size_t slot_align, bool /*had_infoz*/) {
  struct alignas(Alignment) Unit {};
  using UnitAlloc = typename std::allocator_traits<Alloc>::template rebind_alloc<Unit>;
  UnitAlloc unit_alloc = MakeUnitAlloc<UnitAlloc, Alloc>(alloc);
  const RawHashSetLayout layout(capacity, slot_size, slot_align);
  std::allocator_traits<UnitAlloc>::deallocate(
      unit_alloc, reinterpret_cast<Unit*>(ctrl - RawHashSetLayout::control_offset()),
      (layout.alloc_size() + sizeof(Unit) - 1) / sizeof(Unit));
}

// Answer of TryFindNewIndexWithoutProbing when the element must be placed by probing.
inline constexpr size_t kProbedElementIndexSentinel = ~size_t{};

// During growth by doubling: where an element at `old_index` goes in the new table when it
// can be placed without a full probe, else kProbedElementIndexSentinel. An element that sat
// in its first probe group keeps its place in the group (the new index is the old one or the
// old one plus old capacity + 1, so no two elements meet). Otherwise, when its first probe
// group lies wholly before it in the old table, that group of the new table is already
// initialised and its first non-full byte can be taken.
inline size_t TryFindNewIndexWithoutProbing(size_t h1, size_t old_index, size_t old_capacity,
                                            ctrl_t* new_ctrl, size_t new_capacity) {
  size_t index_diff = old_index - h1;
  const size_t in_group_index = index_diff & (kGroupWidth - 1);
  index_diff -= in_group_index;
  if (KVTX_PREDICT_TRUE((index_diff & old_capacity) == 0)) {
    return (h1 + in_group_index) & new_capacity;
  }
  if (KVTX_PREDICT_FALSE((h1 & old_capacity) >= old_index)) return kProbedElementIndexSentinel;
  const size_t offset = h1 & new_capacity;
  if (const BitMask mask = Group(new_ctrl + offset).MaskNonFull(); KVTX_PREDICT_TRUE(mask)) {
    return offset + mask.LowestBitSet();
  }
  return kProbedElementIndexSentinel;
}

// ---------------------------------------------------------------------------------------------
// The shared operations. Each takes the table's fields and, where it allocates, moves or
// hashes, its PolicyFunctions.

// The paths of PrepareInsertLarge for a table without free room or with deleted slots:
// growth, rehashing in place, or reuse of a deleted slot.
size_t PrepareInsertLargeSlow(CommonFields& common, const PolicyFunctions& policy, size_t hash);

// Marks the slot `target` (the first empty slot that a probe for `hash` found) as taken by a
// new element of a table of capacity 3 or more and returns the index to construct into.
// Grows or rehashes first when the table has no room.
inline size_t PrepareInsertLarge(CommonFields& common, const PolicyFunctions& policy, size_t hash,
                                 FindInfo target) {
  GrowthInfo& growth_info = common.growth_info();
  if (KVTX_PREDICT_TRUE(growth_info.HasNoDeletedAndGrowthLeft())) {
    growth_info.OverwriteEmptyAsFull();
    SetCtrl(common, target.offset, H2(hash));
    common.increment_size();
    return target.offset;
  }
  return PrepareInsertLargeSlow(common, policy, hash);
}

// Returns (control pointer, slot) for a new element of a table of capacity 0 or 1 without
// small-object mode. `get_hash` returns the new key's hash for a given seed.
std::pair<ctrl_t*, void*> PrepareInsertSmallNonSoo(CommonFields& common,
                                                   const PolicyFunctions& policy,
                                                   FunctionRef<size_t(size_t)> get_hash);

// Moves the element of a full small-object table into a new capacity-3 array and returns the
// index for the new element. SooSlotSize > 0 with kTransferUsesMemcpy copies the old element
// as that many bytes; otherwise the policy's slot transfer moves it.
template <size_t SooSlotSize, bool kTransferUsesMemcpy>
size_t GrowSooTableToNextCapacityAndPrepareInsert(CommonFields& common,
                                                  const PolicyFunctions& policy,
                                                  FunctionRef<size_t(size_t)> get_hash,
                                                  bool force_sampling);

// Grows so that `new_size` (>= 1) elements fit without further growth.
void ReserveTableToFitNewSize(CommonFields& common, const PolicyFunctions& policy, size_t new_size);

// Gives a table without storage an empty array for `bucket_count` slots.
void ReserveEmptyNonAllocatedTableToFitBucketCount(CommonFields& common,
                                                   const PolicyFunctions& policy,
                                                   size_t bucket_count);

// Rebuilds to the smallest capacity that holds max(n, size); n = 0 shrinks to fit.
void Rehash(CommonFields& common, const PolicyFunctions& policy, size_t n);

// Rebuilds the table into a new array of `new_capacity` with a new seed.
void ResizeAllocatedTableWithSeedChange(CommonFields& common, const PolicyFunctions& policy,
                                        size_t new_capacity);

// Bookkeeping after the element of a capacity-1 table was destroyed.
void EraseMetaOnlySmall(CommonFields& common, bool soo_enabled, size_t slot_size);

// Bookkeeping after the element whose control byte is `ctrl` was destroyed: the slot becomes
// empty when no probe can have passed it, else deleted.
void EraseMetaOnlyLarge(CommonFields& common, const ctrl_t* ctrl, size_t slot_size);

// Empties a table of capacity 3 or more whose elements were destroyed, keeping its array
// (`reuse`) or freeing it.
void ClearBackingArray(CommonFields& common, const PolicyFunctions& policy, void* alloc, bool reuse,
                       bool soo_enabled);

// Fills the empty table `common` with copies of the elements of the non-empty `other`. When
// copy_fn throws, `common` holds exactly the copies made before it (for the owner to destroy)
// and the exception goes on.
void Copy(CommonFields& common, const PolicyFunctions& policy, const CommonFields& other,
          FunctionRef<void(void*, const void*)> copy_fn);

// Every special byte becomes empty and every full byte deleted: the first step of rehashing
// in place.
void ConvertDeletedToEmptyAndFullToDeleted(ctrl_t* ctrl, size_t capacity);

}  // namespace container_internal
}  // namespace KVTx_corex
