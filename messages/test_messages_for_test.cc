#include "messages/test_messages_for_test.h"

#include "messages/arena.h"
#include "messages/io/coded_stream.h"
#include "messages/parse_context.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace kvt_test {

using KVTx_proto2::internal::ClassData;
using KVTx_proto2::internal::ClassDataLite;
using KVTx_proto2::internal::MessageCreator;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcFieldData;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTable;
using KVTx_proto2::internal::TcParseTableBase;
using KVTx_proto2::io::EpsCopyOutputStream;
namespace fl = KVTx_proto2::internal::field_layout;

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TestItem, has_bits_) == 16);
static_assert(offsetof(TestItem, cached_size_) == 20);
static_assert(offsetof(TestItem, id_) == 24);
static_assert(offsetof(TestItem, count_) == 32);
static_assert(offsetof(TestItem, arena_word_) == 40);
static_assert(offsetof(TestItem, child_) == 48);
static_assert(sizeof(TestItem) == 56);
static_assert(offsetof(TestRequired, must_) == 24);
static_assert(sizeof(TestRequired) == 32);
#pragma clang diagnostic pop

// ---------------------------------------------------------------------------------------------
// Handlers

const char* TestFastV32(KVTX_TC_PARAM_DECL) {
  if (data.coded_tag<uint8_t>() != 0) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  uint64_t value;
  ptr = KVTx_proto2::internal::VarintParse(ptr + 1, &value);
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  TcParser::RefAt<int32_t>(msg, data.offset()) = static_cast<int32_t>(value);
  hasbits |= uint64_t{1} << data.hasbit_idx();
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

const char* TestFastV64(KVTX_TC_PARAM_DECL) {
  if (data.coded_tag<uint8_t>() != 0) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  uint64_t value;
  ptr = KVTx_proto2::internal::VarintParse(ptr + 1, &value);
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  TcParser::RefAt<int64_t>(msg, data.offset()) = static_cast<int64_t>(value);
  hasbits |= uint64_t{1} << data.hasbit_idx();
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

const char* TestFastChild(KVTX_TC_PARAM_DECL) {
  if (data.coded_tag<uint8_t>() != 0) KVTX_MUSTTAIL return TcParser::MiniParse(KVTX_TC_PARAM_PASS);
  TestItem* const child = static_cast<TestItem*>(msg)->mutable_child();
  hasbits |= uint64_t{1} << data.hasbit_idx();
  ptr = ctx->ParseMessage(child, ptr + 1);
  if (ptr == nullptr) KVTX_MUSTTAIL return TcParser::Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return TcParser::ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// ---------------------------------------------------------------------------------------------
// TestItem

namespace {

// The byte count of a varint.
size_t VarintSize(uint64_t v) {
  return static_cast<size_t>(EpsCopyOutputStream::VarintSize64(v));
}

extern const ClassDataLite<18> kTestItemClassData;
extern const ClassDataLite<22> kTestRequiredClassData;

constinit TestItem test_item_default_instance;
constinit TestRequired test_required_default_instance;

constexpr uint32_t kLowSkipMap3 = ~uint32_t{0b111};

using TestItemTable = TcParseTable<2, 3, 0, 1, 2>;
const TestItemTable kTestItemTable = {
    {
        16,           // has-bits offset
        0,            // not extendable
        3,            // max field number
        (4 - 1) * 8,  // fast mask
        0,            // no post-loop handler
        offsetof(TestItemTable, field_lookup_table),
        kLowSkipMap3,
        offsetof(TestItemTable, field_entries),
        3,
        0,
        offsetof(TestItemTable, field_names),
        0,
        &kTestItemClassData.header,
        nullptr,
        &TcParser::GenericFallbackLite,
    },
    {{
        {&TcParser::MiniParse, TcFieldData()},
        {&TestFastV32, TcFieldData(0x08, 0, 0, 24)},
        {&TestFastV64, TcFieldData(0x10, 1, 0, 32)},
        {&TestFastChild, TcFieldData(0x1A, 2, 0, 48)},
    }},
    {{0xFFFF, 0xFFFF}},
    {{
        {24, 128, 0, fl::kFcOptional | fl::kInt32},
        {32, 129, 0, fl::kFcOptional | fl::kInt64},
        {48, 130, 0, fl::kFcOptional | fl::kMessage | fl::kTvDefault},
    }},
    {},
    {{0}},
};

const ClassDataLite<18> kTestItemClassData = {
    {
        &test_item_default_instance,
        &kTestItemTable.header,
        nullptr,
        nullptr,
        &TestItem::MergeImpl,
        MessageCreator(MessageCreator::kCopyPrototype, sizeof(TestItem), uint64_t{1} << 5),
        20,
        true,
        false,
        0,
    },
    "kvt.test.TestItem",
};

using TestRequiredTable = TcParseTable<2, 2, 0, 1, 2>;
const TestRequiredTable kTestRequiredTable = {
    {
        16,
        0,
        2,
        (4 - 1) * 8,
        TcParseTableBase::kHasPostLoopHandler,
        offsetof(TestRequiredTable, field_lookup_table),
        ~uint32_t{0b11},
        offsetof(TestRequiredTable, field_entries),
        2,
        0,
        offsetof(TestRequiredTable, field_names),
        0,
        &kTestRequiredClassData.header,
        &TestRequired::PostLoop,
        &TcParser::GenericFallbackLite,
    },
    {{
        {&TcParser::MiniParse, TcFieldData()},
        {&TestFastV32, TcFieldData(0x08, 0, 0, 24)},
        {&TestFastV32, TcFieldData(0x10, 1, 0, 28)},
        {&TcParser::MiniParse, TcFieldData()},
    }},
    {{0xFFFF, 0xFFFF}},
    {{
        {24, 128, 0, fl::kFcOptional | fl::kInt32},
        {28, 129, 0, fl::kFcOptional | fl::kInt32},
    }},
    {},
    {{0}},
};

const ClassDataLite<22> kTestRequiredClassData = {
    {
        &test_required_default_instance,
        &kTestRequiredTable.header,
        nullptr,
        &TestRequired::IsInitializedImpl,
        &TestRequired::MergeImpl,
        MessageCreator(MessageCreator::kZeroFill, sizeof(TestRequired), 0),
        20,
        true,
        false,
        0,
    },
    "kvt.test.TestRequired",
};

const std::string& EmptyString() {
  static const std::string* const empty = new std::string();
  return *empty;
}

// Writes the unknown-field bytes last, as every generated serialiser does.
uint8_t* WriteUnknown(const KVTx_proto2::internal::InternalMetadata& md, uint8_t* target,
                      EpsCopyOutputStream* stream) {
  const std::string& unknown = md.unknown_fields<std::string>(EmptyString());
  return stream->WriteRaw(unknown.data(), static_cast<int>(unknown.size()), target);
}

}  // namespace

TestItem::~TestItem() {
  if (GetArena() == nullptr) {
    delete child_;
    _internal_metadata_.Delete<std::string>();
  }
}

const TestItem& TestItem::default_instance() {
  return test_item_default_instance;
}

const TcParseTableBase* TestItem::table() {
  return &kTestItemTable.header;
}

const ClassData* TestItem::GetClassData() const {
  return kTestItemClassData.base();
}

const std::string& TestItem::unknown_fields() const {
  return _internal_metadata_.unknown_fields<std::string>(EmptyString());
}

TestItem* TestItem::mutable_child() {
  if (child_ == nullptr) {
    child_ = static_cast<TestItem*>(kTestItemClassData.header.New(GetArena()));
  }
  has_bits_ |= 4;
  return child_;
}

void TestItem::Clear() {
  id_ = 7;
  count_ = 0;
  if (child_ != nullptr) child_->Clear();
  has_bits_ = 0;
  _internal_metadata_.Clear<std::string>();
}

size_t TestItem::ByteSizeLong() const {
  size_t size = 0;
  if ((has_bits_ & 1) != 0) {
    size += 1 + VarintSize(static_cast<uint64_t>(static_cast<int64_t>(id_)));
  }
  if ((has_bits_ & 2) != 0) size += 1 + VarintSize(static_cast<uint64_t>(count_));
  if ((has_bits_ & 4) != 0 && child_ != nullptr) {
    const size_t child_size = child_->ByteSizeLong();
    size += 1 + VarintSize(child_size) + child_size;
  }
  size += unknown_fields().size();
  cached_size_.Set(static_cast<int>(size));
  return size;
}

uint8_t* TestItem::_InternalSerialize(uint8_t* target, EpsCopyOutputStream* stream) const {
  if ((has_bits_ & 1) != 0) {
    target = stream->EnsureSpace(target);
    *target++ = 0x08;
    target =
        EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(static_cast<int64_t>(id_)), target);
  }
  if ((has_bits_ & 2) != 0) {
    target = stream->EnsureSpace(target);
    *target++ = 0x10;
    target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(count_), target);
  }
  if ((has_bits_ & 4) != 0 && child_ != nullptr) {
    target = stream->EnsureSpace(target);
    *target++ = 0x1A;
    target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(child_->cached_size_.Get()),
                                               target);
    target = child_->_InternalSerialize(target, stream);
  }
  return WriteUnknown(_internal_metadata_, target, stream);
}

