#pragma once

// The nodes behind every Cord. A cord keeps up to 15 bytes inline and anything longer as a
// reference to a tree of reference-counted nodes that start with the common header CordRep.
// Node kinds: substring (a window onto another node), checksum (CordRepCrc, a root carrying an
// expected CRC-32C), B-tree (CordRepBtree, interior nodes), external (caller-owned bytes with a
// release callback) and flat (bytes inside the node; the tag doubles as the size class).
//
// Reference counts are stored doubled: one reference is 2. A node whose count is one belongs
// to its holder alone and may be changed in place; a shared node is never changed.

#include "corelib/base/macros.h"
#include "corelib/strings/string_view.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace cord_internal {

// When true, a cord built from or appended with a large movable std::string takes over the
// string's heap buffer instead of copying it. False unless the host program sets it.
extern std::atomic<bool> cord_steals_from_rvalue_strings;

// Pieces of a cord shorter than this are always copied by the cord reader; longer ones are
// shared by reference where the sink allows it.
extern std::atomic<int32_t> copy_sharing_threshold;

// When true, B-tree validation descends into every child even when asked for a shallow check.
extern std::atomic<bool> cord_btree_exhaustive_validation;

inline bool IsCordBtreeExhaustiveValidationEnabled() {
  return cord_btree_exhaustive_validation.load(std::memory_order_relaxed);
}
inline void SetCordBtreeExhaustiveValidation(bool do_exhaustive_validation) {
  cord_btree_exhaustive_validation.store(do_exhaustive_validation, std::memory_order_relaxed);
}

enum CordRepKind : uint8_t {
  UNUSED_0 = 0,
  SUBSTRING = 1,
  CRC = 2,
  BTREE = 3,
  UNUSED_4 = 4,
  EXTERNAL = 5,
  // Tags FLAT to MAX_FLAT_TAG are flats; the tag encodes the allocated size.
  FLAT = 6,
  MAX_FLAT_TAG = 248,
};

// An atomic reference count stored doubled (bit 0 is never set by this library).
class RefcountAndFlags {
 public:
  static constexpr int32_t kRefIncrement = 2;

  constexpr RefcountAndFlags() : count_{kRefIncrement} {}

  void Increment() { count_.fetch_add(kRefIncrement, std::memory_order_relaxed); }

  // Drops one reference; returns false when it was the last one. A sole holder skips the
  // atomic read-modify-write: nobody else can be racing on the count.
  bool Decrement() {
    const int32_t refcount = count_.load(std::memory_order_acquire);
    return refcount != kRefIncrement &&
           count_.fetch_sub(kRefIncrement, std::memory_order_acq_rel) != kRefIncrement;
  }

  // Drops one reference without the sole-holder shortcut; returns false when it was the last.
  bool DecrementExpectHighRefcount() {
    return count_.fetch_sub(kRefIncrement, std::memory_order_acq_rel) != kRefIncrement;
  }

  // The number of references.
  int32_t Get() const { return count_.load(std::memory_order_acquire) / kRefIncrement; }

  // True when the holder is the only one: the node may then be changed in place.
  bool IsOne() const { return count_.load(std::memory_order_acquire) == kRefIncrement; }

 private:
  std::atomic<int32_t> count_;
};

struct CordRepSubstring;
struct CordRepExternal;
struct CordRepFlat;
struct CordRepCrc;
class CordRepBtree;
class CordzInfo;

// The header every node begins with: 16 bytes, of which a flat uses the last three for data.
struct CordRep {
  CordRep() = default;
  CordRep(const CordRep&) = delete;
  CordRep& operator=(const CordRep&) = delete;

  // The number of bytes the node stands for.
  size_t length;
  RefcountAndFlags refcount;
  // The node kind, CordRepKind; FLAT and above for flats.
  uint8_t tag;
  // B-tree: height, begin and end. Flat: the first data bytes.
  uint8_t storage[3];

  bool IsSubstring() const { return tag == SUBSTRING; }
  bool IsCrc() const { return tag == CRC; }
  bool IsBtree() const { return tag == BTREE; }
  bool IsExternal() const { return tag == EXTERNAL; }
  bool IsFlat() const { return tag >= FLAT; }

