/*
 * Decides whether referenced bytes are copied or their owner is handed over, and carries out the
 * choice for chains, cords and external data. A constructor records addresses in the storage and
 * moves nothing. A conversion then calls the storage, which runs exactly one of the callbacks it
 * was given: one for plain bytes to copy, the other for the object in the target's form. Since the
 * object is moved from on the second path, a reference can be converted once.
 */
#include "bytes/plenko/base/external_ref.h"

#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/cord_utils.h"
#include "bytes/plenko/base/memory_estimator.h"
#include "corelib/flags/kit_flags.h"

#include <utility>

namespace KVTx_plenko {

namespace {

// `substr` as it lies in `moved`, when it lay in `original` before `original` was moved into
// `moved`. A short string's characters move with it.
string_view Relocate(string_view substr, const char* original, const std::string& moved) {
  // Keeps the offset and swaps the base: a part starting 2 characters into the old buffer starts 2
  // characters into the new one. The part must therefore lie inside the original string.
  return string_view(moved.data() + (substr.data() - original), substr.size());
}

void DeleteString(void* string) {
  delete static_cast<std::string*>(string);
}

// A cord of one external node that owns `object`.
Cord CordOwningString(std::string&& object, string_view substr) {
  // The address must be read before the move, because a short string keeps its characters inside
  // the object and they end up elsewhere.
  const char* const original = object.data();
  std::string* const held = new std::string(std::move(object));
  Cord cord;
  cord.AppendExternalMemory(Relocate(substr, original, *held), held, DeleteString);
  return cord;
}

}  // namespace

namespace external_ref_internal {

bool Wasteful(size_t total, size_t used) {
  // An object is wasteful when its unused memory exceeds the used bytes plus the allowance: for
  // 300 used bytes, more than 300 plus kWasteAllowance must be idle. The order of the tests
  // matters, as each one keeps the next unsigned subtraction from wrapping, and no sum is formed
  // that could overflow.
  if (total < used || total - used <= Chain::kWasteAllowance ||
      total - used - Chain::kWasteAllowance <= used) {
    return false;
  }
  // The flag is read last, so the sizes alone settle the common case; while it is off, nothing
  // counts as wasteful.
  return KVTx_corex::GetFlag(KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects);
}

}  // namespace external_ref_internal

ExternalRef::StorageBase::~StorageBase() = default;
ExternalRef::StringStorage::~StringStorage() = default;
ExternalRef::BlockStorage::~BlockStorage() = default;

ExternalRef::ExternalRef(std::string&& src, StringStorage&& storage) : storage_(&storage) {
  // Only the address is kept. If a conversion later copies the bytes, the caller's string is left
  // unchanged.
  storage.object_ = &src;
  storage.set_substr(src);
}

ExternalRef::ExternalRef(std::string&& src, string_view substr, StringStorage&& storage)
    : storage_(&storage) {
  storage.object_ = &src;
  storage.set_substr(substr);
}

ExternalRef::ExternalRef(Chain::Block&& src, BlockStorage&& storage) : storage_(&storage) {
  storage.object_ = &src;
  storage.set_substr(string_view(src.data(), src.size()));
}

ExternalRef::ExternalRef(Chain::Block&& src, string_view substr, BlockStorage&& storage)
    : storage_(&storage) {
  storage.object_ = &src;
  storage.set_substr(substr);
}

bool ExternalRef::Wasteful(const std::string& object, size_t used) {
  // The total covers the string object as well as what it holds on the heap, since both would stay
  // alive if it were taken over.
  MemoryEstimatorSimplified memory_estimator;
  memory_estimator.RegisterMemory(sizeof(std::string));
  chain_internal::RegisterStringSubobjects(object, memory_estimator);
  return external_ref_internal::Wasteful(memory_estimator.TotalMemory(), used);
}

bool ExternalRef::Wasteful(const Chain::Block& object, size_t used) {
  MemoryEstimatorSimplified memory_estimator;
  memory_estimator.RegisterMemory(sizeof(Chain::Block));
  object.RegisterSubobjects(memory_estimator);
  return external_ref_internal::Wasteful(memory_estimator.TotalMemory(), used);
}

// Strings.

void ExternalRef::StringStorage::ToChainBlock(size_t max_bytes_to_copy, void* context,
                                              CopyCallback copy, BlockCallback block) && {
  // The size test comes first, so small parts are copied without estimating the object's memory.
  if (substr().size() <= max_bytes_to_copy || Wasteful(*object_, substr().size())) {
    copy(context, substr());
    return;
  }
  const char* const original = object_->data();
  Chain::RawBlock* const raw = Chain::RawBlock::NewExternal<std::string>(std::move(*object_));
  // The bytes can be set only now, because their final address is unknown until the string has
  // moved into the block.
  raw->set_external_bytes(Relocate(substr(), original, raw->external_object<std::string>()));
  block(context, Chain::MakeBlock()(IntrusiveSharedPtr<Chain::RawBlock>(raw)));
}

void ExternalRef::StringStorage::ToCord(size_t max_bytes_to_copy, void* context, CopyCallback copy,
                                        CordCallback cord) && {
  if (substr().size() <= max_bytes_to_copy || Wasteful(*object_, substr().size())) {
    copy(context, substr());
    return;
  }
  cord(context, CordOwningString(std::move(*object_), substr()));
}

void ExternalRef::StringStorage::ToExternalData(void* context, ExternalDataCallback callback) && {
  // There is no size limit here, unlike in the other conversions: the result needs an owner in
  // either case, so even one byte keeps its string unless that is wasteful.
  if (Wasteful(*object_, substr().size())) {
    callback(context, ExternalDataCopy(substr()));
    return;
  }
  const char* const original = object_->data();
  std::string* const held = new std::string(std::move(*object_));
  callback(context,
           ExternalData{ExternalStorage(held, DeleteString), Relocate(substr(), original, *held)});
}

// Blocks.

void ExternalRef::BlockStorage::ToChainBlock(size_t max_bytes_to_copy, void* context,
                                             CopyCallback copy, BlockCallback block) && {
  if (substr().size() <= max_bytes_to_copy || Wasteful(*object_, substr().size())) {
    copy(context, substr());
    return;
  }
  // No relocation is needed, unlike for strings: the bytes lie in the block and not in the handle,
  // so moving the handle leaves them in place.
  block(context, std::move(*object_).ToChainBlock(substr()));
}

void ExternalRef::BlockStorage::ToCord(size_t max_bytes_to_copy, void* context, CopyCallback copy,
                                       CordCallback cord) && {
  if (substr().size() <= max_bytes_to_copy || Wasteful(*object_, substr().size())) {
    copy(context, substr());
    return;
  }
  cord(context, std::move(*object_).ToCord(substr()));
}

void ExternalRef::BlockStorage::ToExternalData(void* context, ExternalDataCallback callback) && {
  if (Wasteful(*object_, substr().size())) {
    callback(context, ExternalDataCopy(substr()));
    return;
  }
  // The view is taken before the handle is given up and stays valid because the new storage keeps
  // the same block alive.
  const string_view bytes = substr();
  callback(context, ExternalData{std::move(*object_).ToExternalStorage(), bytes});
}

// Conversions.

namespace {

// Callbacks are plain function pointers and their lambdas can capture nothing, so the destination
// and options travel through the context pointer. This lives on the converting function's stack,
// which is enough because the callbacks run before it returns.
struct ChainTarget {
  Chain* dest;
  const Chain::Options* options;
};

}  // namespace

void ExternalRef::AppendTo(Chain& dest, Chain::Options options) && {
  ChainTarget target{&dest, &options};
  std::move(*storage_).ToChainBlock(
      dest.CopyThreshold(options), &target,
      [](void* context, string_view data) {
        const ChainTarget& target = *static_cast<ChainTarget*>(context);
        target.dest->Append(data, *target.options);
      },
      [](void* context, Chain::Block block) {
        const ChainTarget& target = *static_cast<ChainTarget*>(context);
        // An empty block would add no bytes, so it is not put into the chain.
        if (!block.empty()) target.dest->Append(std::move(block), *target.options);
      });
}

void ExternalRef::PrependTo(Chain& dest, Chain::Options options) && {
  ChainTarget target{&dest, &options};
  std::move(*storage_).ToChainBlock(
      dest.CopyThreshold(options), &target,
      [](void* context, string_view data) {
        const ChainTarget& target = *static_cast<ChainTarget*>(context);
        target.dest->Prepend(data, *target.options);
      },
      [](void* context, Chain::Block block) {
        const ChainTarget& target = *static_cast<ChainTarget*>(context);
        if (!block.empty()) target.dest->Prepend(std::move(block), *target.options);
      });
}

void ExternalRef::AppendTo(Cord& dest) && {
  // The limit depends on the destination: 300 bytes are shared with an empty cord, where the limit
  // is 15, but copied into one that has bytes, where it is 511.
  const size_t limit = dest.empty() ? kCordCopyLimitEmpty : kCordCopyLimit;
  if (substr().size() <= limit) {
    cord_internal::AppendToBlockyCord(substr(), dest);
    return;
  }
  // The copy callback is still needed above the limit, because the storage copies a wasteful
  // object of any size.
  std::move(*storage_).ToCord(
      limit, &dest,
      [](void* context, string_view data) {
        cord_internal::AppendToBlockyCord(data, *static_cast<Cord*>(context));
      },
      [](void* context, Cord cord) { static_cast<Cord*>(context)->Append(std::move(cord)); });
}

void ExternalRef::PrependTo(Cord& dest) && {
  const size_t limit = dest.empty() ? kCordCopyLimitEmpty : kCordCopyLimit;
  if (substr().size() <= limit) {
    cord_internal::PrependToBlockyCord(substr(), dest);
    return;
  }
  std::move(*storage_).ToCord(
      limit, &dest,
      [](void* context, string_view data) {
        cord_internal::PrependToBlockyCord(data, *static_cast<Cord*>(context));
      },
      [](void* context, Cord cord) { static_cast<Cord*>(context)->Prepend(cord); });
}

ExternalRef::operator ExternalData() && {
  // ExternalStorage has no default constructor because its deleter is a function pointer, so the
  // result starts with null storage, for which the deleter never runs. The assignment in the
  // callback replaces the deleter along with the pointer, so a copied block is freed by its own
  // function.
  ExternalData result{ExternalStorage(nullptr, DeleteString), {}};
  std::move(*storage_).ToExternalData(&result, [](void* context, ExternalData data) {
    *static_cast<ExternalData*>(context) = std::move(data);
  });
  return result;
}

}  // namespace KVTx_plenko
