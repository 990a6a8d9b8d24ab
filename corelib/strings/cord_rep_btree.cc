/*
 * Edits, cuts and searches a reference-counted B-tree whose leaves hold data edges and whose inner
 * nodes hold subtrees one level lower. An edit at either end records the path to its target node,
 * changes that node and carries the result up to the root: unshared nodes change in place, shared
 * ones are copied, and a full one sends a new sibling to its parent. Every edge slot owns one
 * reference on its child, and a node's length is the sum of its edges' lengths. The static edit
 * functions consume the references passed in and return the tree to use from then on, while
 * SubTree, CopyPrefix and CopySuffix leave the source as it is and share its nodes.
 */
#include "corelib/strings/cord_rep_btree.h"

#include "corelib/base/raw_logging.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>

namespace KVTx_corex {
namespace cord_internal {

namespace {

using EdgeType = CordRepBtree::EdgeType;
using OpResult = CordRepBtree::OpResult;
using CopyResult = CordRepBtree::CopyResult;

constexpr auto kFront = CordRepBtree::kFront;
constexpr auto kBack = CordRepBtree::kBack;

// A node taken over for an edge: the substring [offset, offset + n) of rep, or rep itself when
// that is all of it. Consumes rep's reference; never nests substrings.
CordRep* MakeSubstring(CordRep* rep, size_t offset, size_t n) {
  if (n == rep->length) return rep;
  if (n == 0) {
    CordRep::Unref(rep);
    return nullptr;
  }
  // The offset is moved to the child's terms: 5 bytes into a substring that starts at 10 is offset
  // 15 in the child. The child gets its new reference before the substring is released, as that
  // release may free the substring and drop the child with it.
  if (rep->IsSubstring()) {
    CordRepSubstring* substring = rep->substring();
    offset += substring->start;
    rep = CordRep::Ref(substring->child);
    CordRep::Unref(substring);
  }
  return CordRepSubstring::Create(rep, offset, n);
}

CordRep* MakeSubstring(CordRep* rep, size_t offset) {
  if (offset == 0) return rep;
  return MakeSubstring(rep, offset, rep->length - offset);
}

// Shortens a data edge to `length` bytes: in place when the edge may be changed and is a flat
// or a substring, else through a new substring.
CordRep* ResizeEdge(CordRep* edge, size_t length, bool is_mutable) {
  assert(length > 0 && length <= edge->length);
  assert(IsDataEdge(edge));
  if (length >= edge->length) return edge;
  if (is_mutable && (edge->IsFlat() || edge->IsSubstring())) {
    // Only the length changes. In a flat, the bytes cut off become spare capacity again.
    edge->length = length;
    return edge;
  }
  return MakeSubstring(edge, 0, length);
}

// Logs the first failed invariant of a node.
bool ValidFailure(int line, const char* condition) {
  raw_log_internal::RawLog(LogSeverity::kError, "cord_rep_btree", line,
                           "CordRepBtree::CheckValid() FAILED: %s", condition);
  // The result is false in every case, so a check can log and return in one statement.
  return false;
}

void DumpAll(const CordRep* rep, bool include_contents, std::ostream& stream, int depth) {
  stream << std::string(static_cast<size_t>(depth) * 2, ' ');
  if (rep->refcount.IsOne()) {
    stream << "Private";
  } else {
    stream << "Shared(" << rep->refcount.Get() << ")";
  }
  stream << " (0x" << std::hex << reinterpret_cast<uintptr_t>(rep) << std::dec << ") ";

  // The first 60 bytes of a data edge, and "..." when there are more.
  const auto maybe_dump_data = [&stream, include_contents](const CordRep* r) {
    if (include_contents) {
      constexpr size_t kMaxDataLength = 60;
      stream << ", data = \"" << EdgeData(r).substr(0, std::min(r->length, kMaxDataLength))
             << (r->length > kMaxDataLength ? "\"..." : "\"");
    }
    stream << '\n';
  };

  if (rep->IsBtree()) {
    const CordRepBtree* node = rep->btree();
    std::string label = node->height() ? "Node(" + std::to_string(node->height()) + ")" : "Leaf";
    stream << label << ", len = " << node->length << ", begin = " << node->begin()
           << ", end = " << node->end() << "\n";
    // Children are printed two spaces deeper per level, so the indentation shows the shape of the
    // tree.
    for (CordRep* edge : node->Edges()) DumpAll(edge, include_contents, stream, depth + 1);
  } else if (rep->IsSubstring()) {
    const CordRepSubstring* substring = rep->substring();
    stream << "Substring, len = " << rep->length << ", start = " << substring->start;
    maybe_dump_data(rep);
    DumpAll(substring->child, include_contents, stream, depth + 1);
  } else if (rep->IsFlat()) {
    stream << "Flat, len = " << rep->length << ", cap = " << rep->flat()->Capacity();
    maybe_dump_data(rep);
  } else if (rep->IsExternal()) {
    stream << "Extn, len = " << rep->length;
    maybe_dump_data(rep);
  }
}

}  // namespace

// The path of an edit from the root to its target node, with the depth down to which nodes
// are unshared and may be changed in place.
template <EdgeType edge_type>
struct StackOperations {
  // Nodes at depths below share_depth may be changed in place.
  bool owned(int depth) const { return depth < share_depth; }

