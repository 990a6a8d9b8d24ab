#include "corelib/strings/cord_rep_btree_reader.h"

namespace KVTx_corex {
namespace cord_internal {

string_view CordRepBtreeReader::Read(size_t n, size_t chunk_size, CordRep*& tree) {
  assert(chunk_size <= navigator_.Current()->length);

  // The read starts inside the current edge, or at the start of the next one when the current
  // chunk is used up.
  CordRep* edge = chunk_size ? navigator_.Current() : navigator_.Next();
  if (edge == nullptr) {
    tree = nullptr;
    remaining_ = 0;
    return {};
  }
  const size_t offset = chunk_size ? edge->length - chunk_size : 0;

  const ReadResult result = navigator_.Read(offset, n);
  tree = result.tree;

  // A read inside the current chunk leaves the position on the same edge.
  if (n < chunk_size) return EdgeData(edge).substr(result.n);

  // Whole bytes consumed after the chunk, not counting the part of the new current edge.
  const size_t consumed_by_read = n - chunk_size - result.n;
  if (consumed_by_read >= remaining_) {
    remaining_ = 0;
    return {};
  }
  edge = navigator_.Current();
  remaining_ -= consumed_by_read + edge->length;
  return EdgeData(edge).substr(result.n);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
