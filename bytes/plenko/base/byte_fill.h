#pragma once

// ByteFill: a run of one repeated byte, given by its length. It becomes a Chain or a Cord, or
// is written to a stream, without materialising long runs byte by byte: long runs are cut
// into blocks that are shared rather than copied. Runs of zero bytes point into one
// process-wide array of 64 KiB zeros; runs of another byte share one buffer per conversion,
// repeated for every block, whose size grows like the square root of the run (2 KiB to
// 64 KiB).
//
// Threads: the process-wide zero array, block and cord are made once and then only read.

#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/shared_buffer.h"
#include "bytes/plenko/base/types.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <variant>

namespace KVTx_plenko {

class ByteFill {
 public:
  class ZeroBlock;
  class SmallBlock;
  class LargeBlock;
  class Blocks;
  class BlockRef;

  explicit ByteFill(Position size, char fill = '\0') : size_(size), fill_(fill) {}

  Position size() const { return size_; }
  char fill() const { return fill_; }

  explicit operator Chain() const;
  void AssignTo(Chain& dest) const;
  void AppendTo(Chain& dest) const;
  void AppendTo(Chain& dest, Chain::Options options) const;
  void PrependTo(Chain& dest) const;
  void PrependTo(Chain& dest, Chain::Options options) const;

  explicit operator Cord() const;
  void AssignTo(Cord& dest) const;
  void AppendTo(Cord& dest) const;
  void PrependTo(Cord& dest) const;

  void Output(std::ostream& dest) const;
  friend std::ostream& operator<<(std::ostream& dest, const ByteFill& src) {
    src.Output(dest);
    return dest;
  }

 private:
  Position size_;
  char fill_;
};

// Blocks of zero bytes: views of the process-wide zero array.
class ByteFill::ZeroBlock {
 public:
  static constexpr size_t kSize = 65536;

  // The process-wide array of kSize zero bytes, made on first use and never freed.
  static const char* Data();

  // A chain block or cord over `substr` (a part of Data()): the process-wide one for the
  // whole array, else a new one owning nothing.
  static Chain::Block ToChainBlock(string_view substr);
  static Cord ToCord(string_view substr);

  // "[zero_fill] { }".
  static void DumpStructure(std::ostream& dest);
};

// A fill of up to 64 non-zero bytes, kept inline.
class ByteFill::SmallBlock {
 public:
  static constexpr size_t kSize = 64;

  explicit SmallBlock(char fill) { std::memset(data_, fill, kSize); }

  const char* data() const { return data_; }

 private:
  char data_[kSize];
};

// A block of a non-zero byte in a shared buffer.
class ByteFill::LargeBlock {
 public:
  // A buffer of `size` bytes set to `fill`.
  LargeBlock(size_t size, char fill);

  const char* data() const { return buffer_.data(); }
  const SharedBuffer& buffer() const { return buffer_; }

  // Whether sharing the buffer for `used` of its bytes would waste memory.
  bool Wasteful(size_t used) const;

  // "[large_fill] {", " ref_count: N" unless 1, " capacity: N" unless the size of `substr`,
  // " }".
  void DumpStructure(string_view substr, std::ostream& dest) const;

 private:
  SharedBuffer buffer_;
};

// The cutting of a fill into blocks of equal size but for the last one, all with the same
// bytes.
class ByteFill::Blocks {
 public:
  Blocks(Position size, char fill);

  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // The number of blocks.
  Position size() const { return num_blocks_; }
  bool empty() const { return num_blocks_ == 0; }
  BlockRef operator[](Position index) const;

  size_t block_size() const { return block_size_; }
  size_t last_block_size() const { return last_block_size_; }
  const char* data() const { return data_; }

  const std::variant<ZeroBlock, SmallBlock, LargeBlock>& block() const { return block_; }

 private:
  Position num_blocks_ = 0;
  uint32_t block_size_ = 0;
  uint32_t last_block_size_ = 0;
  const char* data_ = nullptr;
  std::variant<ZeroBlock, SmallBlock, LargeBlock> block_;
};

// One block of a Blocks.
class ByteFill::BlockRef {
 public:
  BlockRef(const Blocks& blocks, Position index) : blocks_(&blocks), index_(index) {}

  string_view bytes() const {
    return string_view(blocks_->data(), index_ + 1 == blocks_->size() ? blocks_->last_block_size()
                                                                      : blocks_->block_size());
  }
  const Blocks& blocks() const { return *blocks_; }

 private:
  const Blocks* blocks_;
  Position index_;
};

inline ByteFill::BlockRef ByteFill::Blocks::operator[](Position index) const {
  return BlockRef(*this, index);
}

}  // namespace KVTx_plenko
