/*
 * Stores a byte sequence as a list of pointers to reference-counted blocks or, while it has no
 * blocks, as a few bytes inside the object itself. Up to two block pointers also fit inside the
 * object; a longer list lives on the heap as two equal halves, the pointers and then the offsets
 * at which the blocks start. Copied bytes mostly enter through AppendBuffer and PrependBuffer,
 * which choose between inline bytes, spare room in an end block and a new block. Offsets count
 * only relative to the first one, so the front can change without rewriting the rest.
 */
#include "bytes/plenko/base/chain.h"

#include "bytes/plenko/base/assert.h"
#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/external_ref.h"
#include "bytes/plenko/base/memory_estimator.h"
#include "bytes/plenko/base/string_utils.h"
#include "bytes/plenko/base/write_padding.h"
#include "corelib/strings/small_copy.h"
#include "corelib/zalloc/sized_new.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

namespace KVTx_plenko {

namespace {

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

// Block arrays of this many slots or more are refused: their size in bytes would overflow.
constexpr size_t kMaxBlockPtrs = size_t{1} << 60;

// Stops at 0 where unsigned subtraction would wrap: 3 minus 5 gives 0, not a huge number.
size_t SaturatingSub(size_t a, size_t b) {
  return a > b ? a - b : 0;
}

}  // namespace

// Blocks.

Chain::RawBlock* Chain::RawBlock::NewInternal(size_t min_capacity) {
  const size_t requested = kInternalAllocatedOffset + std::max(min_capacity, kMinCapacity);
  // The allocator may hand out more than was asked for and reports the real size. The surplus
  // becomes capacity, because the end of the block is set from that size.
  const KVTx_sized_ptr_t allocation = KVTx___size_returning_new(requested);
  char* const begin = static_cast<char*>(allocation.p);
  return new (begin)
      RawBlock(begin + kInternalAllocatedOffset, begin + std::max(allocation.n, requested));
}

void Chain::RawBlock::Destroy() {
  if (is_external()) {
    methods_->delete_block(this);
    return;
  }
  // Worked out from allocated_end_ before the destructor runs, because the sized delete needs it
  // afterwards.
  const size_t allocated =
      std::max(static_cast<size_t>(allocated_end_ - reinterpret_cast<char*>(this)),
               kInternalAllocatedOffset + kMinCapacity);
  this->~RawBlock();
  ::operator delete(static_cast<void*>(this), allocated);
}

// True when the spare bytes exceed the used ones by more than kWasteAllowance, with the header
// counted in the total. The extra bytes are those about to be added. Each comparison comes before
// the subtraction it protects from wrapping around.
bool Chain::RawBlock::IsWasteful(size_t extra) const {
  if (is_external()) return false;
  const size_t total = kInternalAllocatedOffset + capacity();
  const size_t used = size_ + extra;
  return total >= used && total - used > kWasteAllowance && total - used - kWasteAllowance > used;
}

// Makes a compact internal block with the same bytes, so that a caller can let go of an oversized
// one. The caller owns the new block's reference.
Chain::RawBlock* Chain::RawBlock::Copy() const {
  RawBlock* const block = NewInternal(size_);
  block->Append(bytes());
  return block;
}

void Chain::RawBlock::RegisterSubobjects(MemoryEstimator& memory_estimator) const {
  if (is_external()) methods_->register_subobjects(*this, memory_estimator);
}

void Chain::RawBlock::DumpStructure(std::ostream& dest) const {
  dest << "block {";
  const size_t count = ref_count();
  if (count != 1) dest << " ref_count: " << count;
  dest << " size: " << size_;
  if (is_internal()) {
    if (data_ != allocated_begin()) dest << " space_before: " << space_before();
    dest << " space_after: " << space_after();
  } else {
    dest << " ";
    methods_->dump_structure(*this, dest);
  }
  dest << " }";
}

namespace chain_internal {

void DumpStructureDefault(std::ostream& dest) {
  dest << "[external] { }";
}

}  // namespace chain_internal

// Block array.

namespace {

// The pseudo-block of short data: an iterator at kShortData[0] is the short data, one at
// kShortData[1] is the end of a chain without blocks.
union ShortDataMarker {
  void* unused;
  char bytes[sizeof(void*)];
};
// These elements serve by their addresses. There are two so that a range over short data has
// length 1 by pointer subtraction, like a range over one real block.
const ShortDataMarker kShortDataMarkers[2] = {};

}  // namespace

// Allocates both halves at once, so the offset that belongs to slot i lies at slot i + capacity.
// With 8-byte slots, 2^60 of them twice over would need 2^64 bytes, one more than size_t can
// express.
Chain::BlockPtr* Chain::NewBlockPtrs(size_t capacity) {
  if (capacity >= kMaxBlockPtrs) throw std::bad_array_new_length();
  return static_cast<BlockPtr*>(::operator new(2 * capacity * sizeof(BlockPtr)));
}

// Frees the array but leaves the members pointing to it, so unless the chain is being destroyed
// the caller must set them anew. Reference counts are not touched.
void Chain::DeleteBlockPtrs() {
  if (has_here()) return;
  ::operator delete(
      static_cast<void*>(block_ptrs_.allocated.begin),
      2 * static_cast<size_t>(block_ptrs_.allocated.end - block_ptrs_.allocated.begin) *
          sizeof(BlockPtr));
}

void Chain::DropBlockPtrs() {
  DeleteBlockPtrs();
  begin_ = block_ptrs_.here;
  end_ = block_ptrs_.here;
}

void Chain::UnrefBlocksSlow(const BlockPtr* begin, const BlockPtr* end) {
  for (; begin != end; ++begin) begin->block_ptr->Unref();
}

void Chain::ReserveBack(size_t extra) {
  const BlockPtr* const limit = has_here() ? block_ptrs_.here + 2 : block_ptrs_.allocated.end;
  if (extra > static_cast<size_t>(limit - end_)) ReserveBackSlow(extra);
}

void Chain::ReserveFront(size_t extra) {
  const BlockPtr* const first = has_here() ? block_ptrs_.here : block_ptrs_.allocated.begin;
  if (extra > static_cast<size_t>(begin_ - first)) ReserveFrontSlow(extra);
}

// Makes room after end_ by growing or by shifting the used slots to the start. It grows when more
// than half the array is used: with 9 of 16 slots, 2 * 9 > 16, and the new capacity is at least
// 24. Shifting a fuller array would gain little room and soon have to be repeated.
void Chain::ReserveBackSlow(size_t extra) {
  const bool here = has_here();
  const size_t capacity =
      here ? 2 : static_cast<size_t>(block_ptrs_.allocated.end - block_ptrs_.allocated.begin);
  const size_t used = num_blocks();
  if (extra >= kMaxBlockPtrs - used) throw std::bad_array_new_length();
  const size_t needed = extra + used;
  if (capacity < 2 * used || capacity < needed) {
    const size_t new_capacity = std::max({capacity + capacity / 2, needed, size_t{16}});
    BlockPtr* const new_ptrs = NewBlockPtrs(new_capacity);
    BlockPtr* const new_offsets = new_ptrs + new_capacity;
    if (used > 0) std::memcpy(new_ptrs, begin_, used * sizeof(BlockPtr));
    // Inline slots have no offsets, so they are made here. There are at most two blocks: the first
    // starts at 0 and the second where the first ends.
    if (here) {
      if (used > 0) new_offsets[0].block_offset = 0;
      if (used > 1) new_offsets[1].block_offset = begin_[0].block_ptr->size();
    } else if (used > 0) {
      std::memcpy(new_offsets, &offset_of(begin_), used * sizeof(BlockPtr));
    }
    DeleteBlockPtrs();
    block_ptrs_.allocated = Allocated{new_ptrs, new_ptrs + new_capacity};
    begin_ = new_ptrs;
    end_ = new_ptrs + used;
    return;
  }
  // At most half used: move the used slots to the start instead of growing.
  BlockPtr* const array = block_ptrs_.allocated.begin;
  if (used > 0) {
    // Pointers and offsets move separately, each within its own half. Both moves read from the old
    // begin_, so it is changed last.
    std::memmove(array, begin_, used * sizeof(BlockPtr));
    std::memmove(array + capacity, &offset_of(begin_), used * sizeof(BlockPtr));
  }
  begin_ = array;
  end_ = array + used;
}

void Chain::ReserveFrontSlow(size_t extra) {
  const bool here = has_here();
  const size_t used = num_blocks();
  if (here && extra <= static_cast<size_t>(block_ptrs_.here + 2 - end_)) {
    // Room in the inline slots: move the used ones towards the end.
    std::memmove(begin_ + extra, begin_, used * sizeof(BlockPtr));
    // begin_ is past the first slot only for a moment: PushFront steps it back, so the inline form
    // starts at its first slot again.
    begin_ += extra;
    end_ += extra;
    return;
  }
  const size_t capacity =
      here ? used : static_cast<size_t>(block_ptrs_.allocated.end - block_ptrs_.allocated.begin);
  if (extra >= kMaxBlockPtrs - used) throw std::bad_array_new_length();
  // For the inline form, capacity equals the used count, so one of these tests holds and the slots
  // move to a heap array.
  if (capacity < 2 * used || capacity < extra + used) {
    // Room behind the end is carried over, so a chain that grows at both ends keeps its space for
    // appending.
    const size_t free_after = here ? static_cast<size_t>(block_ptrs_.here + 2 - end_)
                                   : static_cast<size_t>(block_ptrs_.allocated.end - end_);
    const size_t needed = extra + used + free_after;
    const size_t new_capacity = std::max({capacity + capacity / 2, needed, size_t{16}});
    BlockPtr* const new_ptrs = NewBlockPtrs(new_capacity);
    BlockPtr* const new_offsets = new_ptrs + new_capacity;
    // All the room gained goes before the begin.
    const size_t new_begin = new_capacity - free_after - used;
    if (used > 0) std::memcpy(new_ptrs + new_begin, begin_, used * sizeof(BlockPtr));
    if (here) {
      if (used > 0) new_offsets[new_begin].block_offset = 0;
      if (used > 1) new_offsets[new_begin + 1].block_offset = begin_[0].block_ptr->size();
    } else if (used > 0) {
      std::memcpy(new_offsets + new_begin, &offset_of(begin_), used * sizeof(BlockPtr));
    }
    DeleteBlockPtrs();
    block_ptrs_.allocated = Allocated{new_ptrs, new_ptrs + new_capacity};
    begin_ = new_ptrs + new_begin;
    end_ = begin_ + used;
    return;
  }
  // At most half used: centre the used slots, leaving room on both sides.
  BlockPtr* const array = block_ptrs_.allocated.begin;
  // With capacity 16, 4 slots used and 1 wanted, the start becomes (1 + 16 - 4) / 2 = 6, which
  // leaves 6 free slots on either side. Since capacity is at least extra + used, the room in front
  // is never less than extra.
  BlockPtr* const new_begin = array + (extra + capacity - used) / 2;
  if (used > 0) {
    std::memmove(new_begin, begin_, used * sizeof(BlockPtr));
    std::memmove(new_begin + capacity, &offset_of(begin_), used * sizeof(BlockPtr));
  }
  begin_ = new_begin;
  end_ = new_begin + used;
}

// Takes over the caller's reference. The new offset comes from the present size of the block
// before it, so bytes must be added to the end of that block before this call, not after.
void Chain::PushBack(RawBlock* block) {
  ReserveBack(1);
  end_->block_ptr = block;
  if (!has_here()) {
    offset_of(end_) = begin_ == end_ ? 0 : offset_of(end_ - 1) + end_[-1].block_ptr->size();
  }
  ++end_;
}

// Takes over the caller's reference. The offset may wrap below zero: a 100-byte block put before
// one at 0 gets 2^64 - 100. Readers subtract the first offset, and the difference is still 100, so
// no other slot has to change.
void Chain::PushFront(RawBlock* block) {
  ReserveFront(1);
  --begin_;
  begin_->block_ptr = block;
  if (!has_here()) {
    offset_of(begin_) = begin_ + 1 == end_ ? 0 : offset_of(begin_ + 1) - block->size();
  }
}

// Hands back the old block with its reference, which the caller must drop or reuse. The offset is
// refreshed because the new block may differ in size.
Chain::RawBlock* Chain::SetFront(RawBlock* block) {
  RawBlock* const old = std::exchange(begin_->block_ptr, block);
  RefreshFront();
  return old;
}

// Unlike in SetFront, no offset changes: the last slot's offset tells where the block starts,
// whatever its size.
Chain::RawBlock* Chain::SetBack(RawBlock* block) {
  return std::exchange(end_[-1].block_ptr, block);
}

// The reference is not dropped, so the caller must Unref the block or keep it. In the array form
// the remaining offsets stay valid, since readers subtract whichever is first.
void Chain::PopFront() {
  if (has_here()) {
    // The inline form keeps its first block in the first slot.
    if (num_blocks() == 2) block_ptrs_.here[0] = block_ptrs_.here[1];
    --end_;
    return;
  }
  ++begin_;
}

// Counts back from the start of the second block, so it must follow each change to the size of the
// first. A lone block can take 0 as its base.
void Chain::RefreshFront() {
  if (has_here() || begin_ == end_) return;
  offset_of(begin_) = begin_ + 1 == end_ ? 0 : offset_of(begin_ + 1) - front()->size();
}

// Sizing.

size_t Chain::BlockCapacityFor(size_t replaced_length, size_t min_length, size_t preferred_length,
                               const Options& options) const {
  // Without a size hint a new block aims at the present size of the chain, so a chain built from
  // small pieces roughly doubles and has few blocks. At 10000 bytes with 20 requested, and option
  // limits on either side of 10000, the result is 10000.
  const size_t floor =
      std::max(size_, SaturatingSub(options.min_block_capacity(), replaced_length));
  const std::optional<size_t> expected_size = options.expected_size();
  const size_t hint =
      expected_size.has_value() && *expected_size >= size_ ? *expected_size - size_ : floor;
  const size_t want = std::max(preferred_length, hint);
  const size_t cap = std::min(want, SaturatingSub(options.max_block_capacity(), replaced_length));
  // The replaced bytes are those moved in from an old block or from short data. min_length wins
  // over the maximum of the options, because the caller cannot do with less.
  return replaced_length + std::max(min_length, cap);
}

size_t Chain::CopyThreshold(const Options& options) const {
  const std::optional<size_t> expected_size = options.expected_size();
  if (expected_size.has_value() && size_ < *expected_size) {
    // A piece that completes the expected size lies just above this result: with 100 bytes
    // expected and none present it is 99, if the two limits allow it.
    return std::clamp(*expected_size - size_ - 1, kShortDataCapacity, kSmallBlockLimit);
  }
  return size_ == 0 ? kShortDataCapacity : kSmallBlockLimit;
}

// Construction and assignment.

Chain::Chain(BytesRef src) {
  Initialize(src);
}

Chain::Chain(const Chain& that) {
  Initialize(that);
}

Chain& Chain::operator=(const Chain& that) {
  if (this != &that) {
    // The array is kept for the new pointers. Self-assignment is excluded because releasing the
    // blocks first could free those about to be copied.
    UnrefBlocksSlow();
    end_ = begin_;
    Initialize(that);
  }
  return *this;
}

Chain::Chain(Chain&& that) noexcept {
  MoveFrom(that);
}

Chain& Chain::operator=(Chain&& that) noexcept {
  if (this != &that) {
    UnrefBlocksSlow();
    DeleteBlockPtrs();
    MoveFrom(that);
  }
  return *this;
}

// Overwrites the members without releasing anything, so old blocks and the old array must be gone
// already. Inline begin_ and end_ point into the object itself and are rebuilt from their
// distances. The source ends up empty and inline.
void Chain::MoveFrom(Chain& that) {
  size_ = std::exchange(that.size_, 0);
  if (that.has_here()) {
    block_ptrs_ = that.block_ptrs_;
    begin_ = block_ptrs_.here + (that.begin_ - that.block_ptrs_.here);
    end_ = block_ptrs_.here + (that.end_ - that.block_ptrs_.here);
  } else {
    block_ptrs_.allocated = that.block_ptrs_.allocated;
    begin_ = that.begin_;
    end_ = that.end_;
  }
  that.begin_ = that.block_ptrs_.here;
  that.end_ = that.block_ptrs_.here;
}

Chain::~Chain() {
  UnrefBlocksSlow();
  DeleteBlockPtrs();
}

void swap(Chain& a, Chain& b) noexcept {
  using std::swap;
  // Positions in inline slots are taken as distances before the swap. Afterwards begin_ and end_
  // of an inline chain would point into the other object, so they are rebuilt on the new owner's
  // slots; pointers into a heap array can be exchanged as they are.
  const bool a_here = a.has_here();
  const bool b_here = b.has_here();
  const ptrdiff_t a_begin = a_here ? a.begin_ - a.block_ptrs_.here : 0;
  const ptrdiff_t a_end = a_here ? a.end_ - a.block_ptrs_.here : 0;
  const ptrdiff_t b_begin = b_here ? b.begin_ - b.block_ptrs_.here : 0;
  const ptrdiff_t b_end = b_here ? b.end_ - b.block_ptrs_.here : 0;
  swap(a.block_ptrs_, b.block_ptrs_);
  swap(a.begin_, b.begin_);
  swap(a.end_, b.end_);
  swap(a.size_, b.size_);
  if (b_here) {
    a.begin_ = a.block_ptrs_.here + b_begin;
    a.end_ = a.block_ptrs_.here + b_end;
  }
  if (a_here) {
    b.begin_ = b.block_ptrs_.here + a_begin;
    b.end_ = b.block_ptrs_.here + a_end;
  }
}

void Chain::Initialize(const Chain& src) {
  end_ = begin_;
  size_ = src.size_;
  if (src.begin_ == src.end_) {
    DropBlockPtrs();
    // Without blocks, the inline slots hold the short data, so copying them copies the bytes. A
    // source that has an array but no blocks has size 0.
    if (src.has_here()) block_ptrs_ = src.block_ptrs_;
    return;
  }
  ReserveBack(src.num_blocks());
  // Asked after ReserveBack, which may have switched to an array. Offsets are rebuilt from 0,
  // since an inline source has none and an array may count from another base.
  const bool here = has_here();
  size_t offset = 0;
  for (const BlockPtr* iter = src.begin_; iter != src.end_; ++iter) {
    iter->block_ptr->Ref();
    end_->block_ptr = iter->block_ptr;
    if (!here) {
      offset_of(end_) = offset;
      offset += iter->block_ptr->size();
    }
    ++end_;
  }
}

void Chain::Initialize(string_view src) {
  if (src.size() > kShortDataCapacity) {
    InitializeSlow(src);
    return;
  }
  size_ = src.size();
  if (!src.empty()) {
    DropBlockPtrs();
    std::memcpy(short_data_begin(), src.data(), src.size());
  }
}

void Chain::InitializeSlow(string_view src) {
  // The first block is capped, and Append spreads the remainder over further blocks with the full
  // length as its hint. size_ must be set before that call, which reads it.
  RawBlock* const block = RawBlock::NewInternal(std::min(src.size(), kDefaultMaxBlockCapacity));
  const size_t length = std::min(src.size(), block->capacity());
  block->Append(src.substr(0, length));
  PushBack(block);
  size_ = length;
  src.remove_prefix(length);
  if (!src.empty()) Append(src, Options().set_expected_size(size_ + src.size()));
}

void Chain::CopyShortDataTo(RawBlock* block) const {
  // In the array form the same storage holds the bounds of the array, not text, and the size is 0.
  block->Append(has_here() ? short_data() : string_view());
}

// Keeps the first block, emptied, if it is internal and owned by this chain alone. The result
// tells Reset whether such a block is there to append to. The callers set size_ to 0 first.
bool Chain::ClearSlow() {
  RawBlock* const first = front();
  if (first->is_internal() && first->HasUniqueOwner()) {
    first->Clear();
    UnrefBlocksSlow(begin_ + 1, end_);
    end_ = begin_ + 1;
    return true;
  }
  UnrefBlocksSlow();
  end_ = begin_;
  return false;
}

void Chain::Clear() {
  size_ = 0;
  if (begin_ != end_) ClearSlow();
}

void Chain::Reset(BytesRef src) {
  size_ = 0;
  if (begin_ != end_ && ClearSlow()) {
    Append(src, Options().set_expected_size(src.size()));
    return;
  }
  Initialize(string_view(src));
}

// Buffers.

std::span<char> Chain::AppendBuffer(size_t min_length, size_t preferred_length, size_t length_limit,
                                    Options options) {
  // The returned bytes count as part of the chain at once, so the caller must fill them.
  // preferred_length steers the choice and size of a block, while length_limit caps the result.
  // With min_length 0 the buffer may be empty.
  PLENKO_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::AppendBuffer(): Chain size overflow";
  RawBlock* block;
  if (begin_ == end_) {
    if (min_length <= kShortDataCapacity - size_) {
      const std::optional<size_t> expected_size = options.expected_size();
      // Inline storage is used if the preferred length fits too and no larger final size is
      // announced. With a capacity of 16 and 10 bytes present, a preferred length of 6 stays
      // inline and 7 leads to a block.
      if (preferred_length <= kShortDataCapacity - size_ &&
          (!expected_size.has_value() || *expected_size <= kShortDataCapacity)) {
        if (!has_here()) DropBlockPtrs();
        const size_t length = std::min(length_limit, kShortDataCapacity - size_);
        const std::span<char> buffer(short_data_begin() + size_, length);
        size_ += length;
        return buffer;
      }
      if (min_length == 0) return {};
    }
    if (min_length > kMaxBlockCapacity - size_) {
      // The short data cannot share a block with what is asked for.
      RawBlock* const short_block = RawBlock::NewInternal(kShortDataCapacity);
      CopyShortDataTo(short_block);
      PushBack(short_block);
      block = RawBlock::NewInternal(BlockCapacityFor(0, min_length, preferred_length, options));
    } else {
      block = RawBlock::NewInternal(BlockCapacityFor(
          size_, std::max(min_length, kShortDataCapacity - size_), preferred_length, options));
      // Must come before PushBack, which writes a slot or the array bounds over the storage of the
      // short data.
      CopyShortDataTo(block);
    }
    PushBack(block);
  } else {
    RawBlock* const last = back();
    if (last->CanAppendInPlace(min_length)) {
      block = last;
    } else if (min_length == 0) {
      return {};
    } else if (last->IsSmall() && min_length <= kMaxBlockCapacity - last->size()) {
      // Merge a small last block into the new one.
      block = RawBlock::NewInternal(
          BlockCapacityFor(last->size(), min_length, preferred_length, options));
      // The bytes are copied before the old block loses its reference. The slot's offset stays
      // right, because the new block starts at the same place.
      block->Append(last->bytes());
      SetBack(block);
      last->Unref();
    } else {
      block = nullptr;
      // A mostly empty block is not left in the middle of the chain: a compact copy takes its
      // slot. If this chain alone owned the big block and it has room, it is emptied and pushed
      // again with the reference it had; otherwise that reference is dropped.
      if (last->IsWasteful()) {
        SetBack(last->Copy());
        if (last->HasUniqueOwner()) {
          last->Clear();
          if (last->CanAppendInPlace(min_length)) block = last;
        }
        if (block == nullptr) last->Unref();
      }
      if (block == nullptr) {
        block = RawBlock::NewInternal(BlockCapacityFor(0, min_length, preferred_length, options));
      }
      PushBack(block);
    }
  }
  // A block may offer more than min_length, so the length is also bounded by what size_ can still
  // grow.
  const size_t length = std::min({length_limit, kSizeMax - size_, block->space_after()});
  size_ += length;
  return block->AppendBuffer(length);
}

std::span<char> Chain::PrependBuffer(size_t min_length, size_t preferred_length,
                                     size_t length_limit, Options options) {
  PLENKO_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::PrependBuffer(): Chain size overflow";
  RawBlock* block;
  if (begin_ == end_) {
    if (min_length <= kShortDataCapacity - size_) {
      const std::optional<size_t> expected_size = options.expected_size();
      if (preferred_length <= kShortDataCapacity - size_ &&
          (!expected_size.has_value() || *expected_size <= kShortDataCapacity)) {
        if (!has_here()) DropBlockPtrs();
        const size_t length = std::min(length_limit, kShortDataCapacity - size_);
        // Short data starts at the first inline byte, so the old bytes move up to open a gap: with
        // 4 present and a gap of 12, byte 0 goes to position 12.
        std::memmove(short_data_begin() + length, short_data_begin(), size_);
        size_ += length;
        return std::span<char>(short_data_begin(), length);
      }
      if (min_length == 0) return {};
    }
    if (min_length > kMaxBlockCapacity - size_) {
      RawBlock* const short_block = RawBlock::NewInternal(kShortDataCapacity);
      CopyShortDataTo(short_block);
      PushFront(short_block);
      block = RawBlock::NewInternal(BlockCapacityFor(0, min_length, preferred_length, options));
    } else {
      block = RawBlock::NewInternal(BlockCapacityFor(size_, min_length, preferred_length, options));
      block->Prepend(has_here() ? short_data() : string_view());
    }
    PushFront(block);
  } else {
    RawBlock* const first = front();
    if (first->CanPrependInPlace(min_length)) {
      block = first;
    } else if (min_length == 0) {
      return {};
    } else if (first->IsSmall() && min_length <= kMaxBlockCapacity - first->size()) {
      block = RawBlock::NewInternal(
          BlockCapacityFor(first->size(), min_length, preferred_length, options));
      block->Prepend(first->bytes());
      SetFront(block);
      first->Unref();
    } else {
      block = nullptr;
      if (first->IsWasteful()) {
        SetFront(first->Copy());
        if (first->HasUniqueOwner()) {
          first->Clear();
          if (first->CanPrependInPlace(min_length)) block = first;
        }
        if (block == nullptr) first->Unref();
      }
      if (block == nullptr) {
        block = RawBlock::NewInternal(BlockCapacityFor(0, min_length, preferred_length, options));
      }
      PushFront(block);
    }
  }
  const size_t length = std::min({length_limit, kSizeMax - size_, block->space_before()});
  size_ += length;
  const std::span<char> buffer = block->PrependBuffer(length);
  // Taking room in front makes the first block longer, so its offset has to be moved back by the
  // same amount.
  RefreshFront();
  return buffer;
}

void Chain::Append(BytesRef src, Options options) {
  // A run of small appends lands mostly in the spare room of the last block. When that block
  // takes all of `src` no block is made, merged or sized, so the options do not matter and
  // the general path's bookkeeping is skipped. The general path is a function of its own, so
  // that this one keeps a small frame and ends in a jump to it.
  if (begin_ != end_) {
    RawBlock* const last = back();
    if (last->CanAppendInPlace(src.size()) && src.size() <= kSizeMax - size_) {
      KVTx_corex::strings_internal::CopySmallOrLarge(last->AppendBuffer(src.size()).data(), src);
      size_ += src.size();
      return;
    }
  }
  AppendSlow(src, options);
}

void Chain::AppendSlow(string_view src, Options options) {
  string_view remaining = src;
  while (!remaining.empty()) {
    // Asking for at least 1 byte makes each round advance, while the preferred length lets one
    // block take the whole remainder if the limits allow.
    const std::span<char> buffer = AppendBuffer(1, remaining.size(), remaining.size(), options);
    std::memcpy(buffer.data(), remaining.data(), buffer.size());
    remaining.remove_prefix(buffer.size());
  }
}

void Chain::Prepend(BytesRef src, Options options) {
  string_view remaining = src;
  while (!remaining.empty()) {
    const std::span<char> buffer = PrependBuffer(1, remaining.size(), remaining.size(), options);
    // Copies the end of the source first, since each new buffer lies before the earlier ones: from
    // abcdef, a first buffer of 2 takes ef.
    std::memcpy(buffer.data(), remaining.data() + remaining.size() - buffer.size(), buffer.size());
    remaining.remove_suffix(buffer.size());
  }
}

// Removing.

void Chain::RemoveSuffix(size_t length, Options options) {
  if (length == 0) return;
  PLENKO_CHECK_LE(length, size()) << "Failed precondition of Chain::RemoveSuffix(): "
                                  << "length to remove greater than current size";
  size_ -= length;
  if (begin_ == end_) return;
  // Drops blocks that lie wholly in the removed part. With blocks of 100 and 50 bytes and 70 to
  // remove, the second goes and 20 are left to cut from the first. The test is strict, so length
  // stays at least 1 and the loop stops while a block is left.
  while (length > back()->size()) {
    length -= back()->size();
    back()->Unref();
    PopBack();
  }
  RawBlock* const last = back();
  if (last->is_internal() && last->HasUniqueOwner()) {
    last->RemoveSuffix(length);
    // Merging two small neighbours keeps repeated trimming from leaving a trail of tiny blocks. A
    // lone block that has become empty stays as room for later bytes.
    if (num_blocks() >= 2 && last->IsSmall() && end_[-2].block_ptr->IsSmall()) {
      PopBack();
      if (!last->empty()) {
        RawBlock* const previous = back();
        RawBlock* const merged =
            RawBlock::NewInternal(BlockCapacityFor(previous->size() + last->size(), 0, 0, options));
        merged->Append(previous->bytes());
        merged->Append(last->bytes());
        SetBack(merged);
        previous->Unref();
      }
      last->Unref();
    }
    return;
  }
  PopBack();
  if (length == last->size()) {
    last->Unref();
    return;
  }
  // Keep the front of a shared or external block: copied when small or wasteful, else
  // shared.
  const string_view kept(last->data_begin(), last->size() - length);
  // AppendTo adds the kept bytes to size_ again, so they are taken off first. The reference that
  // the slot held is handed to the IntrusiveSharedPtr, hence no Unref.
  size_ -= kept.size();
  ExternalRef(MakeBlock()(IntrusiveSharedPtr<RawBlock>(last)), kept).AppendTo(*this, options);
}

void Chain::RemovePrefix(size_t length, Options options) {
  if (length == 0) return;
  PLENKO_CHECK_LE(length, size()) << "Failed precondition of Chain::RemovePrefix(): "
                                  << "length to remove greater than current size";
  size_ -= length;
  if (begin_ == end_) {
    // Short data must start at the first inline byte. The two ranges can overlap, which memmove
    // allows.
    std::memmove(short_data_begin(), short_data_begin() + length, size_);
    return;
  }
  while (length > front()->size()) {
    length -= front()->size();
    front()->Unref();
    PopFront();
  }
  RawBlock* const first = front();
  if (first->is_internal() && first->HasUniqueOwner()) {
    first->RemovePrefix(length);
    RefreshFront();
    if (num_blocks() >= 2 && first->IsSmall() && begin_[1].block_ptr->IsSmall()) {
      PopFront();
      if (!first->empty()) {
        RawBlock* const next = front();
        RawBlock* const merged =
            RawBlock::NewInternal(BlockCapacityFor(first->size() + next->size(), 0, 0, options));
        // Filled from back to front: the second block's bytes go in first and those of the first
        // block before them, which keeps the text in order.
        merged->Prepend(next->bytes());
        merged->Prepend(first->bytes());
        SetFront(merged);
        next->Unref();
      }
      first->Unref();
    }
    return;
  }
  PopFront();
  if (length == first->size()) {
    first->Unref();
    return;
  }
  const string_view kept(first->data_begin() + length, first->size() - length);
  size_ -= kept.size();
  ExternalRef(MakeBlock()(IntrusiveSharedPtr<RawBlock>(first)), kept).PrependTo(*this, options);
}

// Reading.

Chain::Blocks Chain::blocks() const {
  // The markers are compared by address, and operator* tests for the first one before it reads a
  // slot. An empty chain gives a range that begins at its end.
  const BlockPtr* const markers = reinterpret_cast<const BlockPtr*>(kShortDataMarkers);
  if (begin_ != end_) return Blocks(BlockIterator(this, begin_), BlockIterator(this, end_));
  if (size_ == 0) return Blocks(BlockIterator(this, markers + 1), BlockIterator(this, markers + 1));
  return Blocks(BlockIterator(this, markers), BlockIterator(this, markers + 1));
}

size_t Chain::Blocks::size() const {
  return static_cast<size_t>(end_.ptr_ - begin_.ptr_);
}

string_view Chain::BlockIterator::operator*() const {
  if (ptr_ == reinterpret_cast<const BlockPtr*>(kShortDataMarkers)) return chain_->short_data();
  return ptr_->block_ptr->bytes();
}

size_t Chain::BlockIterator::CharIndexInChainInternal() const {
  const BlockPtr* const markers = reinterpret_cast<const BlockPtr*>(kShortDataMarkers);
  if (ptr_ == markers) return 0;
  // The end is tested before offsets are read, because none is stored for it.
  if (ptr_ == markers + 1 || ptr_ == chain_->end_) return chain_->size_;
  if (chain_->has_here()) return ptr_ == chain_->begin_ ? 0 : chain_->front()->size();
  return chain_->offset_of(const_cast<BlockPtr*>(ptr_)) -
         chain_->offset_of(const_cast<BlockPtr*>(chain_->begin_));
}

std::pair<Chain::BlockIterator, size_t> Chain::BlockAndCharIndex(size_t char_index) const {
  const Blocks all = blocks();
  if (char_index == size_) return {all.end(), 0};
  if (begin_ == end_) return {all.begin(), char_index};
  if (has_here()) {
    const size_t first_size = front()->size();
    if (char_index < first_size) return {BlockIterator(this, begin_), char_index};
    return {BlockIterator(this, begin_ + 1), char_index - first_size};
  }
  // The last block starting at or before the position.
  const size_t base = offset_of(begin_);
  // For blocks of 100, 50 and 30 bytes the starts are 0, 100 and 150. Position 120 finds 150 as
  // the first start above it and steps back to the second block, at byte 20. The search begins at
  // the second slot, so stepping back cannot go before the first.
  const BlockPtr* found =
      std::upper_bound(begin_ + 1, end_, char_index,
                       [&](size_t index, const BlockPtr& slot) {
                         // The slot is taken by reference because offset_of finds the offset from
                         // the slot's address, and a copy would have another.
                         return index < offset_of(const_cast<BlockPtr*>(&slot)) - base;
                       }) -
      1;
  return {BlockIterator(this, found),
          char_index - (offset_of(const_cast<BlockPtr*>(found)) - base)};
}

string_view Chain::Flatten() {
  switch (num_blocks()) {
  case 0:
    return short_data();
  case 1:
    return front()->bytes();
  default:
    return FlattenSlow();
  }
}

string_view Chain::FlattenSlow() {
  // An empty block at either end, such as one left by trimming, is dropped first: the bytes may
  // then already lie in one block and need no copy.
  if (front()->empty()) {
    front()->Unref();
    PopFront();
    if (num_blocks() == 1) return front()->bytes();
  }
  if (back()->empty()) {
    back()->Unref();
    PopBack();
    if (num_blocks() == 1) return front()->bytes();
  }
  // Never less than size_, even above the usual maximum, because the result must be contiguous.
  RawBlock* const block = RawBlock::NewInternal(std::max(
      size_, std::min(std::max(size_, kDefaultMinBlockCapacity), kDefaultMaxBlockCapacity)));
  for (const BlockPtr* iter = begin_; iter != end_; ++iter) block->Append(iter->block_ptr->bytes());
  UnrefBlocksSlow();
  end_ = begin_;
  PushBack(block);
  return block->bytes();
}

int Chain::Compare(const Chain& a, string_view b) {
  size_t b_pos = 0;
  for (const string_view run : a.blocks()) {
    if (run.empty()) continue;
    const size_t common = std::min(run.size(), b.size() - b_pos);
    const int result = std::memcmp(run.data(), b.data() + b_pos, common);
    if (result != 0) return result < 0 ? -1 : 1;
    // The run goes on after b has ended, so a is greater: abc against ab has 2 equal bytes, and 2
    // < 3.
    if (common < run.size()) return 1;
    b_pos += common;
  }
  return b_pos < b.size() ? -1 : 0;
}

int Chain::Compare(const Chain& a, const Chain& b) {
  const Blocks a_blocks = a.blocks();
  const Blocks b_blocks = b.blocks();
  BlockIterator a_iter = a_blocks.begin();
  BlockIterator b_iter = b_blocks.begin();
  string_view a_run, b_run;
  // Block borders in the two chains need not match, so the common part of both runs is compared
  // and cut off: abc, d against ab, cd is compared as ab, c, d. A run still empty after the
  // refills means that its chain has ended.
  for (;;) {
    while (a_run.empty() && a_iter != a_blocks.end()) {
      a_run = *a_iter;
      ++a_iter;
    }
    while (b_run.empty() && b_iter != b_blocks.end()) {
      b_run = *b_iter;
      ++b_iter;
    }
    if (a_run.empty()) return b_run.empty() ? 0 : -1;
    if (b_run.empty()) return 1;
    const size_t common = std::min(a_run.size(), b_run.size());
    const int result = std::memcmp(a_run.data(), b_run.data(), common);
    if (result != 0) return result < 0 ? -1 : 1;
    a_run.remove_prefix(common);
    b_run.remove_prefix(common);
  }
}

void Chain::CopyTo(char* dest) const {
  for (const string_view run : blocks()) {
    if (run.empty()) continue;
    std::memcpy(dest, run.data(), run.size());
    dest += run.size();
  }
}

void Chain::AppendTo(std::string& dest) const& {
  const size_t size_before = dest.size();
  PLENKO_CHECK_LE(size_, std::numeric_limits<size_t>::max() - size_before)
      << "Failed precondition of Chain::AppendTo(string&): string size overflow";
  ResizeStringAmortized(dest, size_before + size_);
  // The data pointer is read after the resize, which may move the string.
  CopyTo(dest.data() + size_before);
}

void Chain::AppendTo(std::string& dest) && {
  if (dest.empty() && num_blocks() == 1) {
    RawBlock* const block = front();
    // The string can be moved out if this chain is the block's sole owner. The capacity test keeps
    // a larger buffer that the caller has reserved in dest.
    if (block->holds<std::string>() && block->HasUniqueOwner() &&
        block->external_object<std::string>().capacity() >= dest.capacity()) {
      // A string given to the chain whole goes back out without copying.
      std::string& held = block->external_object<std::string>();
      // A block may show just part of the string it holds, and moving that string would bring back
      // bytes that are not in the chain.
      if (block->data_begin() == held.data() && block->size() == held.size()) {
        dest = std::move(held);
        held.clear();
        block->Unref();
        end_ = begin_;
        size_ = 0;
        return;
      }
    }
  }
  // Here the object is an lvalue, so this calls the copying overload, not itself, and the chain
  // keeps its bytes.
  AppendTo(dest);
}

std::string Chain::ToString() const {
  if (begin_ == end_) return std::string(short_data());
  std::string dest;
  // Leaves the new characters uninitialised; CopyTo then writes all of them.
  dest.__resize_default_init(size_);
  CopyTo(dest.data());
  return dest;
}

Chain::operator std::string() && {
  std::string dest;
  std::move(*this).AppendTo(dest);
  return dest;
}

void Chain::Output(std::ostream& dest) const {
  const std::ostream::sentry sentry(dest);
  if (!sentry) return;
  size_t left_padding = 0;
  size_t right_padding = 0;
  const std::streamsize width = dest.width();
  // Pads as for a standard string: width 10 and 4 bytes give 6 fill characters, in front unless
  // the stream adjusts to the left. The width is reset at the end, since it applies to one output.
  if (width > 0 && static_cast<size_t>(width) > size_) {
    const size_t padding = static_cast<size_t>(width) - size_;
    if ((dest.flags() & std::ios_base::adjustfield) == std::ios_base::left) {
      right_padding = padding;
    } else {
      left_padding = padding;
    }
  }
  WritePadding(dest, left_padding, dest.fill());
  for (const string_view run : blocks()) {
    dest.write(run.data(), static_cast<std::streamsize>(run.size()));
  }
  WritePadding(dest, right_padding, dest.fill());
  dest.width(0);
}

void Chain::DumpStructure(std::ostream& dest) const {
  MemoryEstimatorDefault memory_estimator;
  memory_estimator.RegisterMemory(sizeof(Chain));
  RegisterSubobjects(memory_estimator);
  dest << "chain {\n  size: " << size_ << " memory: " << memory_estimator.TotalMemory();
  for (const BlockPtr* iter = begin_; iter != end_; ++iter) {
    dest << "\n  ";
    iter->block_ptr->DumpStructure(dest);
  }
  dest << "\n}\n";
}

void Chain::RegisterSubobjects(MemoryEstimator& memory_estimator) const {
  if (!has_here()) {
    memory_estimator.RegisterMemory(
        2 * static_cast<size_t>(block_ptrs_.allocated.end - block_ptrs_.allocated.begin) *
        sizeof(BlockPtr));
  }
  for (const BlockPtr* iter = begin_; iter != end_; ++iter) {
    const RawBlock* const block = iter->block_ptr;
    // A block met before is skipped, so memory shared between slots or chains is not counted
    // twice.
    if (memory_estimator.RegisterNode(block)) {
      memory_estimator.RegisterDynamicMemory(block, block->DynamicSizeOf());
      block->RegisterSubobjects(memory_estimator);
    }
  }
}

}  // namespace KVTx_plenko
