// Splicing whole chains and single blocks into a chain. The source's blocks are shared; only
// the blocks at the seam are merged, copied or extended in place, so that splicing never
// leaves two small blocks side by side nor keeps a wasteful block at the seam.

#include "bytes/plenko/base/assert.h"
#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/ownership.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace KVTx_plenko {

namespace {

// A block of the source is taken over: a new reference when sharing, the source's own when
// passing ownership.
template <typename Ownership>
Chain::RawBlock* Take(Chain::RawBlock* block) {
  // Each block of a source ends in either Take() or Skip(), so the reference counts balance
  // whatever happens at the seam.
  if constexpr (std::is_same_v<Ownership, ShareOwnership>) block->Ref();
  return block;
}

// A block of the source is not taken over (its bytes went elsewhere).
template <typename Ownership>
void Skip(Chain::RawBlock* block) {
  if constexpr (std::is_same_v<Ownership, PassOwnership>) block->Unref();
}

}  // namespace

// Settles what becomes of the source's first block, then takes over the others unchanged.
// `skip_first` means that its bytes are already in the chain or that it had none, `merge` that it
// is to be joined with the last block. size_ is not touched until the end, so the capacity
// computations see the old size. `src` must not be this chain.
template <typename Ownership, typename ChainRef>
void Chain::AppendChain(ChainRef&& src, const Options& options) {
  if (src.begin_ == src.end_) {
    Append(src.short_data(), options);
    return;
  }
  PLENKO_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Chain): Chain size overflow";
  const BlockPtr* src_iter = src.begin_;
  // A lone source block becomes the chain's last one, where free room can still be filled, so
  // waste is tolerated and merged blocks get their capacity from BlockCapacityFor(). With more
  // blocks behind it, it becomes an inner block, for which only the room needed is requested.
  const bool single = src.num_blocks() == 1;
  RawBlock* const src_first = src_iter->block_ptr;
  bool skip_first = false;
  bool merge = false;
  if (begin_ == end_) {
    if (src_first->IsSmall() || (!single && src_first->IsWasteful())) {
      if (size_ > 0 || !src_first->empty()) {
        // The short bytes and the source's first bytes share a new block. The room asked for is at
        // least kShortDataCapacity, as for the other blocks filled by CopyShortDataTo(): with 4
        // short bytes and 3 from the source, it is 4 + (kShortDataCapacity - 4).
        RawBlock* const merged = RawBlock::NewInternal(
            single ? BlockCapacityFor(
                         size_, std::max(src_first->size(), kShortDataCapacity - size_), 0, options)
                   : std::max(size_ + src_first->size(), kShortDataCapacity));
        CopyShortDataTo(merged);
        merged->Append(src_first->bytes());
        PushBack(merged);
      }
      skip_first = true;
    } else if (size_ > 0) {
      // The source's first block can stay as it is, so the short bytes get a block of their own
      // before it.
      RawBlock* const short_block = RawBlock::NewInternal(kShortDataCapacity);
      CopyShortDataTo(short_block);
      PushBack(short_block);
    }
  } else {
    RawBlock* const last = back();
    if (last->IsSmall() && src_first->IsSmall()) {
      // Two empty blocks both go. The blocks that then meet were neighbours of small ones, so they
      // are not small themselves.
      if (last->empty() && src_first->empty()) {
        last->Unref();
        PopBack();
        skip_first = true;
      } else {
        merge = true;
      }
    } else if (last->empty()) {
      // An empty last block is normally dropped. A wasteful source block that would become an
      // inner one has to be copied anyway, so it is merged instead.
      if (!single && src_first->IsWasteful()) {
        merge = true;
      } else {
        last->Unref();
        PopBack();
      }
    } else if (last->IsWasteful()) {
      // A wasteful last block must not become an inner one. If the source's first block is empty
      // or wasteful too, both are merged. Otherwise its bytes may fill the free room, but only if
      // they exceed last->size() by at most kWasteAllowance: the alternative copies just
      // last->size() bytes, and a much larger source block is better shared.
      if (!single && (src_first->empty() || src_first->IsWasteful())) {
        merge = true;
      } else if (last->CanAppendInPlace(src_first->size()) &&
                 (single || !last->IsWasteful(src_first->size())) &&
                 src_first->size() <= kWasteAllowance + last->size()) {
        last->Append(src_first->bytes());
        skip_first = true;
      } else {
        SetBack(last->Copy());
        last->Unref();
      }
    } else if (single) {
    } else if (src_first->empty()) {
      skip_first = true;
    } else if (src_first->IsWasteful()) {
      // This block would become an inner one with much free room. Its bytes go into the last block
      // if that does not make it wasteful, otherwise into a copy; either way the original is not
      // taken.
      if (last->CanAppendInPlace(src_first->size()) && !last->IsWasteful(src_first->size())) {
        last->Append(src_first->bytes());
      } else {
        PushBack(src_first->Copy());
      }
      skip_first = true;
    }
    if (merge) {
      // Writing in place needs a single owner and enough room, and for an inner block also a
      // result that is not wasteful. Otherwise both go into a new block: 100 and 50 bytes request
      // exactly 150 when more blocks follow.
      if (last->CanAppendInPlace(src_first->size()) &&
          (single || !last->IsWasteful(src_first->size()))) {
        last->Append(src_first->bytes());
      } else {
        RawBlock* const merged = RawBlock::NewInternal(
            single ? BlockCapacityFor(last->size(), src_first->size(), 0, options)
                   : last->size() + src_first->size());
        merged->Append(last->bytes());
        merged->Append(src_first->bytes());
        SetBack(merged);
        last->Unref();
      }
      skip_first = true;
    }
  }
  if (skip_first) {
    // Comes only now because the branches above read the block's bytes, which may be freed with
    // this reference.
    Skip<Ownership>(src_first);
    ++src_iter;
  }
  // Covers the first block too, since none of the branches above added its bytes to size_.
  size_ += src.size();
  ReserveBack(static_cast<size_t>(src.end_ - src_iter));
  for (; src_iter != src.end_; ++src_iter) PushBack(Take<Ownership>(src_iter->block_ptr));
  if constexpr (std::is_same_v<Ownership, PassOwnership>) {
    // The references have been passed on or dropped, so the source is emptied without Unref().
    src.end_ = src.begin_;
    src.size_ = 0;
  }
}

