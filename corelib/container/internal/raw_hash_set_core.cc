#include "corelib/container/internal/raw_hash_set_core.h"

#include "corelib/base/log_severity.h"
#include "corelib/base/raw_logging.h"
#include "corelib/container/internal/hashtablez_sampler.h"

#include <cstring>

namespace KVTx_corex {
namespace container_internal {
namespace {

constexpr size_t kNone = ~size_t{};

void ResetCtrl(ctrl_t* ctrl, size_t capacity) {
  if (capacity < 3) return;  // capacity-1 arrays have no control bytes
  std::memset(ctrl, static_cast<int>(ctrl_t::kEmpty), NumControlBytes(capacity));
  ctrl[capacity] = ctrl_t::kSentinel;
}

// Allocates a backing array for `capacity` without installing it.
std::pair<ctrl_t*, void*> AllocateArray(CommonFields& common, const PolicyFunctions& policy,
                                        size_t capacity) {
  const RawHashSetLayout layout(capacity, policy.slot_size, policy.slot_align);
  char* mem = static_cast<char*>(policy.alloc(policy.get_char_alloc(common), layout.alloc_size()));
  return {reinterpret_cast<ctrl_t*>(mem + RawHashSetLayout::control_offset()),
          mem + layout.slot_offset()};
}

void InstallArray(CommonFields& common, size_t capacity, std::pair<ctrl_t*, void*> array) {
  common.set_capacity(capacity);
  common.set_control(array.first);
  common.set_slots(array.second);
}

void DeallocateArray(CommonFields& common, const PolicyFunctions& policy, void* alloc,
                     size_t capacity, ctrl_t* ctrl) {
  policy.dealloc(alloc, capacity, ctrl, policy.slot_size, policy.slot_align, common.has_infoz());
}

void TransferOne(CommonFields& common, const PolicyFunctions& policy, void* dst, void* src) {
  common.RunWithReentrancyGuard([&] { policy.transfer_n(&common, dst, src, 1); });
}

// An erased slot may become empty only when no probe sequence can have passed over it while
// it was full, i.e. when the slot lies in a window of fewer than 8 non-empty bytes. Lookups
// stop at the first group with an empty byte, and every group that contains the slot then
// contains one.
bool WasNeverFull(const CommonFields& common, size_t index) {
  if (common.capacity() < 2 * kGroupWidth - 1) return true;  // one group covers the table
  const size_t index_before = (index - kGroupWidth) & common.capacity();
  const BitMask empty_after = Group(common.control() + index).MaskEmpty();
  const BitMask empty_before = Group(common.control() + index_before).MaskEmpty();
  return empty_before && empty_after &&
         empty_after.TrailingZeros() + empty_before.LeadingZeros() < kGroupWidth;
}

// Gives an empty table without storage (capacity 0, or 1 in small-object mode) a fresh,
// empty array and a new seed.
void ResizeEmptyNonAllocatedTableImpl(CommonFields& common, const PolicyFunctions& policy,
                                      size_t new_capacity) {
  InstallArray(common, new_capacity, AllocateArray(common, policy, new_capacity));
  common.set_seed(NextSeed());
  ResetCtrl(common.control(), new_capacity);
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(new_capacity));
}

// Moves the element of a full small-object table into a new array of `new_capacity` with a
// new seed.
void ResizeFullSooTable(CommonFields& common, const PolicyFunctions& policy, size_t new_capacity) {
  common.set_seed(NextSeed());
  const size_t hash = policy.hash_slot(policy.hash_fn(common), common.soo_data(), common.seed());
  const std::pair<ctrl_t*, void*> array = AllocateArray(common, policy, new_capacity);
  ResetCtrl(array.first, new_capacity);
  size_t index = H1(hash) & new_capacity;
  if (index == new_capacity) index = 0;  // the sentinel's position; 0 is in the same group
  SetCtrl(array.first, new_capacity, index, H2(hash));
  // The element must leave `soo_data` before the heap pointers overwrite it.
  TransferOne(common, policy, SlotAddress(array.second, index, policy.slot_size),
              common.soo_data());
  InstallArray(common, new_capacity, array);
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(new_capacity) - 1);
}

void ReserveAllocatedTable(CommonFields& common, const PolicyFunctions& policy, size_t new_size) {
  const size_t new_capacity = SizeToCapacity(new_size);
  if (policy.soo_enabled() && common.capacity() == 1) {
    ResizeFullSooTable(common, policy, new_capacity);
    return;
  }
  ResizeAllocatedTableWithSeedChange(common, policy, new_capacity);
}

// Control bytes of a new capacity-3 table holding the old element at index 1 and the new one
// at `new_index` (0 or 2): {new or empty, old, new or empty, sentinel, clones, empty...}.
void InitializeThreeElementsControlBytes(ctrl_t* ctrl, h2_t old_h2, h2_t new_h2, size_t new_index) {
  ResetCtrl(ctrl, 3);
  SetCtrl(ctrl, 3, 1, old_h2);
  SetCtrl(ctrl, 3, new_index, new_h2);
}

// The forced-sampling variant of the small-object growth: an empty table gets a capacity-3
// array with the new element at index 1.
size_t GrowEmptySooTableToNextCapacityForceSamplingAndPrepareInsert(
    CommonFields& common, const PolicyFunctions& policy, FunctionRef<size_t(size_t)> get_hash) {
  HashtablezInfoHandle infoz =
      ForcedTrySample(policy.slot_size, policy.key_size, policy.value_size, policy.soo_capacity);
  static_cast<void>(infoz);
  ResizeEmptyNonAllocatedTableImpl(common, policy, 3);
  const size_t hash = get_hash(common.seed());
  SetCtrl(common, 1, H2(hash));
  common.increment_size();
  common.growth_info().OverwriteEmptyAsFull();
  return 1;
}

// Growth from capacity 3 to 7: old byte i moves to i + 1, which the old array already holds
// in that order from its sentinel on (sentinel, three clones, empty bytes).
void GrowIntoSingleGroupShuffleControlBytes(const ctrl_t* old_ctrl, ctrl_t* new_ctrl) {
  std::memcpy(new_ctrl, old_ctrl + 3, kGroupWidth);
  new_ctrl[0] = ctrl_t::kEmpty;
  new_ctrl[7] = ctrl_t::kSentinel;
  std::memcpy(new_ctrl + 8, new_ctrl, NumClonedBytes());
}

// A probed element waiting to be placed after growth: its H2, its old index and enough low
// bits of H1 to probe the new table. Old index and H1 split the bits left after H2, H1 taking
// the extra bit the doubled capacity needs.
template <typename IntType, size_t kTotalBits>
struct ProbedItemImpl {
  static constexpr size_t kMaxOldBits = (kTotalBits - 7) / 2;
  static constexpr size_t kMaxNewBits = kTotalBits - 7 - kMaxOldBits;
  static constexpr size_t kMaxNewCapacity =
      kMaxNewBits >= 64 ? ~size_t{} : (size_t{1} << kMaxNewBits) - 1;

