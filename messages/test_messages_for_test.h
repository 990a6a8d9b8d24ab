#pragma once

// Hand-written message types with hand-written parse tables, and input streams with chosen
// block sizes, for the tests of the message runtime.
//
//   TestItem      int32 id = 1 (default 7), int64 count = 2, TestItem child = 3; an arena
//                 pointer in word 5; created by copying its default instance
//   TestRequired  int32 must = 1 (required), int32 other = 2; a post-loop handler that records
//                 a missing `must`

#include "messages/generated_message_tctable_lite.h"
#include "messages/io/zero_copy_stream.h"
#include "messages/message_lite.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvt_test {

using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;

class TestItem final : public KVTx_MessageLite {
 public:
  constexpr TestItem() = default;
  explicit TestItem(Arena* arena) : KVTx_MessageLite(arena) {}
  ~TestItem() override;

  void Clear() override;
  size_t ByteSizeLong() const override;
  const KVTx_proto2::internal::ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target,
                              KVTx_proto2::io::EpsCopyOutputStream* stream) const override;

  static const TestItem& default_instance();
  static const KVTx_proto2::internal::TcParseTableBase* table();

  bool has_id() const { return (has_bits_ & 1) != 0; }
  int32_t id() const { return id_; }
  void set_id(int32_t v) {
    id_ = v;
    has_bits_ |= 1;
  }
  int64_t count() const { return count_; }
  void set_count(int64_t v) {
    count_ = v;
    has_bits_ |= 2;
  }
  bool has_child() const { return child_ != nullptr; }
  const TestItem& child() const { return child_ != nullptr ? *child_ : default_instance(); }
  TestItem* mutable_child();
  Arena* arena_word() const { return arena_word_; }
  uint32_t has_bits() const { return has_bits_; }
  const std::string& unknown_fields() const;
  KVTx_proto2::internal::InternalMetadata& metadata() { return _internal_metadata_; }

  // Depth of the chain of children below this item.
  int Depth() const { return child_ == nullptr ? 0 : 1 + child_->Depth(); }

  // Layout the class data and parse table describe.
  uint32_t has_bits_ = 0;                          // 16
  KVTx_proto2::internal::CachedSize cached_size_;  // 20
  int32_t id_ = 7;                                 // 24
  int64_t count_ = 0;                              // 32
  Arena* arena_word_ = nullptr;                    // 40, word 5
  TestItem* child_ = nullptr;                      // 48

  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
};

class TestRequired final : public KVTx_MessageLite {
 public:
  constexpr TestRequired() = default;
  ~TestRequired() override;

  void Clear() override;
  size_t ByteSizeLong() const override;
  const KVTx_proto2::internal::ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target,
                              KVTx_proto2::io::EpsCopyOutputStream* stream) const override;

  bool has_must() const { return (has_bits_ & 1) != 0; }
  int32_t must() const { return must_; }
  int32_t other() const { return other_; }
  void set_must(int32_t v) {
    must_ = v;
    has_bits_ |= 1;
  }

  uint32_t has_bits_ = 0;                          // 16
  KVTx_proto2::internal::CachedSize cached_size_;  // 20
  int32_t must_ = 0;                               // 24
  int32_t other_ = 0;                              // 28

  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static bool IsInitializedImpl(const KVTx_MessageLite& msg);
  static const char* PostLoop(KVTx_MessageLite* msg, const char* ptr,
                              KVTx_proto2::internal::ParseContext* ctx);
};

// Fast handlers of the shapes the tables above use: one-byte tags, varints into int32 or int64
// fields, and a sub-message of the same type.
KVTX_TC_CC const char* TestFastV32(KVTX_TC_PARAM_DECL);
KVTX_TC_CC const char* TestFastV64(KVTX_TC_PARAM_DECL);
KVTX_TC_CC const char* TestFastChild(KVTX_TC_PARAM_DECL);

// Serves a byte string in blocks of the given sizes (repeated from the start of the list when
// it runs out; 0 yields empty blocks). Records how many blocks it handed out.
class ChunkedInputStream final : public KVTx_proto2::io::ZeroCopyInputStream {
 public:
  ChunkedInputStream(std::string data, std::vector<int> sizes)
      : data_(std::move(data)), sizes_(std::move(sizes)) {}

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return position_; }

  int next_calls() const { return next_calls_; }

 private:
  std::string data_;
  std::vector<int> sizes_;
  size_t size_index_ = 0;
  int position_ = 0;
  int last_size_ = 0;
  int next_calls_ = 0;
};

// The bytes given as numbers.
std::string Bytes(std::initializer_list<int> values);
// Upper-case hexadecimal pairs separated by blanks.
std::string Hex(std::string_view bytes);

}  // namespace kvt_test
