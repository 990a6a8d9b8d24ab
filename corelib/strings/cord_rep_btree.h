#pragma once

// The interior nodes of a cord: a balanced tree of nodes with up to six edges whose leaves hold
// data edges. Every edit proves ownership along its path with the count-is-one test and copies
// shared nodes, so an edit copies at most the path from the root to the edited leaf.

#include "corelib/base/macros.h"
#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/string_view.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>

namespace KVTx_corex {
namespace cord_internal {

class CordRepBtreeNavigator;

class CordRepBtree : public CordRep {
 public:
  // The side an operation works on; every front/back pair is one algorithm mirrored.
  enum class EdgeType { kFront, kBack };
  static constexpr EdgeType kFront = EdgeType::kFront;
  static constexpr EdgeType kBack = EdgeType::kBack;

  static constexpr size_t kMaxCapacity = 6;
  // A valid tree has at most kMaxDepth levels: heights 0 to kMaxHeight.
  static constexpr int kMaxDepth = 12;
  static constexpr int kMaxHeight = kMaxDepth - 1;

  // How an edit left a node: changed where it stands, replaced by a copy that the parent must
  // take instead, or split off as a new sibling that the parent must take as an extra edge.
  enum Action { kSelf, kCopied, kPopped };
  struct OpResult {
    CordRepBtree* tree;
    Action action;
  };

  // A piece cut from a tree and its height (-1 for a data edge).
  struct CopyResult {
    CordRep* edge;
    int height;
  };

  // An edge index and a byte offset (or count) inside that edge.
  struct Position {
    size_t index;
    size_t n;
  };

  struct ExtractResult {
    CordRep* tree;
    CordRep* extracted;
  };

  // A tree holding `rep` (a B-tree is returned as is). Takes rep's reference.
  static CordRepBtree* Create(CordRep* rep);
  static CordRepBtree* CreateSlow(CordRep* rep);

  // Releases every edge and frees the node, recursively.
  static void Destroy(CordRepBtree* tree);
  // Frees the node alone; its edges are untouched.
  static void Delete(CordRepBtree* tree) { delete tree; }

  using CordRep::Unref;
  static void Unref(std::span<CordRep* const> edges);

  // Attach a node at the back or the front, taking its reference.
  static CordRepBtree* Append(CordRepBtree* tree, CordRep* rep);
  static CordRepBtree* Prepend(CordRepBtree* tree, CordRep* rep);
  static CordRepBtree* AppendSlow(CordRepBtree* tree, CordRep* rep);
  static CordRepBtree* PrependSlow(CordRepBtree* tree, CordRep* rep);

  // Adds copies of data in new flats, each asking for `extra` spare bytes.
  static CordRepBtree* Append(CordRepBtree* tree, string_view data, size_t extra = 0);
  static CordRepBtree* Prepend(CordRepBtree* tree, string_view data, size_t extra = 0);
  // Append with flats of up to the large limit (kMaxLargeFlatLength bytes) instead of
  // kMaxFlatLength: the growth step of a cord built by many small appends. With the cord's
  // tenth-of-its-length reserve the flats then grow geometrically, so the tree stays short and
  // each later append walks a short back path.
  static CordRepBtree* AppendGrowing(CordRepBtree* tree, string_view data, size_t extra);

  // A dense copy of a tree: every node except the last on each level full. Consumes the tree.
  static CordRepBtree* Rebuild(CordRepBtree* tree);

  // Bytes [offset, offset + n) as a new reference (a data edge, a substring or a tree); null
  // for n = 0.
  CordRep* SubTree(size_t offset, size_t n);

  // The first n bytes; with folding the result may be a lower node or a data edge.
  CopyResult CopyPrefix(size_t n, bool allow_folding = true);
  // The bytes from offset to the end.
  CopyResult CopySuffix(size_t offset);

  // Drops the last n bytes. Consumes the tree; the result may be a data edge or null.
  static CordRep* RemoveSuffix(CordRepBtree* tree, size_t n);

  char GetCharacter(size_t offset) const;

  // True when the tree is a single data edge; *fragment (when not null) receives its bytes.
  bool IsFlat(string_view* fragment) const;
  // True when bytes [offset, offset + n) lie in one data edge; *fragment receives them.
  bool IsFlat(size_t offset, size_t n, string_view* fragment) const;

  // Up to `size` writable bytes at the end of the tree's last flat, or an empty span when the
  // back path or the flat is shared, or the flat is full. The returned bytes are counted in
  // every length on the path. The caller has proven the root is not shared.
  std::span<char> GetAppendBuffer(size_t size);

  // The `n` writable bytes after the data of the tree's last flat, counted at once in every
  // length on the back path; null, with the tree unchanged, when the back path or the flat is
  // shared or the flat has less than `n` spare bytes. The all-or-nothing form of
  // GetAppendBuffer for a small append, which then needs no remainder handling. The caller has
  // proven the root is not shared.
  char* TakeTailRoom(size_t n);