  ProbedItemImpl() = default;
  ProbedItemImpl(h2_t h2_in, size_t source_offset_in, size_t h1_in)
      : h2(h2_in), source_offset(static_cast<IntType>(source_offset_in)),
        h1(static_cast<IntType>(h1_in)) {}

  IntType h2 : 7;
  IntType source_offset : kMaxOldBits;
  IntType h1 : kMaxNewBits;
};

using ProbedItem4Bytes = ProbedItemImpl<uint32_t, 32>;
using ProbedItem8Bytes = ProbedItemImpl<uint64_t, 64>;
using ProbedItem16Bytes = ProbedItemImpl<uint64_t, 122>;
static_assert(sizeof(ProbedItem4Bytes) == 4);
static_assert(sizeof(ProbedItem8Bytes) == 8);
static_assert(sizeof(ProbedItem16Bytes) == 16);
static_assert(ProbedItem4Bytes::kMaxNewCapacity == 8191);
static_assert(ProbedItem8Bytes::kMaxNewCapacity == 0x1FFFFFFF);

// Places probed elements into the new table (installed in `common`), whose sentinel and
// cloned bytes are already written.
template <typename ProbedItem>
void DecodeAndInsertImpl(CommonFields& common, const PolicyFunctions& policy, const char* begin,
                         const char* end, void* old_slots) {
  const size_t slot_size = policy.slot_size;
  for (const char* pos = begin; pos < end; pos += sizeof(ProbedItem)) {
    ProbedItem item;
    std::memcpy(&item, pos, sizeof(item));
    const FindInfo target =
        find_first_non_full_from_h1(common.control(), item.h1, common.capacity());
    SetCtrl(common, target.offset, static_cast<h2_t>(item.h2));
    TransferOne(common, policy, SlotAddress(common.slot_array(), target.offset, slot_size),
                SlotAddress(old_slots, item.source_offset, slot_size));
  }
}

// Places the elements whose old control bytes were marked with 0xFF, from the first marked
// index to the end of the old table.
void ProcessProbedMarkedElements(CommonFields& common, const PolicyFunctions& policy,
                                 const ctrl_t* old_ctrl, void* old_slots, size_t start) {
  const size_t old_capacity = common.capacity() / 2;
  const size_t slot_size = policy.slot_size;
  const size_t seed = common.seed();
  void* hash_fn = policy.hash_fn(common);
  for (size_t i = start; i < old_capacity; ++i) {
    if (old_ctrl[i] != ctrl_t::kSentinel) continue;
    void* old_slot = SlotAddress(old_slots, i, slot_size);
    const size_t hash = policy.hash_slot(hash_fn, old_slot, seed);
    const FindInfo target = find_first_non_full(common, hash);
    SetCtrl(common, target.offset, H2(hash));
    TransferOne(common, policy, SlotAddress(common.slot_array(), target.offset, slot_size),
                old_slot);
  }
}

// Keeps the probed elements of a growth without allocating: a 512-byte buffer on the stack,
// then the start of the old backing array (its growth info and the control bytes already
// read), then marks in the old control bytes.
template <typename ProbedItem, bool kGuaranteedFitToBuffer>
class ProbedItemEncoder {
 public:
  static constexpr size_t kBufferBytes = 512;