  inline CordRepSubstring* substring();
  inline const CordRepSubstring* substring() const;
  inline CordRepCrc* crc();
  inline const CordRepCrc* crc() const;
  inline CordRepExternal* external();
  inline const CordRepExternal* external() const;
  inline CordRepFlat* flat();
  inline const CordRepFlat* flat() const;
  inline CordRepBtree* btree();
  inline const CordRepBtree* btree() const;

  // Frees a node whose last reference was released.
  static void Destroy(CordRep* rep);

  // Adds a reference and returns rep.
  static CordRep* Ref(CordRep* rep) {
    assert(rep != nullptr);
    rep->refcount.Increment();
    return rep;
  }

  // Releases a reference, destroying the node when it was the last.
  static void Unref(CordRep* rep) {
    assert(rep != nullptr);
    if (KVTX_PREDICT_FALSE(!rep->refcount.Decrement())) Destroy(rep);
  }
};

// Offset of the first data byte of a flat: the header without its storage bytes.
inline constexpr size_t kFlatOverhead = offsetof(CordRep, storage);
static_assert(kFlatOverhead == 13, "flat data starts right after the 13-byte header");

// Bytes [start, start + length) of child. Never nested: a substring's child is never a
// substring.
struct CordRepSubstring : public CordRep {
  size_t start;
  CordRep* child;

  // A new substring (count one) over bytes [pos, pos + n) of rep, taking rep's reference.
  // rep must not be a substring.
  static CordRepSubstring* Create(CordRep* rep, size_t pos, size_t n);
};

// The release invoker of an external node: runs its releaser and frees the node.
using ExternalReleaserInvoker = void (*)(CordRepExternal*);

// Caller-owned bytes [base, base + length).
struct CordRepExternal : public CordRep {
  CordRepExternal() = default;

  const char* base;
  ExternalReleaserInvoker releaser_invoker;

  // Runs the releaser (which must not throw) and frees the node.
  static void Delete(CordRep* rep) {
    assert(rep != nullptr && rep->IsExternal());
    CordRepExternal* external = rep->external();
    assert(external->releaser_invoker != nullptr);
    external->releaser_invoker(external);
  }
};

// Calls a releaser with the released bytes when it accepts them, else with nothing.
template <typename Releaser>
void InvokeReleaser(Releaser&& releaser, string_view data) {
  if constexpr (std::is_invocable_v<Releaser&&, string_view>) {
    std::forward<Releaser>(releaser)(data);
  } else {
    std::forward<Releaser>(releaser)();
  }
}

// An external node that keeps its releaser object after the common fields.
template <typename Releaser>
struct CordRepExternalImpl : public CordRepExternal {
  template <typename T>
  CordRepExternalImpl(T&& releaser, int) : releaser_(std::forward<T>(releaser)) {
    this->releaser_invoker = &Release;
  }

  ~CordRepExternalImpl() { InvokeReleaser(std::move(releaser_), string_view(base, length)); }

  static void Release(CordRepExternal* rep) noexcept {
    delete static_cast<CordRepExternalImpl*>(rep);
  }

  Releaser releaser_;
};

// Fills the common fields of an external node over `data` (which must not be empty).
inline void InitializeCordRepExternal(string_view data, CordRepExternal* rep) {
  assert(!data.empty());
  rep->length = data.size();
  rep->tag = EXTERNAL;
  rep->base = data.data();
}

// A data edge holds bytes: a flat, an external node, or a substring of one.
inline bool IsDataEdge(const CordRep* edge) {
  assert(edge != nullptr);
  if (edge->tag >= EXTERNAL) return true;
  if (edge->tag == SUBSTRING) edge = reinterpret_cast<const CordRepSubstring*>(edge)->child;
  return edge->tag >= EXTERNAL;
}

// Reports a node kind that cannot occur and ends the process.
[[noreturn]] void LogFatalNodeType(CordRep* rep);

