#pragma once

// Cord: a rope of bytes. Up to 15 bytes live inside the 16-byte value; longer contents are a
// reference to a shared tree of reference-counted nodes, so copying, appending, prepending and
// taking sub-ranges of large byte sequences share storage instead of copying it.
//
// A Cord is not synchronised: concurrent reads of one cord are fine, a mutation needs
// exclusive access. Distinct cords that share nodes may be used from different threads.

#include "corelib/base/macros.h"
#include "corelib/crc/crc_cord_state.h"
#include "corelib/strings/cord_buffer.h"
#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_btree_reader.h"
#include "corelib/strings/cord_rep_crc.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/cordz_info.h"
#include "corelib/strings/cordz_update_tracker.h"
#include "corelib/strings/string_view.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// The sequential reader and the byte sink over cords (cord_reader.h).
class KVTx_CordReader;
class CordByteSink;

namespace KVTx_corex {

class CordBuilder;
class Cord;

namespace cord_internal {
// A root holding the bytes of a movable string: its heap buffer taken over when the process
// allows it and the string is large and not mostly empty, else a copy.
CordRep* CordRepFromString(std::string&& src);
}  // namespace cord_internal

namespace strings_internal {
class CordTestAccess;
}  // namespace strings_internal

// How Cord::EstimatedMemoryUsage counts nodes shared with other cords.
enum class CordMemoryAccounting {
  // Every node reachable from the cord, each time it is reached.
  kTotal,
  // Every distinct node once.
  kTotalMorePrecise,
  // Each node divided among the cords and nodes that hold it.
  kFairShare,
};

class Cord {
 private:
  template <typename T>
  using EnableIfString = std::enable_if_t<std::is_same_v<T, std::string>, int>;

 public:
  using MethodIdentifier = cord_internal::CordzUpdateTracker::MethodIdentifier;

  constexpr Cord() noexcept = default;

  Cord(const Cord& src);
  Cord(Cord&& src) noexcept;
  Cord& operator=(const Cord& x);
  Cord& operator=(Cord&& x) noexcept;

  explicit Cord(string_view src)
      : Cord(src, cord_internal::CordzUpdateTracker::kConstructorString) {}

  // Takes over a large heap string's buffer when the process allows it; else copies.
  template <typename T, EnableIfString<T> = 0>
  explicit Cord(T&& src);

  ~Cord() {
    if (contents_.is_tree()) DestroyCordSlow();
  }

  Cord& operator=(string_view src);
  template <typename T, EnableIfString<T> = 0>
  Cord& operator=(T&& src);

  // Empties the cord.
  void Clear();

  void Append(const Cord& src);
  void Append(Cord&& src);
  void Append(string_view src) {
    contents_.AppendArray(src, cord_internal::CordzUpdateTracker::kAppendString);
  }
  template <typename T, EnableIfString<T> = 0>
  void Append(T&& src);

  void Prepend(const Cord& src);
  void Prepend(string_view src) {
    PrependArray(src, cord_internal::CordzUpdateTracker::kPrependString);
  }
  template <typename T, EnableIfString<T> = 0>
  void Prepend(T&& src);

  // Appends caller-owned memory without copying it. `releaser` runs (with the memory and
  // `arg`, or with `arg` alone) when the cord no longer needs the memory: at once for empty
  // memory. It must not throw.
  void AppendExternalMemory(string_view data, void* arg, void (*releaser)(string_view, void*));
  void AppendExternalMemory(string_view data, void* arg, void (*releaser)(void*));

  // A buffer of at least `min_capacity` free bytes for about `capacity` bytes, which may be
  // the cord's own tail storage taken out of the cord. Fill it, then Append it back.
  CordBuffer GetAppendBuffer(size_t capacity, size_t min_capacity = 16) {
    return GetAppendBufferSlowPath(0, capacity, min_capacity);
  }
  CordBuffer GetCustomAppendBuffer(size_t block_size, size_t capacity, size_t min_capacity = 16) {
    return GetAppendBufferSlowPath(block_size, capacity, min_capacity);
  }
  void Append(CordBuffer buffer);

  // Drops the first or last n bytes; n above size() is a fatal error.
  void RemovePrefix(size_t n);
  void RemoveSuffix(size_t n);