  explicit ProbedItemEncoder(ctrl_t* old_ctrl) : pos_(buffer_), old_ctrl_(old_ctrl) {}

  static void EncodeProbedElement(void* storage, h2_t h2, size_t source_offset, size_t h1) {
    static_cast<ProbedItemEncoder*>(storage)->EncodeItem(ProbedItem(h2, source_offset, h1));
  }

  void DecodeAndInsertToTable(CommonFields& common, const PolicyFunctions& policy,
                              void* old_slots) const {
    DecodeAndInsertImpl<ProbedItem>(common, policy, reinterpret_cast<const char*>(buffer_),
                                    reinterpret_cast<const char*>(pos_), old_slots);
    if constexpr (!kGuaranteedFitToBuffer) {
      if (overflow_start_ != nullptr) {
        DecodeAndInsertImpl<ProbedItem>(common, policy, overflow_start_, overflow_pos_, old_slots);
      }
      if (first_marked_ != kNone) {
        ProcessProbedMarkedElements(common, policy, old_ctrl_, old_slots, first_marked_);
      }
    }
  }

 private:
  static constexpr size_t kBufferItems = kBufferBytes / sizeof(ProbedItem);

  void EncodeItem(ProbedItem item) {
    if (kGuaranteedFitToBuffer || KVTX_PREDICT_TRUE(pos_ != buffer_ + kBufferItems)) {
      *pos_++ = item;
      return;
    }
    EncodeItemOverflow(item);
  }

  KVTX_ATTRIBUTE_NOINLINE void EncodeItemOverflow(ProbedItem item) {
    const size_t source = item.source_offset;
    if (first_marked_ == kNone) {
      if (overflow_start_ == nullptr) {
        // The array starts 8 bytes before the control bytes and is aligned for the items.
        constexpr uintptr_t kWord = sizeof(ProbedItem) == 4 ? 4 : 8;
        constexpr uintptr_t kBack = kWord == 4 ? 5 : 1;
        const uintptr_t start = (reinterpret_cast<uintptr_t>(old_ctrl_) - kBack) & ~(kWord - 1);
        overflow_start_ = overflow_pos_ = reinterpret_cast<char*>(start);
      }
      // Everything before this element's own control byte has been read already.
      if (overflow_pos_ + sizeof(ProbedItem) <= reinterpret_cast<char*>(old_ctrl_ + source)) {
        std::memcpy(overflow_pos_, &item, sizeof(item));
        overflow_pos_ += sizeof(item);
        return;
      }
      first_marked_ = source;
    }
    old_ctrl_[source] = ctrl_t::kSentinel;
  }