  // Records the path from tree down `depth` levels along the side's edges and returns the
  // node reached.
  CordRepBtree* BuildStack(CordRepBtree* tree, int depth) {
    int current_depth = 0;
    // The first loop follows the path as long as nodes are unshared. From the first shared node
    // on, everything below counts as shared even with a reference count of one, because another
    // tree can reach it through that node.
    while (current_depth < depth && tree->refcount.IsOne()) {
      stack[current_depth++] = tree;
      tree = tree->Edge(edge_type)->btree();
    }
    // Adds the node the loop stopped at if it is unshared too. With depth 2, an unshared root and
    // a shared middle node, share_depth is 1: only the root may be changed in place.
    share_depth = current_depth + (tree->refcount.IsOne() ? 1 : 0);
    while (current_depth < depth) {
      stack[current_depth++] = tree;
      tree = tree->Edge(edge_type)->btree();
    }
    return tree;
  }

  // The same for a path known to be unshared.
  void BuildOwnedStack(CordRepBtree* tree, int height) {
    int depth = 0;
    while (depth < height) {
      stack[depth++] = tree;
      tree = tree->Edge(edge_type)->btree();
    }
    // The extra one covers the target node itself, which is returned by the walk and not put on
    // the stack.
    share_depth = depth + 1;
  }

  // Applies the result at the root: a popped node becomes a sibling under a new root.
  static CordRepBtree* Finalize(CordRepBtree* tree, OpResult result) {
    switch (result.action) {
    case CordRepBtree::kPopped:
      // The new sibling goes to the side that was edited, which keeps the bytes in order.
      tree = edge_type == kBack ? CordRepBtree::New(tree, result.tree)
                                : CordRepBtree::New(result.tree, tree);
      if (KVTX_PREDICT_FALSE(tree->height() > CordRepBtree::kMaxHeight)) {
        // Rebuilding packs the data edges into full nodes, which can bring the height back under
        // the limit.
        tree = CordRepBtree::Rebuild(tree);
        if (KVTX_PREDICT_FALSE(tree->height() > CordRepBtree::kMaxHeight)) {
          raw_log_internal::RawLog(
              LogSeverity::kFatal, "cord_rep_btree", 276, "Check %s failed: %s",
              "tree->height() <= CordRepBtree::kMaxHeight", "Max height exceeded");
        }
      }
      return tree;
    case CordRepBtree::kCopied:
      // The copy takes the place of the old root, so the reference on the old root that the caller
      // gave up is released here.
      CordRep::Unref(tree);
      [[fallthrough]];
    case CordRepBtree::kSelf:
      return result.tree;
    }
    __builtin_unreachable();
  }

  // Carries the result of an edit at `depth` up to the root, adding `length` to every node.
  CordRepBtree* Unwind(CordRepBtree* tree, int depth, size_t length, OpResult result) {
    while (depth != 0) {
      CordRepBtree* node = stack[--depth];
      const bool owned = depth < share_depth;
      switch (result.action) {
      case CordRepBtree::kPopped:
        // A sibling came up from below: the parent takes it as a new edge or, when full itself,
        // sends up a sibling of its own.
        result = node->AddEdge<edge_type>(owned, result.tree, length);
        break;
      case CordRepBtree::kCopied:
        // The child was copied, so the parent has to point to the copy. A shared parent is copied
        // in turn.
        result = node->SetEdge<edge_type>(owned, result.tree, length);
        break;
      case CordRepBtree::kSelf:
        // The child changed in place, so no pointer above it changes. Its ancestors are unshared
        // as well, and only their lengths are left to raise; the last node visited is the root.
        node->length += length;
        while (depth > 0) {
          node = stack[--depth];
          node->length += length;
        }
        return node;
      }
    }
    return Finalize(tree, result);
  }