  // Bytes [pos, pos + new_size), cut to what exists.
  Cord Subcord(size_t pos, size_t new_size) const;

  void swap(Cord& other) noexcept { contents_.Swap(&other.contents_); }
  friend void swap(Cord& x, Cord& y) noexcept { x.swap(y); }

  size_t size() const { return contents_.size(); }
  bool empty() const { return contents_.empty(); }

  size_t
  EstimatedMemoryUsage(CordMemoryAccounting accounting_method = CordMemoryAccounting::kTotal) const;

  // -1, 0 or 1.
  int Compare(string_view rhs) const;
  int Compare(const Cord& rhs) const;

  bool EndsWith(string_view rhs) const;
  bool EndsWith(const Cord& rhs) const;

  bool Contains(string_view rhs) const;
  bool Contains(const Cord& rhs) const;

  explicit operator std::string() const;

  class ChunkIterator;
  class ChunkRange;
  class CharIterator;
  class CharRange;

  ChunkIterator chunk_begin() const;
  ChunkIterator chunk_end() const;
  ChunkRange Chunks() const;

  CharIterator char_begin() const;
  CharIterator char_end() const;
  CharRange Chars() const;

  // The next n bytes at *it as a cord (sharing nodes where it can); advances it.
  static Cord AdvanceAndRead(CharIterator* it, size_t n_bytes);
  static void Advance(CharIterator* it, size_t n_bytes);
  // The rest of the chunk at the iterator.
  static string_view ChunkRemaining(const CharIterator& it);

  // The position of the first occurrence, or char_end().
  CharIterator Find(string_view needle) const;
  CharIterator Find(const Cord& needle) const;

  // The byte at i < size().
  char operator[](size_t i) const;

  // The contents when they are one contiguous piece.
  std::optional<string_view> TryFlat() const;

  // Makes the contents contiguous and returns them.
  string_view Flatten();

  // A 64-bit fingerprint and a 32-bit hash of the bytes, streamed chunk by chunk.
  uint64_t Fingerprint() const;
  uint32_t HashTo32() const;

  // The CRC-32C the contents are expected to have. Any later change of the bytes drops it.
  void SetExpectedChecksum(uint32_t crc);
  std::optional<uint32_t> ExpectedChecksum() const;
  void SetCrcCordState(crc_internal::CrcCordState state);
  const crc_internal::CrcCordState* MaybeGetCrcCordState() const;

  // Diagnostic dumps of the tree.
  void DumpTreeStructure(bool include_data, std::ostream* os) const;
  void Dump(const char* label) const;

  // The root's reference count, or 1 without root.
  int Internal_GetReferenceCount() const;

  friend std::ostream& operator<<(std::ostream& out, const Cord& cord);

  // Equality of the first `size_to_compare` bytes (both sides hold at least that many).
  bool EqualsImpl(string_view rhs, size_t size_to_compare) const;
  bool EqualsImpl(const Cord& rhs, size_t size_to_compare) const;

  friend bool operator==(const Cord& lhs, const Cord& rhs);
  friend bool operator==(const Cord& lhs, string_view rhs);
  friend auto operator<=>(const Cord& lhs, const Cord& rhs) { return lhs.Compare(rhs) <=> 0; }
  friend auto operator<=>(const Cord& lhs, string_view rhs) { return lhs.Compare(rhs) <=> 0; }

 private:
  using CordRep = cord_internal::CordRep;
  using CordRepBtree = cord_internal::CordRepBtree;
  using CordRepFlat = cord_internal::CordRepFlat;
  using CordzInfo = cord_internal::CordzInfo;
  using CordzUpdateScope = cord_internal::CordzUpdateScope;
  using CordzUpdateTracker = cord_internal::CordzUpdateTracker;
  using InlineData = cord_internal::InlineData;

  friend class CordBuilder;
  friend class CordTestPeer;
  friend class ::KVTx_CordReader;
  friend class ::CordByteSink;
  friend class strings_internal::CordTestAccess;
  friend Cord CordFromStringDestructive(std::string* s);
  friend void CopyCordToString(const Cord& src, std::string* dst);
  friend void AppendCordToString(const Cord& src, std::string* dst);