  // Takes the tree's last flat out when it and the back path are unshared and it has at least
  // `extra_capacity` spare bytes; otherwise returns the tree unchanged and no flat.
  static ExtractResult ExtractAppendBuffer(CordRepBtree* tree, size_t extra_capacity = 1);

  // Checks the invariants, reporting the first failure to the raw log.
  static bool IsValid(const CordRepBtree* tree, bool shallow = false);
  // Returns tree; debug builds check validity.
  static CordRepBtree* AssertValid(CordRepBtree* tree, bool shallow = true);
  static const CordRepBtree* AssertValid(const CordRepBtree* tree, bool shallow = true);
  // Dumps an invalid tree to standard error and ends the process.
  [[noreturn]] static void FailValidation(const CordRepBtree* tree);

  // Writes a diagnostic dump of the tree to `stream`.
  static void Dump(const CordRep* rep, string_view label, bool include_contents,
                   std::ostream& stream);
  static void Dump(const CordRep* rep, string_view label, std::ostream& stream);
  static void Dump(const CordRep* rep, std::ostream& stream);

  int height() const { return storage[0]; }
  size_t begin() const { return storage[1]; }
  size_t back() const { return static_cast<size_t>(storage[2]) - 1; }
  size_t end() const { return storage[2]; }
  size_t index(EdgeType edge) const { return edge == kFront ? begin() : back(); }
  size_t size() const { return end() - begin(); }
  size_t capacity() const { return kMaxCapacity; }

  CordRep* Edge(size_t index) const {
    assert(index >= begin() && index < end());
    return edges_[index];
  }
  CordRep* Edge(EdgeType edge) const { return Edge(index(edge)); }
  std::span<CordRep* const> Edges() const { return Edges(begin(), end()); }
  std::span<CordRep* const> Edges(size_t begin, size_t end) const {
    return std::span<CordRep* const>(edges_ + begin, end - begin);
  }

  // The bytes of the data edge at `index` of a leaf.
  string_view Data(size_t index) const {
    assert(height() == 0);
    return EdgeData(Edge(index));
  }

  // An empty node of the given height.
  static CordRepBtree* New(int height = 0);
  // A one-edge node over rep (one level above it when rep is a tree). Takes rep's reference.
  static CordRepBtree* New(CordRep* rep);
  // A two-edge node over two trees of equal height. Takes both references.
  static CordRepBtree* New(CordRepBtree* front, CordRepBtree* back);

  // Edit steps, per side (public for tests of the tree shapes).
  template <EdgeType edge_type>
  static CordRepBtree* AddCordRep(CordRepBtree* tree, CordRep* rep);
  template <EdgeType edge_type>
  static CordRepBtree* AddData(CordRepBtree* tree, string_view data, size_t extra,
                               bool large_flats = false);
  template <EdgeType edge_type>
  static CordRepBtree* Merge(CordRepBtree* dst, CordRepBtree* src);
  static CordRepBtree* MergeTrees(CordRepBtree* left, CordRepBtree* right);

  // Hands a node to `fn` as (node, offset, length), unwrapping a substring into its child.
  static void Consume(CordRep* rep, const std::function<void(CordRep*, size_t, size_t)>& fn);
  static void ReverseConsume(CordRep* rep, const std::function<void(CordRep*, size_t, size_t)>& fn);

  // Takes the first edge out of a tree, releasing the rest. Consumes the tree.
  static CordRep* ExtractFront(CordRepBtree* tree);
  // Keeps edges [begin, end) with the new total length. Consumes the tree.
  static CordRepBtree* ConsumeBeginTo(CordRepBtree* tree, size_t end, size_t new_length);

 private:
  friend class CordRepBtreeNavigator;
  friend class CordRepBtreeTestPeer;
  template <EdgeType edge_type>
  friend struct StackOperations;

  CordRepBtree() = default;
  ~CordRepBtree() = default;

  void set_begin(size_t begin) { storage[1] = static_cast<uint8_t>(begin); }
  void set_end(size_t end) { storage[2] = static_cast<uint8_t>(end); }

  // Moves the used edges to start at index 0, or to end at the last index.
  void AlignBegin();
  void AlignEnd();

  template <EdgeType edge_type>
  void Add(CordRep* rep);
  template <EdgeType edge_type>
  void Add(std::span<CordRep* const> edges);

  // Fills free edge slots with new flats holding data; returns the data not placed.
  template <EdgeType edge_type>
  string_view AddData(string_view data, size_t extra, bool large_flats);
  // A new leaf of up to six flats; data shrinks by what was placed.
  template <EdgeType edge_type>
  static CordRepBtree* NewLeaf(string_view& data, size_t extra, bool large_flats);

  // This node, or a copy of it when it is shared.
  OpResult ToOpResult(bool owned);
  template <EdgeType edge_type>
  OpResult AddEdge(bool owned, CordRep* edge, size_t delta);
  template <EdgeType edge_type>
  OpResult SetEdge(bool owned, CordRep* edge, size_t delta);

