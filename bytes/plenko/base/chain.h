#pragma once

// Chain: a byte string held as a rope of reference-counted blocks. Up to 16 bytes live inside
// the chain object; longer contents live in blocks that several chains (and cords) share
// without copying.
//
// Growth: new blocks grow with the chain (a new block is about as large as everything before
// it) between Options' bounds (256 and 65536 bytes by default), or jump to the remaining
// expected size when one is given. Small amounts of bytes are copied rather than shared,
// neighbouring small blocks are merged, and blocks that waste much memory are rewritten.
//
// Ownership: a block is written in place only while its reference count is 1, so a shared
// block never changes. Blocks may wrap outside objects (strings, cords, byte fills) that own
// their bytes.
//
// Threads: a chain is used by one thread at a time; chains sharing blocks may be used from
// different threads (reference counts are atomic).
//
// Preconditions: sizes beyond SIZE_MAX and removing more bytes than present are fatal checks.

#include "bytes/plenko/base/bytes_ref.h"
#include "bytes/plenko/base/external_data.h"
#include "bytes/plenko/base/intrusive_shared_ptr.h"
#include "corelib/base/macros.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace KVTx_plenko {

using KVTx_corex::Cord;
using KVTx_corex::string_view;

class MemoryEstimator;

class Chain {
 public:
  class Options;
  class Block;
  class BlockIterator;
  class Blocks;
  // The representation of a block and its external form; see chain_details.h.
  class RawBlock;
  struct ExternalMethods;
  template <typename T>
  struct ExternalMethodsFor;
  struct MakeBlock;

  // Content bytes kept inside the chain object.
  static constexpr size_t kShortDataCapacity = 16;
  // Blocks of at most this many bytes are small: they are merged and copied rather than
  // shared.
  static constexpr size_t kSmallBlockLimit = 255;
  // A block is wasteful when its free bytes exceed its used bytes by more than this.
  static constexpr size_t kWasteAllowance = 256;
  static constexpr size_t kMaxBlockCapacity = std::numeric_limits<size_t>::max() >> 1;
  static constexpr size_t kDefaultMinBlockCapacity = 256;
  static constexpr size_t kDefaultMaxBlockCapacity = 65536;

  // How new blocks are sized.
  class Options {
   public:
    Options() noexcept {}

    // The expected final size of the chain, if known.
    Options& set_expected_size(std::optional<size_t> expected_size) & {
      expected_size_ =
          expected_size.has_value() ? std::min(*expected_size, kNoExpectation - 1) : kNoExpectation;
      return *this;
    }
    Options&& set_expected_size(std::optional<size_t> expected_size) && {
      return std::move(set_expected_size(expected_size));
    }
    std::optional<size_t> expected_size() const {
      if (expected_size_ == kNoExpectation) return std::nullopt;
      return expected_size_;
    }

    // The smallest and largest capacity of a new block (a block is larger when one write
    // needs it).
    Options& set_min_block_capacity(uint32_t min_block_capacity) & {
      min_block_capacity_ = min_block_capacity;
      return *this;
    }
    Options&& set_min_block_capacity(uint32_t min_block_capacity) && {
      return std::move(set_min_block_capacity(min_block_capacity));
    }
    size_t min_block_capacity() const { return min_block_capacity_; }

    Options& set_max_block_capacity(uint32_t max_block_capacity) & {
      max_block_capacity_ = max_block_capacity;
      return *this;
    }
    Options&& set_max_block_capacity(uint32_t max_block_capacity) && {
      return std::move(set_max_block_capacity(max_block_capacity));
    }
    size_t max_block_capacity() const { return max_block_capacity_; }

   private:
    static constexpr size_t kNoExpectation = std::numeric_limits<size_t>::max();

    size_t expected_size_ = kNoExpectation;
    uint32_t min_block_capacity_ = kDefaultMinBlockCapacity;
    uint32_t max_block_capacity_ = kDefaultMaxBlockCapacity;
  };

