#pragma once

// The stand-in for a message field whose type is not linked in: it keeps the field's bytes as
// they came and writes them back unchanged. The parse tables of such fields point, through a
// default-instance pointer, at this type's default instance.

#include "messages/generated_message_tctable_decl.h"
#include "messages/message_lite.h"

#include <string>

namespace KVTx_proto2 {
namespace internal {

class ParseContext;

class ImplicitWeakMessage final : public KVTx_MessageLite {
 public:
  constexpr ImplicitWeakMessage() = default;
  // The bytes live in a string from the arena's string block, or on the heap.
  explicit ImplicitWeakMessage(Arena* arena);
  ~ImplicitWeakMessage() override;

  static const ImplicitWeakMessage& default_instance();

  void Clear() override;
  size_t ByteSizeLong() const override;
  const ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const override;

  // The bytes kept; null only in the default instance.
  const std::string* data() const { return data_; }

  // Appends every byte from ptr to the current limit.
  static const char* ParseImpl(ImplicitWeakMessage* msg, const char* ptr, ParseContext* ctx);
  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static KVTx_MessageLite* NewImpl(const KVTx_MessageLite* prototype, void* mem, Arena* arena);

  static const TcParseTable<0, 0, 0, 1, 2> table_;

 private:
  std::string* data_ = nullptr;
  CachedSize cached_size_;
};

// A fast-table handler that hands the whole region to T::ParseImpl: for the implicit weak
// message every tag starts the raw bytes.
template <typename T>
KVTX_TC_CC const char* StubParseImpl(KVTx_MessageLite* msg, const char* ptr, ParseContext* ctx,
                                     TcFieldData data, const TcParseTableBase* table,
                                     uint64_t hasbits) {
  return T::ParseImpl(static_cast<T*>(msg), ptr, ctx);
}

// The default instance: virtual-table pointer set, every other word zero.
extern constinit ImplicitWeakMessage implicit_weak_message_default_instance;

}  // namespace internal
}  // namespace KVTx_proto2