  // Copies without new references on the edges.
  CordRepBtree* CopyRaw(size_t new_length) const;
  // Copies with new references on all edges.
  CordRepBtree* Copy() const;
  // Copies edges [begin, end) / [begin, this->end) with new references.
  CordRepBtree* CopyBeginTo(size_t end, size_t new_length) const;
  CordRepBtree* CopyToEndFrom(size_t begin, size_t new_length) const;

  static void RebuildInto(CordRepBtree** stack, CordRepBtree* tree, bool consume);

  Position IndexOf(size_t offset) const;
  Position IndexBefore(Position front, size_t n) const;
  Position IndexOfLength(size_t n) const;

  CordRep* edges_[kMaxCapacity];
};

static_assert(sizeof(CordRepBtree) == 64, "a B-tree node is one cache line");

inline CordRepBtree* CordRep::btree() {
  assert(IsBtree());
  return static_cast<CordRepBtree*>(this);
}
inline const CordRepBtree* CordRep::btree() const {
  assert(IsBtree());
  return static_cast<const CordRepBtree*>(this);
}

inline CordRepBtree* CordRepBtree::New(int height) {
  CordRepBtree* tree = new CordRepBtree;
  tree->length = 0;
  tree->tag = BTREE;
  tree->storage[0] = static_cast<uint8_t>(height);
  tree->storage[1] = 0;
  tree->storage[2] = 0;
  return tree;
}

inline CordRepBtree* CordRepBtree::New(CordRep* rep) {
  CordRepBtree* tree = New(rep->IsBtree() ? rep->btree()->height() + 1 : 0);
  tree->length = rep->length;
  tree->edges_[0] = rep;
  tree->set_end(1);
  return tree;
}

inline CordRepBtree* CordRepBtree::New(CordRepBtree* front, CordRepBtree* back) {
  assert(front->height() == back->height());
  CordRepBtree* tree = New(front->height() + 1);
  tree->length = front->length + back->length;
  tree->edges_[0] = front;
  tree->edges_[1] = back;
  tree->set_end(2);
  return tree;
}

inline void CordRepBtree::Unref(std::span<CordRep* const> edges) {
  for (CordRep* edge : edges) {
    if (KVTX_PREDICT_FALSE(!edge->refcount.Decrement())) CordRep::Destroy(edge);
  }
}

inline CordRepBtree* CordRepBtree::Create(CordRep* rep) {
  if (IsDataEdge(rep)) return New(rep);
  return rep->IsBtree() ? rep->btree() : CreateSlow(rep);
}

inline CordRepBtree* CordRepBtree::Append(CordRepBtree* tree, CordRep* rep) {
  if (KVTX_PREDICT_TRUE(IsDataEdge(rep))) {
    return AssertValid(AddCordRep<kBack>(tree, rep));
  }
  return AssertValid(AppendSlow(tree, rep));
}

inline CordRepBtree* CordRepBtree::Prepend(CordRepBtree* tree, CordRep* rep) {
  if (KVTX_PREDICT_TRUE(IsDataEdge(rep))) {
    return AssertValid(AddCordRep<kFront>(tree, rep));
  }
  return AssertValid(PrependSlow(tree, rep));
}

inline char* CordRepBtree::TakeTailRoom(size_t n) {
  assert(refcount.IsOne());
  // Inline because a run of small appends calls this once per append: the walk is one load of
  // the last edge and one count test per level, and the lengths are raised only once the flat
  // is known to take all `n` bytes, by a second walk over the nodes the first left in the
  // cache. Raising them on the way down instead (and undoing that on a refusal) runs fewer
  // instructions but measured some 4% slower over a million appends.
  const int height = this->height();
  CordRepBtree* node = this;
  for (int i = 0; i < height; ++i) {
    CordRep* const child = node->Edge(kBack);
    if (!child->refcount.IsOne()) return nullptr;
    node = child->btree();
  }
  CordRep* const edge = node->Edge(kBack);
  if (!edge->refcount.IsOne() || !edge->IsFlat()) return nullptr;
  CordRepFlat* const flat = edge->flat();
  const size_t used = flat->length;
  if (flat->Capacity() - used < n) return nullptr;
  flat->length = used + n;
  node = this;
  for (int i = 0; i < height; ++i) {
    node->length += n;
    node = node->Edge(kBack)->btree();
  }
  node->length += n;
  return flat->Data() + used;
}

inline CordRepBtree* CordRepBtree::AssertValid(CordRepBtree* tree, bool shallow) {
#ifndef NDEBUG
  if (KVTX_PREDICT_FALSE(!IsValid(tree, shallow))) FailValidation(tree);
#endif
  return tree;
}

inline const CordRepBtree* CordRepBtree::AssertValid(const CordRepBtree* tree, bool shallow) {
#ifndef NDEBUG
  if (KVTX_PREDICT_FALSE(!IsValid(tree, shallow))) FailValidation(tree);
#endif
  return tree;
}

}  // namespace cord_internal
}  // namespace KVTx_corex