  Chain() noexcept {}
  explicit Chain(BytesRef src);
  // A flat cord is shared as one block; a cord of many pieces shares its large pieces and
  // copies its small ones.
  explicit Chain(const Cord& src);
  explicit Chain(Cord&& src);

  // Copying shares the blocks.
  Chain(const Chain& that);
  Chain& operator=(const Chain& that);
  // The moved-from chain is left empty.
  Chain(Chain&& that) noexcept;
  Chain& operator=(Chain&& that) noexcept;

  ~Chain();

  // Empties the chain, keeping a uniquely owned first block for reuse.
  void Clear();
  void Reset() { Clear(); }
  void Reset(BytesRef src);
  void Reset(const Cord& src);
  void Reset(Cord&& src);
  // The chain becomes exactly `src` (nothing when the handle is empty).
  void Reset(Block&& src);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The pieces of the chain in order: its blocks, or its short data as one piece.
  Blocks blocks() const;

  // The block holding position `char_index` (at most size()) and the index within it;
  // size() gives the end iterator and 0.
  std::pair<BlockIterator, size_t> BlockAndCharIndex(size_t char_index) const;

  // Makes the contents contiguous (at most one block) and returns them.
  string_view Flatten();

  // Copies all bytes to `dest`, which has room for size() bytes.
  void CopyTo(char* dest) const;
  void AppendTo(std::string& dest) const&;
  // Moves a string held by the chain's only block into an empty `dest` without copying.
  void AppendTo(std::string& dest) &&;
  void AppendTo(Cord& dest) const&;
  void AppendTo(Cord& dest) &&;
  void PrependTo(Cord& dest) const&;
  void PrependTo(Cord& dest) &&;
  std::string ToString() const;
  explicit operator std::string() const& { return ToString(); }
  explicit operator std::string() &&;
  explicit operator Cord() const&;
  explicit operator Cord() &&;

  // A writable span of at least `min_length` bytes at the end (or front) of the chain, of
  // about `preferred_length` bytes, at most `length_limit`. The chain's size includes the
  // span at once: fill it, and give back what was not used with RemoveSuffix (or
  // RemovePrefix). Empty only when `min_length` is 0 and no room was available without
  // allocating.
  std::span<char> AppendBuffer(size_t min_length, size_t preferred_length = 0,
                               size_t length_limit = std::numeric_limits<size_t>::max(),
                               Options options = Options());
  std::span<char> PrependBuffer(size_t min_length, size_t preferred_length = 0,
                                size_t length_limit = std::numeric_limits<size_t>::max(),
                                Options options = Options());

  void Append(BytesRef src, Options options = Options());
  void Append(const Chain& src, Options options = Options());
  void Append(Chain&& src, Options options = Options());
  void Append(const Block& src, Options options = Options());
  void Append(Block&& src, Options options = Options());
  void Append(const Cord& src, Options options = Options());
  void Append(Cord&& src, Options options = Options());
  // Appends the next `length` bytes of a cord being iterated, and advances the iterator.
  void AppendFrom(Cord::CharIterator& iter, size_t length, Options options = Options());

  void Prepend(BytesRef src, Options options = Options());
  void Prepend(const Chain& src, Options options = Options());
  void Prepend(Chain&& src, Options options = Options());
  void Prepend(const Block& src, Options options = Options());
  void Prepend(Block&& src, Options options = Options());
  void Prepend(const Cord& src, Options options = Options());
  void Prepend(Cord&& src, Options options = Options());

  void RemoveSuffix(size_t length, Options options = Options());
  void RemovePrefix(size_t length, Options options = Options());

  friend void swap(Chain& a, Chain& b) noexcept;

  // -1, 0 or 1, comparing bytes as unsigned.
  static int Compare(const Chain& a, const Chain& b);
  static int Compare(const Chain& a, string_view b);

