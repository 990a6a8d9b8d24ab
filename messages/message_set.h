#pragma once

// The runtime's own MessageSet message: a lite message without fields whose whole content is a
// set of extensions in the MessageSet wire format. Its items are extension records, keyed by
// type id; unknown items and other unknown fields are kept as their wire bytes and written back
// after the items.

#include "messages/extension_set.h"
#include "messages/generated_message_tctable_decl.h"
#include "messages/message_lite.h"

#include <cstdint>
#include <string>

namespace KVTx_proto2 {
namespace bridge {

class MessageSet final : public KVTx_MessageLite {
 public:
  constexpr MessageSet() = default;
  explicit MessageSet(Arena* arena) : KVTx_MessageLite(arena), extensions_(arena) {}
  MessageSet(Arena* arena, const MessageSet& from);
  // Copies on the heap, as generated messages do, so that a set can be returned by value.
  MessageSet(const MessageSet& from) : MessageSet(nullptr, from) {}
  MessageSet& operator=(const MessageSet& from) {
    CopyFrom(from);
    return *this;
  }
  ~MessageSet() override;

  static const MessageSet& default_instance();

  void Clear() override;
  size_t ByteSizeLong() const override;
  const internal::ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const override;

  void CopyFrom(const MessageSet& from);
  void InternalSwap(MessageSet* other);

  internal::ExtensionSet& extensions() { return extensions_; }
  const internal::ExtensionSet& extensions() const { return extensions_; }
  const std::string& unknown_fields() const;

  static bool IsInitializedImpl(const KVTx_MessageLite& msg);
  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static const internal::TcParseTableBase* table();

 private:
  internal::ExtensionSet extensions_;  // 16
  internal::CachedSize cached_size_;   // 40
};

// For implicit-weak fields of this type.
extern const MessageSet* const _MessageSet_default_instance_ptr_;

}  // namespace bridge
}  // namespace KVTx_proto2
