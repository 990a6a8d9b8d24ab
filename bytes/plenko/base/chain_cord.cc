// Moving bytes between chains and cords. Large pieces are shared in both directions: a flat
// cord becomes an external block holding the cord, a block becomes an external cord node
// holding the block. Small pieces are copied into well-sized blocks or flat nodes.

#include "bytes/plenko/base/assert.h"
#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/cord_utils.h"
#include "bytes/plenko/base/external_ref.h"
#include "bytes/plenko/base/memory_estimator.h"
#include "bytes/plenko/base/ownership.h"
#include "corelib/container/inlined_vector.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

namespace KVTx_plenko {

namespace {

// The running size estimate in AppendCordSlow() stops here instead of wrapping around.
constexpr size_t kMaxExpectedSize = std::numeric_limits<size_t>::max() - 1;

// The held object of a block sharing a cord whose bytes are one contiguous piece.
struct FlatCordBlock {
  explicit FlatCordBlock(const Cord& src) : cord(src) {}
  explicit FlatCordBlock(Cord&& src) : cord(std::move(src)) {}

  Cord cord;
};

void DumpFlatCordBlock(const Chain::RawBlock&, std::ostream& dest) {
  dest << "[cord] { }";
}

void RegisterFlatCordBlock(const Chain::RawBlock& block, MemoryEstimator& memory_estimator) {
  PlenkoRegisterSubobjects(&block.external_object<FlatCordBlock>().cord, memory_estimator);
}

}  // namespace

template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<FlatCordBlock>::kMethods = {
    DeleteExternalBlock<FlatCordBlock>, DumpFlatCordBlock, kExternalBlockSize<FlatCordBlock>,
    RegisterFlatCordBlock};

namespace {

// A block sharing `src`, which is one contiguous piece.
template <typename CordRef>
Chain::RawBlock* NewFlatCordBlock(CordRef&& src) {
  // The bytes are looked up in the held cord, after the move: a short cord keeps them inside its
  // own object, so a view taken from `src` could point at the old place. TryFlat() has to succeed,
  // which the callers test beforehand.
  Chain::RawBlock* const block =
      Chain::RawBlock::NewExternal<FlatCordBlock>(std::forward<CordRef>(src));
  block->set_external_bytes(*block->external_object<FlatCordBlock>().cord.TryFlat());
  return block;
}

void ReleaseBlock(void* block) {
  static_cast<Chain::RawBlock*>(block)->Unref();
}

// A cord of one external node over `substr`, owning a reference to `block`.
Cord CordSharingBlock(Chain::RawBlock* block, string_view substr) {
  // The cord calls ReleaseBlock() when it no longer needs the bytes, and that gives back the
  // reference passed in here.
  Cord cord;
  cord.AppendExternalMemory(substr, block, ReleaseBlock);
  return cord;
}

// The cord of a block holding a flat cord, or nothing.
std::optional<Cord> HeldCord(const Chain::RawBlock& block, string_view substr) {
  if (!block.holds<FlatCordBlock>()) return std::nullopt;
  const Cord& held = block.external_object<FlatCordBlock>().cord;
  // Equal sizes mean the whole cord, since `substr` lies within it. Otherwise the distance from
  // the block's start is the offset: 20 bytes that begin 10 into the block become Subcord(10, 20).
  if (substr.size() == held.size()) return held;
  return held.Subcord(static_cast<size_t>(substr.data() - block.data_begin()), substr.size());
}

}  // namespace

// From cords.

template <typename CordRef>
void Chain::InitializeFromCord(CordRef&& src) {
  // Expects a chain without blocks. A cord in several pieces is appended with its full size as the
  // expected size, a flat one above kShortDataCapacity is shared as a single block, and a shorter
  // one is copied into the short data.
  const std::optional<string_view> flat = src.TryFlat();
  if (!flat.has_value()) {
    const size_t size = src.size();
    Cord::CharIterator iter = src.char_begin();
    AppendCordSlow(iter, size, Options().set_expected_size(size));
    return;
  }
  if (flat->size() > kShortDataCapacity) {
    const size_t size = flat->size();
    PushBack(NewFlatCordBlock(std::forward<CordRef>(src)));
    size_ = size;
    return;
  }
  size_ = flat->size();
  if (!flat->empty()) {
    DropBlockPtrs();
    std::memcpy(short_data_begin(), flat->data(), flat->size());
  }
}

template <typename CordRef>
void Chain::ResetFromCord(CordRef&& src) {
  // InitializeFromCord() sets size_ outright and expects no blocks, so it serves only when there
  // were none or ClearSlow() returned false. Otherwise the bytes are appended to what ClearSlow()
  // left.
  size_ = 0;
  if (begin_ != end_ && ClearSlow()) {
    const size_t size = src.size();
    AppendCord(std::forward<CordRef>(src), Options().set_expected_size(size));
    return;
  }
  InitializeFromCord(std::forward<CordRef>(src));
}

Chain::Chain(const Cord& src) {
  InitializeFromCord(src);
}

Chain::Chain(Cord&& src) {
  InitializeFromCord(std::move(src));
}

void Chain::Reset(const Cord& src) {
  ResetFromCord(src);
}

void Chain::Reset(Cord&& src) {
  ResetFromCord(std::move(src));
}

template <typename CordRef>
void Chain::AppendCord(CordRef&& src, const Options& options) {
  const std::optional<string_view> flat = src.TryFlat();
  if (!flat.has_value()) {
    const size_t size = src.size();
    Cord::CharIterator iter = src.char_begin();
    AppendCordSlow(iter, size, options);
    return;
  }
  // Copying a small cord avoids a block and a held node for a few bytes. A larger one is wrapped,
  // and the new block's only reference is passed to the chain.
  if (flat->size() <= CopyThreshold(options)) {
    Append(*flat, options);
    return;
  }
  AppendRawBlock<PassOwnership>(NewFlatCordBlock(std::forward<CordRef>(src)), options);
}

void Chain::Append(const Cord& src, Options options) {
  AppendCord(src, options);
}

void Chain::Append(Cord&& src, Options options) {
  AppendCord(std::move(src), options);
}

void Chain::AppendFrom(Cord::CharIterator& iter, size_t length, Options options) {
  AppendCordSlow(iter, length, options);
}

void Chain::AppendCordSlow(Cord::CharIterator& iter, size_t length, const Options& options) {
  // Small pieces wait here and are then copied together, so that a run of them lands in one
  // well-sized block.
  KVTx_corex::InlinedVector<string_view, 16> pending;
  // Holds the chain's size plus the waiting bytes. With pieces of 10, 10, 10 and 1000 bytes added
  // to an empty chain it is 30 when the large piece arrives, so the small ones are appended with
  // an expected size of 30.
  size_t expected_size = std::min(size_, kMaxExpectedSize);
  const auto append_pending = [&](const Options& pending_options) {
    for (const string_view fragment : pending) Append(fragment, pending_options);
    pending.clear();
  };
  while (length > 0) {
    const string_view chunk = Cord::ChunkRemaining(iter);
    const size_t piece = std::min(chunk.size(), length);
    if (piece <= kSmallBlockLimit) {
      // These views point into the source cord, which has to stay alive until append_pending() has
      // copied them.
      pending.push_back(chunk.substr(0, piece));
      expected_size =
          piece > kMaxExpectedSize - expected_size ? kMaxExpectedSize : expected_size + piece;
      Cord::Advance(&iter, piece);
    } else {
      // The waiting bytes go in before the large piece, or the order would change.
      append_pending(Options(options).set_expected_size(expected_size));
      Cord shared = Cord::AdvanceAndRead(&iter, piece);
      if (shared.TryFlat().has_value()) {
        AppendRawBlock<PassOwnership>(NewFlatCordBlock(std::move(shared)), options);
      } else {
        // A piece that does not come back flat cannot be held by a FlatCordBlock, so its bytes are
        // copied from the chunk.
        Append(chunk.substr(0, piece), options);
      }
      expected_size = std::min(size_, kMaxExpectedSize);
    }
    length -= piece;
  }
  append_pending(options);
}

template <typename CordRef>
void Chain::PrependCord(CordRef&& src, const Options& options) {
  const std::optional<string_view> flat = src.TryFlat();
  if (flat.has_value() && flat->size() <= CopyThreshold(options)) {
    Prepend(*flat, options);
    return;
  }
  // Built as a separate chain first, so that the pieces keep their order; Prepend(Chain&&) then
  // settles the blocks at the seam.
  Chain chain;
  chain.InitializeFromCord(std::forward<CordRef>(src));
  Prepend(std::move(chain), options);
}

void Chain::Prepend(const Cord& src, Options options) {
  PrependCord(src, options);
}

void Chain::Prepend(Cord&& src, Options options) {
  PrependCord(std::move(src), options);
}

// To cords.

template <typename Ownership>
void Chain::AppendToSlow(Cord& dest) {
  PLENKO_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::AppendTo(Cord&): Cord size overflow";
  if (begin_ == end_) {
    dest.Append(short_data());
    return;
  }
  constexpr bool kPass = std::is_same_v<Ownership, PassOwnership>;
  // When passing ownership, each block's reference leaves the chain inside the loop, by Unref()
  // after a copy or through `handle`. That is why size_ and end_ are just reset, with no further
  // Unref().
  if constexpr (kPass) size_ = 0;
  for (const BlockPtr* iter = begin_; iter != end_; ++iter) {
    RawBlock* const block = iter->block_ptr;
    const string_view bytes = block->bytes();
    // The limit is chosen again for each block because `dest` stops being empty once bytes go in:
    // a 300-byte block is shared with an empty cord but copied into one that has bytes.
    if (bytes.size() <= (dest.empty() ? kCordCopyLimitEmpty : kCordCopyLimit)) {
      cord_internal::AppendToBlockyCord(bytes, dest);
      if constexpr (kPass) block->Unref();
      continue;
    }
    Block handle = kPass ? MakeBlock()(IntrusiveSharedPtr<RawBlock>(block)) : MakeBlock()(block);
    // If the bytes are copied, `handle` still owns them during the copy, even when MakeBlock() has
    // unwrapped the block, and drops its reference at the end of the round.
    if (ExternalRef::Wasteful(handle, bytes.size())) {
      cord_internal::AppendToBlockyCord(bytes, dest);
    } else {
      dest.Append(std::move(handle).ToCord(bytes));
    }
  }
  if constexpr (kPass) end_ = begin_;
}

template <typename Ownership>
void Chain::PrependToSlow(Cord& dest) {
  PLENKO_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Chain::PrependTo(Cord&): Cord size overflow";
  if (begin_ == end_) {
    dest.Prepend(short_data());
    return;
  }
  constexpr bool kPass = std::is_same_v<Ownership, PassOwnership>;
  if constexpr (kPass) size_ = 0;
  // Runs from the last block to the first, since each one goes in front of what is there: x and y
  // before "tail" give first y + "tail", then x + y + "tail".
  for (const BlockPtr* iter = end_; iter != begin_;) {
    --iter;
    RawBlock* const block = iter->block_ptr;
    const string_view bytes = block->bytes();
    if (bytes.size() <= (dest.empty() ? kCordCopyLimitEmpty : kCordCopyLimit)) {
      cord_internal::PrependToBlockyCord(bytes, dest);
      if constexpr (kPass) block->Unref();
      continue;
    }
    Block handle = kPass ? MakeBlock()(IntrusiveSharedPtr<RawBlock>(block)) : MakeBlock()(block);
    if (ExternalRef::Wasteful(handle, bytes.size())) {
      cord_internal::PrependToBlockyCord(bytes, dest);
    } else {
      dest.Prepend(std::move(handle).ToCord(bytes));
    }
  }
  if constexpr (kPass) end_ = begin_;
}

void Chain::AppendTo(Cord& dest) const& {
  // With ShareOwnership the loop writes none of the chain's fields and only adds references to
  // blocks, so casting away const does not change the chain.
  const_cast<Chain*>(this)->AppendToSlow<ShareOwnership>(dest);
}

void Chain::AppendTo(Cord& dest) && {
  AppendToSlow<PassOwnership>(dest);
}

void Chain::PrependTo(Cord& dest) const& {
  const_cast<Chain*>(this)->PrependToSlow<ShareOwnership>(dest);
}

void Chain::PrependTo(Cord& dest) && {
  PrependToSlow<PassOwnership>(dest);
}

Chain::operator Cord() const& {
  if (begin_ == end_) return Cord(short_data());
  Cord dest;
  AppendTo(dest);
  return dest;
}

Chain::operator Cord() && {
  if (begin_ == end_) return Cord(short_data());
  Cord dest;
  std::move(*this).AppendTo(dest);
  return dest;
}

// Blocks as cords.

Cord Chain::Block::ToCord(string_view substr) && {
  // The held cord already owns its bytes and an empty part needs no owner, so both early returns
  // leave `block_` as it is. release() comes last, when there is a cord to take the reference and
  // drop it later.
  if (std::optional<Cord> held = HeldCord(*block_, substr)) return *std::move(held);
  if (substr.empty()) return Cord();
  return CordSharingBlock(block_.release(), substr);
}

Cord Chain::Block::ToCord(string_view substr) const& {
  if (std::optional<Cord> held = HeldCord(*block_, substr)) return *std::move(held);
  if (substr.empty()) return Cord();
  // The handle keeps its reference, so the cord needs one of its own.
  block_->Ref();
  return CordSharingBlock(block_.get(), substr);
}

}  // namespace KVTx_plenko