  // Stream insertion honouring the stream's width, fill and adjustment.
  void Output(std::ostream& dest) const;
  friend std::ostream& operator<<(std::ostream& dest, const Chain& src) {
    src.Output(dest);
    return dest;
  }

  // A description of the chain's blocks and memory, for diagnostics.
  void DumpStructure(std::ostream& dest) const;
  // Registers the chain's block array and blocks (not the chain object itself).
  void RegisterSubobjects(MemoryEstimator& memory_estimator) const;

  void VerifyInvariants() const {}

 private:
  friend class ByteFill;
  friend class ChainTestPeer;
  friend class ExternalRef;

  // A slot of the block array: a block pointer, or (in the second half of a heap array) the
  // offset of the block's first byte.
  union BlockPtr {
    RawBlock* block_ptr;
    size_t block_offset;
  };

  struct Allocated {
    BlockPtr* begin;
    BlockPtr* end;
  };

  // The two inline words: short data, two block slots, or the bounds of a heap block array
  // of C slots followed by C offsets.
  union Storage {
    char short_data[kShortDataCapacity];
    BlockPtr here[2];
    Allocated allocated;
  };

  bool has_here() const {
    // The begin may sit on either inline slot, or just after them, while the front is being
    // extended.
    return reinterpret_cast<uintptr_t>(begin_) - reinterpret_cast<uintptr_t>(block_ptrs_.here) <=
           2 * sizeof(BlockPtr);
  }
  char* short_data_begin() { return block_ptrs_.short_data; }
  const char* short_data_begin() const { return block_ptrs_.short_data; }
  string_view short_data() const { return string_view(short_data_begin(), size_); }
  size_t num_blocks() const { return static_cast<size_t>(end_ - begin_); }
  RawBlock* front() const { return begin_->block_ptr; }
  RawBlock* back() const { return end_[-1].block_ptr; }
  size_t& offset_of(BlockPtr* slot) const {
    return slot[block_ptrs_.allocated.end - block_ptrs_.allocated.begin].block_offset;
  }

  // Sizing of new blocks.
  size_t BlockCapacityFor(size_t replaced_length, size_t min_length, size_t preferred_length,
                          const Options& options) const;
  // The largest number of bytes from an outside source that is copied rather than shared.
  size_t CopyThreshold(const Options& options) const;

  // Block array primitives.
  void PushBack(RawBlock* block);
  void PushFront(RawBlock* block);
  // Replace the first or last block, returning the old one (still referenced).
  RawBlock* SetFront(RawBlock* block);
  RawBlock* SetBack(RawBlock* block);
  // Remove the first or last slot without releasing its block.
  void PopFront();
  void PopBack() { --end_; }
  // The first block changed its size or identity: keep its offset consistent with the next.
  void RefreshFront();
  void ReserveBack(size_t extra);
  void ReserveFront(size_t extra);
  void ReserveBackSlow(size_t extra);
  void ReserveFrontSlow(size_t extra);
  static BlockPtr* NewBlockPtrs(size_t capacity);
  void DeleteBlockPtrs();
  // Back to the inline form, freeing a heap array. The chain must hold no blocks.
  void DropBlockPtrs();
  static void UnrefBlocksSlow(const BlockPtr* begin, const BlockPtr* end);
  void UnrefBlocksSlow() { UnrefBlocksSlow(begin_, end_); }

  // Releases every block but a uniquely owned internal first block, which is kept empty.
  // Returns whether a block was kept.
  bool ClearSlow();
  // Takes over the blocks of `that`, which is left empty. This chain holds nothing.
  void MoveFrom(Chain& that);
  void Initialize(const Chain& src);
  void Initialize(string_view src);
  void InitializeSlow(string_view src);
  void CopyShortDataTo(RawBlock* block) const;

  string_view FlattenSlow();

