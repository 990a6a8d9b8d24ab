/*
 * Walks a cord chunk by chunk through a window (chunk_data_, chunk_length_) and a running total,
 * consumed_, that already counts the whole window. Reads inside the window only move it; once it
 * is used up, a call on the tree reader brings in the next edge and consumed_ is brought up to
 * date with it. Inline and single-node sources have just one chunk, so for them consumed_ equals
 * the size from the reset on. CopyTo chooses between copying bytes, appending cords to a
 * CordByteSink and lending nodes to other sinks.
 */
#include "corelib/strings/cord_reader.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/cord_rep_crc.h"
#include "corelib/strings/cord_rep_flat.h"

#include <algorithm>
#include <string>

using KVTx_corex::Cord;
using KVTx_corex::string_view;
using KVTx_corex::cord_internal::CordRep;
using KVTx_corex::cord_internal::CordRepSubstring;
using KVTx_corex::cord_internal::CordzUpdateTracker;
using KVTx_corex::cord_internal::EdgeData;

namespace {

constexpr char kCordFile[] = "third_party/corex/strings/cord";

void LogError(int line, const char* message) {
  KVTx_corex::raw_log_internal::InternalLog(KVTx_corex::LogSeverity::kError, kCordFile, line,
                                            std::string(message));
}

// The releaser of a node reference handed to a sink as external memory.
void UnrefNode(void* arg) {
  CordRep::Unref(static_cast<CordRep*>(arg));
}

}  // namespace

void KVTx_CordReader::ResetInternal(const Cord* cord) {
  source_ = cord;
  size_ = cord->size();
  // Both this and single_node_ are cleared before the early returns. Otherwise a reader reset to
  // an inline cord would go on advancing through, or lending nodes of, its former source.
  tree_reader_.Reset();
  single_node_ = nullptr;
  CordRep* tree = cord->contents_.tree();
  if (tree == nullptr) {
    chunk_data_ = cord->contents_.data();
    chunk_length_ = consumed_ = size_;
    return;
  }
  // A root can exist without holding a byte; such a source is at its end at once, and no data edge
  // is looked for below it.
  if (tree->length == 0) {
    chunk_data_ = nullptr;
    chunk_length_ = consumed_ = 0;
    return;
  }
  tree = KVTx_corex::cord_internal::SkipCrcNode(tree);
  string_view chunk;
  if (tree->IsBtree()) {
    chunk = tree_reader_.Init(tree->btree());
  } else {
    single_node_ = tree;
    chunk = EdgeData(tree);
  }
  chunk_data_ = chunk.data();
  chunk_length_ = consumed_ = chunk.size();
}

bool KVTx_CordReader::BtreeAdvance() {
  // SetAtEnd does not move the tree reader, so remaining() can still be above zero at the end. The
  // test on consumed_ is what keeps the reader there.
  if (consumed_ == size_ || tree_reader_.remaining() == 0) return false;
  const string_view chunk = tree_reader_.Next();
  chunk_data_ = chunk.data();
  // The cap keeps consumed_ from passing size_, so the subtraction in Available() cannot wrap
  // around.
  chunk_length_ = std::min(chunk.size(), size_ - consumed_);
  consumed_ += chunk_length_;
  return true;
}

string_view KVTx_CordReader::Peek() {
  // Loading a chunk leaves Available() as it was, because consumed_ and chunk_length_ grow by the
  // same amount.
  if (chunk_length_ == 0 && tree_reader_) BtreeAdvance();
  return string_view(chunk_data_, chunk_length_);
}

void KVTx_CordReader::Skip(size_t n) {
  if (KVTX_PREDICT_TRUE(n <= chunk_length_)) {
    chunk_data_ += n;
    chunk_length_ -= n;
  } else if (n < Available()) {
    // Only a B-tree source gets here: with a single chunk, Available() equals chunk_length_, so
    // any larger n falls to the last branch.
    BtreeSkipSlowPath(n);
  } else {
    SetAtEnd();
  }
}

void KVTx_CordReader::BtreeSkipSlowPath(size_t n) {
  assert(tree_reader_);
  assert(n > chunk_length_ && n < Available());
  // The tree reader already stands behind the current chunk, so only the part of n beyond it is
  // skipped there. With 10 bytes left in the chunk and n = 25, that is 15.
  const string_view chunk = tree_reader_.Skip(n - chunk_length_);
  if (chunk.empty()) {
    SetAtEnd();
    return;
  }
  chunk_data_ = chunk.data();
  chunk_length_ = chunk.size();
  consumed_ = size_ - tree_reader_.remaining();
}

bool KVTx_CordReader::ReadFragment(string_view* fragment) {
  if (chunk_length_ == 0 && !(tree_reader_ && BtreeAdvance())) return false;
  *fragment = string_view(chunk_data_, chunk_length_);
  // consumed_ needs no change, as it has counted this chunk since it was loaded.
  chunk_data_ += chunk_length_;
  chunk_length_ = 0;
  return true;
}

void KVTx_CordReader::ReadNSlowPath(size_t n, char* dest) {
  assert(n <= Available());
  while (n != 0) {
    if (chunk_length_ == 0 && !(tree_reader_ && BtreeAdvance())) break;
    // A read is split at chunk ends: 8 bytes with 3 left in the chunk become 3 from here and 5
    // from what follows.
    const size_t k = std::min(n, chunk_length_);
    std::memcpy(dest, chunk_data_, k);
    dest += k;
    chunk_data_ += k;
    chunk_length_ -= k;
    n -= k;
  }
}