  int share_depth;
  CordRepBtree* stack[CordRepBtree::kMaxDepth];
};

void CordRepBtree::FailValidation(const CordRepBtree* tree) {
  Dump(tree, "CordRepBtree validation failed:", false, std::cerr);
  std::abort();
}

// Moves the edges to the start of the array so that all free slots lie behind them. With begin 2
// and end 5, slots 2 to 4 move to 0 to 2 and end becomes 3. The two ranges may overlap, hence
// memmove.
void CordRepBtree::AlignBegin() {
  const size_t delta = begin();
  if (delta != 0) {
    const size_t new_end = end() - delta;
    std::memmove(edges_, edges_ + delta, new_end * sizeof(CordRep*));
    set_begin(0);
    set_end(new_end);
  }
}

// The mirror image of AlignBegin: all free slots end up in front. In an array of 6, begin 0 and
// end 4 become begin 2 and end 6.
void CordRepBtree::AlignEnd() {
  const size_t delta = capacity() - end();
  if (delta != 0) {
    const size_t new_begin = begin() + delta;
    std::memmove(edges_ + new_begin, edges_ + begin(), size() * sizeof(CordRep*));
    set_begin(new_begin);
    set_end(capacity());
  }
}

template <>
void CordRepBtree::Add<kBack>(CordRep* rep) {
  // Aligning makes the slot at end() usable, provided that the node is not full; callers check
  // this beforehand.
  AlignBegin();
  edges_[end()] = rep;
  set_end(end() + 1);
}

template <>
void CordRepBtree::Add<kFront>(CordRep* rep) {
  AlignEnd();
  set_begin(begin() - 1);
  edges_[begin()] = rep;
}

template <>
void CordRepBtree::Add<kBack>(std::span<CordRep* const> edges) {
  AlignBegin();
  size_t new_end = end();
  for (CordRep* edge : edges) edges_[new_end++] = edge;
  set_end(new_end);
}

template <>
void CordRepBtree::Add<kFront>(std::span<CordRep* const> edges) {
  AlignEnd();
  // Room for the whole group is opened first and then filled left to right, so the group keeps its
  // order. With begin 4, two edges go to slots 2 and 3.
  size_t new_begin = begin() - edges.size();
  set_begin(new_begin);
  for (CordRep* edge : edges) edges_[new_begin++] = edge;
}

// Copies the edge pointers without taking references. The caller must add one for each edge the
// copy keeps, or the children would be released once too often.
CordRepBtree* CordRepBtree::CopyRaw(size_t new_length) const {
  CordRepBtree* tree = new CordRepBtree;
  tree->length = new_length;
  tree->tag = BTREE;
  std::memcpy(tree->storage, storage, sizeof(storage));
  std::memcpy(tree->edges_, edges_, sizeof(edges_));
  return tree;
}

CordRepBtree* CordRepBtree::Copy() const {
  CordRepBtree* tree = CopyRaw(length);
  for (CordRep* edge : Edges()) CordRep::Ref(edge);
  return tree;
}

CordRepBtree* CordRepBtree::CopyBeginTo(size_t end, size_t new_length) const {
  assert(end >= begin() && end <= this->end());
  CordRepBtree* tree = CopyRaw(new_length);
  // The range is narrowed before the references are taken, so edges left out of the copy gain
  // none. The length comes from the caller, as CopyPrefix passes a total that includes an edge it
  // adds afterwards.
  tree->set_end(end);
  for (CordRep* edge : tree->Edges()) CordRep::Ref(edge);
  return tree;
}

CordRepBtree* CordRepBtree::CopyToEndFrom(size_t begin, size_t new_length) const {
  assert(begin >= this->begin() && begin <= end());
  CordRepBtree* tree = CopyRaw(new_length);
  tree->set_begin(begin);
  for (CordRep* edge : tree->Edges()) CordRep::Ref(edge);
  return tree;
}

OpResult CordRepBtree::ToOpResult(bool owned) {
  return owned ? OpResult{this, kSelf} : OpResult{Copy(), kCopied};
}

template <EdgeType edge_type>
OpResult CordRepBtree::AddEdge(bool owned, CordRep* edge, size_t delta) {
  // A full node is left untouched. The edge goes into a new one-edge node of the same height,
  // which the caller must hang beside this one.
  if (size() >= kMaxCapacity) return {New(edge), kPopped};
  OpResult result = ToOpResult(owned);
  result.tree->Add<edge_type>(edge);
  result.tree->length += delta;
  return result;
}

template <EdgeType edge_type>
OpResult CordRepBtree::SetEdge(bool owned, CordRep* edge, size_t delta) {
  OpResult result;
  const size_t idx = index(edge_type);
  if (owned) {
    result = {this, kSelf};
    // When called from Unwind, the edge replaced is the shared child that was just copied; this
    // node gives up its reference on it.
    CordRep::Unref(edges_[idx]);
  } else {
    // Copy with new references on every edge except the one being replaced.
    result = {CopyRaw(length), kCopied};
    for (size_t i = begin(); i != end(); ++i) {
      if (i != idx) CordRep::Ref(edges_[i]);
    }
  }
  // The reference on the new edge passes to the node.
  result.tree->edges_[idx] = edge;
  result.tree->length += delta;
  return result;
}

template <EdgeType edge_type>
string_view CordRepBtree::AddData(string_view data, size_t extra, bool large_flats) {
  assert(!data.empty());
  assert(size() < capacity());
  if (edge_type == kBack) {
    AlignBegin();
  } else {
    AlignEnd();
  }
  // Adds one flat per turn until the data is placed or the node is full, and returns what did not
  // fit. The node's length is left to the caller, which works it out from the bytes placed.
  do {
    CordRepFlat* flat = large_flats ? CordRepFlat::NewLarge(data.size() + extra)
                                    : CordRepFlat::New(data.size() + extra);
    // A flat may have less room than was asked for, so each turn takes only what fits.
    const size_t n = std::min(data.size(), flat->Capacity());
    flat->length = n;
    if (edge_type == kBack) {
      std::memcpy(flat->Data(), data.data(), n);
      data.remove_prefix(n);
      edges_[end()] = flat;
      set_end(end() + 1);
    } else {
      // Prepending fills from right to left, so each flat takes the last bytes still unplaced. Ten
      // bytes in flats of 4 go in as bytes 6 to 9, then 2 to 5, then 0 and 1.
      std::memcpy(flat->Data(), data.data() + data.size() - n, n);
      data.remove_suffix(n);
      set_begin(begin() - 1);
      edges_[begin()] = flat;
    }
  } while (!data.empty() && size() < capacity());
  return data;
}

template <EdgeType edge_type>
CordRepBtree* CordRepBtree::NewLeaf(string_view& data, size_t extra, bool large_flats) {
  CordRepBtree* leaf = New(0);
  // The empty range starts at the end of the array from which the leaf will grow, so aligning has
  // nothing to move and every slot can be used.
  if (edge_type == kBack) {
    leaf->set_begin(0);
    leaf->set_end(0);
  } else {
    leaf->set_begin(kMaxCapacity);
    leaf->set_end(kMaxCapacity);
  }
  const size_t before = data.size();
  data = leaf->AddData<edge_type>(data, extra, large_flats);
  // data is passed by reference and now holds only the rest; the difference is what this leaf
  // received.
  leaf->length = before - data.size();
  return leaf;
}

template <EdgeType edge_type>
CordRepBtree* CordRepBtree::AddCordRep(CordRepBtree* tree, CordRep* rep) {
  // The root's height is the number of steps down to a leaf, so ops.owned(depth) below asks about
  // the leaf itself.
  const int depth = tree->height();
  const size_t length = rep->length;
  StackOperations<edge_type> ops;
  CordRepBtree* leaf = ops.BuildStack(tree, depth);
  const OpResult result = leaf->AddEdge<edge_type>(ops.owned(depth), rep, length);
  return ops.Unwind(tree, depth, length, result);
}

template <EdgeType edge_type>
CordRepBtree* CordRepBtree::AddData(CordRepBtree* tree, string_view data, size_t extra,
                                    bool large_flats) {
  if (data.empty()) return tree;
  int depth = tree->height();
  StackOperations<edge_type> ops;
  CordRepBtree* leaf = ops.BuildStack(tree, depth);

  if (leaf->size() < leaf->capacity()) {
    // Fill the side's leaf first.
    OpResult result = leaf->ToOpResult(ops.owned(depth));
    const size_t before = data.size();
    data = result.tree->AddData<edge_type>(data, extra, large_flats);
    const size_t placed = before - data.size();
    result.tree->length += placed;
    // Only the bytes placed in this leaf are added up the path; the rest are added along with the
    // leaves that carry them.
    tree = ops.Unwind(tree, depth, placed, result);
    if (data.empty()) return tree;
    // Every node on the side's path is now unshared: it was, or it is a fresh copy.
    depth = tree->height();
    // The recorded path may name nodes that have been replaced by copies, so it has to be walked
    // again from the current root.
    ops.BuildOwnedStack(tree, depth);
  }

  // New full leaves until the data is placed. The first one follows the path recorded above;
  // later ones follow the path as the previous additions left it, all of it unshared.
  while (true) {
    CordRepBtree* new_leaf = NewLeaf<edge_type>(data, extra, large_flats);
    // The leaf is handed over as if it had come up from the leaf level, so its would-be parent
    // takes it. When the root is itself a leaf, Finalize puts both under a new root.
    tree = ops.Unwind(tree, depth, new_leaf->length, {new_leaf, kPopped});
    if (data.empty()) return tree;
    depth = tree->height();
    ops.BuildOwnedStack(tree, depth);
  }
}

template <EdgeType edge_type>
CordRepBtree* CordRepBtree::Merge(CordRepBtree* dst, CordRepBtree* src) {
  assert(dst->height() >= src->height());
  const size_t length = src->length;
  // src is joined at the node of its own height, which keeps all leaves at the same depth. For
  // heights 3 and 1 that node is two steps below the root of dst.
  const int depth = dst->height() - src->height();
  StackOperations<edge_type> ops;
  CordRepBtree* merge_node = ops.BuildStack(dst, depth);

  OpResult result;
  // When the edges of both nodes fit into one, they are moved across and src's own node is given
  // up. Otherwise src becomes a sibling as a whole. Its length was read above because src may be
  // gone by the time of Unwind.
  if (merge_node->size() + src->size() <= kMaxCapacity) {
    result = merge_node->ToOpResult(ops.owned(depth));
    result.tree->Add<edge_type>(src->Edges());
    result.tree->length += src->length;
    if (src->refcount.IsOne()) {
      // The edge references move with the edges.
      Delete(src);
    } else {
      // The edges get their new references before src is released, so they live on even if that
      // turns out to be the last reference on src.
      for (CordRep* edge : src->Edges()) CordRep::Ref(edge);
      CordRep::Unref(src);
    }
  } else {
    result = {src, kPopped};
  }
  return ops.Unwind(dst, depth, length, result);
}

CordRepBtree* CordRepBtree::MergeTrees(CordRepBtree* left, CordRepBtree* right) {
  // The shorter tree is merged into the taller one, as Merge requires; at equal heights the right
  // one goes into the left.
  return left->height() < right->height() ? Merge<kFront>(right, left) : Merge<kBack>(left, right);
}

// Takes a substring apart and passes its child, with one reference, to fn along with the range it
// covered. Any other node is passed whole with offset 0. fn then owns that reference.
void CordRepBtree::Consume(CordRep* rep, const std::function<void(CordRep*, size_t, size_t)>& fn) {
  size_t offset = 0;
  const size_t length = rep->length;
  if (rep->IsSubstring()) {
    CordRepSubstring* substring = rep->substring();
    offset = substring->start;
    CordRep* child = substring->child;
    if (substring->refcount.IsOne()) {
      delete substring;  // its reference on the child passes on
    } else {
      // The child is referenced first, because another holder may have let go in the meantime and
      // releasing the substring could then free both.
      CordRep::Ref(child);
      CordRep::Unref(substring);
    }
    rep = child;
  }
  fn(rep, offset, length);
}

void CordRepBtree::ReverseConsume(CordRep* rep,
                                  const std::function<void(CordRep*, size_t, size_t)>& fn) {
  // There is just one piece to pass on, so the order makes no difference.
  Consume(rep, fn);
}

CordRepBtree* CordRepBtree::CreateSlow(CordRep* rep) {
  if (rep->IsBtree()) return rep->btree();
  CordRepBtree* node = nullptr;
  Consume(rep, [&node](CordRep* r, size_t offset, size_t length) {
    // MakeSubstring gives the node back unchanged when the range covers all of it, so a new
    // substring is made only where one is needed.
    node = New(MakeSubstring(r, offset, length));
  });
  return node;
}

CordRepBtree* CordRepBtree::AppendSlow(CordRepBtree* tree, CordRep* rep) {
  if (rep->IsBtree()) return MergeTrees(tree, rep->btree());
  Consume(rep, [&tree](CordRep* r, size_t offset, size_t length) {
    tree = AddCordRep<kBack>(tree, MakeSubstring(r, offset, length));
  });
  return tree;
}

CordRepBtree* CordRepBtree::PrependSlow(CordRepBtree* tree, CordRep* rep) {
  if (rep->IsBtree()) return MergeTrees(rep->btree(), tree);
  ReverseConsume(rep, [&tree](CordRep* r, size_t offset, size_t length) {
    tree = AddCordRep<kFront>(tree, MakeSubstring(r, offset, length));
  });
  return tree;
}

CordRepBtree* CordRepBtree::Append(CordRepBtree* tree, string_view data, size_t extra) {
  return AssertValid(AddData<kBack>(tree, data, extra));
}

CordRepBtree* CordRepBtree::AppendGrowing(CordRepBtree* tree, string_view data, size_t extra) {
  return AssertValid(AddData<kBack>(tree, data, extra, /*large_flats=*/true));
}

CordRepBtree* CordRepBtree::Prepend(CordRepBtree* tree, string_view data, size_t extra) {
  return AssertValid(AddData<kFront>(tree, data, extra));
}

// Appends every data edge of `tree` to the rebuild stack: slot 0 holds the leaf being filled,
// slot h the node of height h being filled. `consume` says the tree's reference is ours.
void CordRepBtree::RebuildInto(CordRepBtree** stack, CordRepBtree* tree, bool consume) {
  // Edge references may be taken over only if the tree's reference was given to us and nobody else
  // holds the node. The answer is handed down, so below a shared node nothing is taken over.
  const bool owned = consume && tree->refcount.IsOne();
  if (tree->height() == 0) {
    for (CordRep* edge : tree->Edges()) {
      if (!owned) edge = CordRep::Ref(edge);
      const size_t length = edge->length;
      CordRepBtree* node = stack[0];
      size_t height = 0;
      OpResult result = node->AddEdge<kBack>(true, edge, length);
      // The full node is finished and stays an edge of its parent, while the new node takes its
      // slot and is filled next. The step repeats upward as long as parents are full too.
      while (result.action == CordRepBtree::kPopped) {
        stack[height] = result.tree;
        if (stack[++height] == nullptr) {
          // The top level has overflowed: a new root is put over the finished node and the new
          // one, and its length already covers both.
          stack[height] = CordRepBtree::New(node, result.tree);
          result.action = CordRepBtree::kSelf;
        } else {
          node = stack[height];
          result = node->AddEdge<kBack>(true, result.tree, length);
        }
      }
      while (stack[++height] != nullptr) stack[height]->length += length;
    }
  } else {
    for (CordRep* child : tree->Edges()) RebuildInto(stack, child->btree(), owned);
  }
  if (consume) {
    if (owned) {
      // The edges' references have moved into the new tree, so only the node itself is freed.
      CordRepBtree::Delete(tree);
    } else {
      CordRep::Unref(tree);
    }
  }
}

CordRepBtree* CordRepBtree::Rebuild(CordRepBtree* tree) {
  // Slots for every height a rebuilt tree can reach, plus a null sentinel above them.
  CordRepBtree* stack[kMaxDepth + 2] = {};
  stack[0] = New(0);
  RebuildInto(stack, tree, true);
  CordRepBtree* result = nullptr;
  for (CordRepBtree* node : stack) {
    // Slots are filled without gaps from the leaf up, so the last one in use is the root.
    if (node == nullptr) break;
    result = node;
  }
  return result;
}

// Finds the edge holding the byte at offset, and the offset within that edge. With edges of 10, 20
// and 30 bytes, offset 25 gives {1, 15}. An offset on a boundary belongs to the next edge, so 10
// gives {1, 0}.
CordRepBtree::Position CordRepBtree::IndexOf(size_t offset) const {
  assert(offset < length);
  size_t index = begin();
  while (offset >= edges_[index]->length) offset -= edges_[index++]->length;
  return {index, offset};
}

// Finds where a range of n bytes from front ends, as an edge and the number of its bytes used.
// With edges of 10, 20 and 30 bytes, front {1, 15} and n = 10 make 25 bytes counted from the start
// of edge 1, which gives {2, 5}. A range ending exactly at an edge's end stays in that edge, so
// the count is at least 1.
CordRepBtree::Position CordRepBtree::IndexBefore(Position front, size_t n) const {
  assert(n > 0);
  size_t index = front.index;
  n += front.n;
  while (n > edges_[index]->length) n -= edges_[index++]->length;
  return {index, n};
}

// Finds the edge holding the last of the first n bytes, counting off from the back. With edges of
// 10, 20 and 30 bytes and n = 25, there are 35 to strip: 30 take away the last edge and 5 more
// leave {1, 15}.
CordRepBtree::Position CordRepBtree::IndexOfLength(size_t n) const {
  assert(n > 0 && n <= length);
  size_t index = back();
  size_t strip = length - n;
  while (strip >= edges_[index]->length) strip -= edges_[index--]->length;
  return {index, edges_[index]->length - strip};
}

CordRep* CordRepBtree::SubTree(size_t offset, size_t n) {
  assert(n <= length && offset <= length - n);
  if (n == 0) return nullptr;

  CordRepBtree* node = this;
  int height = node->height();
  Position front = node->IndexOf(offset);
  CordRep* left = node->edges_[front.index];
  // Descend while one edge holds the whole range.
  while (front.n + n <= left->length) {
    // Height falls below zero when left is a data edge. The range then lies in one piece of data,
    // and the result is that edge or a substring of it, not a tree.
    if (--height < 0) return MakeSubstring(CordRep::Ref(left), front.n, n);
    node = left->btree();
    front = node->IndexOf(front.n);
    left = node->edges_[front.index];
  }

  const Position back = node->IndexBefore(front, n);
  CordRep* const right = node->edges_[back.index];
  // The loop ended because the range goes beyond the left edge, so it must end in a later one.
  assert(back.index > front.index);

  CopyResult prefix;
  CopyResult suffix;
  if (height > 0) {
    suffix = left->btree()->CopySuffix(front.n);
    prefix = right->btree()->CopyPrefix(back.n);
    // Neighbouring edges give a node just tall enough for the taller piece.
    if (front.index + 1 == back.index) height = std::max(prefix.height, suffix.height) + 1;
    // Raises a piece that came out too short by wrapping it in one-edge nodes until it is one
    // level below the new root. At height 3, a suffix of height 0 is wrapped twice. A height of -1
    // stands for a bare data edge.
    for (int h = height - 1; h > suffix.height; --h) suffix.edge = New(suffix.edge);
    for (int h = height - 1; h > prefix.height; --h) prefix.edge = New(prefix.edge);
  } else {
    suffix = CopyResult{MakeSubstring(CordRep::Ref(left), front.n), -1};
    prefix = CopyResult{MakeSubstring(CordRep::Ref(right), 0, back.n), -1};
  }

  CordRepBtree* sub = New(height);
  size_t end = 0;
  sub->edges_[end++] = suffix.edge;
  for (CordRep* r : node->Edges(front.index + 1, back.index)) {
    // Edges wholly inside the range are shared as they are, with a new reference each.
    sub->edges_[end++] = CordRep::Ref(r);
  }
  sub->edges_[end++] = prefix.edge;
  sub->set_end(end);
  sub->length = n;
  return AssertValid(sub);
}

CopyResult CordRepBtree::CopySuffix(size_t offset) {
  assert(offset < length);
  int height = this->height();
  if (offset == 0) return {CordRep::Ref(this), height};

  CordRepBtree* node = this;
  size_t len = length - offset;
  CordRep* back = node->Edge(kBack);
  // Descend while the last edge holds all the bytes wanted.
  while (back->length >= len) {
    // The offset is counted again from the end of the last edge: with 12 bytes wanted from an edge
    // of 30, the suffix starts at 18.
    offset = back->length - len;
    if (--height < 0) return {MakeSubstring(CordRep::Ref(back), offset), height};
    node = back->btree();
    if (offset == 0) return {CordRep::Ref(node), height};
    back = node->Edge(kBack);
  }

  Position pos = node->IndexOf(offset);
  // The copy still holds the whole first edge although its length is already that of the suffix;
  // the loop below puts this right.
  CordRepBtree* sub = node->CopyToEndFrom(pos.index, len);
  const CopyResult result = {sub, height};

  // Replace a partly covered first edge by its suffix, level by level.
  while (pos.n != 0) {
    const size_t begin = pos.index;
    CordRep* const edge = node->Edge(begin);  // sub holds a new reference on it
    len = edge->length - pos.n;
    if (--height < 0) {
      // MakeSubstring consumes the reference that sub held on the edge, so nothing has to be
      // released here.
      sub->edges_[begin] = MakeSubstring(edge, pos.n, len);
      return result;
    }
    node = edge->btree();
    pos = node->IndexOf(pos.n);
    CordRepBtree* nsub = node->CopyToEndFrom(pos.index, len);
    sub->edges_[begin] = nsub;
    // Gives back the reference sub held on the edge that nsub replaces. The edge stays readable
    // for the next turn, because the source tree still holds it.
    CordRep::Unref(edge);
    sub = nsub;
  }
  return result;
}

CopyResult CordRepBtree::CopyPrefix(size_t n, bool allow_folding) {
  assert(n <= length);
  CordRepBtree* node = this;
  int height = node->height();
  // Folding lets the result be lower than the source. RemoveSuffix turns it off, as its result
  // takes the place of an edge and must keep that edge's height.
  if (allow_folding) {
    // Descend while the first edge holds all the bytes wanted.
    CordRep* front = node->Edge(kFront);
    while (front->length >= n) {
      if (--height < 0) return {MakeSubstring(CordRep::Ref(front), 0, n), -1};
      node = front->btree();
      front = node->Edge(kFront);
    }
  }
  if (node->length == n) return {CordRep::Ref(node), height};

  Position pos = node->IndexOf(n);
  // Whole edges in front of the cut are shared. With edges of 10, 20 and 30 bytes and n = 25, edge
  // 0 is shared here and the loop adds the first 15 bytes of edge 1. A cut between edges has pos.n
  // = 0 and needs no loop.
  CordRepBtree* sub = node->CopyBeginTo(pos.index, n);
  const CopyResult result = {sub, height};

  // Add the partly covered last edge as its prefix, level by level.
  while (pos.n != 0) {
    const size_t end = pos.index;
    n = pos.n;
    CordRep* const edge = node->Edge(end);
    if (--height < 0) {
      sub->edges_[end] = MakeSubstring(CordRep::Ref(edge), 0, n);
      sub->set_end(end + 1);
      return result;
    }
    node = edge->btree();
    pos = node->IndexOf(n);
    // The copy can start out without edges when the cut falls in the first one. In that case pos.n
    // is not 0, and the next turn supplies the missing edge.
    CordRepBtree* nsub = node->CopyBeginTo(pos.index, n);
    sub->edges_[end] = nsub;
    sub->set_end(end + 1);
    sub = nsub;
  }
  return result;
}

CordRep* CordRepBtree::ExtractFront(CordRepBtree* tree) {
  CordRep* front = tree->Edge(tree->begin());
  // An unshared node is taken apart: the other edges are released, and the node's reference on the
  // front edge passes to the caller. A shared node stays whole, so the front edge needs a
  // reference of its own before the node is let go.
  if (tree->refcount.IsOne()) {
    Unref(tree->Edges(tree->begin() + 1, tree->end()));
    Delete(tree);
  } else {
    CordRep::Ref(front);
    CordRep::Unref(tree);
  }
  return front;
}

CordRepBtree* CordRepBtree::ConsumeBeginTo(CordRepBtree* tree, size_t end, size_t new_length) {
  assert(end <= tree->end());
  // An unshared node is cut in place and keeps its address; a shared one is replaced by a copy,
  // and the reference on it is released.
  if (tree->refcount.IsOne()) {
    Unref(tree->Edges(end, tree->end()));
    tree->set_end(end);
    tree->length = new_length;
  } else {
    CordRepBtree* old = tree;
    tree = tree->CopyBeginTo(end, new_length);
    CordRep::Unref(old);
  }
  return tree;
}

CordRep* CordRepBtree::RemoveSuffix(CordRepBtree* tree, size_t n) {
  if (n == 0) return tree;
  if (n >= tree->length) {
    CordRep::Unref(tree);
    return nullptr;
  }

  size_t length = tree->length - n;
  int height = tree->height();

  // Drop top nodes whose first edge alone holds all remaining bytes.
  Position pos = tree->IndexOfLength(length);
  // If the last byte kept is in the first edge, this node would be left with a single edge, so it
  // is dropped and the tree gets lower. Keeping 5 bytes of edges with 10, 20 and 30 goes on with
  // the first edge alone.
  while (pos.index == tree->begin()) {
    CordRep* edge = ExtractFront(tree);
    // The edge is a data edge here, so what comes back is a plain data node and no tree. Its count
    // is read after the extraction and tells whether it may be shortened in place.
    if (height-- == 0) return ResizeEdge(edge, length, edge->refcount.IsOne());
    tree = edge->btree();
    pos = tree->IndexOfLength(length);
  }

  // Cut each node on the way down to the edge holding the last byte kept.
  CordRepBtree* top = tree = ConsumeBeginTo(tree, pos.index + 1, length);
  CordRep* edge = tree->Edge(pos.index);
  length = pos.n;
  // The loop ends once the cut falls on the end of an edge, as nothing below that edge has to
  // change.
  while (length != edge->length) {
    if (height-- == 0) {
      tree->edges_[pos.index] = ResizeEdge(edge, length, edge->refcount.IsOne());
      return AssertValid(top);
    }
    if (!edge->refcount.IsOne()) {
      // A shared subtree is not cut in place: copy its prefix instead.
      tree->edges_[pos.index] = edge->btree()->CopyPrefix(length, false).edge;
      // The prefix has its own references on the nodes it shares, so the tree's reference on the
      // old subtree can go.
      CordRep::Unref(edge);
      return AssertValid(top);
    }
    tree = edge->btree();
    pos = tree->IndexOfLength(length);
    // The edge was found to be unshared, so it is cut in place and the pointer its parent holds
    // stays right.
    tree = ConsumeBeginTo(edge->btree(), pos.index + 1, length);
    edge = tree->Edge(pos.index);
    length = pos.n;
  }
  return AssertValid(top);
}

char CordRepBtree::GetCharacter(size_t offset) const {
  assert(offset < length);
  const CordRepBtree* node = this;
  int height = node->height();
  Position front = node->IndexOf(offset);
  CordRep* edge = node->edges_[front.index];
  while (height-- > 0) {
    node = edge->btree();
    front = node->IndexOf(front.n);
    edge = node->edges_[front.index];
  }
  return EdgeData(edge)[front.n];
}

bool CordRepBtree::IsFlat(string_view* fragment) const {
  // Only a leaf root with a single edge qualifies; the node's own edge count settles it without a
  // descent.
  if (height() == 0 && size() == 1) {
    if (fragment != nullptr) *fragment = Data(begin());
    return true;
  }
  return false;
}

bool CordRepBtree::IsFlat(size_t offset, size_t n, string_view* fragment) const {
  assert(n <= length && offset <= length - n);
  if (n == 0) return false;
  int height = this->height();
  const CordRepBtree* node = this;
  for (;;) {
    const Position front = node->IndexOf(offset);
    const CordRep* edge = node->Edge(front.index);
    // A range that runs past the end of an edge is spread over at least two pieces of data, so the
    // search ends here and the fragment is left unset.
    if (edge->length < front.n + n) return false;
    if (--height < 0) {
      if (fragment != nullptr) *fragment = EdgeData(edge).substr(front.n, n);
      return true;
    }
    offset = front.n;
    node = edge->btree();
  }
}

// Lends spare room at the end of the last flat. The bytes are counted into the tree before they
// are written, so the caller has to fill the whole span returned. The span may be shorter than
// asked for: a flat with 10 bytes free gives 10 for a size of 25.
std::span<char> CordRepBtree::GetAppendBuffer(size_t size) {
  assert(refcount.IsOne());
  const int depth = height();
  CordRepBtree* node = this;
  CordRepBtree* stack[kMaxDepth];
  for (int i = 0; i < depth; ++i) {
    node = node->Edge(kBack)->btree();
    // A shared node on the way means that other trees see the same flat, and growing it would
    // change their lengths too. An empty span tells the caller to append in another way.
    if (!node->refcount.IsOne()) return {};
    stack[i] = node;
  }
  CordRep* const edge = node->Edge(kBack);
  if (!edge->refcount.IsOne() || !edge->IsFlat()) return {};
  const size_t avail = edge->flat()->Capacity() - edge->length;
  if (avail == 0) return {};
  const size_t delta = std::min(size, avail);
  std::span<char> span(edge->flat()->Data() + edge->length, delta);
  edge->length += delta;
  length += delta;
  // The stack holds the nodes below the root; the root's own length was raised above.
  for (int i = 0; i < depth; ++i) stack[i]->length += delta;
  return span;
}

// Takes the last flat out of the tree so that the caller can grow it on its own. Up to the point
// where the flat is accepted, each failed condition returns the tree unchanged with no flat.
CordRepBtree::ExtractResult CordRepBtree::ExtractAppendBuffer(CordRepBtree* tree,
                                                              size_t extra_capacity) {
  int depth = 0;
  CordRepBtree* stack[kMaxDepth];
  ExtractResult result = {tree, nullptr};

  // The whole back path must be unshared.
  while (tree->height() > 0) {
    if (!tree->refcount.IsOne()) return result;
    stack[depth++] = tree;
    tree = tree->Edge(kBack)->btree();
  }
  if (!tree->refcount.IsOne()) return result;

  CordRep* rep = tree->Edge(kBack);
  if (!rep->IsFlat() || !rep->refcount.IsOne()) return result;
  CordRepFlat* flat = rep->flat();
  const size_t length = flat->length;
  // The flat must have enough spare room: with a capacity of 100 and 60 bytes used, 40 more will
  // do and 41 will not.
  if (extra_capacity > flat->Capacity() - length) return result;
  result.extracted = flat;

  // Free nodes left without edges, going up.
  while (tree->size() == 1) {
    Delete(tree);
    if (--depth < 0) {
      // Every node on the path had just one edge, so the flat was all the data there was and no
      // tree remains.
      result.tree = nullptr;
      return result;
    }
    tree = stack[depth];
  }

  // The first node that keeps edges drops its last; it and its ancestors lose the length.
  tree->set_end(tree->end() - 1);
  tree->length -= length;
  while (depth > 0) {
    tree = stack[--depth];
    tree->length -= length;
  }

  // A root with one edge is replaced by that edge; a one-edge leaf by its data edge.
  while (tree->size() == 1) {
    const int height = tree->height();
    rep = tree->Edge(kBack);
    // Only the node is freed; its reference on the single edge passes to the result.
    Delete(tree);
    if (height == 0) {
      result.tree = rep;
      return result;
    }
    tree = rep->btree();
  }
  result.tree = tree;
  return result;
}

// Called once the last reference on the node is gone. Each child loses the reference held by its
// edge, and a child that reaches zero is destroyed in turn, so shared subtrees survive.
void CordRepBtree::Destroy(CordRepBtree* tree) {
  if (tree->height() > 0) {
    for (CordRep* edge : tree->Edges()) {
      if (!edge->refcount.Decrement()) Destroy(edge->btree());
    }
  } else {
    Unref(tree->Edges());
  }
  Delete(tree);
}

bool CordRepBtree::IsValid(const CordRepBtree* tree, bool shallow) {
  if (tree == nullptr) return ValidFailure(439, "tree != nullptr");
  if (!tree->IsBtree()) return ValidFailure(440, "tree->IsBtree()");
  if (!(tree->height() <= kMaxHeight)) return ValidFailure(441, "tree->height() <= kMaxHeight");
  if (!(tree->begin() < tree->capacity())) {
    return ValidFailure(442, "tree->begin() < tree->capacity()");
  }
  if (!(tree->end() <= tree->capacity())) {
    return ValidFailure(443, "tree->end() <= tree->capacity()");
  }
  if (!(tree->begin() <= tree->end())) return ValidFailure(444, "tree->begin() <= tree->end()");

  size_t child_length = 0;
  for (CordRep* edge : tree->Edges()) {
    if (edge == nullptr) return ValidFailure(447, "edge != nullptr");
    if (tree->height() > 0) {
      if (!edge->IsBtree()) return ValidFailure(449, "edge->IsBtree()");
      // Requiring every child to be exactly one level lower is what puts all leaves at the same
      // depth, which lets walks count levels instead of checking node types.
      if (edge->btree()->height() != tree->height() - 1) {
        return ValidFailure(450, "edge->btree()->height() == tree->height() - 1");
      }
    } else {
      if (!IsDataEdge(edge)) return ValidFailure(452, "IsDataEdge(edge)");
    }
    child_length += edge->length;
  }
  if (child_length != tree->length) {
    raw_log_internal::RawLog(LogSeverity::kError, "cord_rep_btree", 456,
                             "CordRepBtree::CheckValid() FAILED: %s != %s (%s vs %s)",
                             "child_length", "tree->length", std::to_string(child_length).c_str(),
                             std::to_string(tree->length).c_str());
    return false;
  }
  // Without the exhaustive setting, a shallow check looks at this node and its direct edges only;
  // a full one visits every inner node and leaf.
  if ((!shallow || IsCordBtreeExhaustiveValidationEnabled()) && tree->height() > 0) {
    for (CordRep* edge : tree->Edges()) {
      if (!IsValid(edge->btree(), shallow)) return false;
    }
  }
  return true;
}

void CordRepBtree::Dump(const CordRep* rep, string_view label, bool include_contents,
                        std::ostream& stream) {
  stream << "===================================\n";
  if (!label.empty()) {
    stream << label << '\n';
    stream << "-----------------------------------\n";
  }
  if (rep != nullptr) {
    DumpAll(rep, include_contents, stream, 0);
  } else {
    stream << "NULL\n";
  }
}

void CordRepBtree::Dump(const CordRep* rep, string_view label, std::ostream& stream) {
  Dump(rep, label, false, stream);
}

void CordRepBtree::Dump(const CordRep* rep, std::ostream& stream) {
  Dump(rep, string_view(), false, stream);
}

// The template bodies are in this file, so the versions used from other source files have to be
// instantiated here for the linker to find them.
template CordRepBtree* CordRepBtree::AddCordRep<CordRepBtree::kBack>(CordRepBtree*, CordRep*);
template CordRepBtree* CordRepBtree::AddCordRep<CordRepBtree::kFront>(CordRepBtree*, CordRep*);
template CordRepBtree* CordRepBtree::AddData<CordRepBtree::kBack>(CordRepBtree*, string_view,
                                                                  size_t, bool);
template CordRepBtree* CordRepBtree::AddData<CordRepBtree::kFront>(CordRepBtree*, string_view,
                                                                   size_t, bool);
template CordRepBtree* CordRepBtree::Merge<CordRepBtree::kBack>(CordRepBtree*, CordRepBtree*);
template CordRepBtree* CordRepBtree::Merge<CordRepBtree::kFront>(CordRepBtree*, CordRepBtree*);

}  // namespace cord_internal
}  // namespace KVTx_corex