  // Makes a tree cord over `rep` (taking its reference), sampled like `parent`.
  Cord(CordRep* rep, const Cord& parent, MethodIdentifier method);
  Cord(string_view src, MethodIdentifier method);

  // The 16-byte state: inline bytes, or a sampling handle and a root.
  class InlineRep {
   public:
    static constexpr size_t kMaxInline = InlineData::kMaxInline;

    constexpr InlineRep() = default;
    InlineRep(const InlineRep& src);
    InlineRep(InlineRep&& src) noexcept : data_(src.data_) { src.data_.set_empty(); }
    InlineRep& operator=(const InlineRep& src) {
      if (this == &src) return *this;
      if (!is_tree() && !src.is_tree()) {
        data_ = src.data_;
        return *this;
      }
      AssignSlow(src);
      return *this;
    }
    InlineRep& operator=(InlineRep&& src) noexcept {
      if (is_tree()) UnrefTree();
      data_ = src.data_;
      src.data_.set_empty();
      return *this;
    }

    void Swap(InlineRep* rhs) {
      if (rhs == this) return;
      std::swap(data_, rhs->data_);
    }

    bool is_tree() const { return data_.is_tree(); }
    bool empty() const { return size() == 0; }
    size_t size() const { return is_tree() ? as_tree()->length : inline_size(); }
    size_t inline_size() const { return data_.inline_size(); }

    const char* data() const { return is_tree() ? nullptr : data_.as_chars(); }
    CordRep* tree() const { return is_tree() ? as_tree() : nullptr; }
    CordRep* as_tree() const { return data_.as_tree(); }

    // Replaces the contents with n inline bytes (n <= 15).
    void set_data(const char* data, size_t n) { data_.set_inline_data(data, n); }
    char* set_data(size_t n) {
      data_.set_empty();
      data_.set_inline_size(n);
      return data_.as_chars();
    }
    size_t remaining_inline_capacity() const {
      return is_tree() ? 0 : kMaxInline - data_.inline_size();
    }

    CordzInfo* cordz_info() const { return data_.is_profiled() ? data_.cordz_info() : nullptr; }

    // Enters tree mode (unsampled) with `rep`.
    void EmplaceTree(CordRep* rep, MethodIdentifier method) { data_.make_tree(rep); }
    // Enters tree mode with `rep`, sampled like `parent`.
    void EmplaceTree(CordRep* rep, const InlineData& parent, MethodIdentifier method);
    // Replaces the root of a tree-mode cord and records it in its sampling record.
    void SetTree(CordRep* rep, const CordzUpdateScope& scope) {
      assert(is_tree());
      data_.set_tree(rep);
      scope.SetCordRep(rep);
    }
    // As SetTree, or empties the cord for a null root.
    void SetTreeOrEmpty(CordRep* rep, const CordzUpdateScope& scope);
    // Empties the cord, ending its tracking; returns the old root (or null) still referenced.
    CordRep* clear();

    void AppendArray(string_view src, MethodIdentifier method);
    // The general path of AppendArray: sampling, checksum nodes, new flats.
    KVTX_ATTRIBUTE_NOINLINE void AppendArraySlow(string_view src, MethodIdentifier method);
    void AppendTree(CordRep* tree, MethodIdentifier method);
    void PrependTree(CordRep* tree, MethodIdentifier method);
    void AssignSlow(const InlineRep& src);

    // A flat with the inline bytes and `extra` bytes of spare room.
    CordRepFlat* MakeFlatWithExtraCapacity(size_t extra);

    // A tree-mode cord whose root has length 0 (a checksum node without data) becomes empty.
    void MaybeRemoveEmptyCrcNode();

    void UnrefTree() {
      if (is_tree()) {
        CordzInfo::MaybeUntrackCord(cordz_info());
        CordRep::Unref(as_tree());
      }
    }

    void CopyToArray(char* dst) const {
      assert(!is_tree());
      std::memcpy(dst, data_.as_chars(), inline_size());
    }

    InlineData data_;
  };

  // Releases the root of a destroyed cord.
  void DestroyCordSlow();