void TestItem::MergeImpl(KVTx_MessageLite& to_msg, const KVTx_MessageLite& from_msg) {
  auto& to = static_cast<TestItem&>(to_msg);
  const auto& from = static_cast<const TestItem&>(from_msg);
  if (from.has_id()) to.set_id(from.id_);
  if ((from.has_bits_ & 2) != 0) to.set_count(from.count_);
  if (from.child_ != nullptr && (from.has_bits_ & 4) != 0) {
    TestItem::MergeImpl(*to.mutable_child(), *from.child_);
  }
  to._internal_metadata_.MergeFrom<std::string>(from._internal_metadata_);
}

// ---------------------------------------------------------------------------------------------
// TestRequired

TestRequired::~TestRequired() {
  if (GetArena() == nullptr) _internal_metadata_.Delete<std::string>();
}

const ClassData* TestRequired::GetClassData() const {
  return kTestRequiredClassData.base();
}

void TestRequired::Clear() {
  must_ = other_ = 0;
  has_bits_ = 0;
  _internal_metadata_.Clear<std::string>();
}

size_t TestRequired::ByteSizeLong() const {
  size_t size = 0;
  if ((has_bits_ & 1) != 0) {
    size += 1 + VarintSize(static_cast<uint64_t>(static_cast<int64_t>(must_)));
  }
  if ((has_bits_ & 2) != 0) {
    size += 1 + VarintSize(static_cast<uint64_t>(static_cast<int64_t>(other_)));
  }
  size += _internal_metadata_.unknown_fields<std::string>(EmptyString()).size();
  cached_size_.Set(static_cast<int>(size));
  return size;
}