// Mirror of AppendChain(): the source's last block meets the chain's first one under the same
// rules. Merged blocks are filled with Prepend(), later bytes first, which leaves their free room
// in front, where further prepends can use it.
template <typename Ownership, typename ChainRef>
void Chain::PrependChain(ChainRef&& src, const Options& options) {
  if (src.begin_ == src.end_) {
    Prepend(src.short_data(), options);
    return;
  }
  PLENKO_CHECK_LE(src.size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(Chain): Chain size overflow";
  const BlockPtr* src_iter = src.end_;
  const bool single = src.num_blocks() == 1;
  RawBlock* const src_last = src_iter[-1].block_ptr;
  bool skip_last = false;
  bool merge = false;
  if (begin_ == end_) {
    if (src_last->IsSmall() || (!single && src_last->IsWasteful())) {
      if (size_ > 0 || !src_last->empty()) {
        RawBlock* const merged =
            RawBlock::NewInternal(single ? BlockCapacityFor(size_, src_last->size(), 0, options)
                                         : size_ + src_last->size());
        merged->Prepend(has_here() ? short_data() : string_view());
        merged->Prepend(src_last->bytes());
        PushFront(merged);
      }
      skip_last = true;
    } else if (size_ > 0) {
      RawBlock* const short_block = RawBlock::NewInternal(kShortDataCapacity);
      CopyShortDataTo(short_block);
      PushFront(short_block);
    }
  } else {
    RawBlock* const first = front();
    if (first->IsSmall() && src_last->IsSmall()) {
      if (first->empty() && src_last->empty()) {
        first->Unref();
        PopFront();
        skip_last = true;
      } else {
        merge = true;
      }
    } else if (first->empty()) {
      if (!single && src_last->IsWasteful()) {
        merge = true;
      } else {
        first->Unref();
        PopFront();
      }
    } else if (first->IsWasteful()) {
      if (!single && (src_last->empty() || src_last->IsWasteful())) {
        merge = true;
      } else if (first->CanPrependInPlace(src_last->size()) &&
                 (single || !first->IsWasteful(src_last->size())) &&
                 src_last->size() <= kWasteAllowance + first->size()) {
        first->Prepend(src_last->bytes());
        // An in-place prepend moves the start of the first block's bytes, so RefreshFront()
        // follows each one.
        RefreshFront();
        skip_last = true;
      } else {
        SetFront(first->Copy());
        first->Unref();
      }
    } else if (single) {
    } else if (src_last->empty()) {
      skip_last = true;
    } else if (src_last->IsWasteful()) {
      // The first block is not wasteful here and more source blocks come before this one, so this
      // is the case of a wasteful inner block.
      if (first->CanPrependInPlace(src_last->size()) && !first->IsWasteful(src_last->size())) {
        first->Prepend(src_last->bytes());
        RefreshFront();
      } else {
        PushFront(src_last->Copy());
      }
      skip_last = true;
    }
    if (merge) {
      if (first->CanPrependInPlace(src_last->size()) &&
          (single || !first->IsWasteful(src_last->size()))) {
        first->Prepend(src_last->bytes());
        RefreshFront();
      } else {
        RawBlock* const merged = RawBlock::NewInternal(
            single ? BlockCapacityFor(first->size(), src_last->size(), 0, options)
                   : first->size() + src_last->size());
        merged->Prepend(first->bytes());
        merged->Prepend(src_last->bytes());
        SetFront(merged);
        first->Unref();
      }
      skip_last = true;
    }
  }
  if (skip_last) {
    Skip<Ownership>(src_last);
    --src_iter;
  }
  size_ += src.size();
  ReserveFront(static_cast<size_t>(src_iter - src.begin_));
  // Goes backwards, because each PushFront() lands before the block pushed just before it.
  while (src_iter != src.begin_) {
    --src_iter;
    PushFront(Take<Ownership>(src_iter->block_ptr));
  }
  if constexpr (std::is_same_v<Ownership, PassOwnership>) {
    src.end_ = src.begin_;
    src.size_ = 0;
  }
}

// Applies the seam rules to one block, which becomes the last one and may therefore stay wasteful.
// Branches that return early update size_ themselves; the end is reached when the block is added
// after what is there.
template <typename Ownership>
void Chain::AppendRawBlock(RawBlock* block, const Options& options) {
  PLENKO_CHECK_LE(block->size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Append(Block): Chain size overflow";
  if (begin_ != end_) {
    RawBlock* const last = back();
    if (last->IsSmall() && block->IsSmall()) {
      // A single owner is required, so a handle to this chain's own last block cannot cause that
      // block to be appended to itself: it then has two references.
      if (last->CanAppendInPlace(block->size())) {
        last->Append(block->bytes());
      } else {
        RawBlock* const merged =
            RawBlock::NewInternal(BlockCapacityFor(last->size(), block->size(), 0, options));
        merged->Append(last->bytes());
        merged->Append(block->bytes());
        SetBack(merged);
        last->Unref();
      }
      // The size is read before Skip(), which may free the block.
      size_ += block->size();
      Skip<Ownership>(block);
      return;
    }
    if (last->empty()) {
      // The new reference is secured before the old one is dropped, which matters if `block` is
      // itself the last block.
      SetBack(Take<Ownership>(block));
      last->Unref();
      size_ += block->size();
      return;
    }
    if (last->IsWasteful()) {
      if (last->CanAppendInPlace(block->size()) &&
          block->size() <= kWasteAllowance + last->size()) {
        last->Append(block->bytes());
        size_ += block->size();
        Skip<Ownership>(block);
        return;
      }
      SetBack(last->Copy());
      last->Unref();
    }
  } else if (size_ > 0) {
    if (block->IsSmall()) {
      RawBlock* const merged = RawBlock::NewInternal(
          BlockCapacityFor(size_, std::max(block->size(), kShortDataCapacity - size_), 0, options));
      CopyShortDataTo(merged);
      merged->Append(block->bytes());
      PushBack(merged);
      size_ += block->size();
      Skip<Ownership>(block);
      return;
    }
    // The short bytes must be in a block before another is pushed: once begin_ differs from end_,
    // the chain's bytes are looked up in blocks only.
    RawBlock* const short_block = RawBlock::NewInternal(kShortDataCapacity);
    CopyShortDataTo(short_block);
    PushBack(short_block);
  }
  size_ += block->size();
  PushBack(Take<Ownership>(block));
}

// Mirror of AppendRawBlock() at the front. A first block that is replaced is released only after
// its bytes have been copied.
template <typename Ownership>
void Chain::PrependRawBlock(RawBlock* block, const Options& options) {
  PLENKO_CHECK_LE(block->size(), std::numeric_limits<size_t>::max() - size_)
      << "Failed precondition of Chain::Prepend(Block): Chain size overflow";
  if (begin_ != end_) {
    RawBlock* const first = front();
    if (first->IsSmall() && block->IsSmall()) {
      if (first->CanPrependInPlace(block->size())) {
        first->Prepend(block->bytes());
        size_ += block->size();
        RefreshFront();
      } else {
        RawBlock* const merged =
            RawBlock::NewInternal(BlockCapacityFor(first->size(), block->size(), 0, options));
        merged->Prepend(first->bytes());
        merged->Prepend(block->bytes());
        size_ += block->size();
        SetFront(merged);
        first->Unref();
      }
      Skip<Ownership>(block);
      return;
    }
    if (first->empty()) {
      size_ += block->size();
      SetFront(Take<Ownership>(block));
      first->Unref();
      return;
    }
    if (first->IsWasteful()) {
      if (first->CanPrependInPlace(block->size()) &&
          block->size() <= kWasteAllowance + first->size()) {
        first->Prepend(block->bytes());
        size_ += block->size();
        RefreshFront();
        Skip<Ownership>(block);
        return;
      }
      SetFront(first->Copy());
      first->Unref();
    }
  } else if (size_ > 0) {
    if (block->IsSmall()) {
      RawBlock* const merged =
          RawBlock::NewInternal(BlockCapacityFor(size_, block->size(), 0, options));
      // Later bytes go in first: short data "def" and a block "abc" give "abcdef".
      merged->Prepend(short_data());
      merged->Prepend(block->bytes());
      PushFront(merged);
      size_ += block->size();
      Skip<Ownership>(block);
      return;
    }
    RawBlock* const short_block = RawBlock::NewInternal(kShortDataCapacity);
    CopyShortDataTo(short_block);
    PushFront(short_block);
  }
  size_ += block->size();
  PushFront(Take<Ownership>(block));
}

void Chain::Append(const Chain& src, Options options) {
  if (&src == this) {
    // The source changes while it is spliced; splice a copy.
    AppendChain<PassOwnership>(Chain(src), options);
    return;
  }
  AppendChain<ShareOwnership>(src, options);
}

void Chain::Append(Chain&& src, Options options) {
  // Without the copy, emptying `src` at the end would empty the result as well. With it, the chain
  // holds its bytes twice.
  if (&src == this) {
    AppendChain<PassOwnership>(Chain(src), options);
    return;
  }
  AppendChain<PassOwnership>(src, options);
}

void Chain::Prepend(const Chain& src, Options options) {
  if (&src == this) {
    PrependChain<PassOwnership>(Chain(src), options);
    return;
  }
  PrependChain<ShareOwnership>(src, options);
}

void Chain::Prepend(Chain&& src, Options options) {
  if (&src == this) {
    PrependChain<PassOwnership>(Chain(src), options);
    return;
  }
  PrependChain<PassOwnership>(src, options);
}

void Chain::Append(const Block& src, Options options) {
  // A null handle adds nothing, while a block of size zero still goes through the seam rules.
  if (src.block_) AppendRawBlock<ShareOwnership>(src.block_.get(), options);
}

void Chain::Append(Block&& src, Options options) {
  // The handle gives up its reference here, and AppendRawBlock() either keeps it for the chain or
  // drops it.
  if (src.block_) AppendRawBlock<PassOwnership>(src.block_.release(), options);
}

void Chain::Prepend(const Block& src, Options options) {
  if (src.block_) PrependRawBlock<ShareOwnership>(src.block_.get(), options);
}

void Chain::Prepend(Block&& src, Options options) {
  if (src.block_) PrependRawBlock<PassOwnership>(src.block_.release(), options);
}

void Chain::Reset(Block&& src) {
  // If `src` refers to a block of this chain, its own reference keeps that block alive while the
  // old blocks are released. A null handle leaves the chain empty.
  UnrefBlocksSlow();
  end_ = begin_;
  size_ = 0;
  if (src.block_) {
    size_ = src.block_->size();
    PushBack(src.block_.release());
  }
}

}  // namespace KVTx_plenko