  ProbedItem buffer_[kBufferItems];
  ProbedItem* pos_;
  ctrl_t* old_ctrl_;
  char* overflow_start_ = nullptr;
  char* overflow_pos_ = nullptr;
  size_t first_marked_ = kNone;
};

template <typename Encoder>
void GrowToNextCapacity(CommonFields& common, const PolicyFunctions& policy, ctrl_t* old_ctrl,
                        void* old_slots) {
  Encoder encoder(old_ctrl);
  policy.find_new_positions_and_transfer_slots(common, old_ctrl, old_slots, &encoder,
                                               &Encoder::EncodeProbedElement);
  ctrl_t* new_ctrl = common.control();
  const size_t new_capacity = common.capacity();
  new_ctrl[new_capacity] = ctrl_t::kSentinel;
  std::memcpy(new_ctrl + new_capacity + 1, new_ctrl, NumClonedBytes());
  encoder.DecodeAndInsertToTable(common, policy, old_slots);
}

void GrowToNextCapacityDispatch(CommonFields& common, const PolicyFunctions& policy,
                                ctrl_t* old_ctrl, void* old_slots) {
  const size_t new_capacity = common.capacity();
  if (new_capacity <= 255) {
    // At most 109 elements of the old table: 128 items always fit the buffer.
    GrowToNextCapacity<ProbedItemEncoder<ProbedItem4Bytes, true>>(common, policy, old_ctrl,
                                                                  old_slots);
  } else if (new_capacity <= ProbedItem4Bytes::kMaxNewCapacity) {
    GrowToNextCapacity<ProbedItemEncoder<ProbedItem4Bytes, false>>(common, policy, old_ctrl,
                                                                   old_slots);
  } else if (new_capacity <= ProbedItem8Bytes::kMaxNewCapacity) {
    GrowToNextCapacity<ProbedItemEncoder<ProbedItem8Bytes, false>>(common, policy, old_ctrl,
                                                                   old_slots);
  } else {
    GrowToNextCapacity<ProbedItemEncoder<ProbedItem16Bytes, false>>(common, policy, old_ctrl,
                                                                    old_slots);
  }
}

// Doubles the capacity (keeping the seed) and returns the index for the new element.
size_t GrowToNextCapacityAndPrepareInsert(CommonFields& common, const PolicyFunctions& policy,
                                          size_t new_hash) {
  const size_t old_capacity = common.capacity();
  ctrl_t* const old_ctrl = common.control();
  void* const old_slots = common.slot_array();
  const size_t new_capacity = NextCapacity(old_capacity);
  void* alloc = policy.get_char_alloc(common);
  const std::pair<ctrl_t*, void*> array = AllocateArray(common, policy, new_capacity);
  InstallArray(common, new_capacity, array);

  if (old_capacity == 3) {
    // A capacity-3 table grows only when all three slots are full.
    GrowIntoSingleGroupShuffleControlBytes(old_ctrl, array.first);
    common.RunWithReentrancyGuard([&] {
      policy.transfer_n(&common, SlotAddress(array.second, 1, policy.slot_size), old_slots, 3);
    });
  } else {
    GrowToNextCapacityDispatch(common, policy, old_ctrl, old_slots);
  }
  DeallocateArray(common, policy, alloc, old_capacity, old_ctrl);

  common.increment_size();
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(new_capacity) - common.size());
  size_t index;
  if (old_capacity == 3) {
    // Slots 1-3 hold the old elements; 0 and 4-6 are free.
    index = ((common.seed() ^ new_hash) & 1) ? 0 : 6;
  } else {
    index = find_first_non_full(common, new_hash).offset;
  }
  SetCtrl(common, index, H2(new_hash));
  return index;
}

