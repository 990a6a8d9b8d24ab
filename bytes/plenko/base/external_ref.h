#pragma once

// ExternalRef: bytes owned by some object (a string being given away, a chain block, a byte
// fill block), and the one place that decides, when the bytes are stored somewhere, whether
// to copy them or to take the owning object over. Few bytes are copied; otherwise the object
// is shared, unless it holds much more memory than the bytes need and the process asks to
// avoid that (the flag KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects).
//
// An ExternalRef refers to its source object and to a storage that lives in the caller's
// expression (a default argument): make it and consume it in the same full expression, or
// while both live. Every conversion consumes it; use it once.
//
//   ExternalRef(std::move(text)).AppendTo(chain);

#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/external_data.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <string>

namespace KVTx_plenko {

class ExternalRef {
 public:
  using CopyCallback = void (*)(void* context, string_view data);
  using BlockCallback = void (*)(void* context, Chain::Block block);
  using CordCallback = void (*)(void* context, Cord cord);
  using ExternalDataCallback = void (*)(void* context, ExternalData data);

  // Where the object and its bytes are kept until the reference is consumed. A conversion
  // copies at most `max_bytes_to_copy` bytes through `copy`; otherwise it hands the object
  // over in the target's form.
  class StorageBase {
   public:
    StorageBase(const StorageBase&) = delete;
    StorageBase& operator=(const StorageBase&) = delete;

    string_view substr() const { return substr_; }

   protected:
    StorageBase() = default;
    virtual ~StorageBase();

    void set_substr(string_view substr) { substr_ = substr; }

   private:
    friend class ExternalRef;

    virtual void ToChainBlock(size_t max_bytes_to_copy, void* context, CopyCallback copy,
                              BlockCallback block) && = 0;
    virtual void ToCord(size_t max_bytes_to_copy, void* context, CopyCallback copy,
                        CordCallback cord) && = 0;
    virtual void ToExternalData(void* context, ExternalDataCallback callback) && = 0;

    string_view substr_;
  };

  // Storage of a std::string given away by the caller.
  class StringStorage final : public StorageBase {
   public:
    StringStorage() noexcept : object_(nullptr) {}
    ~StringStorage() override;

   private:
    friend class ExternalRef;

    void ToChainBlock(size_t max_bytes_to_copy, void* context, CopyCallback copy,
                      BlockCallback block) &&
        override;
    void ToCord(size_t max_bytes_to_copy, void* context, CopyCallback copy, CordCallback cord) &&
        override;
    void ToExternalData(void* context, ExternalDataCallback callback) && override;

    std::string* object_;
  };

  // Storage of a Chain::Block given away by the caller.
  class BlockStorage final : public StorageBase {
   public:
    BlockStorage() noexcept : object_(nullptr) {}
    ~BlockStorage() override;

   private:
    friend class ExternalRef;

    void ToChainBlock(size_t max_bytes_to_copy, void* context, CopyCallback copy,
                      BlockCallback block) &&
        override;
    void ToCord(size_t max_bytes_to_copy, void* context, CopyCallback copy, CordCallback cord) &&
        override;
    void ToExternalData(void* context, ExternalDataCallback callback) && override;

    Chain::Block* object_;
  };

  // The whole string, or `substr` (a part of its characters).
  explicit ExternalRef(std::string&& src, StringStorage&& storage = StringStorage());
  ExternalRef(std::string&& src, string_view substr, StringStorage&& storage = StringStorage());
  // The whole block, or `substr` (a part of its bytes).
  explicit ExternalRef(Chain::Block&& src, BlockStorage&& storage = BlockStorage());
  ExternalRef(Chain::Block&& src, string_view substr, BlockStorage&& storage = BlockStorage());
  // A storage prepared by the caller.
  explicit ExternalRef(StorageBase& storage) : storage_(&storage) {}

  ExternalRef(ExternalRef&& that) noexcept = default;
  ExternalRef& operator=(ExternalRef&&) = delete;

  // The referenced bytes.
  string_view substr() const { return storage_->substr(); }

  // Into a chain: copied when at most the chain's copy threshold for `options`, else the
  // object becomes a block of the chain.
  void AppendTo(Chain& dest, Chain::Options options = Chain::Options()) &&;
  void PrependTo(Chain& dest, Chain::Options options = Chain::Options()) &&;
  // Into a cord: copied when at most 15 bytes (empty destination) or 511 bytes, else the
  // object becomes a node of the cord.
  void AppendTo(Cord& dest) &&;
  void PrependTo(Cord& dest) &&;
  // The object itself as storage; a copy only when it is wasteful.
  explicit operator ExternalData() &&;

  // Whether keeping `object` alive for `used` of its bytes would waste memory, and the
  // process asks to avoid that.
  static bool Wasteful(const std::string& object, size_t used);
  static bool Wasteful(const Chain::Block& object, size_t used);

 private:
  StorageBase* storage_;
};

namespace external_ref_internal {

// The rule of ExternalRef::Wasteful for an object holding `total` bytes of memory.
bool Wasteful(size_t total, size_t used);

}  // namespace external_ref_internal

}  // namespace KVTx_plenko
