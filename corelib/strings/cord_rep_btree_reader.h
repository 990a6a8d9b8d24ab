#pragma once

// Hands out the bytes of a cord B-tree as a sequence of chunks, one data edge at a time, the
// way the cord chunk iterator and the sequential cord reader consume them. Holds no references.

#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_btree_navigator.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/string_view.h"

#include <cassert>
#include <cstddef>

namespace KVTx_corex {
namespace cord_internal {

class CordRepBtreeReader {
 public:
  using ReadResult = CordRepBtreeNavigator::ReadResult;
  using Position = CordRepBtreeNavigator::Position;

  explicit operator bool() const { return navigator_.btree() != nullptr; }

  CordRepBtree* btree() const { return navigator_.btree(); }

  // The data edge holding the current chunk.
  CordRep* node() const { return navigator_.Current(); }

  size_t length() const {
    assert(btree() != nullptr);
    return btree()->length;
  }

  // Bytes of the tree after the current edge.
  size_t remaining() const { return remaining_; }

  void Reset() { navigator_.Reset(); }

  // Starts on the first edge of `tree`; returns its bytes.
  string_view Init(CordRepBtree* tree);

  // Moves to the next edge (there must be one); returns its bytes.
  string_view Next();

  // Skips n bytes after the current chunk, which the caller has consumed; returns the chunk
  // from the new position, or an empty view at the end.
  string_view Skip(size_t skip);

  // Moves to byte `offset` of the tree; returns the chunk from there, or an empty view when
  // the offset is past the end.
  string_view Seek(size_t offset);

  // Reads the next n bytes into `tree` (a new reference), where chunk_size is the part of the
  // current chunk the caller has not consumed yet. Returns the new current chunk, or an empty
  // view when the read reached the end.
  string_view Read(size_t n, size_t chunk_size, CordRep*& tree);

 private:
  size_t remaining_ = 0;
  CordRepBtreeNavigator navigator_;
};

inline string_view CordRepBtreeReader::Init(CordRepBtree* tree) {
  assert(tree != nullptr);
  const CordRep* edge = navigator_.InitFirst(tree);
  remaining_ = tree->length - edge->length;
  return EdgeData(edge);
}

inline string_view CordRepBtreeReader::Next() {
  assert(remaining_ != 0);
  const CordRep* edge = navigator_.Next();
  assert(edge != nullptr);
  remaining_ -= edge->length;
  return EdgeData(edge);
}

inline string_view CordRepBtreeReader::Skip(size_t skip) {
  // The current edge's bytes were all handed out, so skip counts from its start.
  const size_t edge_length = navigator_.Current()->length;
  const Position pos = navigator_.Skip(skip + edge_length);
  if (KVTX_PREDICT_FALSE(pos.edge == nullptr)) {
    remaining_ = 0;
    return {};
  }
  remaining_ -= skip - pos.offset + pos.edge->length;
  return EdgeData(pos.edge).substr(pos.offset);
}

inline string_view CordRepBtreeReader::Seek(size_t offset) {
  const Position pos = navigator_.Seek(offset);
  if (KVTX_PREDICT_FALSE(pos.edge == nullptr)) {
    remaining_ = 0;
    return {};
  }
  remaining_ = length() - offset - (pos.edge->length - pos.offset);
  return EdgeData(pos.edge).substr(pos.offset);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