// The 16-byte state of a cord value. Inline mode (bit 0 of the first byte clear): the first
// byte is the size shifted left by one and bytes 1 to 15 hold the data; unused data bytes are
// always zero, so equal inline cords have equal representations. Tree mode (bit 0 set): the
// first word is the sampling record's address with bit 0 set (1 alone: not sampled) and the
// second word is the root, owning one reference.
class InlineData {
 public:
  static constexpr size_t kMaxInline = 15;

  constexpr InlineData() : words_{0, 0} {}
  InlineData(const InlineData& rhs) = default;
  InlineData& operator=(const InlineData& rhs) = default;

  friend bool operator==(const InlineData& lhs, const InlineData& rhs) {
    return lhs.words_[0] == rhs.words_[0] && lhs.words_[1] == rhs.words_[1];
  }

  bool is_tree() const { return (words_[0] & 1) != 0; }
  bool is_empty() const { return words_[0] == 0 && !is_tree(); }

  // Inline mode.
  size_t inline_size() const {
    assert(!is_tree());
    return static_cast<size_t>(words_[0] & 0xff) >> 1;
  }
  void set_inline_size(size_t size) {
    assert(size <= kMaxInline);
    words_[0] = (words_[0] & ~uint64_t{0xff}) | (size << 1);
  }
  char* as_chars() { return reinterpret_cast<char*>(words_) + 1; }
  const char* as_chars() const { return reinterpret_cast<const char*>(words_) + 1; }
  // Empty inline cord.
  void set_empty() { words_[0] = words_[1] = 0; }
  // Inline cord of the given bytes (n <= 15); unused bytes zero.
  void set_inline_data(const char* data, size_t n) {
    assert(n <= kMaxInline);
    words_[0] = words_[1] = 0;
    if (n != 0) std::memcpy(as_chars(), data, n);
    set_inline_size(n);
  }

  // Tree mode.
  CordRep* as_tree() const {
    assert(is_tree());
    return reinterpret_cast<CordRep*>(static_cast<uintptr_t>(words_[1]));
  }
  // Enters tree mode with `rep` as root, not sampled.
  void make_tree(CordRep* rep) {
    words_[0] = 1;
    words_[1] = reinterpret_cast<uintptr_t>(rep);
  }
  // Replaces the root, keeping the sampling handle.
  void set_tree(CordRep* rep) {
    assert(is_tree());
    words_[1] = reinterpret_cast<uintptr_t>(rep);
  }
  // The sampling handle: 1 when not sampled.
  uint64_t cordz_handle() const { return words_[0]; }
  bool is_profiled() const { return is_tree() && words_[0] > 1; }
  CordzInfo* cordz_info() const {
    assert(is_profiled());
    return reinterpret_cast<CordzInfo*>(static_cast<uintptr_t>(words_[0] - 1));
  }
  void set_cordz_info(CordzInfo* info) {
    assert(is_tree());
    words_[0] = reinterpret_cast<uintptr_t>(info) | 1;
  }
  void clear_cordz_info() {
    assert(is_tree());
    words_[0] = 1;
  }

  // Replaces the string's contents with the inline bytes.
  void CopyInlineToString(std::string* dst) const;

  // The raw 16 bytes, for tests of the layout.
  const unsigned char* raw_bytes() const { return reinterpret_cast<const unsigned char*>(words_); }

 private:
  // The library targets little-endian machines: the first byte is the low byte of words_[0].
  uint64_t words_[2];
};

static_assert(sizeof(InlineData) == 16, "a cord value is 16 bytes");

inline CordRepSubstring* CordRep::substring() {
  assert(IsSubstring());
  return static_cast<CordRepSubstring*>(this);
}
inline const CordRepSubstring* CordRep::substring() const {
  assert(IsSubstring());
  return static_cast<const CordRepSubstring*>(this);
}
inline CordRepExternal* CordRep::external() {
  assert(IsExternal());
  return static_cast<CordRepExternal*>(this);
}
inline const CordRepExternal* CordRep::external() const {
  assert(IsExternal());
  return static_cast<const CordRepExternal*>(this);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