uint8_t* TestRequired::_InternalSerialize(uint8_t* target, EpsCopyOutputStream* stream) const {
  if ((has_bits_ & 1) != 0) {
    target = stream->EnsureSpace(target);
    *target++ = 0x08;
    target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(static_cast<int64_t>(must_)),
                                               target);
  }
  if ((has_bits_ & 2) != 0) {
    target = stream->EnsureSpace(target);
    *target++ = 0x10;
    target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(static_cast<int64_t>(other_)),
                                               target);
  }
  return WriteUnknown(_internal_metadata_, target, stream);
}

void TestRequired::MergeImpl(KVTx_MessageLite& to_msg, const KVTx_MessageLite& from_msg) {
  auto& to = static_cast<TestRequired&>(to_msg);
  const auto& from = static_cast<const TestRequired&>(from_msg);
  if ((from.has_bits_ & 1) != 0) to.set_must(from.must_);
  if ((from.has_bits_ & 2) != 0) {
    to.other_ = from.other_;
    to.has_bits_ |= 2;
  }
  to._internal_metadata_.MergeFrom<std::string>(from._internal_metadata_);
}

bool TestRequired::IsInitializedImpl(const KVTx_MessageLite& msg) {
  return static_cast<const TestRequired&>(msg).has_must();
}

const char* TestRequired::PostLoop(KVTx_MessageLite* msg, const char* ptr, ParseContext* ctx) {
  if (!static_cast<TestRequired*>(msg)->has_must()) ctx->SetMissingRequired();
  return ptr;
}

// ---------------------------------------------------------------------------------------------
// ChunkedInputStream

bool ChunkedInputStream::Next(const void** data, int* size) {
  if (static_cast<size_t>(position_) >= data_.size()) {
    last_size_ = 0;
    return false;
  }
  ++next_calls_;
  int want = sizes_.empty() ? static_cast<int>(data_.size()) : sizes_[size_index_];
  if (!sizes_.empty()) size_index_ = (size_index_ + 1) % sizes_.size();
  want = std::min(want, static_cast<int>(data_.size()) - position_);
  *data = data_.data() + position_;
  *size = want;
  position_ += want;
  last_size_ = want;
  return true;
}

void ChunkedInputStream::BackUp(int count) {
  // Only the last block can be given back, as every stream demands.
  if (count < 0 || count > last_size_) std::abort();
  position_ -= count;
  last_size_ -= count;
}

bool ChunkedInputStream::Skip(int count) {
  last_size_ = 0;
  const int left = static_cast<int>(data_.size()) - position_;
  if (count > left) {
    position_ = static_cast<int>(data_.size());
    return false;
  }
  position_ += count;
  return true;
}

// ---------------------------------------------------------------------------------------------

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[static_cast<uint8_t>(c) >> 4]);
    out.push_back(kDigits[static_cast<uint8_t>(c) & 0xF]);
  }
  return out;
}

}  // namespace kvt_test