// Rehashes in place: every element goes back to the earliest free slot of its probe
// sequence, and the deleted slots become empty. The seed does not change.
void DropDeletesWithoutResize(CommonFields& common, const PolicyFunctions& policy) {
  ctrl_t* const ctrl = common.control();
  const size_t capacity = common.capacity();
  void* const slots = common.slot_array();
  const size_t slot_size = policy.slot_size;
  const size_t seed = common.seed();
  void* hash_fn = policy.hash_fn(common);

  ConvertDeletedToEmptyAndFullToDeleted(ctrl, capacity);
  // Now every element's byte reads deleted (not yet placed) and every other byte empty. A
  // known empty slot serves as the spare for swapping two unplaced elements.
  size_t spare = kNone;
  for (size_t i = 0; i != capacity; ++i) {
    if (IsEmpty(ctrl[i])) {
      spare = i;
      continue;
    }
    if (!IsDeleted(ctrl[i])) continue;

    void* slot = SlotAddress(slots, i, slot_size);
    const size_t hash = policy.hash_slot(hash_fn, slot, seed);
    const size_t target = find_first_non_full(common, hash).offset;
    const size_t probe_offset = H1(hash) & capacity;
    // Already in the right group of its probe sequence: it stays.
    if ((((target - probe_offset) ^ (i - probe_offset)) & capacity) < kGroupWidth) {
      SetCtrl(common, i, H2(hash));
      continue;
    }
    void* target_slot = SlotAddress(slots, target, slot_size);
    if (IsEmpty(ctrl[target])) {
      SetCtrl(common, target, H2(hash));
      TransferOne(common, policy, target_slot, slot);
      SetCtrl(common, i, ctrl_t::kEmpty);
      spare = i;
    } else {
      // The target holds another unplaced element: swap the two through the spare slot and
      // look at slot i again.
      SetCtrl(common, target, H2(hash));
      if (spare == kNone) {
        spare = i + 1;
        while (!IsEmpty(ctrl[spare])) ++spare;
      }
      void* spare_slot = SlotAddress(slots, spare, slot_size);
      TransferOne(common, policy, spare_slot, target_slot);
      TransferOne(common, policy, target_slot, slot);
      TransferOne(common, policy, slot, spare_slot);
      --i;
    }
  }
}

size_t RehashOrGrowToNextCapacityAndPrepareInsert(CommonFields& common,
                                                  const PolicyFunctions& policy, size_t new_hash) {
  const size_t capacity = common.capacity();
  // Rehashing in place pays off only while the table is well below its maximum load; a
  // small table is cheaper to double.
  if (capacity < 9 || common.size() * 32 > capacity * 25) {
    return GrowToNextCapacityAndPrepareInsert(common, policy, new_hash);
  }
  DropDeletesWithoutResize(common, policy);
  common.increment_size();
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(capacity) - common.size());
  const size_t index = find_first_non_full(common, new_hash).offset;
  SetCtrl(common, index, H2(new_hash));
  return index;
}

}  // namespace

void HashTableSizeOverflow() {
  raw_log_internal::RawLog(LogSeverity::kFatal, "raw_hash_set", 64, "Hash table size overflow");
  __builtin_trap();
}

uint16_t NextSeed() {
  thread_local uint16_t seed = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&seed));
  seed = static_cast<uint16_t>(seed + 0xAD53);
  return seed;
}

void* GetRefForEmptyClass(CommonFields& common) {
  return &common;
}

FindInfo find_first_non_full_from_h1(const ctrl_t* ctrl, size_t h1, size_t capacity) {
  const size_t offset = h1 & capacity;
  if (IsEmptyOrDeleted(ctrl[offset])) return {offset, 0};
  probe_seq seq(h1, capacity);
  while (true) {
    if (const BitMask mask = Group(ctrl + seq.offset()).MaskEmptyOrDeleted()) {
      return {seq.offset(mask.LowestBitSet()), seq.index()};
    }
    seq.next();
  }
}

void ConvertDeletedToEmptyAndFullToDeleted(ctrl_t* ctrl, size_t capacity) {
  constexpr uint64_t kMsbs = 0x8080808080808080ULL;
  constexpr uint64_t kLsbs = 0x0101010101010101ULL;
  for (ctrl_t* pos = ctrl; pos < ctrl + capacity; pos += kGroupWidth) {
    uint64_t word;
    std::memcpy(&word, pos, sizeof(word));
    // Per byte: top bit set (empty, deleted, sentinel) -> 0x80; top bit clear -> 0xFE.
    const uint64_t top = word & kMsbs;
    const uint64_t converted = (~top + (top >> 7)) & ~kLsbs;
    std::memcpy(pos, &converted, sizeof(converted));
  }
  std::memcpy(ctrl + capacity + 1, ctrl, NumClonedBytes());
  ctrl[capacity] = ctrl_t::kSentinel;
}

