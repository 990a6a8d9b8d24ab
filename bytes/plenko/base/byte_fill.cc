/*
 * Turns a run of one repeated byte into chains, cords and stream output without storing a long run
 * in full. Blocks cuts the run into equal pieces that all view the same memory, the last one
 * possibly shorter: zeros come from one process-wide array, other bytes from a block that Blocks
 * owns. BlockRefStorage offers each piece to ExternalRef and decides whether it is copied or
 * shared. Runs within CopyLimit skip the cutting and are written into the destination's own
 * buffers. A Blocks must outlive the storages made from it, but not the chains and cords they
 * fill.
 */
#include "bytes/plenko/base/byte_fill.h"

#include "bytes/plenko/base/assert.h"
#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/cord_utils.h"
#include "bytes/plenko/base/external_ref.h"
#include "bytes/plenko/base/memory_estimator.h"
#include "corelib/strings/cord_buffer.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <ostream>
#include <span>

namespace KVTx_plenko {

namespace {

// Non-zero fills up to this size are one block, and are copied rather than cut.
constexpr Position kMaxSingleBlock = 2048;
// Blocks of non-zero fills are at most 2^16 bytes.
constexpr int kMaxBlockSizeShift = 16;

// The release function for memory that points into the zero array, which is never freed.
void DoNothing(void*) {}

void DumpZeroBlock(const Chain::RawBlock&, std::ostream& dest) {
  ByteFill::ZeroBlock::DumpStructure(dest);
}

// The zeros belong to the whole process, so no single block accounts for them.
void RegisterNothing(const Chain::RawBlock&, MemoryEstimator&) {}

void DumpLargeBlock(const Chain::RawBlock& block, std::ostream& dest) {
  block.external_object<ByteFill::LargeBlock>().DumpStructure(block.bytes(), dest);
}

void RegisterLargeBlock(const Chain::RawBlock& block, MemoryEstimator& memory_estimator) {
  PlenkoRegisterSubobjects(&block.external_object<ByteFill::LargeBlock>().buffer(),
                           memory_estimator);
}

}  // namespace

// The entries are positional: deletion, dump, size and memory registration.
template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<ByteFill::ZeroBlock>::kMethods = {
    DeleteExternalBlock<ByteFill::ZeroBlock>, DumpZeroBlock,
    kExternalBlockSize<ByteFill::ZeroBlock>, RegisterNothing};

template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<ByteFill::LargeBlock>::kMethods = {
    DeleteExternalBlock<ByteFill::LargeBlock>, DumpLargeBlock,
    kExternalBlockSize<ByteFill::LargeBlock>, RegisterLargeBlock};

// Zero blocks.

const char* ByteFill::ZeroBlock::Data() {
  // The trailing parentheses zero the array. It is made on first use and never freed, so blocks
  // and cords can point into it for as long as the process runs without owning anything.
  static const char* const kZeros = new char[kSize]();
  return kZeros;
}

Chain::Block ByteFill::ZeroBlock::ToChainBlock(string_view substr) {
  // A substring of full length can only be the whole array, so one leaked block serves all such
  // requests. A long zero fill then repeats references to it instead of allocating a block for
  // each piece; only a shorter piece needs its own.
  if (substr.size() == kSize) {
    static const Chain::Block* const kWholeBlock = [] {
      Chain::RawBlock* const block = Chain::RawBlock::NewExternal<ZeroBlock>();
      block->set_external_bytes(string_view(Data(), kSize));
      return new Chain::Block(Chain::MakeBlock()(IntrusiveSharedPtr<Chain::RawBlock>(block)));
    }();
    return *kWholeBlock;
  }
  Chain::RawBlock* const block = Chain::RawBlock::NewExternal<ZeroBlock>();
  block->set_external_bytes(substr);
  return Chain::MakeBlock()(IntrusiveSharedPtr<Chain::RawBlock>(block));
}

Cord ByteFill::ZeroBlock::ToCord(string_view substr) {
  // As for chains, the full-length cord is built once and handed out as copies.
  if (substr.size() == kSize) {
    static const Cord* const kWholeCord = [] {
      Cord* const cord = new Cord();
      cord->AppendExternalMemory(string_view(Data(), kSize), nullptr, DoNothing);
      return cord;
    }();
    return *kWholeCord;
  }
  Cord cord;
  cord.AppendExternalMemory(substr, nullptr, DoNothing);
  return cord;
}

void ByteFill::ZeroBlock::DumpStructure(std::ostream& dest) {
  dest << "[zero_fill] { }";
}

// Large blocks.

ByteFill::LargeBlock::LargeBlock(size_t size, char fill) : buffer_(size) {
  std::memset(buffer_.mutable_data(), fill, size);
}

// Weighs the memory held by this object and its buffer against the bytes really used. It matters
// most for a short last piece, which would otherwise keep a whole block's buffer alive.
bool ByteFill::LargeBlock::Wasteful(size_t used) const {
  MemoryEstimatorSimplified memory_estimator;
  memory_estimator.RegisterMemory(sizeof(LargeBlock));
  PlenkoRegisterSubobjects(&buffer_, memory_estimator);
  return external_ref_internal::Wasteful(memory_estimator.TotalMemory(), used);
}

void ByteFill::LargeBlock::DumpStructure(string_view substr, std::ostream& dest) const {
  dest << "[large_fill] {";
  const size_t ref_count = buffer_.ref_count();
  // Only what differs from the plain case is printed: a buffer with other owners, or a piece
  // shorter than the buffer.
  if (ref_count != 1) dest << " ref_count: " << ref_count;
  if (buffer_.capacity() != substr.size()) dest << " capacity: " << buffer_.capacity();
  dest << " }";
}

// Cutting.

ByteFill::Blocks::Blocks(Position size, char fill) {
  if (size == 0) return;
  if (fill == '\0') {
    // Subtracting one before dividing rounds up without the overflow that adding kSize first could
    // cause, and keeps the last size within 1 to kSize. A fill of exactly 2 * kSize gives two
    // blocks, the last one full rather than empty. It relies on size not being zero.
    num_blocks_ = (size - 1) / ZeroBlock::kSize + 1;
    block_size_ = ZeroBlock::kSize;
    last_block_size_ = static_cast<uint32_t>((size - 1) % ZeroBlock::kSize + 1);
    data_ = ZeroBlock::Data();
    return;
  }
  if (size <= SmallBlock::kSize) {
    num_blocks_ = 1;
    block_size_ = static_cast<uint32_t>(size);
    last_block_size_ = block_size_;
    // SmallBlock is told only the byte, not a length; block_size_ records how much of it is in
    // use.
    data_ = block_.emplace<SmallBlock>(fill).data();
    return;
  }
  if (size <= kMaxSingleBlock) {
    num_blocks_ = 1;
    block_size_ = static_cast<uint32_t>(size);
    last_block_size_ = block_size_;
    data_ = block_.emplace<LargeBlock>(block_size_, fill).data();
    return;
  }
  // Block sizes grow like the square root of the fill: about sqrt(1024 * size).
  const int width = std::bit_width(size);
  // For 1,000,000 bytes the width is 20 and the shift 15, giving 32,768-byte blocks: 31 of them,
  // the last holding 16,960. For 2,049 bytes the shift is 11, giving two blocks, the last holding
  // a single byte. The cap takes effect from a width of 24, that is from 2^23 bytes.
  const int shift = std::min(kMaxBlockSizeShift, (width + 10) / 2);
  num_blocks_ = ((size - 1) >> shift) + 1;
  block_size_ = uint32_t{1} << shift;
  last_block_size_ = static_cast<uint32_t>(((size - 1) & (block_size_ - 1)) + 1);
  // One buffer backs every piece, so a fill of any length needs the memory of just one block.
  data_ = block_.emplace<LargeBlock>(block_size_, fill).data();
}

namespace {

// One block of a fill as an ExternalRef storage: zero blocks point into the zero array,
// small blocks are copied, large blocks share their buffer unless that is wasteful.
class BlockRefStorage final : public ExternalRef::StorageBase {
 public:
  // Only a pointer to the Blocks is kept, so this storage must be used while that object is alive.
  explicit BlockRefStorage(ByteFill::BlockRef block) : blocks_(&block.blocks()) {
    set_substr(block.bytes());
  }

