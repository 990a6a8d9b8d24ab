#pragma once

// The representation of chain blocks, for the library's own sources (chains, external
// references, byte fills). Not for other code.
//
// A block is a reference count, the address and size of its bytes, and the end of its
// allocation. An internal block owns its bytes: they live in the same allocation right after
// the header. An external block has a null allocation end and holds an outside object that
// owns the bytes, with a table of methods for that object's type.

#include "bytes/plenko/base/chain.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <new>
#include <span>
#include <string>
#include <utility>

namespace KVTx_plenko {

struct Chain::ExternalMethods {
  // Destroys the held object and frees the block.
  void (*delete_block)(RawBlock* block);
  // A short description of the held object.
  void (*dump_structure)(const RawBlock& block, std::ostream& dest);
  // The size of the block's allocation: the header and the held object.
  size_t dynamic_sizeof;
  // Registers memory owned by the held object.
  void (*register_subobjects)(const RawBlock& block, MemoryEstimator& memory_estimator);
};

// The methods of blocks holding a T. Defined next to the code that makes such blocks.
template <typename T>
struct Chain::ExternalMethodsFor {
  static const ExternalMethods kMethods;
};

class Chain::RawBlock {
 public:
  // The bytes of an internal block start this far from the block.
  static constexpr size_t kInternalAllocatedOffset = 4 * sizeof(void*);
  // An internal block has at least this capacity.
  static constexpr size_t kMinCapacity = 16;

  // A new internal block, empty, of at least `min_capacity` bytes (at most
  // kMaxBlockCapacity).
  static RawBlock* NewInternal(size_t min_capacity);

  // A new external block holding a T made from `args`, reference count 1. Its bytes are set
  // with set_external_bytes().
  template <typename T, typename... Args>
  static RawBlock* NewExternal(Args&&... args);