bool KVTx_CordReader::Read32SlowPath(uint32_t* value) {
  if (Available() < 4) return false;
  unsigned char bytes[4];
  ReadN(4, reinterpret_cast<char*>(bytes));
  *value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
  return true;
}

bool KVTx_CordReader::Read64(uint64_t* value) {
  if (KVTX_PREDICT_TRUE(chunk_length_ >= 8)) {
    std::memcpy(value, chunk_data_, 8);
    chunk_data_ += 8;
    chunk_length_ -= 8;
    return true;
  }
  if (Available() < 8) return false;
  unsigned char bytes[8];
  ReadNSlowPath(8, reinterpret_cast<char*>(bytes));
  uint64_t v = 0;
  // Going from the last byte down leaves bytes[0] in the lowest eight bits, whatever the byte
  // order of the machine.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  *value = v;
  return true;
}

Cord KVTx_CordReader::BtreeReadCord(size_t n) {
  CordRep* tree = nullptr;
  // The unread length of the current chunk is passed in because the piece starts there, not where
  // the tree reader stands. The chunk returned is the new window.
  const string_view chunk = tree_reader_.Read(n, chunk_length_, tree);
  chunk_data_ = chunk.data();
  chunk_length_ = chunk.size();
  consumed_ = size_ - tree_reader_.remaining();
  Cord result;
  result.contents_.EmplaceTree(tree, CordzUpdateTracker::kUnknown);
  return result;
}

Cord KVTx_CordReader::ReadCord(size_t n) {
  if (n == 0) return Cord();
  const size_t available = Available();
  if (KVTX_PREDICT_FALSE(n > available)) {
    LogError(1810, "CordReader::ReadCord() overran input.");
    n = available;
    if (n == 0) return Cord();
  }

  // The whole source, nothing read yet: share its root.
  if (n == size_ && available == size_) {
    SetAtEnd();
    return *source_;
  }

  if (n > Cord::InlineRep::kMaxInline) {
    if (tree_reader_) return BtreeReadCord(n);
    if (single_node_ != nullptr) {
      Cord result;
      if (n == single_node_->length) {
        result.contents_.EmplaceTree(CordRep::Ref(single_node_), CordzUpdateTracker::kUnknown);
      } else {
        // The bytes already read are the offset into the node. For a substring root its start is
        // added and its child used, so substrings do not nest: 100 bytes read from a substring
        // starting at 50 give offset 150 in the child.
        size_t offset = size_ - available;
        CordRep* payload = single_node_;
        if (payload->IsSubstring()) {
          offset += payload->substring()->start;
          payload = payload->substring()->child;
        }
        result.contents_.EmplaceTree(CordRepSubstring::Create(CordRep::Ref(payload), offset, n),
                                     CordzUpdateTracker::kUnknown);
      }
      chunk_data_ += n;
      chunk_length_ -= n;
      return result;
    }
  }

  // Short pieces are copied into an inline cord.
  Cord result;
  // n fits inline here, since a longer piece can only come from a tree or a single node, and both
  // have returned above.
  char* data = result.contents_.set_data(n);
  ReadN(n, data);
  return result;
}

void KVTx_CordReader::CopyTo(strings::KVTx_ByteSink* sink, size_t n) {
  const int32_t threshold =
      KVTx_corex::cord_internal::copy_sharing_threshold.load(std::memory_order_relaxed);
  // A threshold of zero or less switches this branch off, so even short pieces go on to the
  // sharing paths.
  if (threshold > 0 && n < static_cast<size_t>(threshold)) {
    strings::ByteSource::CopyTo(sink, n);
  } else if (sink->GetTypeId() == strings::KVTx_TypeId::For<CordByteSink>()) {
    CopyToCord(static_cast<CordByteSink*>(sink), n);
  } else {
    CopyToWithSharing(sink, n);
  }
}

void KVTx_CordReader::CopyToCord(CordByteSink* sink, size_t n) {
  sink->cord()->Append(ReadCord(n));
}

void KVTx_CordReader::CopyToWithSharing(strings::KVTx_ByteSink* sink, size_t n) {
  while (n != 0) {
    if (!EnsureChunk()) {
      LogError(1854, "CordReader::CopyTo() overran input.");
      return;
    }
    const size_t k = std::min(chunk_length_, n);
    // An inline source has no node that could keep its bytes alive, so its bytes are copied
    // whatever their number.
    CordRep* node = CurrentNode();
    if (node != nullptr && k >= sink->MinAppendExternalMemoryLength()) {
      // The sink keeps the bytes; a node reference keeps them alive until it lets go.
      sink->AppendExternalMemory(string_view(chunk_data_, k), CordRep::Ref(node), &UnrefNode);
    } else {
      sink->Append(chunk_data_, k);
    }
    chunk_data_ += k;
    chunk_length_ -= k;
    n -= k;
  }
}

void CordByteSink::Append(const char* data, size_t n) {
  cord_->contents_.AppendArray(string_view(data, n), CordzUpdateTracker::kAppendString);
}

void CordByteSink::AppendExternalMemory(string_view data, void* arg, void (*releaser)(void*)) {
  cord_->AppendExternalMemory(data, arg, releaser);
}