 private:
  void ToChainBlock(size_t max_bytes_to_copy, void* context, ExternalRef::CopyCallback copy,
                    ExternalRef::BlockCallback block) &&
      override {
    if (substr().size() <= max_bytes_to_copy) {
      copy(context, substr());
      return;
    }
    if (std::holds_alternative<ByteFill::ZeroBlock>(blocks_->block())) {
      block(context, ByteFill::ZeroBlock::ToChainBlock(substr()));
      return;
    }
    const ByteFill::LargeBlock* const large = std::get_if<ByteFill::LargeBlock>(&blocks_->block());
    // A null pointer here means a small block, since zero blocks were handled above. The null test
    // must come first, as Wasteful is called through the pointer.
    if (large == nullptr || large->Wasteful(substr().size())) {
      copy(context, substr());
      return;
    }
    // Copying the LargeBlock copies its handle on the shared buffer, not the bytes. The substring
    // therefore still points into memory that the new block itself keeps alive after the Blocks is
    // gone.
    Chain::RawBlock* const raw = Chain::RawBlock::NewExternal<ByteFill::LargeBlock>(*large);
    raw->set_external_bytes(substr());
    block(context, Chain::MakeBlock()(IntrusiveSharedPtr<Chain::RawBlock>(raw)));
  }

