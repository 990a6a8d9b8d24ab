#pragma once

// Sequential reading of a Cord as a byte source, and a byte sink that appends to a Cord.
// Together they let byte-stream algorithms run over cords without flattening them and, for
// large pieces, without copying: pieces are handed on by sharing the cord's nodes.

#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_btree_reader.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads a cord front to back. The cord must outlive the reader and stay unchanged while it is
// read; views handed out stay valid as long as the cord does, pieces read as cords hold their
// own references.
class KVTx_CordReader : public strings::ByteSource {
 public:
  explicit KVTx_CordReader(const KVTx_corex::Cord& cord) { ResetInternal(&cord); }
  KVTx_CordReader(const KVTx_CordReader&) = delete;
  KVTx_CordReader& operator=(const KVTx_CordReader&) = delete;

  // Starts again over `cord`.
  void Reset(const KVTx_corex::Cord& cord) { ResetInternal(&cord); }

  // The bytes not yet handed out.
  size_t Available() const override { return size_ - consumed_ + chunk_length_; }

  // The rest of the current chunk; empty at the end.
  KVTx_corex::string_view Peek() override;

  // Skips n bytes; skipping past the end stops at the end.
  void Skip(size_t n) override;

  // The rest of the current chunk, consumed; false at the end.
  bool ReadFragment(KVTx_corex::string_view* fragment);

  // Copies the next n bytes (n <= Available()) to `dest`.
  void ReadN(size_t n, char* dest) {
    if (KVTX_PREDICT_TRUE(n <= chunk_length_)) {
      if (n != 0) std::memcpy(dest, chunk_data_, n);
      chunk_data_ += n;
      chunk_length_ -= n;
    } else {
      ReadNSlowPath(n, dest);
    }
  }

  // Little-endian 32-bit and 64-bit values; false, with nothing consumed, when too few bytes
  // are left.
  bool Read32(uint32_t* value) {
    if (KVTX_PREDICT_TRUE(chunk_length_ >= 4)) {
      std::memcpy(value, chunk_data_, 4);  // the library targets little-endian machines
      chunk_data_ += 4;
      chunk_length_ -= 4;
      return true;
    }
    return Read32SlowPath(value);
  }
  bool Read64(uint64_t* value);

  // The next n bytes as a cord, sharing the source's nodes where it can. Reading more than is
  // available is logged and returns what there is.
  KVTx_corex::Cord ReadCord(size_t n);

  // Appends the next n bytes to the sink: copied below the sharing threshold, else moved into
  // a cord sink as nodes, or handed to other sinks as external memory holding node references.
  void CopyTo(strings::KVTx_ByteSink* sink, size_t n) override;

 private:
  using CordRep = KVTx_corex::cord_internal::CordRep;

  void ResetInternal(const KVTx_corex::Cord* cord);

  void ReadNSlowPath(size_t n, char* dest);
  bool Read32SlowPath(uint32_t* value);

  // Moves to the next edge of a B-tree source; false at the end.
  bool BtreeAdvance();
  void BtreeSkipSlowPath(size_t n);
  KVTx_corex::Cord BtreeReadCord(size_t n);

  void CopyToCord(class CordByteSink* sink, size_t n);
  void CopyToWithSharing(strings::KVTx_ByteSink* sink, size_t n);

  // Makes the current chunk non-empty when bytes remain; false at the end.
  bool EnsureChunk() { return chunk_length_ != 0 || (tree_reader_ && BtreeAdvance()); }
  // The node holding the current chunk; null for an inline source.
  CordRep* CurrentNode() const { return tree_reader_ ? tree_reader_.node() : single_node_; }
  // Moves to the end.
  void SetAtEnd() {
    consumed_ = size_;
    chunk_length_ = 0;
  }

  const KVTx_corex::Cord* source_ = nullptr;
  size_t size_ = 0;
  // Source bytes up to the end of the current chunk.
  size_t consumed_ = 0;
  const char* chunk_data_ = nullptr;
  size_t chunk_length_ = 0;
  // For a source whose root (through a checksum node) is one data node.
  CordRep* single_node_ = nullptr;
  // Active only for a B-tree source.
  KVTx_corex::cord_internal::CordRepBtreeReader tree_reader_;
};

// A byte sink appending to a cord it does not own. Readers recognise it by its type token and
// move nodes into it instead of copying bytes.
class CordByteSink : public strings::KVTx_ByteSink {
 public:
  explicit CordByteSink(KVTx_corex::Cord* cord) : cord_(cord) {}

  using strings::KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override;
  void AppendExternalMemory(KVTx_corex::string_view data, void* arg,
                            void (*releaser)(void*)) override;
  size_t MinAppendExternalMemoryLength() const override { return 512; }
  strings::KVTx_TypeId GetTypeId() const override {
    return strings::KVTx_TypeId::For<CordByteSink>();
  }

  KVTx_corex::Cord* cord() const { return cord_; }

 private:
  KVTx_corex::Cord* cord_;
};
