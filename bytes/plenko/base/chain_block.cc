// Block handles and the external blocks that hold a std::string or another block.

#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/memory_estimator.h"

#include <ostream>
#include <utility>

namespace KVTx_plenko {

namespace {

// The capacity of a string kept inside the string object.
constexpr size_t kStringInlineCapacity = std::string().capacity();

// The held handle prints the inner block and takes the wrapper's bytes as the part whose offset is
// shown: a wrapper that starts 100 bytes into its block prints offset 100.
void DumpWrapperBlock(const Chain::RawBlock& block, std::ostream& dest) {
  const Chain::Block& inner = block.external_object<Chain::Block>();
  inner.DumpStructure(block.bytes(), dest);
}

void RegisterWrapperBlock(const Chain::RawBlock& block, MemoryEstimator& memory_estimator) {
  block.external_object<Chain::Block>().RegisterSubobjects(memory_estimator);
}

void DumpStringBlock(const Chain::RawBlock&, std::ostream& dest) {
  chain_internal::DumpStructureDefault(dest);
}

void RegisterStringBlock(const Chain::RawBlock& block, MemoryEstimator& memory_estimator) {
  chain_internal::RegisterStringSubobjects(block.external_object<std::string>(), memory_estimator);
}

}  // namespace

template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<Chain::Block>::kMethods = {
    DeleteExternalBlock<Chain::Block>, DumpWrapperBlock, kExternalBlockSize<Chain::Block>,
    RegisterWrapperBlock};

template <>
const Chain::ExternalMethods Chain::ExternalMethodsFor<std::string>::kMethods = {
    DeleteExternalBlock<std::string>, DumpStringBlock, kExternalBlockSize<std::string>,
    RegisterStringBlock};

namespace chain_internal {

// Only a string that outgrew the buffer inside its object has an allocation to report. The extra
// byte is the terminating null, which capacity() leaves out.
void RegisterStringSubobjects(const std::string& object, MemoryEstimator& memory_estimator) {
  if (object.capacity() > kStringInlineCapacity) {
    memory_estimator.RegisterDynamicMemory(object.data(), object.capacity() + 1);
  }
}

}  // namespace chain_internal

void PlenkoDumpStructure(const std::string* self, std::ostream& dest) {
  dest << "[string] { capacity: " << self->capacity() << " }";
}

Chain::Block::Block(IntrusiveSharedPtr<RawBlock> block) : block_(std::move(block)) {}
Chain::Block::Block(const Block& that) = default;
Chain::Block& Chain::Block::operator=(const Block& that) = default;
Chain::Block::Block(Block&& that) noexcept = default;
Chain::Block& Chain::Block::operator=(Block&& that) noexcept = default;
Chain::Block::~Block() = default;

const char* Chain::Block::data() const {
  return block_ ? block_->data_begin() : nullptr;
}

size_t Chain::Block::size() const {
  return block_ ? block_->size() : 0;
}

// The handle must not be null and `substr` must lie in its block. Bytes of full size need no
// wrapper; for a smaller part the wrapper takes over this handle's reference, which keeps the
// bytes alive.
Chain::Block Chain::Block::ToChainBlock(string_view substr) && {
  if (substr.size() == block_->size()) return std::move(*this);
  RawBlock* const wrapper = RawBlock::NewExternal<Block>(std::move(*this));
  wrapper->set_external_bytes(substr);
  return Block(IntrusiveSharedPtr<RawBlock>(wrapper));
}

// The handle's reference passes to the storage and its deleter drops it, so the count does not
// change here.
ExternalStorage Chain::Block::ToExternalStorage() && {
  return ExternalStorage(block_.release(),
                         [](void* block) { static_cast<RawBlock*>(block)->Unref(); });
}

void Chain::Block::DumpStructure(string_view substr, std::ostream& dest) const {
  dest << "[block] { offset: " << (substr.data() - block_->data_begin()) << " ";
  block_->DumpStructure(dest);
  dest << " }";
}

// RegisterNode() returns false for a block the estimator has already met, so a block with several
// holders is counted once.
void Chain::Block::RegisterSubobjects(MemoryEstimator& memory_estimator) const {
  const RawBlock* const block = block_.get();
  if (block == nullptr || !memory_estimator.RegisterNode(block)) return;
  memory_estimator.RegisterDynamicMemory(block, block->DynamicSizeOf());
  block->RegisterSubobjects(memory_estimator);
}

// For a wrapper, copying the wrapped handle adds a reference to the inner block, and the wrapper's
// own reference goes when `block` is destroyed. The result may span more than the wrapper's bytes,
// so a caller has to keep the wanted range itself, as AppendToSlow() does with `bytes`.
Chain::Block Chain::MakeBlock::operator()(IntrusiveSharedPtr<RawBlock> block) const {
  if (block->holds<Block>()) {
    // A block that only wraps another: hand out the wrapped one.
    return block->external_object<Block>();
  }
  return Block(std::move(block));
}

// The reference is added first because the owning overload consumes one; the caller keeps its own.
Chain::Block Chain::MakeBlock::operator()(RawBlock* block) const {
  block->Ref();
  return (*this)(IntrusiveSharedPtr<RawBlock>(block));
}

}  // namespace KVTx_plenko