  void ToCord(size_t max_bytes_to_copy, void* context, ExternalRef::CopyCallback copy,
              ExternalRef::CordCallback cord) &&
      override {
    if (substr().size() <= max_bytes_to_copy) {
      copy(context, substr());
      return;
    }
    if (std::holds_alternative<ByteFill::ZeroBlock>(blocks_->block())) {
      cord(context, ByteFill::ZeroBlock::ToCord(substr()));
      return;
    }
    const ByteFill::LargeBlock* const large = std::get_if<ByteFill::LargeBlock>(&blocks_->block());
    if (large == nullptr || large->Wasteful(substr().size())) {
      copy(context, substr());
      return;
    }
    ExternalStorage storage = SharedBuffer(large->buffer()).ToExternalStorage();
    // The cord takes the pointer and its release function separately. release() gives up ownership
    // without freeing, which leaves the cord as the one that drops this reference to the buffer.
    const auto release = storage.get_deleter();
    Cord result;
    result.AppendExternalMemory(substr(), storage.release(), release);
    cord(context, std::move(result));
  }

  void ToExternalData(void* context, ExternalRef::ExternalDataCallback callback) && override {
    if (std::holds_alternative<ByteFill::ZeroBlock>(blocks_->block())) {
      // There is nothing to own, so the storage is null and its deleter does nothing.
      callback(context, ExternalData{ExternalStorage(nullptr, DoNothing), substr()});
      return;
    }
    const ByteFill::LargeBlock* const large = std::get_if<ByteFill::LargeBlock>(&blocks_->block());
    if (large == nullptr || large->Wasteful(substr().size())) {
      callback(context, ExternalDataCopy(substr()));
      return;
    }
    callback(context, ExternalData{SharedBuffer(large->buffer()).ToExternalStorage(), substr()});
  }