size_t PrepareInsertLargeSlow(CommonFields& common, const PolicyFunctions& policy, size_t hash) {
  GrowthInfo& growth_info = common.growth_info();
  if (growth_info.HasNoGrowthLeftAndNoDeleted()) {
    return GrowToNextCapacityAndPrepareInsert(common, policy, hash);
  }
  if (growth_info.HasNoGrowthLeftAndDeleted()) {
    return RehashOrGrowToNextCapacityAndPrepareInsert(common, policy, hash);
  }
  // Room left and deleted slots present: an earlier deleted slot on the probe sequence may
  // be reused, which costs no growth.
  const FindInfo target = find_first_non_full(common, hash);
  common.increment_size();
  growth_info.OverwriteControlAsFull(common.control()[target.offset]);
  SetCtrl(common, target.offset, H2(hash));
  return target.offset;
}

std::pair<ctrl_t*, void*> PrepareInsertSmallNonSoo(CommonFields& common,
                                                   const PolicyFunctions& policy,
                                                   FunctionRef<size_t(size_t)> get_hash) {
  const size_t slot_size = policy.slot_size;
  if (common.capacity() == 0) {
    // The first element of a table without storage gets a capacity-1 array and no seed.
    InstallArray(common, 1, AllocateArray(common, policy, 1));
    common.increment_size();
    return {SooControl(), common.slot_array()};
  }
  if (common.empty()) {
    common.increment_size();
    return {SooControl(), common.slot_array()};
  }

  // Capacity 1 and full: grow to 3 with a new seed, the old element at index 1.
  ctrl_t* const old_ctrl = common.control();
  void* const old_slot = common.slot_array();
  void* alloc = policy.get_char_alloc(common);
  common.set_seed(NextSeed());
  const size_t seed = common.seed();
  const size_t old_hash = policy.hash_slot(policy.hash_fn(common), old_slot, seed);
  const size_t new_hash = get_hash(seed);
  const size_t new_index = (seed ^ new_hash) & 2;
  const std::pair<ctrl_t*, void*> array = AllocateArray(common, policy, 3);
  InitializeThreeElementsControlBytes(array.first, H2(old_hash), H2(new_hash), new_index);
  TransferOne(common, policy, SlotAddress(array.second, 1, slot_size), old_slot);
  DeallocateArray(common, policy, alloc, 1, old_ctrl);
  InstallArray(common, 3, array);
  common.increment_size();
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(3) - 2);
  return {array.first + new_index, SlotAddress(array.second, new_index, slot_size)};
}

template <size_t SooSlotSize, bool kTransferUsesMemcpy>
size_t GrowSooTableToNextCapacityAndPrepareInsert(CommonFields& common,
                                                  const PolicyFunctions& policy,
                                                  FunctionRef<size_t(size_t)> get_hash,
                                                  bool force_sampling) {
  if (KVTX_PREDICT_FALSE(force_sampling)) {
    return GrowEmptySooTableToNextCapacityForceSamplingAndPrepareInsert(common, policy, get_hash);
  }
  common.set_seed(NextSeed());
  const size_t seed = common.seed();
  const size_t old_hash = policy.hash_slot(policy.hash_fn(common), common.soo_data(), seed);
  const size_t new_hash = get_hash(seed);
  const size_t new_index = (seed ^ new_hash) & 2;
  const std::pair<ctrl_t*, void*> array = AllocateArray(common, policy, 3);
  InitializeThreeElementsControlBytes(array.first, H2(old_hash), H2(new_hash), new_index);
  // The old element leaves `soo_data` before the heap pointers overwrite it.
  void* const target = SlotAddress(array.second, 1, policy.slot_size);
  if constexpr (kTransferUsesMemcpy) {
    std::memcpy(target, common.soo_data(), SooSlotSize);
  } else {
    TransferOne(common, policy, target, common.soo_data());
  }
  InstallArray(common, 3, array);
  common.increment_size();
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(3) - 2);
  return new_index;
}