  void AssignLargeString(std::string&& src);
  template <typename C>
  void AppendImpl(C&& src);
  void PrependArray(string_view src, MethodIdentifier method);
  void AppendPrecise(string_view src, MethodIdentifier method);
  void PrependPrecise(string_view src, MethodIdentifier method);

  CordBuffer GetAppendBufferSlowPath(size_t block_size, size_t capacity, size_t min_capacity);
  // Appends a filled buffer: inline bytes are copied, a flat becomes part of the cord.
  void AppendCordBuffer(CordBuffer buffer, MethodIdentifier method);

  // The root with a new reference (copy) or taken over (move, leaving the source empty).
  CordRep* TakeRep() const&;
  CordRep* TakeRep() &&;

  static bool GetFlatAux(CordRep* rep, string_view* fragment);
  string_view FlattenSlowPath();
  void CopyToArraySlowPath(char* dst) const;
  // Calls `callback` with every chunk of the tree `rep`, in order.
  template <typename Callback>
  static void ForEachChunkAux(CordRep* rep, Callback&& callback);

  int CompareImpl(const Cord& rhs) const;
  // Continue a comparison after the first `compared_size` bytes, which were equal.
  int CompareSlowPath(string_view rhs, size_t compared_size, size_t size_to_compare) const;
  int CompareSlowPath(const Cord& rhs, size_t compared_size, size_t size_to_compare) const;
  template <typename ResultType, typename RHS>
  friend ResultType GenericCompare(const Cord& lhs, const RHS& rhs, size_t size_to_compare);

  CharIterator FindImpl(CharIterator it, string_view needle) const;
  static bool IsSubstringInCordAt(CharIterator position, string_view needle);
  static bool IsSubcordInCordAt(CharIterator haystack, CharIterator needle_begin,
                                CharIterator needle_end);
  static string_view GetFirstChunk(const Cord& c);
  static string_view GetFirstChunk(string_view sv) { return sv; }

  InlineRep contents_;
};

// Iterates over the contiguous chunks of a cord, in order.
class Cord::ChunkIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = string_view;
  using difference_type = ptrdiff_t;
  using pointer = const value_type*;
  using reference = value_type;

  ChunkIterator() = default;

  ChunkIterator& operator++();
  ChunkIterator operator++(int) {
    ChunkIterator tmp(*this);
    operator++();
    return tmp;
  }
  bool operator==(const ChunkIterator& other) const {
    return bytes_remaining_ == other.bytes_remaining_ &&
           current_chunk_.data() == other.current_chunk_.data();
  }
  reference operator*() const {
    assert(bytes_remaining_ != 0);
    return current_chunk_;
  }
  pointer operator->() const {
    assert(bytes_remaining_ != 0);
    return &current_chunk_;
  }

 private:
  friend class Cord;
  friend class CharIterator;
  friend class ::KVTx_CordReader;

  explicit ChunkIterator(const Cord* cord);
  explicit ChunkIterator(CordRep* tree);

  void InitTree(CordRep* tree);

  // Consumes n bytes of the current chunk (n smaller than it).
  void RemoveChunkPrefix(size_t n) {
    assert(n < current_chunk_.size());
    current_chunk_.remove_prefix(n);
    bytes_remaining_ -= n;
  }
  // The next n bytes as a cord; advances.
  Cord AdvanceAndReadBytes(size_t n);
  // Advances n bytes (at most the bytes remaining).
  void AdvanceBytes(size_t n);
  ChunkIterator& AdvanceBtree();
  void AdvanceBytesBtree(size_t n);

  // The node holding the current chunk.
  CordRep* experimental_node() const;

  string_view current_chunk_;
  // The single data node of a cord whose root (through a checksum node) is not a tree.
  CordRep* current_leaf_ = nullptr;
  // Bytes from the start of the current chunk to the end of the cord.
  size_t bytes_remaining_ = 0;
  // Active only for a B-tree root.
  cord_internal::CordRepBtreeReader btree_reader_;
};

class Cord::ChunkRange {
 public:
  using value_type = string_view;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = ChunkIterator;
  using const_iterator = ChunkIterator;

