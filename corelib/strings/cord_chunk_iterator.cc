// Iteration over a cord's chunks and characters: the chunk iterator walks the B-tree reader or
// the single data node, and reads the next n bytes out as a cord of their own (copied when
// small, shared otherwise).

#include "corelib/strings/cord.h"

#include "corelib/strings/cord_impl_internal.h"

#include <cassert>
#include <cstring>

namespace KVTx_corex {

using cord_internal::CordRep;
using cord_internal::CordzUpdateTracker;
using cord_internal::kMaxBytesToCopy;
using cord_internal::SubstringOf;

Cord::ChunkIterator::ChunkIterator(CordRep* tree) {
  bytes_remaining_ = tree->length;
  InitTree(tree);
}

Cord::ChunkIterator::ChunkIterator(const Cord* cord) {
  if (CordRep* tree = cord->contents_.tree()) {
    bytes_remaining_ = tree->length;
    // A tree can have length 0, in which case there may be no data node for InitTree to start on.
    if (bytes_remaining_ != 0) {
      InitTree(tree);
    } else {
      current_chunk_ = {};
    }
  } else {
    bytes_remaining_ = cord->contents_.inline_size();
    current_chunk_ =
        bytes_remaining_ ? string_view(cord->contents_.data(), bytes_remaining_) : string_view();
  }
}

void Cord::ChunkIterator::InitTree(CordRep* tree) {
  // Sets either the reader or `current_leaf_`; later calls test `btree_reader_` to tell the two
  // apart. The leaf is kept without taking a reference, so the tree must outlive the iterator.
  tree = cord_internal::SkipCrcNode(tree);
  if (tree->IsBtree()) {
    current_chunk_ = btree_reader_.Init(tree->btree());
  } else {
    current_leaf_ = tree;
    current_chunk_ = cord_internal::EdgeData(tree);
  }
}

CordRep* Cord::ChunkIterator::experimental_node() const {
  return btree_reader_ ? btree_reader_.node() : current_leaf_;
}

void Cord::ChunkIterator::AdvanceBytesBtree(size_t n) {
  assert(n >= current_chunk_.size());
  // Updated first because the seek offset below is derived from it.
  bytes_remaining_ -= n;
  if (bytes_remaining_ == 0) {
    current_chunk_ = {};
  } else if (n == current_chunk_.size()) {
    current_chunk_ = btree_reader_.Next();
  } else {
    // Locate the new position by descending from the root.
    const size_t offset = btree_reader_.length() - bytes_remaining_;
    // With 100 bytes in the tree, 90 remaining and n = 50, 40 remain afterwards and the seek goes
    // to offset 60.
    current_chunk_ = btree_reader_.Seek(offset);
  }
}

void Cord::ChunkIterator::AdvanceBytes(size_t n) {
  assert(bytes_remaining_ >= n);
  if (KVTX_PREDICT_TRUE(n < current_chunk_.size())) {
    RemoveChunkPrefix(n);
  } else if (n != 0) {
    // Without a reader there is just one chunk, so using it up ends the iteration. For n = 0 on an
    // empty chunk neither branch runs.
    if (btree_reader_) {
      AdvanceBytesBtree(n);
    } else {
      bytes_remaining_ = 0;
      current_chunk_ = {};
    }
  }
}

Cord Cord::ChunkIterator::AdvanceAndReadBytes(size_t n) {
  assert(bytes_remaining_ >= n);
  if (n <= InlineRep::kMaxInline) {
    // Small reads are copied into an inline cord, across as many chunks as needed.
    Cord subcord;
    char* data = subcord.contents_.set_data(n);
    // Stops at the chunk that holds the last byte. For n = 10 over chunks of 4 and 8 bytes, the
    // loop copies 4, the copy below takes 6, and 2 bytes stay in the chunk.
    while (n > current_chunk_.size()) {
      std::memcpy(data, current_chunk_.data(), current_chunk_.size());
      data += current_chunk_.size();
      n -= current_chunk_.size();
      ++*this;
    }
    std::memcpy(data, current_chunk_.data(), n);
    if (n < current_chunk_.size()) {
      // An exactly used chunk is stepped over instead, so that the iterator does not rest on an
      // empty chunk; n = 0 at the end must not step.
      RemoveChunkPrefix(n);
    } else if (n > 0) {
      ++*this;
    }
    return subcord;
  }

  if (btree_reader_) {
    const size_t chunk_size = current_chunk_.size();
    // Up to 511 bytes from within one chunk are copied, so a short piece does not keep a whole
    // shared node alive.
    if (n <= chunk_size && n <= kMaxBytesToCopy) {
      Cord subcord(string_view(current_chunk_.data(), n), CordzUpdateTracker::kSubCord);
      if (n < chunk_size) {
        current_chunk_.remove_prefix(n);
      } else {
        current_chunk_ = btree_reader_.remaining() ? btree_reader_.Next() : string_view();
      }
      bytes_remaining_ -= n;
      return subcord;
    }
    CordRep* tree = nullptr;
    // The reader does not see prefixes cut from `current_chunk_`, so it is told how much of the
    // chunk is still unread.
    current_chunk_ = btree_reader_.Read(n, chunk_size, tree);
    bytes_remaining_ -= n;
    Cord subcord;
    subcord.contents_.EmplaceTree(tree, CordzUpdateTracker::kSubCord);
    return subcord;
  }

  // A single data node.
  CordRep* payload = current_leaf_;
  // An inline cord does not get here: `n` exceeds kMaxInline and cannot exceed the bytes
  // remaining.
  assert(payload != nullptr);
  // Possible only when nothing has been read yet, so the node is shared whole, with a new
  // reference for the result.
  if (n == payload->length) {
    bytes_remaining_ = 0;
    current_chunk_ = {};
    Cord subcord;
    subcord.contents_.EmplaceTree(CordRep::Ref(payload), CordzUpdateTracker::kSubCord);
    return subcord;
  }
  const size_t offset = payload->length - bytes_remaining_;
  // For a node of 1000 bytes with 700 remaining and n = 200, this covers bytes 300 to 499. The
  // offset counts from the node's own start; SubstringOf adds the start of a substring node.
  CordRep* tree = SubstringOf(payload, offset, n);
  Cord subcord;
  subcord.contents_.EmplaceTree(tree, CordzUpdateTracker::kSubCord);
  if (n < current_chunk_.size()) {
    RemoveChunkPrefix(n);
  } else {
    bytes_remaining_ = 0;
    current_chunk_ = {};
  }
  return subcord;
}

Cord Cord::AdvanceAndRead(CharIterator* it, size_t n_bytes) {
  // The caller must make sure that enough bytes remain, as the assert vanishes in builds with
  // NDEBUG.
  assert(it->chunk_iterator_.bytes_remaining_ >= n_bytes);
  return it->chunk_iterator_.AdvanceAndReadBytes(n_bytes);
}

void Cord::Advance(CharIterator* it, size_t n_bytes) {
  assert(it->chunk_iterator_.bytes_remaining_ >= n_bytes);
  it->chunk_iterator_.AdvanceBytes(n_bytes);
}

string_view Cord::ChunkRemaining(const CharIterator& it) {
  return *it.chunk_iterator_;
}

}  // namespace KVTx_corex
