/*
 * Keeps a whole message as one string of raw bytes. The parse table's single fast entry sends
 * whatever tag comes first to ParseImpl, which appends everything up to the current limit;
 * ByteSizeLong and _InternalSerialize give the same bytes back. The table and the class data point
 * at each other, and merging and creation are reached through the class data. The constexpr
 * constructor leaves data_ null, so the reading methods check for null, while parsing and merging
 * need a target built with the arena constructor.
 */
#include "messages/implicit_weak_message.h"

#include "messages/arena.h"
#include "messages/io/coded_stream.h"
#include "messages/parse_context.h"

#include <cstddef>
#include <new>

namespace KVTx_proto2 {
namespace internal {

static_assert(sizeof(ImplicitWeakMessage) == 32);

// Built at compile time, so static initializers elsewhere can read it whatever order they run in.
constinit ImplicitWeakMessage implicit_weak_message_default_instance;

namespace {

using WeakTable = TcParseTable<0, 0, 0, 1, 2>;

// The extern declaration lets table_ take this address before the definition, which in turn needs
// table_.
extern const ClassDataLite<1> kImplicitWeakClassData;

}  // namespace

const WeakTable ImplicitWeakMessage::table_ = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &kImplicitWeakClassData.header, nullptr, nullptr},
    {{{&StubParseImpl<ImplicitWeakMessage>, TcFieldData()}}},
    {},
    {},
    {},
    {},
};

namespace {

const ClassDataLite<1> kImplicitWeakClassData = {
    {
        &implicit_weak_message_default_instance,
        &ImplicitWeakMessage::table_.header,
        nullptr,
        nullptr,
        &ImplicitWeakMessage::MergeImpl,
        MessageCreator(&ImplicitWeakMessage::NewImpl, sizeof(ImplicitWeakMessage)),
        24,
        true,
        false,
        0,
    },
    "",
};

}  // namespace

ImplicitWeakMessage::ImplicitWeakMessage(Arena* arena)
    : KVTx_MessageLite(arena),
      data_(arena != nullptr ? new(arena->AllocateFromStringBlock()) std::string()
                             : new std::string()) {}

ImplicitWeakMessage::~ImplicitWeakMessage() {
  // On an arena the string block runs the string's destructor.
  if (GetArena() == nullptr) delete data_;
}

const ImplicitWeakMessage& ImplicitWeakMessage::default_instance() {
  return implicit_weak_message_default_instance;
}

const ClassData* ImplicitWeakMessage::GetClassData() const {
  return &kImplicitWeakClassData.header;
}

void ImplicitWeakMessage::Clear() {
  // The null check keeps Clear harmless on the default instance.
  if (data_ != nullptr) data_->clear();
}

size_t ImplicitWeakMessage::ByteSizeLong() const {
  const size_t size = data_ == nullptr ? 0 : data_->size();
  cached_size_.Set(static_cast<int>(size));
  return size;
}

uint8_t* ImplicitWeakMessage::_InternalSerialize(uint8_t* target,
                                                 io::EpsCopyOutputStream* stream) const {
  if (data_ == nullptr) return target;
  return stream->WriteRaw(data_->data(), static_cast<int>(data_->size()), target);
}

const char* ImplicitWeakMessage::ParseImpl(ImplicitWeakMessage* msg, const char* ptr,
                                           ParseContext* ctx) {
  std::string* const data = msg->data_;
  return ctx->AppendUntilEnd(ptr, [data](const char* p, int n) { data->append(p, n); });
}

// Appending suffices because, in the wire format, concatenated encodings of a message parse as
// their merge.
void ImplicitWeakMessage::MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from) {
  const auto& source = static_cast<const ImplicitWeakMessage&>(from);
  if (source.data_ != nullptr) static_cast<ImplicitWeakMessage&>(to).data_->append(*source.data_);
}

KVTx_MessageLite* ImplicitWeakMessage::NewImpl(const KVTx_MessageLite*, void* mem, Arena* arena) {
  return new (mem) ImplicitWeakMessage(arena);
}

}  // namespace internal
}  // namespace KVTx_proto2
