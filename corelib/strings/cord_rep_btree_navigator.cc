#include "corelib/strings/cord_rep_btree_navigator.h"

namespace KVTx_corex {
namespace cord_internal {

namespace {

// A new reference to bytes [offset, offset + n) of a data edge: null for none, the edge itself
// for all of it, else a substring (over the edge's child when the edge is a substring).
CordRep* Substring(CordRep* rep, size_t offset, size_t n) {
  assert(n <= rep->length);
  assert(offset < rep->length && offset <= rep->length - n);
  assert(IsDataEdge(rep));
  if (n == 0) return nullptr;
  if (n == rep->length) return CordRep::Ref(rep);
  if (rep->IsSubstring()) {
    offset += rep->substring()->start;
    rep = rep->substring()->child;
  }
  return CordRepSubstring::Create(CordRep::Ref(rep), offset, n);
}

CordRep* Substring(CordRep* rep, size_t offset) {
  return Substring(rep, offset, rep->length - offset);
}

}  // namespace

CordRep* CordRepBtreeNavigator::NextUp() {
  size_t index;
  CordRepBtree* edge;
  int height = 0;
  do {
    if (++height > height_) return nullptr;
    edge = node_[height];
    index = index_[height] + size_t{1};
  } while (index == edge->end());
  index_[height] = static_cast<uint8_t>(index);
  do {
    node_[--height] = edge = edge->Edge(index)->btree();
    index_[height] = static_cast<uint8_t>(index = edge->begin());
  } while (height > 0);
  return edge->Edge(index);
}

CordRepBtreeNavigator::Position CordRepBtreeNavigator::Skip(size_t n) {
  int height = 0;
  size_t index = index_[0];
  CordRepBtree* node = node_[0];
  CordRep* edge = node->Edge(index);

  // Skip whole edges, climbing when a node is used up.
  while (n >= edge->length) {
    n -= edge->length;
    while (++index == node->end()) {
      if (++height > height_) return {nullptr, n};
      node = node_[height];
      index = index_[height];
    }
    edge = node->Edge(index);
  }

  // Descend to the leaf, skipping whole edges on every level.
  while (height > 0) {
    node = edge->btree();
    index_[height] = static_cast<uint8_t>(index);
    node_[--height] = node;
    index = node->begin();
    edge = node->Edge(index);
    while (n >= edge->length) {
      n -= edge->length;
      ++index;
      edge = node->Edge(index);
    }
  }
  index_[0] = static_cast<uint8_t>(index);
  return {edge, n};
}

CordRepBtreeNavigator::Position CordRepBtreeNavigator::Seek(size_t offset) {
  assert(btree() != nullptr);
  int height = height_;
  CordRepBtree* node = node_[height];
  if (KVTX_PREDICT_FALSE(offset >= node->length)) return {nullptr, 0};
  CordRepBtree::Position front = node->IndexOf(offset);
  index_[height] = static_cast<uint8_t>(front.index);
  while (--height >= 0) {
    node = node->Edge(front.index)->btree();
    node_[height] = node;
    front = node->IndexOf(front.n);
    index_[height] = static_cast<uint8_t>(front.index);
  }
  return {node->Edge(front.index), front.n};
}

CordRepBtreeNavigator::ReadResult CordRepBtreeNavigator::Read(size_t edge_offset, size_t n) {
  int height = 0;
  size_t length = edge_offset + n;
  size_t index = index_[0];
  CordRepBtree* node = node_[0];
  CordRep* edge = node->Edge(index);
  assert(edge_offset < edge->length);

  // Within the current edge: a piece of it, and the position stays.
  if (length < edge->length) return {Substring(edge, edge_offset, n), length};

  // Take whole edges after the current one, climbing when a node is used up. At each climb
  // with bytes still wanted, the result so far becomes the only edge of a new parent.
  CordRepBtree* subtree = CordRepBtree::New(Substring(edge, edge_offset));
  size_t subtree_end = 1;
  do {
    length -= edge->length;
    while (++index == node->end()) {
      index_[height] = static_cast<uint8_t>(index);
      if (++height > height_) {
        subtree->set_end(subtree_end);
        if (length == 0) return {subtree, 0};
        CordRep::Unref(subtree);
        return {nullptr, length};
      }
      if (length != 0) {
        subtree->set_end(subtree_end);
        subtree = CordRepBtree::New(subtree);
        subtree_end = 1;
      }
      node = node_[height];
      index = index_[height];
    }
    edge = node->Edge(index);
    if (length >= edge->length) {
      subtree->length += edge->length;
      subtree->edges_[subtree_end++] = CordRep::Ref(edge);
    }
  } while (length >= edge->length);
  CordRepBtree* tree = subtree;
  subtree->length += length;

  // Descend to the leaf: on each level a new node of the remaining length takes the whole
  // edges that fit, and the edge holding the end is descended into.
  while (height > 0) {
    node = edge->btree();
    index_[height] = static_cast<uint8_t>(index);
    node_[--height] = node;
    index = node->begin();
    edge = node->Edge(index);

    if (length != 0) {
      CordRepBtree* right = CordRepBtree::New(height);
      right->length = length;
      subtree->edges_[subtree_end++] = right;
      subtree->set_end(subtree_end);
      subtree = right;
      subtree_end = 0;
      while (length >= edge->length) {
        subtree->edges_[subtree_end++] = CordRep::Ref(edge);
        length -= edge->length;
        edge = node->Edge(++index);
      }
    }
  }
  // The partial edge at the leaf.
  if (length != 0) subtree->edges_[subtree_end++] = Substring(edge, 0, length);
  subtree->set_end(subtree_end);
  index_[0] = static_cast<uint8_t>(index);
  return {tree, length};
}

}  // namespace cord_internal
}  // namespace KVTx_corex
