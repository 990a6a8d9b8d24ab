/*
 * Implements a string value that keeps short contents inside the object and longer ones in a
 * reference-counted tree, whose nodes several cords may share. Copying a tree cord adds a
 * reference; operations here write into existing nodes after testing that the reference count is
 * one, and otherwise build new nodes. A changing operation typically drops an empty checksum node,
 * chooses between inline bytes and tree, and stores the new root under a CordzUpdateScope, which
 * keeps the sampling record in step. References are handed along rather than counted twice, so
 * each helper's rule on who owns the root matters. Changing the contents discards an expected
 * checksum.
 */
#include "corelib/strings/cord.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/cord_analysis.h"
#include "corelib/strings/cord_impl_internal.h"
#include "corelib/strings/small_copy.h"
#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <utility>

namespace KVTx_corex {

using cord_internal::CordRep;
using cord_internal::CordRepBtree;
using cord_internal::CordRepCrc;
using cord_internal::CordRepExternal;
using cord_internal::CordRepFlat;
using cord_internal::CordRepSubstring;
using cord_internal::CordzInfo;
using cord_internal::CordzUpdateScope;
using cord_internal::CordzUpdateTracker;
using cord_internal::InlineData;
using cord_internal::kMaxBytesToCopy;
using cord_internal::kMaxFlatLength;
using cord_internal::kMinFlatLength;
using cord_internal::SubstringOf;

namespace {

// The file name reported for a failed check. It goes out with the literal line number that the
// caller passes, not with the position of the call in this source.
constexpr char kCordFile[] = "third_party/corex/strings/cord";

// Reports a failed check through the internal log hook and stops.
[[noreturn]] KVTX_ATTRIBUTE_NOINLINE void FatalCheck(int line, const char* condition,
                                                     const std::string& message) {
  raw_log_internal::InternalLog(LogSeverity::kFatal, kCordFile, line,
                                StrCat("Check ", condition, " failed: ", message));
  // Keeps the [[noreturn]] promise even if the log hook comes back.
  __builtin_trap();
}

// A new tree holding a copy of data: one flat up to 4083 bytes, else a B-tree of flats.
CordRep* NewTree(const char* data, size_t length, size_t alloc_hint) {
  // Empty data has no tree. Callers that store the result as a root therefore make sure first that
  // length is not 0.
  if (length == 0) return nullptr;
  if (length <= kMaxFlatLength) {
    // alloc_hint asks for spare room behind the data; length counts just the bytes in use, so
    // later appends can fill the rest.
    CordRepFlat* flat = CordRepFlat::New(length + alloc_hint);
    flat->length = length;
    std::memcpy(flat->Data(), data, length);
    return flat;
  }
  // The first flat is filled completely and the rest is appended: of 10000 bytes, 4083 go here and
  // 5917 to Append.
  CordRepFlat* flat = CordRepFlat::New(kMaxFlatLength);
  flat->length = kMaxFlatLength;
  std::memcpy(flat->Data(), data, kMaxFlatLength);
  CordRepBtree* leaf = CordRepBtree::New(flat);
  return CordRepBtree::Append(leaf, string_view(data + kMaxFlatLength, length - kMaxFlatLength),
                              alloc_hint);
}

// The data root under a checksum root, taking over the reference to it.
CordRep* RemoveCrcNode(CordRep* rep) {
  // Consumes one reference to rep and returns one to the result, whichever branch runs. The child
  // of a checksum node is null if the cord is empty, which is why callers remove such a node
  // beforehand.
  assert(rep != nullptr);
  if (KVTX_PREDICT_FALSE(rep->IsCrc())) {
    CordRepCrc* crc = rep->crc();
    CordRep* child = crc->child;
    if (crc->refcount.IsOne()) {
      crc->child = nullptr;  // the reference passes to the caller
      CordRepCrc::Destroy(crc);
    } else {
      // The node stays alive for its other owners. The child needs its own reference before ours
      // on the node is dropped, since the node might be freed, child included, as soon as we let
      // go.
      CordRep::Ref(child);
      CordRep::Unref(crc);
    }
    return child;
  }
  return rep;
}

// A B-tree holding the root, which may be a checksum node or a single data edge.
CordRepBtree* ForceBtree(CordRep* rep) {
  // Takes over the caller's reference to rep, so the old root must not be released afterwards. A
  // single data edge is wrapped in a new tree, and other kinds of root go through CreateSlow.
  if (rep->IsBtree()) return rep->btree();
  rep = RemoveCrcNode(rep);
  if (rep->IsBtree()) return rep->btree();
  if (cord_internal::IsDataEdge(rep)) return CordRepBtree::New(rep);
  return CordRepBtree::CreateSlow(rep);
}

// Releasers of the library's external nodes.
struct StringReleaser {
  // Nothing to do on release: the bytes belong to the string member, whose destructor frees them
  // along with the node.
  void operator()(string_view /*data*/) {}
  std::string data;
};

struct ExternalMemoryReleaser {
  void operator()(string_view data) { releaser(data, arg); }
  void* arg;
  void (*releaser)(string_view, void*);
};

struct ExternalArgReleaser {
  void operator()() { releaser(arg); }
  void* arg;
  void (*releaser)(void*);
};

// Counterpart of the ::operator new in FlattenSlowPath. The sized delete needs the exact size of
// that allocation, so the node must cover the whole block.
struct HeapBlockReleaser {
  void operator()(string_view data) {
    ::operator delete(const_cast<char*>(data.data()), data.size());
  }
};

// Wraps memory without copying it. The node stores its own releaser by value, and the bytes must
// stay valid until that releaser runs.
template <typename Releaser>
CordRepExternal* NewExternalRep(string_view data, Releaser&& releaser) {
  auto* rep = new cord_internal::CordRepExternalImpl<std::decay_t<Releaser>>(
      std::forward<Releaser>(releaser), 0);
  cord_internal::InitializeCordRepExternal(data, rep);
  return rep;
}

}  // namespace

namespace cord_internal {

CordRep* CordRepFromString(std::string&& src) {
  assert(src.length() > InlineData::kMaxInline);
  // An empty string's capacity is that of the buffer inside the string object. A larger capacity
  // means heap storage, which can change hands; bytes inside the object cannot.
  const bool heap_mode = src.capacity() > std::string().capacity();
  // The buffer is taken over if it is at least half used, so that a cord does not pin much unused
  // memory. Given a size above kMaxBytesToCopy, 600 bytes in a capacity of 1000 are taken, but in
  // a capacity of 2000 they are copied.
  if (heap_mode && src.size() > kMaxBytesToCopy && src.size() >= src.capacity() / 2 &&
      cord_steals_from_rvalue_strings.load(std::memory_order_relaxed)) {
    // The moved string keeps its heap buffer, so the node's base stays valid.
    auto* rep = new CordRepExternalImpl<StringReleaser>(StringReleaser{std::move(src)}, 0);
    // The view comes from the string inside the node, because src is in an unspecified state after
    // the move. Clearing src then makes it reliably empty for the caller.
    InitializeCordRepExternal(rep->releaser_.data, rep);
    src.clear();
    return rep;
  }
  return NewTree(src.data(), src.size(), 0);
}

}  // namespace cord_internal

// InlineRep.

Cord::InlineRep::InlineRep(const InlineRep& src) : data_(src.data_) {
  if (is_tree()) {
    // The copied bits include the source's sampling record, which belongs to the source. It is
    // cleared before this cord may get a record of its own.
    data_.clear_cordz_info();
    CordRep::Ref(as_tree());
    CordzInfo::MaybeTrackCord(data_, src.data_, CordzUpdateTracker::kConstructorCord);
  }
}

// For a cord that has no tree yet. The root overwrites the inline bytes, so the caller must have
// copied them already; the reference to rep passes to the cord.
void Cord::InlineRep::EmplaceTree(CordRep* rep, const InlineData& parent, MethodIdentifier method) {
  data_.make_tree(rep);
  CordzInfo::MaybeTrackCord(data_, parent, method);
}

// Does not release the previous root: the caller has already consumed or passed on that reference.
// A null rep makes the cord inline and empty, and the scope is told in both cases.
void Cord::InlineRep::SetTreeOrEmpty(CordRep* rep, const CordzUpdateScope& scope) {
  assert(is_tree());
  if (rep != nullptr) {
    data_.set_tree(rep);
  } else {
    data_.set_empty();
  }
  scope.SetCordRep(rep);
}

CordRep* Cord::InlineRep::clear() {
  if (!is_tree()) {
    data_.set_empty();
    return nullptr;
  }
  // The sampling record is reached through data_, so it has to be dropped before data_ is emptied.
  // The root is returned with its reference, which the caller must release.
  CordzInfo::MaybeUntrackCord(cordz_info());
  CordRep* result = as_tree();
  data_.set_empty();
  return result;
}

// Copies the inline bytes into a new flat but leaves them in place; the cord changes when the
// caller stores a root.
CordRepFlat* Cord::InlineRep::MakeFlatWithExtraCapacity(size_t extra) {
  const size_t len = inline_size();
  CordRepFlat* flat = CordRepFlat::New(len + extra);
  flat->length = len;
  std::memcpy(flat->Data(), data_.as_chars(), len);
  return flat;
}

// An empty cord with a checksum is a tree of length 0, so is_tree() does not imply that there is
// data. Paths that add data call this first; otherwise ForceBtree would end up with a null child.
void Cord::InlineRep::MaybeRemoveEmptyCrcNode() {
  if (is_tree() && as_tree()->length == 0) {
    // Only a checksum node without data has length 0.
    CordRep* old = clear();
    CordRep::Unref(old);
  }
}

// Takes over the reference to a tree that is neither empty nor a checksum node.
void Cord::InlineRep::AppendTree(CordRep* tree, MethodIdentifier method) {
  assert(tree != nullptr && tree->length != 0 && !tree->IsCrc());
  if (is_tree()) {
    const CordzUpdateScope scope(cordz_info(), method);
    // ForceBtree and Append consume the old root's reference, so SetTree may overwrite it without
    // a release. A checksum node is dropped here too, as its value no longer fits the contents.
    CordRepBtree* btree = ForceBtree(as_tree());
    SetTree(CordRepBtree::Append(btree, tree), scope);
  } else if (inline_size() == 0) {
    EmplaceTree(tree, method);
  } else {
    // Inline bytes must become the first flat of the new tree, or storing the root would overwrite
    // them. An empty cord, in contrast, takes the tree as it is.
    CordRepBtree* btree = CordRepBtree::New(MakeFlatWithExtraCapacity(0));
    EmplaceTree(CordRepBtree::Append(btree, tree), method);
  }
}

void Cord::InlineRep::PrependTree(CordRep* tree, MethodIdentifier method) {
  assert(tree != nullptr && tree->length != 0 && !tree->IsCrc());
  if (is_tree()) {
    const CordzUpdateScope scope(cordz_info(), method);
    CordRepBtree* btree = ForceBtree(as_tree());
    SetTree(CordRepBtree::Prepend(btree, tree), scope);
  } else if (inline_size() == 0) {
    EmplaceTree(tree, method);
  } else {
    CordRepBtree* btree = CordRepBtree::New(MakeFlatWithExtraCapacity(0));
    EmplaceTree(CordRepBtree::Prepend(btree, tree), method);
  }
}

void Cord::InlineRep::AppendArray(string_view src, MethodIdentifier method) {
  // A run of small appends lands mostly in the tail flat's spare room. For an unsampled tree
  // without a checksum node that is all an append does, so it is done here, before the
  // general path's sampling and checksum bookkeeping. The general path is a function of its
  // own, so that this one keeps a small frame and ends in a jump to it.
  if (is_tree() && !data_.is_profiled()) {
    CordRep* const rep = as_tree();
    if (rep->IsBtree() && rep->refcount.IsOne()) {
      // The copy is the last step, so TakeTailRoom must already have counted these bytes in the
      // tree's lengths. A null result leads to the general path.
      if (char* const room = rep->btree()->TakeTailRoom(src.size())) {
        strings_internal::CopySmallOrLarge(room, src);
        return;
      }
    }
  }
  AppendArraySlow(src, method);
}

void Cord::InlineRep::AppendArraySlow(string_view src, MethodIdentifier method) {
  if (src.empty()) return;
  MaybeRemoveEmptyCrcNode();

  if (!is_tree()) {
    const size_t inline_length = inline_size();
    // The inline length never exceeds kMaxInline, so the subtraction cannot wrap, unlike a sum of
    // two arbitrary sizes.
    if (src.size() <= kMaxInline - inline_length) {
      std::memcpy(data_.as_chars() + inline_length, src.data(), src.size());
      data_.set_inline_size(inline_length + src.size());
      return;
    }
    // Move the inline bytes and as much of the input as fits into one flat.
    CordRepFlat* flat = MakeFlatWithExtraCapacity(src.size());
    // A flat has a size limit, so its capacity can fall short of the request. What does not fit
    // goes into a B-tree below.
    const size_t appended = std::min(src.size(), flat->Capacity() - inline_length);
    std::memcpy(flat->Data() + inline_length, src.data(), appended);
    flat->length = inline_length + appended;
    src.remove_prefix(appended);
    if (src.empty()) {
      EmplaceTree(flat, method);
      return;
    }
    // The larger of a tenth of the present length and the remaining input, so the subtraction
    // below cannot go negative. With 4083 bytes in the flat and 100 left, it is 408, which asks
    // for 308 spare bytes.
    const size_t min_growth = std::max<size_t>(flat->length / 10, src.size());
    CordRepBtree* tree = CordRepBtree::New(flat);
    // The argument is built before EmplaceTree overwrites the inline bytes. That order matters if
    // src points into this cord's own inline data.
    EmplaceTree(CordRepBtree::AppendGrowing(tree, src, min_growth - src.size()), method);
    return;
  }

  const CordzUpdateScope scope(cordz_info(), method);
  CordRep* rep = RemoveCrcNode(as_tree());
  size_t appended = 0;
  // If a shared checksum node was removed above, its child gained a reference, so this test fails
  // and the bytes seen by the other cord are not touched.
  if (rep->refcount.IsOne()) {
    // Fill the spare room of an unshared tail flat first.
    if (rep->IsBtree()) {
      // The buffer may be shorter than src; the remainder is appended further down.
      const std::span<char> buffer = rep->btree()->GetAppendBuffer(src.size());
      if (!buffer.empty()) {
        std::memcpy(buffer.data(), src.data(), buffer.size());
        appended = buffer.size();
      }
    } else if (rep->IsFlat()) {
      CordRepFlat* flat = rep->flat();
      appended = std::min(src.size(), flat->Capacity() - flat->length);
      if (appended != 0) {
        std::memcpy(flat->Data() + flat->length, src.data(), appended);
        flat->length += appended;
      }
    }
  }
  // The root is stored even if no node was added, because it may have changed from a checksum node
  // to that node's child.
  if (appended == src.size()) {
    SetTree(rep, scope);
    return;
  }
  src.remove_prefix(appended);

  // Reserve a tenth of the current length as spare room, so that a series of small appends
  // allocates geometrically growing flats. Those flats may pass the 4083 bytes of flats made
  // from copied data (up to the large limit): a cord of many small appends then holds a few
  // flats per megabyte instead of 257, and the back path that every append walks stays short.
  const size_t length = rep->length;
  // For a cord of 10000 bytes and an input of 50, this is 1000, so 950 bytes of spare room are
  // requested beyond the input.
  const size_t min_growth = std::max<size_t>(length / 10, src.size());
  CordRepBtree* tree = ForceBtree(rep);
  SetTree(CordRepBtree::AppendGrowing(tree, src, min_growth - src.size()), scope);
}

// Handles assignments where at least one side has a tree; two inline cords and self-assignment
// must be dealt with by the caller.
void Cord::InlineRep::AssignSlow(const InlineRep& src) {
  assert(&src != this);
  assert(is_tree() || src.is_tree());
  const auto method = CordzUpdateTracker::kAssignCord;
  if (!is_tree()) {
    EmplaceTree(CordRep::Ref(src.as_tree()), src.data_, method);
    return;
  }
  // The old root is remembered and released last. Both cords may share nodes, so the new root
  // needs its reference before the old one goes.
  CordRep* old = as_tree();
  if (CordRep* tree = src.tree()) {
    // Keep our own sampling record; only the root changes.
    data_.set_tree(CordRep::Ref(tree));
    CordzInfo::MaybeTrackCord(data_, src.data_, method);
  } else {
    CordzInfo::MaybeUntrackCord(cordz_info());
    data_ = src.data_;
  }
  CordRep::Unref(old);
}

// Construction, assignment and destruction.

Cord::Cord(string_view src, MethodIdentifier method) {
  const size_t n = src.size();
  if (n <= InlineRep::kMaxInline) {
    contents_.set_data(src.data(), n);
  } else {
    contents_.EmplaceTree(NewTree(src.data(), n, 0), method);
  }
}

Cord::Cord(CordRep* rep, const Cord& parent, MethodIdentifier method) {
  contents_.EmplaceTree(rep, parent.contents_.data_, method);
}

Cord::Cord(const Cord& src) : contents_(src.contents_) {}

Cord::Cord(Cord&& src) noexcept : contents_(std::move(src.contents_)) {}

Cord& Cord::operator=(const Cord& x) {
  contents_ = x.contents_;
  return *this;
}

Cord& Cord::operator=(Cord&& x) noexcept {
  // Without this test a self-move would clear the cord and lose its contents.
  if (this != &x) {
    CordRep* old = contents_.clear();
    // The bits carry the root's reference and the sampling record over together. Emptying x
    // afterwards keeps its destructor from releasing the same root again.
    contents_.data_ = x.contents_.data_;
    x.contents_.data_.set_empty();
    if (old != nullptr) CordRep::Unref(old);
  }
  return *this;
}

// Leaves contents_ pointing at the released root, so it suits an object at the end of its life;
// Clear is the one for a cord that stays in use.
void Cord::DestroyCordSlow() {
  assert(contents_.is_tree());
  CordzInfo::MaybeUntrackCord(contents_.cordz_info());
  CordRep::Unref(contents_.as_tree());
}

void Cord::Clear() {
  if (CordRep* tree = contents_.clear()) CordRep::Unref(tree);
}

Cord& Cord::operator=(string_view src) {
  const auto method = CordzUpdateTracker::kAssignString;
  const char* data = src.data();
  const size_t length = src.size();
  CordRep* tree = contents_.tree();
  if (length <= InlineRep::kMaxInline) {
    // Store the bytes before releasing the old root: `src` may point into it.
    if (tree != nullptr) CordzInfo::MaybeUntrackCord(contents_.cordz_info());
    contents_.set_data(data, length);
    if (tree != nullptr) CordRep::Unref(tree);
    return *this;
  }
  if (tree != nullptr) {
    const CordzUpdateScope scope(contents_.cordz_info(), method);
    if (tree->IsFlat() && tree->flat()->Capacity() >= length && tree->refcount.IsOne()) {
      // Reuse the unshared flat; the bytes may overlap its own.
      std::memmove(tree->flat()->Data(), data, length);
      // The flat keeps its capacity, so a shorter string leaves room for later appends or
      // assignments.
      tree->length = length;
      contents_.SetTree(tree, scope);
      return *this;
    }
    // The new tree is complete before the old root is released, again because src may be a view
    // into it.
    contents_.SetTree(NewTree(data, length, 0), scope);
    CordRep::Unref(tree);
  } else {
    contents_.EmplaceTree(NewTree(data, length, 0), method);
  }
  return *this;
}

void Cord::AssignLargeString(std::string&& src) {
  const auto method = CordzUpdateTracker::kAssignString;
  assert(src.size() > InlineRep::kMaxInline);
  // The replacement is built before the present root is touched, and its length above kMaxInline
  // guarantees that it is not null.
  CordRep* rep = cord_internal::CordRepFromString(std::move(src));
  if (CordRep* tree = contents_.tree()) {
    const CordzUpdateScope scope(contents_.cordz_info(), method);
    contents_.SetTree(rep, scope);
    CordRep::Unref(tree);
  } else {
    contents_.EmplaceTree(rep, method);
  }
}

// Appending and prepending.

CordRep* Cord::TakeRep() const& {
  // An lvalue source keeps its root and the caller gets an extra reference. The rvalue form below
  // gives the root away and leaves the source empty. Both require a tree.
  return CordRep::Ref(contents_.as_tree());
}

CordRep* Cord::TakeRep() && {
  CordRep* rep = contents_.as_tree();
  CordzInfo::MaybeUntrackCord(contents_.cordz_info());
  contents_.data_.set_empty();
  return rep;
}

// One body for copying and moving: std::forward selects the matching TakeRep, so a moved source
// gives up its root while a copied one shares it.
template <typename C>
void Cord::AppendImpl(C&& src) {
  const auto method = CordzUpdateTracker::kAppendCord;
  // Runs before the test for an empty source, so even appending nothing removes the checksum from
  // an empty cord.
  contents_.MaybeRemoveEmptyCrcNode();
  if (src.empty()) return;

  if (empty()) {
    // Take the source wholesale.
    if (src.contents_.is_tree()) {
      CordRep* rep = RemoveCrcNode(std::forward<C>(src).TakeRep());
      contents_.EmplaceTree(rep, method);
    } else {
      contents_.data_ = src.contents_.data_;
    }
    return;
  }

  // Small sources are copied.
  const size_t src_size = src.contents_.size();
  // For so few bytes a copy is preferred to another edge in the tree, which would also keep the
  // source's nodes alive.
  if (src_size <= kMaxBytesToCopy) {
    CordRep* src_tree = src.contents_.tree();
    if (src_tree == nullptr) {
      contents_.AppendArray(string_view(src.contents_.data(), src_size), method);
      return;
    }
    if (src_tree->IsFlat()) {
      contents_.AppendArray(string_view(src_tree->flat()->Data(), src_size), method);
      return;
    }
    if (&src == this) {
      // Appending to itself: append a copy.
      Append(Cord(src));
      return;
    }
    for (string_view chunk : src.Chunks()) {
      contents_.AppendArray(chunk, CordzUpdateTracker::kAppendString);
    }
    return;
  }

  // Larger sources are shared.
  CordRep* rep = RemoveCrcNode(std::forward<C>(src).TakeRep());
  contents_.AppendTree(rep, method);
}

void Cord::Append(const Cord& src) {
  AppendImpl(src);
}

void Cord::Append(Cord&& src) {
  AppendImpl(std::move(src));
}

template <typename T, Cord::EnableIfString<T>>
void Cord::Append(T&& src) {
  // Copying also covers strings whose bytes lie inside the string object, since there is no heap
  // buffer to take over.
  if (src.size() <= kMaxBytesToCopy || src.capacity() <= std::string().capacity()) {
    Append(string_view(src));
  } else {
    contents_.MaybeRemoveEmptyCrcNode();
    contents_.AppendTree(cord_internal::CordRepFromString(std::forward<T>(src)),
                         CordzUpdateTracker::kAppendString);
  }
}
// The template body is visible in this source alone, so the instantiation that callers link
// against has to be made here.
template void Cord::Append(std::string&& src);

void Cord::Prepend(const Cord& src) {
  contents_.MaybeRemoveEmptyCrcNode();
  if (src.empty()) return;
  if (CordRep* src_tree = src.contents_.tree()) {
    // RemoveCrcNode consumes a reference, so one is added first. The source's checksum node is
    // then shared, and the source keeps it while we get its child.
    CordRep::Ref(src_tree);
    contents_.PrependTree(RemoveCrcNode(src_tree), CordzUpdateTracker::kPrependCord);
    return;
  }
  PrependArray(string_view(src.contents_.data(), src.contents_.size()),
               CordzUpdateTracker::kPrependString);
}

void Cord::PrependArray(string_view src, MethodIdentifier method) {
  contents_.MaybeRemoveEmptyCrcNode();
  if (src.empty()) return;
  if (!contents_.is_tree()) {
    const size_t cur_size = contents_.inline_size();
    if (cur_size + src.size() <= InlineRep::kMaxInline) {
      // The new bytes go before the inline bytes.
      char data[InlineRep::kMaxInline + 1] = {0};
      // Assembled in a separate array, because writing the new bytes straight to the front would
      // destroy the inline bytes that have to move behind them.
      std::memcpy(data, src.data(), src.size());
      std::memcpy(data + src.size(), contents_.data(), cur_size);
      contents_.set_data(data, cur_size + src.size());
      return;
    }
  }
  contents_.PrependTree(NewTree(src.data(), src.size(), 0), method);
}

template <typename T, Cord::EnableIfString<T>>
void Cord::Prepend(T&& src) {
  if (src.size() <= kMaxBytesToCopy || src.capacity() <= std::string().capacity()) {
    Prepend(string_view(src));
  } else {
    contents_.MaybeRemoveEmptyCrcNode();
    contents_.PrependTree(cord_internal::CordRepFromString(std::forward<T>(src)),
                          CordzUpdateTracker::kPrependString);
  }
}
template void Cord::Prepend(std::string&& src);

void Cord::AppendPrecise(string_view src, MethodIdentifier method) {
  assert(!src.empty());
  assert(src.size() <= kMaxFlatLength);
  // src is not empty, so a remaining capacity of 0 leads to the tree branch. There the flat is
  // made for these bytes, without the growth room that AppendArray asks for.
  if (contents_.remaining_inline_capacity() >= src.size()) {
    const size_t inline_length = contents_.inline_size();
    std::memcpy(contents_.data_.as_chars() + inline_length, src.data(), src.size());
    contents_.data_.set_inline_size(inline_length + src.size());
  } else {
    contents_.AppendTree(CordRepFlat::Create(src), method);
  }
}

void Cord::PrependPrecise(string_view src, MethodIdentifier method) {
  assert(!src.empty());
  assert(src.size() <= kMaxFlatLength);
  if (contents_.remaining_inline_capacity() >= src.size()) {
    const size_t inline_length = contents_.inline_size();
    // As in PrependArray, the result is put together aside and then stored in one go.
    char data[InlineRep::kMaxInline + 1] = {0};
    std::memcpy(data, src.data(), src.size());
    std::memcpy(data + src.size(), contents_.data(), inline_length);
    contents_.set_data(data, inline_length + src.size());
  } else {
    contents_.PrependTree(CordRepFlat::Create(src), method);
  }
}

void Cord::AppendExternalMemory(string_view data, void* arg, void (*releaser)(string_view, void*)) {
  // A node of length 0 may not enter the tree, so empty data is released at once. The caller can
  // thus count on its releaser in this case too.
  if (data.empty()) {
    releaser(data, arg);
    return;
  }
  contents_.MaybeRemoveEmptyCrcNode();
  contents_.AppendTree(NewExternalRep(data, ExternalMemoryReleaser{arg, releaser}),
                       CordzUpdateTracker::kAppendExternalMemory);
}

void Cord::AppendExternalMemory(string_view data, void* arg, void (*releaser)(void*)) {
  if (data.empty()) {
    releaser(arg);
    return;
  }
  contents_.MaybeRemoveEmptyCrcNode();
  contents_.AppendTree(NewExternalRep(data, ExternalArgReleaser{arg, releaser}),
                       CordzUpdateTracker::kAppendExternalMemory);
}

// Append buffers.

CordBuffer Cord::GetAppendBufferSlowPath(size_t block_size, size_t capacity, size_t min_capacity) {
  // The buffer returned may contain bytes taken out of the cord, namely its tail or its inline
  // contents. The caller has to append the buffer again to put them back.
  const auto method = CordzUpdateTracker::kGetAppendBuffer;
  const auto new_buffer = [block_size](size_t cap) {
    return block_size ? CordBuffer::CreateWithCustomLimit(block_size, cap)
                      : CordBuffer::CreateWithDefaultLimit(cap);
  };

  if (CordRep* tree = contents_.tree()) {
    const CordzUpdateScope scope(contents_.cordz_info(), method);
    if (tree->IsBtree()) {
      const CordRepBtree::ExtractResult result =
          CordRepBtree::ExtractAppendBuffer(tree->btree(), min_capacity);
      if (result.extracted != nullptr) {
        // The extracted flat may have been the entire tree, in which case result.tree is null and
        // the cord becomes empty.
        contents_.SetTreeOrEmpty(result.tree, scope);
        return CordBuffer(result.extracted->flat());
      }
    } else if (tree->IsFlat() && tree->refcount.IsOne() &&
               tree->flat()->Capacity() - tree->length >= min_capacity) {
      // The unshared flat moves into the buffer with its reference, so nothing is released here.
      contents_.SetTreeOrEmpty(nullptr, scope);
      return CordBuffer(tree->flat());
    }
    // No existing flat was suitable. The tree stays as it is and the buffer starts empty.
    return new_buffer(capacity);
  }

  // The inline bytes move into the new buffer.
  const size_t size = contents_.inline_size();
  // Guards the sum below: with 10 inline bytes, any capacity above the maximum minus 10 would wrap
  // round to a tiny request, so it is clamped instead.
  const size_t max_capacity = std::numeric_limits<size_t>::max() - size;
  CordBuffer buffer =
      new_buffer(capacity > max_capacity ? std::numeric_limits<size_t>::max() : capacity + size);
  if (size != 0) std::memcpy(buffer.data(), contents_.data(), size);
  buffer.SetLength(size);
  contents_.data_.set_empty();
  return buffer;
}

void Cord::AppendCordBuffer(CordBuffer buffer, MethodIdentifier method) {
  string_view short_value;
  // ConsumeValue either hands over a flat, now ours to store or delete, or sets short_value. The
  // buffer parameter lives until the end of this function, so short_value may point into it.
  if (CordRepFlat* flat = buffer.ConsumeValue(short_value)) {
    // AppendTree does not accept an empty node, and since no one else owns this flat it has to be
    // deleted here.
    if (flat->length == 0) {
      CordRepFlat::Delete(flat);
      return;
    }
    contents_.MaybeRemoveEmptyCrcNode();
    contents_.AppendTree(flat, method);
  } else if (!short_value.empty()) {
    contents_.MaybeRemoveEmptyCrcNode();
    AppendPrecise(short_value, method);
  }
}

void Cord::Append(CordBuffer buffer) {
  AppendCordBuffer(std::move(buffer), CordzUpdateTracker::kAppendCordBuffer);
}

// Removing and sub-ranges.

void Cord::RemovePrefix(size_t n) {
  if (KVTX_PREDICT_FALSE(n > size())) {
    FatalCheck(719, "n <= size()",
               StrCat("Requested prefix size ", n, " exceeds Cord's size ", size()));
  }
  contents_.MaybeRemoveEmptyCrcNode();
  CordRep* tree = contents_.tree();
  if (tree == nullptr) {
    const size_t size = contents_.inline_size();
    char* data = contents_.data_.as_chars();
    // Shifts the rest to the front and zeroes the bytes that became free, in that order: removing
    // 2 from "abcde" leaves "cde" and two zero bytes.
    std::memmove(data, data + n, size - n);
    std::memset(data + size - n, 0, n);
    contents_.data_.set_inline_size(size - n);
    return;
  }
  const CordzUpdateScope scope(contents_.cordz_info(), CordzUpdateTracker::kRemovePrefix);
  tree = RemoveCrcNode(tree);
  if (n >= tree->length) {
    CordRep::Unref(tree);
    tree = nullptr;
  } else if (n == 0) {
    // Nothing to cut.
  } else if (tree->IsBtree()) {
    // SubTree leaves the old root's reference alone, so it is released here, after the new tree
    // has been built from it.
    CordRep* old = tree;
    tree = tree->btree()->SubTree(n, tree->length - n);
    CordRep::Unref(old);
  } else if (tree->IsSubstring() && tree->refcount.IsOne()) {
    // An unshared substring node is narrowed in place: cutting 30 from start 10 and length 100
    // gives start 40 and length 70.
    tree->substring()->start += n;
    tree->length -= n;
  } else {
    // The bytes of a flat or external node stay where they are; a substring node hides the removed
    // part. It holds its own reference to the node, so ours can go.
    CordRep* rep = SubstringOf(tree, n, tree->length - n);
    CordRep::Unref(tree);
    tree = rep;
  }
  contents_.SetTreeOrEmpty(tree, scope);
}

void Cord::RemoveSuffix(size_t n) {
  if (KVTX_PREDICT_FALSE(n > size())) {
    FatalCheck(750, "n <= size()",
               StrCat("Requested suffix size ", n, " exceeds Cord's size ", size()));
  }
  contents_.MaybeRemoveEmptyCrcNode();
  CordRep* tree = contents_.tree();
  if (tree == nullptr) {
    const size_t size = contents_.inline_size();
    std::memset(contents_.data_.as_chars() + size - n, 0, n);
    contents_.data_.set_inline_size(size - n);
    return;
  }
  const CordzUpdateScope scope(contents_.cordz_info(), CordzUpdateTracker::kRemoveSuffix);
  tree = RemoveCrcNode(tree);
  if (n >= tree->length) {
    CordRep::Unref(tree);
    tree = nullptr;
  } else if (n == 0) {
    // Nothing to cut.
  } else if (tree->IsBtree()) {
    // Unlike SubTree in RemovePrefix, this call takes over the root's reference, so there is no
    // release afterwards.
    tree = CordRepBtree::RemoveSuffix(tree->btree(), n);
  } else if (!tree->IsExternal() && tree->refcount.IsOne()) {
    assert(tree->IsFlat() || tree->IsSubstring());
    tree->length -= n;
  } else {
    CordRep* rep = SubstringOf(tree, 0, tree->length - n);
    CordRep::Unref(tree);
    tree = rep;
  }
  contents_.SetTreeOrEmpty(tree, scope);
}

Cord Cord::Subcord(size_t pos, size_t new_size) const {
  Cord sub_cord;
  const size_t length = size();
  // Ranges are clamped, not refused: position 10 in a cord of 8 bytes becomes 8, which leaves 0
  // bytes and an empty result. Comparing with length - pos also avoids an overflow of pos +
  // new_size.
  if (pos > length) pos = length;
  if (new_size > length - pos) new_size = length - pos;
  if (new_size == 0) return sub_cord;

  CordRep* tree = contents_.tree();
  if (tree == nullptr) {
    sub_cord.contents_.set_data(contents_.data() + pos, new_size);
    return sub_cord;
  }

  // A short result is copied inline, so it does not keep the whole tree alive.
  if (new_size <= InlineRep::kMaxInline) {
    char* dest = sub_cord.contents_.set_data(new_size);
    ChunkIterator it = chunk_begin();
    it.AdvanceBytes(pos);
    size_t remaining = new_size;
    // The test is strict so that the iterator does not advance past the chunk that completes the
    // copy. The clamping above guarantees enough chunks.
    while (remaining > it->size()) {
      std::memcpy(dest, it->data(), it->size());
      remaining -= it->size();
      dest += it->size();
      ++it;
    }
    std::memcpy(dest, it->data(), remaining);
    return sub_cord;
  }

  // A checksum of the whole says nothing about a part, so the node is skipped. This cord is const
  // and keeps its root; no reference changes hands here.
  tree = cord_internal::SkipCrcNode(tree);
  if (tree->IsBtree()) {
    tree = tree->btree()->SubTree(pos, new_size);
  } else {
    tree = SubstringOf(tree, pos, new_size);
  }
  sub_cord.contents_.EmplaceTree(tree, contents_.data_, CordzUpdateTracker::kSubCord);
  return sub_cord;
}

// Flattening.

bool Cord::GetFlatAux(CordRep* rep, string_view* fragment) {
  // Sets fragment if all bytes lie in one piece, without allocating or changing the tree. The view
  // points into the nodes and is good while they live unchanged.
  assert(rep != nullptr);
  // Must come before the checksum node is skipped, since an empty cord's node has no child to look
  // at.
  if (rep->length == 0) {
    *fragment = string_view();
    return true;
  }
  rep = cord_internal::SkipCrcNode(rep);
  if (rep->IsFlat()) {
    *fragment = string_view(rep->flat()->Data(), rep->length);
    return true;
  }
  if (rep->IsExternal()) {
    *fragment = string_view(rep->external()->base, rep->length);
    return true;
  }
  if (rep->IsBtree()) return rep->btree()->IsFlat(fragment);
  // The substring's start is added to the position in its child, so a part of a flat or external
  // node counts as flat too.
  if (rep->IsSubstring()) {
    CordRep* child = rep->substring()->child;
    if (child->IsFlat()) {
      *fragment = string_view(child->flat()->Data() + rep->substring()->start, rep->length);
      return true;
    }
    if (child->IsExternal()) {
      *fragment = string_view(child->external()->base + rep->substring()->start, rep->length);
      return true;
    }
    if (child->IsBtree()) {
      return child->btree()->IsFlat(rep->substring()->start, rep->length, fragment);
    }
  }
  return false;
}

std::optional<string_view> Cord::TryFlat() const {
  CordRep* rep = contents_.tree();
  if (rep == nullptr) return string_view(contents_.data(), contents_.size());
  string_view fragment;
  if (GetFlatAux(rep, &fragment)) return fragment;
  return std::nullopt;
}

string_view Cord::Flatten() {
  CordRep* rep = contents_.tree();
  if (rep == nullptr) return string_view(contents_.data(), contents_.size());
  string_view already_flat;
  // If the data is already in one piece, the root stays as it is, including a checksum node.
  if (GetFlatAux(rep, &already_flat)) return already_flat;
  return FlattenSlowPath();
}

string_view Cord::FlattenSlowPath() {
  assert(contents_.is_tree());
  const size_t total_size = size();
  CordRep* new_rep;
  char* new_buffer;
  // Up to 4083 bytes fit in one flat; a longer result needs its own heap block, held by an
  // external node that frees it with HeapBlockReleaser.
  if (total_size <= kMaxFlatLength) {
    CordRepFlat* flat = CordRepFlat::New(total_size);
    flat->length = total_size;
    new_buffer = flat->Data();
    CopyToArraySlowPath(new_buffer);
    new_rep = flat;
  } else {
    new_buffer = static_cast<char*>(::operator new(total_size));
    CopyToArraySlowPath(new_buffer);
    new_rep = NewExternalRep(string_view(new_buffer, total_size), HeapBlockReleaser());
  }
  const CordzUpdateScope scope(contents_.cordz_info(), CordzUpdateTracker::kFlatten);
  // The bytes were copied out above, so the old tree may go now. Cords that share it keep their
  // own references, but a checksum node of this cord goes with the old root.
  CordRep::Unref(contents_.as_tree());
  contents_.SetTree(new_rep, scope);
  return string_view(new_buffer, total_size);
}

// Expected checksum.

void Cord::SetCrcCordState(crc_internal::CrcCordState state) {
  const auto method = CordzUpdateTracker::kSetExpectedChecksum;
  // An empty cord gets a checksum node without a child, the one case of a tree of length 0. An
  // earlier node of that kind is removed first, because EmplaceTree expects a cord without a tree.
  if (empty()) {
    contents_.MaybeRemoveEmptyCrcNode();
    contents_.EmplaceTree(CordRepCrc::New(nullptr, std::move(state)), method);
  } else if (!contents_.is_tree()) {
    CordRep* rep = contents_.MakeFlatWithExtraCapacity(0);
    contents_.EmplaceTree(CordRepCrc::New(rep, std::move(state)), method);
  } else {
    const CordzUpdateScope scope(contents_.cordz_info(), method);
    // The new node takes over the reference to the present root, so nothing is released.
    contents_.SetTree(CordRepCrc::New(contents_.as_tree(), std::move(state)), scope);
  }
}

void Cord::SetExpectedChecksum(uint32_t crc) {
  crc_internal::CrcCordState state;
  // A single entry maps the full current size to the given value. The checksum is recorded as an
  // expectation and is not compared with the data here.
  state.mutable_rep()->prefix_crc.emplace_back(size(), crc32c_t{crc});
  SetCrcCordState(std::move(state));
}

// The pointer leads into the root node, so it must not be used after the cord changes. Null means
// that no checksum is set.
const crc_internal::CrcCordState* Cord::MaybeGetCrcCordState() const {
  CordRep* tree = contents_.tree();
  if (tree == nullptr || !tree->IsCrc()) return nullptr;
  return &tree->crc()->crc_cord_state;
}

// Returns the recorded value, without computing anything from the cord's bytes.
std::optional<uint32_t> Cord::ExpectedChecksum() const {
  const crc_internal::CrcCordState* state = MaybeGetCrcCordState();
  if (state == nullptr) return std::nullopt;
  return static_cast<uint32_t>(state->Checksum());
}

// Memory and test access.

size_t Cord::EstimatedMemoryUsage(CordMemoryAccounting accounting_method) const {
  // An inline cord costs just the object itself. The methods below add the tree's memory and
  // differ in how they account for shared nodes.
  size_t result = sizeof(Cord);
  if (const CordRep* rep = contents_.tree()) {
    switch (accounting_method) {
    case CordMemoryAccounting::kFairShare:
      result += cord_internal::GetEstimatedFairShareMemoryUsage(rep);
      break;
    case CordMemoryAccounting::kTotalMorePrecise:
      result += cord_internal::GetMorePreciseMemoryUsage(rep);
      break;
    case CordMemoryAccounting::kTotal:
      result += cord_internal::GetEstimatedMemoryUsage(rep);
      break;
    }
  }
  return result;
}

int Cord::Internal_GetReferenceCount() const {
  CordRep* tree = contents_.tree();
  // Reports the root's count alone, not that of nodes further down. Inline contents cannot be
  // shared, hence 1.
  return tree != nullptr ? tree->refcount.Get() : 1;
}

namespace strings_internal {

size_t CordTestAccess::FlatOverhead() {
  return cord_internal::kFlatOverhead;
}
size_t CordTestAccess::MaxFlatLength() {
  return kMaxFlatLength;
}
size_t CordTestAccess::FlatTagToLength(uint8_t tag) {
  return cord_internal::TagToLength(tag);
}
uint8_t CordTestAccess::LengthToTag(size_t s) {
  // The conversion below does not check its argument, so the range is enforced here. The overhead
  // is added because tags encode the allocated size, not the length of the data.
  if (KVTX_PREDICT_FALSE(s > kMaxFlatLength)) {
    FatalCheck(1682, "s <= kMaxFlatLength", StrCat("Invalid length ", s));
  }
  return cord_internal::AllocatedSizeToTagUnchecked(s + cord_internal::kFlatOverhead);
}
size_t CordTestAccess::SizeofCordRepExternal() {
  return sizeof(CordRepExternal);
}
size_t CordTestAccess::SizeofCordRepSubstring() {
  return sizeof(CordRepSubstring);
}

}  // namespace strings_internal
}  // namespace KVTx_corex