  explicit ChunkRange(const Cord* cord) : cord_(cord) {}
  ChunkIterator begin() const { return cord_->chunk_begin(); }
  ChunkIterator end() const { return cord_->chunk_end(); }

 private:
  const Cord* cord_;
};

// Iterates over the bytes of a cord, in order.
class Cord::CharIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CharIterator() = default;

  CharIterator& operator++() {
    assert(chunk_iterator_.bytes_remaining_ > 0);
    if (chunk_iterator_->size() == 1) {
      ++chunk_iterator_;
    } else {
      chunk_iterator_.RemoveChunkPrefix(1);
    }
    return *this;
  }
  CharIterator operator++(int) {
    CharIterator tmp(*this);
    operator++();
    return tmp;
  }
  bool operator==(const CharIterator& other) const {
    return chunk_iterator_ == other.chunk_iterator_;
  }
  reference operator*() const { return *chunk_iterator_->data(); }
  pointer operator->() const { return chunk_iterator_->data(); }

 private:
  friend class Cord;
  explicit CharIterator(const Cord* cord) : chunk_iterator_(cord) {}

  ChunkIterator chunk_iterator_;
};

class Cord::CharRange {
 public:
  using value_type = char;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = CharIterator;
  using const_iterator = CharIterator;

  explicit CharRange(const Cord* cord) : cord_(cord) {}
  CharIterator begin() const { return cord_->char_begin(); }
  CharIterator end() const { return cord_->char_end(); }

 private:
  const Cord* cord_;
};

// Replaces *dst with the cord's bytes.
void CopyCordToString(const Cord& src, std::string* dst);
// Appends the cord's bytes to *dst.
void AppendCordToString(const Cord& src, std::string* dst);

inline bool operator!=(const Cord& lhs, const Cord& rhs) {
  return !(lhs == rhs);
}
inline bool operator!=(const Cord& lhs, string_view rhs) {
  return !(lhs == rhs);
}

namespace strings_internal {

// Facts about the cord layout, for tests.
class CordTestAccess {
 public:
  static size_t FlatOverhead();
  static size_t MaxFlatLength();
  static size_t SizeofCordRepExternal();
  static size_t SizeofCordRepSubstring();
  static size_t FlatTagToLength(uint8_t tag);
  static uint8_t LengthToTag(size_t s);
};

}  // namespace strings_internal

// Implementation details.

template <typename T, Cord::EnableIfString<T>>
Cord::Cord(T&& src) {
  if (src.size() <= InlineRep::kMaxInline) {
    contents_.set_data(src.data(), src.size());
  } else {
    std::string str(std::move(src));
    contents_.EmplaceTree(cord_internal::CordRepFromString(std::move(str)),
                          CordzUpdateTracker::kConstructorString);
  }
}

template <typename T, Cord::EnableIfString<T>>
Cord& Cord::operator=(T&& src) {
  if (src.size() <= InlineRep::kMaxInline) {
    *this = string_view(src);
  } else {
    AssignLargeString(std::forward<T>(src));
  }
  return *this;
}

inline Cord::ChunkIterator Cord::chunk_begin() const {
  return ChunkIterator(this);
}
inline Cord::ChunkIterator Cord::chunk_end() const {
  return ChunkIterator();
}
inline Cord::ChunkRange Cord::Chunks() const {
  return ChunkRange(this);
}
inline Cord::CharIterator Cord::char_begin() const {
  return CharIterator(this);
}
inline Cord::CharIterator Cord::char_end() const {
  return CharIterator();
}
inline Cord::CharRange Cord::Chars() const {
  return CharRange(this);
}

inline Cord::ChunkIterator& Cord::ChunkIterator::operator++() {
  assert(bytes_remaining_ > 0);
  assert(bytes_remaining_ >= current_chunk_.size());
  bytes_remaining_ -= current_chunk_.size();
  if (bytes_remaining_ > 0) {
    if (btree_reader_) return AdvanceBtree();
    assert(false && "a single-node cord has one chunk");
  }
  current_chunk_ = {};
  return *this;
}

inline Cord::ChunkIterator& Cord::ChunkIterator::AdvanceBtree() {
  current_chunk_ = btree_reader_.Next();
  return *this;
}

}  // namespace KVTx_corex