  RawBlock(const RawBlock&) = delete;
  RawBlock& operator=(const RawBlock&) = delete;

  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // A count that reads 1 is not decremented first: the last owner skips the atomic write.
  void Unref() {
    if (HasUniqueOwner() || ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
  }
  bool HasUniqueOwner() const { return ref_count_.load(std::memory_order_acquire) == 1; }
  size_t ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

  bool is_internal() const { return allocated_end_ != nullptr; }
  bool is_external() const { return allocated_end_ == nullptr; }

  const char* data_begin() const { return data_; }
  const char* data_end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  string_view bytes() const { return string_view(data_, size_); }

  // Internal blocks only.
  char* allocated_begin() const {
    return reinterpret_cast<char*>(const_cast<RawBlock*>(this)) + kInternalAllocatedOffset;
  }
  size_t capacity() const { return static_cast<size_t>(allocated_end_ - allocated_begin()); }
  // Room before and after the bytes; an empty block is all room, in either direction.
  size_t space_before() const {
    return empty() ? capacity() : static_cast<size_t>(data_ - allocated_begin());
  }
  size_t space_after() const {
    return static_cast<size_t>(allocated_end_ - (empty() ? allocated_begin() : data_end()));
  }

  bool IsSmall() const { return size_ <= kSmallBlockLimit; }
  // Free bytes exceed the used ones (size + extra) by more than kWasteAllowance. External
  // blocks are never wasteful.
  bool IsWasteful(size_t extra = 0) const;
  bool CanAppendInPlace(size_t length) const {
    return is_internal() && HasUniqueOwner() && space_after() >= length;
  }
  bool CanPrependInPlace(size_t length) const {
    return is_internal() && HasUniqueOwner() && space_before() >= length;
  }

  // In-place changes of an internal, uniquely owned block. The buffers extend the bytes by
  // `length` (at most the room there) and return the new part.
  std::span<char> AppendBuffer(size_t length) {
    if (empty()) data_ = allocated_begin();
    char* const dest = const_cast<char*>(data_end());
    size_ += length;
    return std::span<char>(dest, length);
  }
  std::span<char> PrependBuffer(size_t length) {
    if (empty()) data_ = allocated_end_;
    data_ -= length;
    size_ += length;
    return std::span<char>(const_cast<char*>(data_), length);
  }
  void Append(string_view src) {
    const std::span<char> dest = AppendBuffer(src.size());
    if (!src.empty()) std::memcpy(dest.data(), src.data(), src.size());
  }
  void Prepend(string_view src) {
    const std::span<char> dest = PrependBuffer(src.size());
    if (!src.empty()) std::memcpy(dest.data(), src.data(), src.size());
  }
  void RemoveSuffix(size_t length) { size_ -= length; }
  void RemovePrefix(size_t length) {
    data_ += length;
    size_ -= length;
  }
  void Clear() {
    data_ = allocated_begin();
    size_ = 0;
  }

  // A new internal block with the same bytes.
  RawBlock* Copy() const;

  // External blocks only.
  void set_external_bytes(string_view bytes) {
    data_ = bytes.data();
    size_ = bytes.size();
  }
  const ExternalMethods* external_methods() const { return methods_; }
  template <typename T>
  bool holds() const {
    return is_external() && methods_ == &ExternalMethodsFor<T>::kMethods;
  }
  template <typename T>
  T& external_object() const;

  // The size of the block's allocation.
  size_t DynamicSizeOf() const {
    return is_internal() ? static_cast<size_t>(allocated_end_ - reinterpret_cast<const char*>(this))
                         : methods_->dynamic_sizeof;
  }
  void RegisterSubobjects(MemoryEstimator& memory_estimator) const;
  // "block { [ref_count: N] size: N ... }".
  void DumpStructure(std::ostream& dest) const;

 private:
  template <typename T>
  friend void DeleteExternalBlock(RawBlock* block);

  // Internal.
  RawBlock(char* allocated_begin, char* allocated_end)
      : data_(allocated_begin), size_(0), allocated_end_(allocated_end) {}
  // External.
  explicit RawBlock(const ExternalMethods* methods)
      : data_(nullptr), size_(0), allocated_end_(nullptr), methods_(methods) {}

  void Destroy();

  std::atomic<size_t> ref_count_{1};
  const char* data_;
  size_t size_;
  // Null for an external block.
  char* allocated_end_;
  // External blocks only; an internal block's bytes start here instead.
  const ExternalMethods* methods_;
};

static_assert(sizeof(Chain::RawBlock) == Chain::RawBlock::kInternalAllocatedOffset + sizeof(void*),
              "an external block's methods take the place of an internal block's bytes");

// Where the held T of an external block lives, and the size of such a block.
template <typename T>
inline constexpr size_t kExternalObjectOffset =
    (sizeof(Chain::RawBlock) + alignof(T) - 1) / alignof(T) * alignof(T);
template <typename T>
inline constexpr size_t kExternalBlockSize = kExternalObjectOffset<T> + sizeof(T);

template <typename T>
T& Chain::RawBlock::external_object() const {
  return *std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(const_cast<RawBlock*>(this)) +
                                            kExternalObjectOffset<T>));
}

template <typename T, typename... Args>
Chain::RawBlock* Chain::RawBlock::NewExternal(Args&&... args) {
  void* const memory = ::operator new(kExternalBlockSize<T>);
  RawBlock* const block = new (memory) RawBlock(&ExternalMethodsFor<T>::kMethods);
  new (static_cast<char*>(memory) + kExternalObjectOffset<T>) T(std::forward<Args>(args)...);
  return block;
}

// The delete operation of ExternalMethodsFor<T>.
template <typename T>
void DeleteExternalBlock(Chain::RawBlock* block) {
  block->external_object<T>().~T();
  block->~RawBlock();
  ::operator delete(static_cast<void*>(block), kExternalBlockSize<T>);
}

// Builds a Chain::Block from a raw block: a raw pointer gets a new reference, an owning
// pointer is taken over. A block that only wraps another block gives a handle to the wrapped
// one (one level).
struct Chain::MakeBlock {
  Block operator()(IntrusiveSharedPtr<RawBlock> block) const;
  Block operator()(RawBlock* block) const;
};

template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<Chain::Block>::kMethods;
template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<std::string>::kMethods;

namespace chain_internal {

// "[external] { }": the description of a held object without a better one.
void DumpStructureDefault(std::ostream& dest);

// The heap allocation of a string's characters, when they are not inside the string object.
void RegisterStringSubobjects(const std::string& object, MemoryEstimator& memory_estimator);

}  // namespace chain_internal

// The dump hook of a string held outside a chain: "[string] { capacity: N }". A chain's own
// string blocks keep the shorter "[external] { }".
void PlenkoDumpStructure(const std::string* self, std::ostream& dest);

}  // namespace KVTx_plenko
