#pragma once

// A cursor over the data edges of a cord B-tree: walks them in order, skips forward by a byte
// count, and cuts out the next n bytes as a new tree sharing the edges it covers. It holds no
// references: the tree must outlive its use.

#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_btree.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace cord_internal {

class CordRepBtreeNavigator {
 public:
  // A data edge and an offset inside it; a null edge with the bytes still to skip when the
  // end of the tree was passed.
  struct Position {
    CordRep* edge;
    size_t offset;
  };

  // A new reference to a tree of the bytes read (or null) and the offset inside the new
  // current edge where the read ended (or the missing byte count when the tree is null).
  struct ReadResult {
    CordRep* tree;
    size_t n;
  };

  explicit operator bool() const { return height_ >= 0; }

  // The tree walked, or null when not positioned.
  CordRepBtree* btree() const { return height_ >= 0 ? node_[height_] : nullptr; }

  // The current data edge.
  CordRep* Current() const {
    assert(height_ >= 0);
    return node_[0]->Edge(index_[0]);
  }

  // Positions on the first data edge of `tree` and returns it.
  CordRep* InitFirst(CordRepBtree* tree);

  // Moves to the next data edge; null at the end (the position is then unchanged).
  CordRep* Next();

  // Skips n bytes from the start of the current edge.
  Position Skip(size_t n);

  // Positions on the edge holding byte `offset` of the tree, descending from the root; a null
  // edge when the offset is past the end.
  Position Seek(size_t offset);

  // The n bytes starting at edge_offset inside the current edge, as a new tree; moves to the
  // edge where the read ended.
  ReadResult Read(size_t edge_offset, size_t n);

  void Reset() { height_ = -1; }

 private:
  CordRep* NextUp();

  int height_ = -1;
  uint8_t index_[CordRepBtree::kMaxDepth];
  CordRepBtree* node_[CordRepBtree::kMaxDepth];
};

inline CordRep* CordRepBtreeNavigator::InitFirst(CordRepBtree* tree) {
  int height = height_ = tree->height();
  size_t index = tree->begin();
  node_[height] = tree;
  index_[height] = static_cast<uint8_t>(index);
  while (--height >= 0) {
    tree = tree->Edge(index)->btree();
    node_[height] = tree;
    index = tree->begin();
    index_[height] = static_cast<uint8_t>(index);
  }
  return node_[0]->Edge(index);
}

inline CordRep* CordRepBtreeNavigator::Next() {
  CordRepBtree* edge = node_[0];
  return index_[0] + size_t{1} == edge->end() ? NextUp() : edge->Edge(++index_[0]);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