template size_t GrowSooTableToNextCapacityAndPrepareInsert<0, false>(CommonFields&,
                                                                     const PolicyFunctions&,
                                                                     FunctionRef<size_t(size_t)>,
                                                                     bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<1, true>(CommonFields&,
                                                                    const PolicyFunctions&,
                                                                    FunctionRef<size_t(size_t)>,
                                                                    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<4, true>(CommonFields&,
                                                                    const PolicyFunctions&,
                                                                    FunctionRef<size_t(size_t)>,
                                                                    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<8, true>(CommonFields&,
                                                                    const PolicyFunctions&,
                                                                    FunctionRef<size_t(size_t)>,
                                                                    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<16, true>(CommonFields&,
                                                                     const PolicyFunctions&,
                                                                     FunctionRef<size_t(size_t)>,
                                                                     bool);

void ReserveTableToFitNewSize(CommonFields& common, const PolicyFunctions& policy,
                              size_t new_size) {
  if (new_size > MaxValidSize(policy.slot_size)) HashTableSizeOverflow();
  const size_t capacity = common.capacity();
  if (common.empty() && capacity <= policy.soo_capacity) {
    // Small-object mode already holds one element without storage.
    if (new_size <= policy.soo_capacity) return;
    ResizeEmptyNonAllocatedTableImpl(common, policy, SizeToCapacity(new_size));
    return;
  }
  const size_t fits = capacity < 2 ? capacity : common.size() + common.growth_left();
  if (new_size <= fits) return;
  ReserveAllocatedTable(common, policy, new_size);
}

void ReserveEmptyNonAllocatedTableToFitBucketCount(CommonFields& common,
                                                   const PolicyFunctions& policy,
                                                   size_t bucket_count) {
  const size_t new_capacity = NormalizeCapacity(bucket_count);
  if (CapacityToGrowth(new_capacity) > MaxValidSize(policy.slot_size)) HashTableSizeOverflow();
  if (new_capacity <= policy.soo_capacity) return;
  ResizeEmptyNonAllocatedTableImpl(common, policy, new_capacity);
}

void Rehash(CommonFields& common, const PolicyFunctions& policy, size_t n) {
  const size_t capacity = common.capacity();
  if (n == 0) {
    if (capacity <= policy.soo_capacity) return;
    if (common.empty()) {
      DeallocateArray(common, policy, policy.get_char_alloc(common), capacity, common.control());
      common = CommonFields(policy.soo_enabled());
      return;
    }
    if (policy.soo_enabled() && common.size() == 1) {
      // Back to small-object mode. The pointers are saved first: the element moves into the
      // bytes that hold them.
      ctrl_t* const old_ctrl = common.control();
      void* alloc = policy.get_char_alloc(common);
      void* element = nullptr;
      IterateOverFullSlots(common, policy.slot_size,
                           [&](const ctrl_t*, void* slot) { element = slot; });
      TransferOne(common, policy, common.soo_data(), element);
      DeallocateArray(common, policy, alloc, capacity, old_ctrl);
      common.set_capacity(1);
      common.set_full_soo();
      return;
    }
  } else if (CapacityToGrowth(NormalizeCapacity(n)) > MaxValidSize(policy.slot_size)) {
    HashTableSizeOverflow();
  }

  const size_t size = common.size();
  const size_t new_capacity = NormalizeCapacity(n | (size == 0 ? 0 : SizeToCapacity(size)));
  if (n != 0 && new_capacity <= capacity) return;
  if (policy.soo_enabled() && capacity == 1 && size == 1) {
    ResizeFullSooTable(common, policy, new_capacity);
  } else if (size == 0 && capacity <= policy.soo_capacity) {
    ResizeEmptyNonAllocatedTableImpl(common, policy, new_capacity);
  } else {
    ResizeAllocatedTableWithSeedChange(common, policy, new_capacity);
  }
}

void ResizeAllocatedTableWithSeedChange(CommonFields& common, const PolicyFunctions& policy,
                                        size_t new_capacity) {
  const size_t old_capacity = common.capacity();
  ctrl_t* const old_ctrl = common.control();
  void* const old_slots = common.slot_array();
  const size_t size = common.size();
  const size_t slot_size = policy.slot_size;
  void* alloc = policy.get_char_alloc(common);

  const std::pair<ctrl_t*, void*> array = AllocateArray(common, policy, new_capacity);
  InstallArray(common, new_capacity, array);
  common.set_seed(NextSeed());
  ResetCtrl(array.first, new_capacity);
  const size_t seed = common.seed();
  void* hash_fn = policy.hash_fn(common);
  const auto reinsert = [&](void* old_slot) {
    size_t target = 0;
    if (new_capacity > 1) {
      const size_t hash = policy.hash_slot(hash_fn, old_slot, seed);
      target = find_first_non_full(common, hash).offset;
      SetCtrl(common, target, H2(hash));
    }
    TransferOne(common, policy, SlotAddress(array.second, target, slot_size), old_slot);
  };
  if (old_capacity == 1) {
    if (size == 1) reinsert(old_slots);
  } else {
    IterateOverFullSlotsImpl(old_ctrl, old_slots, old_capacity, size, slot_size,
                             [&](const ctrl_t*, void* slot) { reinsert(slot); });
  }
  DeallocateArray(common, policy, alloc, old_capacity, old_ctrl);
  common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(new_capacity) - size);
}

void EraseMetaOnlySmall(CommonFields& common, bool soo_enabled, size_t /*slot_size*/) {
  if (soo_enabled) {
    common.set_empty_soo();
  } else {
    common.decrement_size();
  }
}

void EraseMetaOnlyLarge(CommonFields& common, const ctrl_t* ctrl, size_t /*slot_size*/) {
  const size_t index = static_cast<size_t>(ctrl - common.control());
  common.decrement_size();
  if (WasNeverFull(common, index)) {
    SetCtrl(common, index, ctrl_t::kEmpty);
    common.growth_info().OverwriteFullAsEmpty();
    return;
  }
  common.growth_info().OverwriteFullAsDeleted();
  SetCtrl(common, index, ctrl_t::kDeleted);
}

void ClearBackingArray(CommonFields& common, const PolicyFunctions& policy, void* alloc, bool reuse,
                       bool soo_enabled) {
  if (reuse) {
    common.set_size_to_zero();
    ResetCtrl(common.control(), common.capacity());
    common.growth_info().InitGrowthLeftNoDeleted(CapacityToGrowth(common.capacity()));
    return;
  }
  DeallocateArray(common, policy, alloc, common.capacity(), common.control());
  common = CommonFields(soo_enabled);
}

void Copy(CommonFields& common, const PolicyFunctions& policy, const CommonFields& other,
          FunctionRef<void(void*, const void*)> copy_fn) {
  const size_t size = other.size();
  const size_t slot_size = policy.slot_size;
  if (size == 1) {
    const void* other_slot = nullptr;
    if (other.capacity() == 1) {
      other_slot = policy.soo_enabled() ? other.soo_data() : other.slot_array();
    } else {
      IterateOverFullSlots(other, slot_size, [&](const ctrl_t*, void* slot) { other_slot = slot; });
    }
    if (policy.soo_enabled()) {
      copy_fn(common.soo_data(), other_slot);
      common.set_full_soo();
      return;
    }
    ReserveTableToFitNewSize(common, policy, 1);
    copy_fn(common.slot_array(), other_slot);
    common.increment_size();
    return;
  }

  ReserveTableToFitNewSize(common, policy, size);
  const size_t seed = common.seed();
  void* hash_fn = policy.hash_fn(common);
  // A copy that throws leaves the table to its owner's destructor (the copying constructors
  // delegate, so it runs): the table must then hold exactly the elements copied so far. A
  // slot is marked full only once its element exists, and the count is settled on the way
  // out.
  size_t copied = 0;
  try {
    IterateOverFullSlots(other, slot_size, [&](const ctrl_t*, void* that_slot) {
      const size_t hash = policy.hash_slot(hash_fn, that_slot, seed);
      const size_t target = find_first_non_full(common, hash).offset;
      copy_fn(SlotAddress(common.slot_array(), target, slot_size), that_slot);
      SetCtrl(common, target, H2(hash));
      ++copied;
    });
  } catch (...) {
    common.increment_size(copied);
    common.growth_info().OverwriteManyEmptyAsFull(copied);
    throw;
  }
  common.increment_size(size);
  common.growth_info().OverwriteManyEmptyAsFull(size);
}

}  // namespace container_internal
}  // namespace KVTx_corex