  // The general path of Append(BytesRef): new blocks, merged and rewritten ones. Takes the
  // options by value, as Append does, so that Append can end in a jump here.
  KVTX_ATTRIBUTE_NOINLINE void AppendSlow(string_view src, Options options);
  template <typename Ownership, typename ChainRef>
  void AppendChain(ChainRef&& src, const Options& options);
  template <typename Ownership, typename ChainRef>
  void PrependChain(ChainRef&& src, const Options& options);
  template <typename Ownership>
  void AppendRawBlock(RawBlock* block, const Options& options);
  template <typename Ownership>
  void PrependRawBlock(RawBlock* block, const Options& options);

  template <typename CordRef>
  void InitializeFromCord(CordRef&& src);
  template <typename CordRef>
  void ResetFromCord(CordRef&& src);
  template <typename CordRef>
  void AppendCord(CordRef&& src, const Options& options);
  template <typename CordRef>
  void PrependCord(CordRef&& src, const Options& options);
  void AppendCordSlow(Cord::CharIterator& iter, size_t length, const Options& options);
  template <typename Ownership>
  void AppendToSlow(Cord& dest);
  template <typename Ownership>
  void PrependToSlow(Cord& dest);

  Storage block_ptrs_{};
  // The used block slots. Equal in the short-data form.
  BlockPtr* begin_ = block_ptrs_.here;
  BlockPtr* end_ = block_ptrs_.here;
  size_t size_ = 0;
};

// A handle to one block, the way blocks pass between chains and outside code.
class Chain::Block {
 public:
  Block() = default;
  Block(const Block& that);
  Block& operator=(const Block& that);
  Block(Block&& that) noexcept;
  Block& operator=(Block&& that) noexcept;
  ~Block();

  explicit operator bool() const { return block_.get() != nullptr; }
  const char* data() const;
  size_t size() const;
  bool empty() const { return size() == 0; }

  // A handle covering `substr` (a part of this block's bytes): this handle itself when it is
  // the whole block, else a new block that keeps this one.
  Block ToChainBlock(string_view substr) &&;
  // A cord of `substr` sharing this block (or the cord it holds).
  Cord ToCord(string_view substr) &&;
  Cord ToCord(string_view substr) const&;
  // The block as opaque storage whose deleter releases it.
  ExternalStorage ToExternalStorage() &&;

  // "[block] { offset: <offset of substr> <the block's own dump> }".
  void DumpStructure(string_view substr, std::ostream& dest) const;
  void RegisterSubobjects(MemoryEstimator& memory_estimator) const;

 private:
  friend class Chain;
  friend struct Chain::MakeBlock;

  explicit Block(IntrusiveSharedPtr<RawBlock> block);

  IntrusiveSharedPtr<RawBlock> block_;
};

// Iterates over the pieces of a chain: its blocks, or its short data as one pseudo-block.
class Chain::BlockIterator {
 public:
  BlockIterator() = default;

  string_view operator*() const;
  BlockIterator& operator++() {
    ++ptr_;
    return *this;
  }
  BlockIterator& operator--() {
    --ptr_;
    return *this;
  }
  friend bool operator==(BlockIterator a, BlockIterator b) { return a.ptr_ == b.ptr_; }

  // The position in the chain of the first byte of this piece (size() at the end).
  size_t CharIndexInChainInternal() const;

 private:
  friend class Chain;
  friend class ChainTestPeer;

  BlockIterator(const Chain* chain, const BlockPtr* ptr) : chain_(chain), ptr_(ptr) {}

  const Chain* chain_ = nullptr;
  const BlockPtr* ptr_ = nullptr;
};

class Chain::Blocks {
 public:
  BlockIterator begin() const { return begin_; }
  BlockIterator end() const { return end_; }
  size_t size() const;
  bool empty() const { return begin_ == end_; }

 private:
  friend class Chain;
  Blocks(BlockIterator begin, BlockIterator end) : begin_(begin), end_(end) {}

  BlockIterator begin_;
  BlockIterator end_;
};

}  // namespace KVTx_plenko
