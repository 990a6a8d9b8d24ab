#pragma once

// A hand-written extendable message for the tests of the extension set: no fields of its own
// besides `own` (field 10, written but never parsed, since it has no table entry), and its
// extension set at offset 16. It serialises extensions by the ranges [1, 10) and [11, max), so
// that field 10 lands between them in number order.

#include "messages/extension_set.h"
#include "messages/message_lite.h"

#include <cstdint>
#include <string>

namespace kvt_test {

class TestExtendable final : public KVTx_proto2::KVTx_MessageLite {
 public:
  constexpr TestExtendable() = default;
  ~TestExtendable() override;

  void Clear() override;
  size_t ByteSizeLong() const override;
  const KVTx_proto2::internal::ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target,
                              KVTx_proto2::io::EpsCopyOutputStream* stream) const override;

  static const TestExtendable& default_instance();

  KVTx_proto2::internal::ExtensionSet& extensions() { return extensions_; }
  const KVTx_proto2::internal::ExtensionSet& extensions() const { return extensions_; }
  void set_own(int32_t v) {
    own_ = v;
    has_bits_ |= 1;
  }
  const std::string& unknown_fields() const;

  KVTx_proto2::internal::ExtensionSet extensions_;  // 16
  uint32_t has_bits_ = 0;                           // 40
  KVTx_proto2::internal::CachedSize cached_size_;   // 44
  int32_t own_ = 0;                                 // 48

  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static bool IsInitializedImpl(const KVTx_MessageLite& msg);
};

}  // namespace kvt_test
