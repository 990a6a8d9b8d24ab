#include "messages/test_extendable_for_test.h"

#include "messages/generated_message_tctable_decl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"

#include <cstddef>

namespace kvt_test {

using KVTx_proto2::internal::ClassData;
using KVTx_proto2::internal::ClassDataLite;
using KVTx_proto2::internal::MessageCreator;
using KVTx_proto2::internal::TcFieldData;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTable;
using KVTx_proto2::io::EpsCopyOutputStream;

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TestExtendable, extensions_) == 16);
static_assert(offsetof(TestExtendable, has_bits_) == 40);
static_assert(offsetof(TestExtendable, own_) == 48);
#pragma clang diagnostic pop

namespace {

extern const ClassDataLite<24> kClassData;
constinit TestExtendable default_instance_;

using Table = TcParseTable<0, 0, 0, 1, 2>;
const Table kTable = {
    {
        40,  // has-bits offset
        16,  // extension offset
        0,   // no fields of its own
        0,   // one fast entry
        0,
        offsetof(Table, field_lookup_table),
        0xFFFFFFFF,
        offsetof(Table, field_entries),
        0,
        0,
        offsetof(Table, field_names),
        0,
        &kClassData.header,
        nullptr,
        &TcParser::GenericFallbackLite,
    },
    {{{&TcParser::MiniParse, TcFieldData()}}},
    {{0xFFFF, 0xFFFF}},
    {},
    {},
    {{0}},
};

const ClassDataLite<24> kClassData = {
    {
        &default_instance_,
        &kTable.header,
        nullptr,
        &TestExtendable::IsInitializedImpl,
        &TestExtendable::MergeImpl,
        // Word 2, the extension set's arena, receives the arena.
        MessageCreator(MessageCreator::kZeroFill, sizeof(TestExtendable), uint64_t{1} << 2),
        44,
        true,
        false,
        0,
    },
    "kvt.test.TestExtendable",
};

const std::string& EmptyString() {
  static const std::string* const empty = new std::string();
  return *empty;
}

}  // namespace

TestExtendable::~TestExtendable() {
  if (GetArena() == nullptr) _internal_metadata_.Delete<std::string>();
}

const TestExtendable& TestExtendable::default_instance() {
  return default_instance_;
}

const ClassData* TestExtendable::GetClassData() const {
  return kClassData.base();
}

const std::string& TestExtendable::unknown_fields() const {
  return _internal_metadata_.unknown_fields<std::string>(EmptyString());
}

void TestExtendable::Clear() {
  extensions_.Clear();
  own_ = 0;
  has_bits_ = 0;
  _internal_metadata_.Clear<std::string>();
}

size_t TestExtendable::ByteSizeLong() const {
  size_t size = extensions_.ByteSize();
  if ((has_bits_ & 1) != 0) {
    size += 1 + static_cast<size_t>(EpsCopyOutputStream::VarintSize64(
                    static_cast<uint64_t>(static_cast<int64_t>(own_))));
  }
  size += unknown_fields().size();
  cached_size_.Set(static_cast<int>(size));
  return size;
}

uint8_t* TestExtendable::_InternalSerialize(uint8_t* target, EpsCopyOutputStream* stream) const {
  target = extensions_._InternalSerialize(&default_instance(), 1, 10, target, stream);
  if ((has_bits_ & 1) != 0) {
    target = stream->EnsureSpace(target);
    *target++ = 0x50;
    target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint64_t>(static_cast<int64_t>(own_)),
                                               target);
  }
  target = extensions_._InternalSerialize(&default_instance(), 11, 536870912, target, stream);
  const std::string& unknown = unknown_fields();
  return stream->WriteRaw(unknown.data(), static_cast<int>(unknown.size()), target);
}

void TestExtendable::MergeImpl(KVTx_MessageLite& to_msg, const KVTx_MessageLite& from_msg) {
  auto& to = static_cast<TestExtendable&>(to_msg);
  const auto& from = static_cast<const TestExtendable&>(from_msg);
  if ((from.has_bits_ & 1) != 0) to.set_own(from.own_);
  to.extensions_.MergeFrom(&default_instance(), from.extensions_);
  to._internal_metadata_.MergeFrom<std::string>(from._internal_metadata_);
}

bool TestExtendable::IsInitializedImpl(const KVTx_MessageLite& msg) {
  return static_cast<const TestExtendable&>(msg).extensions_.IsInitialized(&default_instance());
}

}  // namespace kvt_test
