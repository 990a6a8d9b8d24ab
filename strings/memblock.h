#pragma once

// Memory blocks: a byte buffer at a fixed address with a visible window (data, length) that
// can be narrowed from either end, optional page locking, and a footprint report. The
// subclasses differ only in how the bytes were obtained and how they are given back; deleting
// a block through the base gives them back (after unlocking what was locked).
//
// A block is used by one thread at a time, or read-only by several. The count of mapped bytes
// is the only shared state and is guarded by `total_lock`.
//
// Misuse (narrowing by more than the window, a bad alignment) is a fatal check failure.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace strings {

class KVTx_MemBlock {
 public:
  KVTx_MemBlock(const KVTx_MemBlock&) = delete;
  KVTx_MemBlock& operator=(const KVTx_MemBlock&) = delete;
  virtual ~KVTx_MemBlock() = default;

  // A fresh, uninitialised buffer of exactly `size` visible bytes. Small sizes cost one
  // allocation for the block and its bytes together; sizes at or just below a multiple of
  // 1 KiB get a separate array so that the object does not push the allocation past the
  // boundary. Size 0 gives an empty block with a null window.
  static std::unique_ptr<KVTx_MemBlock> New(size_t size);

  char* data() const { return data_; }
  size_t length() const { return length_; }
  // The whole buffer, fixed at construction.
  char* orig_data() const { return orig_data_; }
  size_t orig_length() const { return orig_length_; }
  size_t locked_bytes() const { return locked_; }

  // Narrow the window by n bytes at the front or back; n must not exceed length().
  void DiscardPrefix(size_t n);
  void DiscardSuffix(size_t n);

  // Locks pages of the buffer from its start, up to min(buffer length, max_bytes), in pieces of
  // `chunk_bytes` rounded up to pages (0: all at once). On failure everything is unlocked and
  // the result is false, unless `retry_smaller` allows shrinking pieces after ENOMEM; then the
  // result says whether anything is locked.
  virtual bool MLockGeneral(bool retry_smaller, size_t chunk_bytes, int64_t max_bytes);
  // Unlocks what is locked; a failure is fatal.
  virtual void MUnlock();
  // -1 and the footprint: the buffer length plus the block object.
  virtual std::pair<int32_t, size_t> GetStats() const;

 protected:
  KVTx_MemBlock(char* data, size_t length)
      : data_(data), length_(length), orig_data_(data), orig_length_(length) {}

 private:
  char* data_;
  size_t length_;
  char* const orig_data_;
  const size_t orig_length_;
  size_t locked_ = 0;
};

// malloc'ed bytes, or a malloc'ed buffer adopted; freed with free.
class MallocedMemBlock : public KVTx_MemBlock {
 public:
  explicit MallocedMemBlock(size_t size);
  MallocedMemBlock(char* adopted, size_t size) : KVTx_MemBlock(adopted, size) {}
  ~MallocedMemBlock() override;
};

// A new[] array, or an adopted one; freed with delete[].
class NewedMemBlock : public KVTx_MemBlock {
 public:
  explicit NewedMemBlock(size_t size) : KVTx_MemBlock(new char[size], size) {}
  NewedMemBlock(char* adopted, size_t size) : KVTx_MemBlock(adopted, size) {}
  ~NewedMemBlock() override;
};

// The bytes of an adopted string; the window is the string's bytes.
class KVTx_StringDataMemBlock : public KVTx_MemBlock {
 public:
  explicit KVTx_StringDataMemBlock(std::unique_ptr<std::string> s);
  ~KVTx_StringDataMemBlock() override;

 private:
  std::unique_ptr<std::string> string_;
};

// A memory mapping (address and size) adopted at construction; when `owned`, destruction gives
// the pages back and unmaps them (in bounded pieces with yields when the flags
// mmappedmemblock_madvdontneed_pages_per_call and mmappedmemblock_munmap_pages_per_call ask
// for it). Live blocks add their size to TotalMappedBytes().
class MMappedMemBlock : public KVTx_MemBlock {
 public:
  MMappedMemBlock(void* address, size_t size, bool owned = true);
  ~MMappedMemBlock() override;

  std::pair<int32_t, size_t> GetStats() const override;

  static size_t TotalMappedBytes();

 private:
  const bool owned_;
};

// Memory the block refers to but does not own.
class KVTx_NoCleanupMemBlock : public KVTx_MemBlock {
 public:
  KVTx_NoCleanupMemBlock(char* data, size_t size) : KVTx_MemBlock(data, size) {}
};

// `size` bytes aligned to `alignment`, a power of 2 (fatal otherwise); size 0 gives a null
// window.
class AlignedMemBlock : public KVTx_MemBlock {
 public:
  AlignedMemBlock(size_t size, size_t alignment);
  ~AlignedMemBlock() override;
};

// Bytes of all live mapped blocks, guarded by total_lock.
extern KVTx_corex::Mutex total_lock;
extern size_t total_mmapped GUARDED_BY(total_lock);

// A cord over the block's window without copying; the cord deletes the block when it no longer
// needs it. An empty window gives an empty cord and deletes the block at once.
KVTx_corex::Cord CordFromMemBlock(std::unique_ptr<const KVTx_MemBlock> block);

// Releasers for external memory handed to byte sinks; each accepts null.
void NoopReleaser(void* arg);
void DeleteMemBlock(void* block);   // a KVTx_MemBlock, through its virtual destructor
void DeleteString(void* s);         // a std::string
void DeleteCharArray(void* array);  // a new[] char array

}  // namespace strings