  const ByteFill::Blocks* blocks_;
};

// The largest fill converted by copying rather than by cutting into blocks, given the largest
// zero fill copied.
Position CopyLimit(char fill, size_t zero_limit) {
  // The caller's limit applies to zeros alone, because their blocks need no new bytes. With any
  // other byte, 2,048 bytes are copied and 2,049 are cut, whatever the destination.
  return fill == '\0' ? zero_limit : kMaxSingleBlock;
}

// Fills a new default-limit cord buffer with `length` bytes (at most one flat node).
KVTx_corex::CordBuffer FilledCordBuffer(size_t length, char fill) {
  // The buffer may offer less than was asked for when the request exceeds the default limit, so
  // the length has to fit in one node. Callers pass no more than their copy limit.
  KVTx_corex::CordBuffer buffer = KVTx_corex::CordBuffer::CreateWithDefaultLimit(length);
  std::memset(buffer.data(), fill, length);
  buffer.SetLength(length);
  return buffer;
}

}  // namespace

// To chains.

ByteFill::operator Chain() const {
  Chain dest;
  AssignTo(dest);
  return dest;
}

void ByteFill::AssignTo(Chain& dest) const {
  dest.Clear();
  const Chain::Options options = Chain::Options().set_expected_size(size_);
  if (size_ > CopyLimit(fill_, Chain::kShortDataCapacity)) {
    const Blocks blocks(size_, fill_);
    for (Position i = 0; i < blocks.size(); ++i) {
      BlockRefStorage storage(blocks[i]);
      ExternalRef(storage).AppendTo(dest, options);
    }
    return;
  }
  if (size_ == 0) return;
  // With minimum and maximum both equal to the size, the cleared chain returns one buffer for the
  // whole fill, so no loop is needed here.
  const std::span<char> buffer = dest.AppendBuffer(size_, size_, size_, options);
  std::memset(buffer.data(), fill_, buffer.size());
}

void ByteFill::AppendTo(Chain& dest) const {
  AppendTo(dest, Chain::Options());
}

void ByteFill::AppendTo(Chain& dest, Chain::Options options) const {
  if (size_ > CopyLimit(fill_, dest.CopyThreshold(options))) {
    const Blocks blocks(size_, fill_);
    for (Position i = 0; i < blocks.size(); ++i) {
      BlockRefStorage storage(blocks[i]);
      ExternalRef(storage).AppendTo(dest, options);
    }
    return;
  }
  Position remaining = size_;
  while (remaining > 0) {
    // A minimum of 1 accepts whatever room the chain offers, such as the rest of its last block,
    // and guarantees progress. The maximum keeps the buffer within what remains, so the
    // subtraction cannot wrap.
    const std::span<char> buffer = dest.AppendBuffer(1, remaining, remaining, options);
    std::memset(buffer.data(), fill_, buffer.size());
    remaining -= buffer.size();
  }
}

void ByteFill::PrependTo(Chain& dest) const {
  PrependTo(dest, Chain::Options());
}

void ByteFill::PrependTo(Chain& dest, Chain::Options options) const {
  if (size_ > CopyLimit(fill_, dest.CopyThreshold(options))) {
    const Blocks blocks(size_, fill_);
    // Going backwards leaves the possibly shorter last block at the end, the same layout as
    // appending gives. The index runs one ahead because Position is unsigned and could not drop
    // below zero to stop the loop.
    for (Position i = blocks.size(); i > 0; --i) {
      BlockRefStorage storage(blocks[i - 1]);
      ExternalRef(storage).PrependTo(dest, options);
    }
    return;
  }
  Position remaining = size_;
  while (remaining > 0) {
    const std::span<char> buffer = dest.PrependBuffer(1, remaining, remaining, options);
    std::memset(buffer.data(), fill_, buffer.size());
    remaining -= buffer.size();
  }
}

// To cords.

ByteFill::operator Cord() const {
  Cord dest;
  AssignTo(dest);
  return dest;
}

void ByteFill::AssignTo(Cord& dest) const {
  if (size_ > CopyLimit(fill_, kCordCopyLimitEmpty)) {
    dest.Clear();
    const Blocks blocks(size_, fill_);
    for (Position i = 0; i < blocks.size(); ++i) {
      BlockRefStorage storage(blocks[i]);
      ExternalRef(storage).AppendTo(dest);
    }
    return;
  }
  // Reuse the cord's own last node when it is big enough.
  KVTx_corex::CordBuffer buffer;
  // The node must be taken out before Clear, which would drop it along with the rest of the cord.
  if (!dest.empty()) buffer = dest.GetAppendBuffer(0, 0);
  dest.Clear();
  if (buffer.capacity() < size_) {
    dest.Append(FilledCordBuffer(size_, fill_));
    return;
  }
  // A reused buffer still carries the cord's old bytes; setting the length outright discards them,
  // and the fill is written from the start.
  buffer.SetLength(size_);
  std::memset(buffer.data(), fill_, size_);
  dest.Append(std::move(buffer));
}

void ByteFill::AppendTo(Cord& dest) const {
  if (size_ > CopyLimit(fill_, dest.empty() ? kCordCopyLimitEmpty : kCordCopyLimit)) {
    // Written as a subtraction because the sum of the two sizes could itself wrap and pass the
    // test.
    PLENKO_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
        << "Cord size overflow";
    const Blocks blocks(size_, fill_);
    for (Position i = 0; i < blocks.size(); ++i) {
      BlockRefStorage storage(blocks[i]);
      ExternalRef(storage).AppendTo(dest);
    }
    return;
  }
  size_t remaining = size_;
  if (!dest.empty()) {
    // Top up the cord's last node when it has room.
    KVTx_corex::CordBuffer buffer = dest.GetAppendBuffer(0, 1);
    // When the last node has no spare byte, a new buffer of length zero comes back instead, and
    // the append at the end handles the fill. A non-empty buffer has been detached from the cord
    // with its contents, so it must be appended again or those bytes would be lost.
    if (buffer.length() > 0) {
      const std::span<char> room = buffer.available_up_to(remaining);
      std::memset(room.data(), fill_, room.size());
      buffer.IncreaseLengthBy(room.size());
      remaining -= room.size();
      dest.Append(std::move(buffer));
    }
  }
  if (remaining > 0) dest.Append(FilledCordBuffer(remaining, fill_));
}

void ByteFill::PrependTo(Cord& dest) const {
  if (size_ > CopyLimit(fill_, dest.empty() ? kCordCopyLimitEmpty : kCordCopyLimit)) {
    PLENKO_CHECK_LE(size_, std::numeric_limits<size_t>::max() - dest.size())
        << "Cord size overflow";
    const Blocks blocks(size_, fill_);
    for (Position i = blocks.size(); i > 0; --i) {
      BlockRefStorage storage(blocks[i - 1]);
      ExternalRef(storage).PrependTo(dest);
    }
    return;
  }
  // An empty fill leaves the cord untouched, without allocating a buffer for it.
  if (size_ == 0) return;
  Cord piece;
  piece.Append(FilledCordBuffer(size_, fill_));
  dest.Prepend(piece);
}

void ByteFill::Output(std::ostream& dest) const {
  // No copy limit applies here: the same block is written again and again, so even a huge fill
  // takes no more memory than one block.
  const Blocks blocks(size_, fill_);
  for (Position i = 0; i < blocks.size(); ++i) {
    const string_view bytes = blocks[i].bytes();
    dest.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace KVTx_plenko
