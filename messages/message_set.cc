/*
 * Implements a message whose content is an extension set plus a string of unknown wire bytes.
 * Parsing enters through kTable, whose one fast entry runs the MessageSet loop; the class data
 * ties that table to the merge and initialization hooks. Writing takes two passes: ByteSizeLong
 * measures and caches sizes, then _InternalSerialize relies on them, so the set must not change in
 * between. Calls into the extension set pass the default instance, whose address identifies this
 * type to the extension registry.
 */
#include "messages/message_set.h"

#include "messages/arenastring.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"

#include <cstddef>
#include <utility>

namespace KVTx_proto2 {
namespace bridge {

namespace {

using internal::ClassData;
using internal::ClassDataLite;
using internal::MessageCreator;
using internal::TcFieldData;
using internal::TcParser;
using internal::TcParseTable;
using internal::TcParseTableBase;

// Declared ahead of its definition because kTable and the class data hold each other's address.
extern const ClassDataLite<25> MessageSet_class_data_;
constinit MessageSet _MessageSet_default_instance_;

// Every tag reaches the single fast entry, which hands the whole body to the extension set.
using Table = TcParseTable<0, 0, 1, 1, 2>;
const Table kTable = {
    {
        0,   // no has-bits
        16,  // the extension set
        0,   // no fields
        0,   // one fast entry
        0,
        offsetof(Table, field_lookup_table),
        0xFFFFFFFF,
        offsetof(Table, field_entries),
        0,
        1,
        offsetof(Table, aux_entries),
        0,
        &MessageSet_class_data_.header,
        nullptr,
        &TcParser::GenericFallbackLite,
    },
    {{{&TcParser::MessageSetWireFormatParseLoopLite, TcFieldData()}}},
    {{0xFFFF, 0xFFFF}},
    {},
    {{TcParseTableBase::FieldAux()}},  // what goes into the lazy slot: nothing
    {{0}},
};

// The layout numbers are written by hand: 48 is the object size and 40 the offset of cached_size_.
// Word 2 is byte offset 2 * 8 = 16, where extensions_ begins.
const ClassDataLite<25> MessageSet_class_data_ = {
    {
        &_MessageSet_default_instance_,
        &kTable.header,
        nullptr,
        &MessageSet::IsInitializedImpl,
        &MessageSet::MergeImpl,
        // Word 2, the extension set's arena, receives the arena.
        MessageCreator(MessageCreator::kZeroFill, 48, uint64_t{1} << 2),
        40,
        true,
        false,
        0,
    },
    "proto2.bridge.MessageSet",
};

}  // namespace

// Stops the build when a layout change makes the 48 given to MessageCreator stale; the offsets 16
// and 40 are not covered.
static_assert(sizeof(MessageSet) == 48);

const MessageSet* const _MessageSet_default_instance_ptr_ = &_MessageSet_default_instance_;

MessageSet::MessageSet(Arena* arena, const MessageSet& from) : MessageSet(arena) {
  MergeImpl(*this, from);
}

// On an arena the unknown-field string is left alone, since its memory goes with the arena.
MessageSet::~MessageSet() {
  if (GetArena() == nullptr) _internal_metadata_.Delete<std::string>();
}

const MessageSet& MessageSet::default_instance() {
  return _MessageSet_default_instance_;
}

const TcParseTableBase* MessageSet::table() {
  return &kTable.header;
}

const ClassData* MessageSet::GetClassData() const {
  return MessageSet_class_data_.base();
}

const std::string& MessageSet::unknown_fields() const {
  return _internal_metadata_.unknown_fields<std::string>(internal::GetEmptyStringAlreadyInited());
}

bool MessageSet::IsInitializedImpl(const KVTx_MessageLite& msg) {
  return static_cast<const MessageSet&>(msg).extensions_.IsInitialized(&default_instance());
}

void MessageSet::MergeImpl(KVTx_MessageLite& to_msg, const KVTx_MessageLite& from_msg) {
  auto& to = static_cast<MessageSet&>(to_msg);
  const auto& from = static_cast<const MessageSet&>(from_msg);
  to.extensions_.MergeFrom(&default_instance(), from.extensions_);
  to._internal_metadata_.MergeFrom<std::string>(from._internal_metadata_);
}

void MessageSet::CopyFrom(const MessageSet& from) {
  // Without this return, Clear would empty the source before it is merged.
  if (&from == this) return;
  Clear();
  MergeImpl(*this, from);
}

void MessageSet::Clear() {
  extensions_.Clear();
  _internal_metadata_.Clear<std::string>();
}

size_t MessageSet::ByteSizeLong() const {
  // An item with type id 1000 and a 2-byte payload adds 9: two group tags, three bytes for the
  // type id, two for the payload's tag and length, and the payload.
  const size_t total = extensions_.MessageSetByteSize() + unknown_fields().size();
  // Stays unwritten when both are zero, so that the default instance is never written.
  cached_size_.Set(static_cast<int>(total));
  return total;
}

uint8_t* MessageSet::_InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const {
  target = extensions_.InternalSerializeMessageSetWithCachedSizesToArray(&default_instance(),
                                                                         target, stream);
  const std::string& unknown = unknown_fields();
  return stream->WriteRaw(unknown.data(), static_cast<int>(unknown.size()), target);
}

// cached_size_ is not exchanged, so sizes must be computed again before either side is serialized.
void MessageSet::InternalSwap(MessageSet* other) {
  extensions_.InternalSwap(&other->extensions_);
  std::swap(_internal_metadata_, other->_internal_metadata_);
}

}  // namespace bridge
}  // namespace KVTx_proto2
