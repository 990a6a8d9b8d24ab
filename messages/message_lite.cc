/*
 * Creates, merges, parses and serialises messages without knowing their concrete type, by
 * following the sizes and function pointers in the record that GetClassData() returns. The parse
 * entries become a set of flags and an input kind, run the table-driven loop, then call the hook
 * and check required fields. The serialise entries compute the byte size before writing, which
 * also stores the cached sizes that _InternalSerialize relies on, and refuse a size above INT_MAX.
 * SerializeWithCachedSizesToArray skips that step and depends on the caller having done it.
 */
#include "messages/message_lite.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_buffer.h"
#include "corelib/strings/internal/resize_uninitialized.h"
#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/message_hook.h"
#include "messages/parse_context.h"

#include <bit>
#include <climits>
#include <cstring>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <span>

namespace KVTx_proto2 {

KVTx_MessageLite::~KVTx_MessageLite() = default;

namespace internal {

// The source name this file's fatal reports carry.
constexpr char kMessageLiteSource[] = "message_lite";

// ---------------------------------------------------------------------------------------------
// Creating objects

KVTx_MessageLite* MessageCreator::New(const KVTx_MessageLite* prototype,
                                      const KVTx_MessageLite* copy_source, Arena* arena) const {
  // Arena requests are rounded up to a multiple of 8, so an object of 70 bytes takes (70 + 7) & ~7
  // = 72. The heap request keeps the exact size, because DeleteInstance passes that same
  // object_size to the sized operator delete.
  void* const mem = arena != nullptr ? arena->Allocate((object_size + 7) & ~uint32_t{7})
                                     : ::operator new(object_size);
  return PlacementNew(prototype, copy_source, mem, arena);
}

namespace {

// Zeroes n bytes in place. Messages are a few dozen bytes and are made by the
// thousand while parsing; stores written here beat a call into the C library, which the
// compiler would otherwise turn this loop back into.
__attribute__((no_builtin("memset"))) void ZeroWords(char* p, size_t n) {
  // Works down from wide stores to single bytes. For n = 60, one 32-byte store leaves 28, three
  // 8-byte stores leave 4, and the last loop writes those 4 bytes.
  for (; n >= 32; n -= 32, p += 32) __builtin_memset_inline(p, 0, 32);
  for (; n >= 8; n -= 8, p += 8) __builtin_memset_inline(p, 0, 8);
  for (; n > 0; --n) *p++ = 0;
}

}  // namespace

void MessageCreator::ZeroFillOrCopy(const KVTx_MessageLite* copy_source, char* dst) const {
  // The first two words (virtual-table pointer and metadata) are written by the caller.
  constexpr size_t kHeader = 2 * sizeof(void*);
  // Only this kind reads copy_source, which must then be an object of the same type and size. Any
  // other kind that gets here is filled with zeros.
  if (init_kind == kCopyPrototype) {
    std::memcpy(dst + kHeader, reinterpret_cast<const char*>(copy_source) + kHeader,
                object_size - kHeader);
  } else {
    ZeroWords(dst + kHeader, object_size - kHeader);
  }
}

// ---------------------------------------------------------------------------------------------
// Unknown-field metadata

template <typename T>
T* InternalMetadata::mutable_unknown_fields_slow() {
  // Fetched before ptr_ is overwritten below; from then on the container is what remembers the
  // arena.
  Arena* const my_arena = arena();
  Container<T>* container;
  // An arena releases its memory without running destructors, so the container registers its own,
  // or the heap buffer of its string would leak. Without an arena, DeleteOutOfLineHelper has to
  // free the container.
  if (my_arena != nullptr) {
    void* const mem = my_arena->AllocateAlignedWithCleanup(
        sizeof(Container<T>), alignof(Container<T>),
        [](void* p) { static_cast<Container<T>*>(p)->~Container<T>(); });
    container = new (mem) Container<T>();
  } else {
    container = new Container<T>();
  }
  container->arena = my_arena;
  // The tag marks the word as pointing to a container rather than directly to an arena. It can
  // share the word because the container's alignment leaves the low bits of its address zero.
  ptr_ = reinterpret_cast<intptr_t>(container) | kUnknownFieldsTagMask;
  return &container->unknown_fields;
}

template <typename T>
void InternalMetadata::DoClear() {
  mutable_unknown_fields<T>()->clear();
}

template <typename T>
void InternalMetadata::DoMergeFrom(const T& other) {
  // Unknown fields are kept as encoded bytes, and in the wire format joining two encodings is the
  // same as merging them, so appending is enough.
  mutable_unknown_fields<T>()->append(other);
}

template <typename T>
void InternalMetadata::DoSwap(T* other) {
  mutable_unknown_fields<T>()->swap(*other);
}

// Applies only to a container made with plain new; one on an arena is destroyed by the cleanup
// registered for it. Resetting ptr_ keeps later calls from following the freed pointer.
template <typename T>
void InternalMetadata::DeleteOutOfLineHelper() {
  delete PtrValue<Container<T>>();
  ptr_ = 0;
}

// The template bodies are visible only in this source file, so the std::string versions are
// instantiated here for other translation units to link against.
template std::string* InternalMetadata::mutable_unknown_fields_slow<std::string>();
template void InternalMetadata::DoClear<std::string>();
template void InternalMetadata::DoMergeFrom<std::string>(const std::string& other);
template void InternalMetadata::DoSwap<std::string>(std::string* other);
template void InternalMetadata::DeleteOutOfLineHelper<std::string>();

void FailDynamicCast(const KVTx_MessageLite& from, const KVTx_MessageLite& to) {
  const KVTx_corex::string_view to_name = to.GetTypeName();
  // Reported separately because a dynamic message can carry the same type name as the generated
  // class, and the general text would then name one type twice.
  if (from.GetClassData()->dynamic) {
    FatalLog(
        kMessageLiteSource, 251,
        KVTx_corex::StrCat("Cannot downcast from a DynamicMessage to generated type ", to_name));
  }
  FatalLog(kMessageLiteSource, 256,
           KVTx_corex::StrCat("Cannot downcast ", from.GetTypeName(), " to ", to_name));
}

// ---------------------------------------------------------------------------------------------
// Merge routines behind the parse entries

namespace {

// The hook runs before the presence check, so it can see a message for which the parse then
// returns false because a required field is missing.
inline bool FinishParse(const ParseContext& ctx, KVTx_MessageLite* msg,
                        KVTx_MessageLite::ParseFlags flags) {
  CallMessageHook(*msg, HookLocation::kPostParse);
  return KVTx_MessageLite::CheckFieldPresence(ctx, *msg, flags);
}

}  // namespace

// Flat inputs up to this size are parsed from a copy on the stack.
constexpr size_t kMaxCopiedFlatInput = 512;

template <bool aliasing>
bool MergeFromImpl(KVTx_corex::string_view input, KVTx_MessageLite* msg,
                   const TcParseTableBase* table, KVTx_MessageLite::ParseFlags flags) {
  // Limits are ints measured from the buffer end; a larger input would overflow them.
  if (input.size() > static_cast<size_t>(kMaxFlatInputSize)) return false;
  const std::string_view flat(input.data(), input.size());
  // Shared by the two calls below, which differ only in whether the context also receives the
  // stack buffer. ptr has no value until the context's constructor sets it through &ptr, so the
  // context must be built before the loop starts.
  const auto parse = [&](auto... source) {
    const char* ptr;
    ParseContext ctx(ParseContext::DefaultRecursionLimit(), aliasing, &ptr, source...);
    ctx.set_check_required((flags & KVTx_MessageLite::kMergePartial) == 0);
    ptr = TcParser::ParseLoop(msg, ptr, &ctx, table);
    // A 0 or end-group tag at the top level is not an end.
    if (ptr == nullptr || !ctx.EndedAtLimit()) return false;
    return FinishParse(ctx, msg, flags);
  };
  // An input of exactly 512 bytes still takes the copy; one of 513 is parsed in place. The buffer
  // belongs to this block, and the parse is finished before the block is left.
  if (flat.size() <= kMaxCopiedFlatInput) {
    // A small input is parsed from a copy that carries its own slop, so that its last bytes
    // need no patch buffer (see InitFrom): for messages of a few dozen bytes that switch and
    // the slow paths of the fields it cuts cost more than the copy.
    char copy[kMaxCopiedFlatInput + kSlopBytes];
    return parse(flat, copy);
  }
  return parse(flat);
}

template <bool aliasing>
bool MergeFromImpl(io::ZeroCopyInputStream* input, KVTx_MessageLite* msg,
                   const TcParseTableBase* table, KVTx_MessageLite::ParseFlags flags) {
  const char* ptr;
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), aliasing, &ptr, input);
  ctx.set_check_required((flags & KVTx_MessageLite::kMergePartial) == 0);
  ptr = TcParser::ParseLoop(msg, ptr, &ctx, table);
  // A stream parse has to use up the whole stream. Stopping early at a 0 or end-group tag counts
  // as failure, even though the fields read up to there are already in the message.
  if (ptr == nullptr || !ctx.EndedAtEndOfStream()) return false;
  return FinishParse(ctx, msg, flags);
}

template <bool aliasing>
bool MergeFromImpl(BoundedZCIS input, KVTx_MessageLite* msg, const TcParseTableBase* table,
                   KVTx_MessageLite::ParseFlags flags) {
  // A negative count is refused before the context is built, so nothing is read from the stream.
  if (input.limit < 0) return false;
  const char* ptr;
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), aliasing, &ptr, input.zcis, input.limit);
  ctx.set_check_required((flags & KVTx_MessageLite::kMergePartial) == 0);
  ptr = TcParser::ParseLoop(msg, ptr, &ctx, table);
  // Only a parse that reached the byte count leaves a position to give the stream back; the
  // bytes read past an earlier stop may span several of the stream's blocks, which it cannot
  // take back.
  if (ptr == nullptr || !ctx.EndedAtLimit()) return false;
  // Hands back what was buffered past the limit, so the next reader of the stream starts right
  // after the counted bytes. This precedes the presence check, so the position is also right when
  // a required field is missing.
  ctx.BackUp(ptr);
  return FinishParse(ctx, msg, flags);
}

// The cord form of the merge.
template <typename T>
struct SourceWrapper;

// Keeps only a pointer, so the cord must outlive the wrapper. The entries below create the wrapper
// within the call expression, which meets that.
template <>
struct SourceWrapper<KVTx_corex::Cord> {
  explicit SourceWrapper(const KVTx_corex::Cord* c) : cord(c) {}

  template <bool aliasing>
  bool MergeInto(KVTx_MessageLite* msg, const TcParseTableBase* table,
                 KVTx_MessageLite::ParseFlags flags) const {
    // Small flat cords skip the stream.
    const std::optional<KVTx_corex::string_view> flat = cord->TryFlat();
    // TryFlat gives no value when the cord is split over several blocks. Such a cord, and a flat
    // one above the copy limit, is read block by block through the stream instead.
    if (flat.has_value() && flat->size() <= io::CodedInputStream::kMaxCordBytesToCopy) {
      return MergeFromImpl<aliasing>(*flat, msg, table, flags);
    }
    io::CordInputStream input(cord);
    return MergeFromImpl<aliasing>(&input, msg, table, flags);
  }

  const KVTx_corex::Cord* const cord;
};

// Gives the cord the same call shape as the other sources, so ParseFrom needs no special case for
// it.
template <bool aliasing>
bool MergeFromImpl(const SourceWrapper<KVTx_corex::Cord>& input, KVTx_MessageLite* msg,
                   const TcParseTableBase* table, KVTx_MessageLite::ParseFlags flags) {
  return input.template MergeInto<aliasing>(msg, table, flags);
}

template bool MergeFromImpl<false>(KVTx_corex::string_view, KVTx_MessageLite*,
                                   const TcParseTableBase*, KVTx_MessageLite::ParseFlags);
template bool MergeFromImpl<true>(KVTx_corex::string_view, KVTx_MessageLite*,
                                  const TcParseTableBase*, KVTx_MessageLite::ParseFlags);
template bool MergeFromImpl<false>(io::ZeroCopyInputStream*, KVTx_MessageLite*,
                                   const TcParseTableBase*, KVTx_MessageLite::ParseFlags);
template bool MergeFromImpl<true>(io::ZeroCopyInputStream*, KVTx_MessageLite*,
                                  const TcParseTableBase*, KVTx_MessageLite::ParseFlags);
template bool MergeFromImpl<false>(BoundedZCIS, KVTx_MessageLite*, const TcParseTableBase*,
                                   KVTx_MessageLite::ParseFlags);
template bool MergeFromImpl<true>(BoundedZCIS, KVTx_MessageLite*, const TcParseTableBase*,
                                  KVTx_MessageLite::ParseFlags);

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Type identity and the class-data driven operations

KVTx_TypeId KVTx_TypeId::Get(const KVTx_MessageLite& msg) {
  // A type is identified by the address of its class data, so comparing two types is a pointer
  // comparison.
  return KVTx_TypeId(msg.GetClassData());
}

KVTx_corex::string_view KVTx_TypeId::name() const {
  // Lite types hold their name in the class data itself; the others obtain it through their
  // descriptor methods.
  if (data_->lite) return KVTx_corex::string_view(data_->type_name());
  return data_->descriptor_methods()->get_type_name(data_);
}

KVTx_MessageLite* KVTx_MessageLite::New(Arena* arena) const {
  const internal::ClassData* const data = GetClassData();
  // This object serves only as the prototype. The copy source is the default instance, so the new
  // message starts with default values and not with the values set here.
  return data->creator.New(this, data->default_instance, arena);
}

// Copies by creating a default object of from's type and merging from into it. The type comes from
// the argument, so no check is needed before merge_impl.
KVTx_MessageLite* KVTx_MessageLite::KVTx_CopyConstruct(Arena* arena, const KVTx_MessageLite& from) {
  const internal::ClassData* const data = from.GetClassData();
  KVTx_MessageLite* const msg =
      data->creator.New(data->default_instance, data->default_instance, arena);
  data->merge_impl(*msg, from);
  return msg;
}

void KVTx_MessageLite::CheckTypeAndMergeFrom(const KVTx_MessageLite& other) {
  const internal::ClassData* const data = GetClassData();
  const internal::ClassData* const other_data = other.GetClassData();
  // merge_impl receives plain base references and cannot tell that the types differ, so the check
  // has to come first. A mismatch ends the process instead of returning an error.
  KVTX_PROTO_CHECK_AT(internal::kMessageLiteSource, 86, data == other_data,
                      KVTx_corex::StrCat("Invalid call to CheckTypeAndMergeFrom between types ",
                                         GetTypeName(), " and ", other.GetTypeName()));
  data->merge_impl(*this, other);
}

// Leaves out the type check above: the caller must pass the class data that belongs to both
// objects.
void KVTx_MessageLite::MergeFromWithClassData(const KVTx_MessageLite& other,
                                              const internal::ClassData* data) {
  data->merge_impl(*this, other);
}

bool KVTx_MessageLite::IsInitialized() const {
  const internal::ClassData* const data = GetClassData();
  // A null function means the type has nothing that could be missing, so such a message counts as
  // initialized.
  return data->is_initialized_impl == nullptr || data->is_initialized_impl(*this);
}

KVTx_corex::string_view KVTx_MessageLite::GetTypeName() const {
  return KVTx_TypeId::Get(*this).name();
}

std::string KVTx_MessageLite::InitializationErrorString() const {
  const internal::ClassData* const data = GetClassData();
  // Without descriptors the field names are unknown, so a lite message gets a fixed text, whether
  // or not something is missing.
  if (data->lite) return "(cannot determine missing fields for lite message)";
  return data->descriptor_methods()->initialization_error_string(*this);
}

std::string KVTx_MessageLite::DebugString() const {
  const internal::ClassData* const data = GetClassData();
  if (data->lite) {
    return KVTx_corex::StrCat("MessageLite at 0x",
                              KVTx_corex::Hex(reinterpret_cast<uintptr_t>(this)));
  }
  return data->descriptor_methods()->debug_string(*this);
}

// Reads the number stored at the byte offset given by the class data. It is what the last size
// computation left there and goes stale as soon as the message changes.
int KVTx_MessageLite::GetCachedSize() const {
  return internal::TcParser::RefAt<internal::CachedSize>(this, GetClassData()->cached_size_at)
      .Get();
}

void KVTx_MessageLite::CheckHasBitConsistency() const {
  internal::TcParser::CheckHasBitConsistency(this, GetTcParseTable());
}

// Does nothing for a heap message or for a type without such a hook, so callers need not test for
// either.
void KVTx_MessageLite::OnDemandRegisterArenaDtor(Arena* arena) {
  const internal::ClassData* const data = GetClassData();
  if (arena != nullptr && data->arena_dtor_hook != nullptr) data->arena_dtor_hook(*this, arena);
}

// Ends the object's life but leaves its memory alone, for storage that someone else releases. The
// destructor is virtual, so the concrete type's destructor runs.
void KVTx_MessageLite::DestroyInstance() {
  this->~KVTx_MessageLite();
}

void KVTx_MessageLite::DeleteInstance() {
  // The size has to be read first: GetClassData() is a virtual call and must not be made on a
  // destroyed object.
  const uint32_t size = GetClassData()->creator.object_size;
  this->~KVTx_MessageLite();
  ::operator delete(static_cast<void*>(this), size);
}

const internal::TcParseTableBase* KVTx_MessageLite::GetTcParseTable() const {
  const internal::ClassData* const data = GetClassData();
  // Types without a ready-made table get one through their descriptor methods, so a lite type has
  // to supply its table here.
  if (KVTX_PREDICT_TRUE(data->parse_table != nullptr)) return data->parse_table;
  return data->descriptor_methods()->get_tc_table(*this);
}

// Merges into this object without clearing it, and leaves the hook and the required-field check to
// the outer parse.
const char* KVTx_MessageLite::_InternalParse(const char* ptr, internal::ParseContext* ctx) {
  return internal::TcParser::ParseLoop(this, ptr, ctx, GetTcParseTable());
}

// ---------------------------------------------------------------------------------------------
// Parse entries

template <KVTx_MessageLite::ParseFlags flags, typename Input>
bool KVTx_MessageLite::ParseFrom(const Input& input) {
  // Clearing happens before the input is looked at, so a parse that is refused, for example for
  // its size, still leaves the message empty. Merge flags skip it, and fields read before an error
  // remain set.
  if constexpr ((flags & kParse) != 0) Clear();
  constexpr bool kAliasing = (flags & kMergeWithAliasing) != 0;
  return internal::MergeFromImpl<kAliasing>(input, this, GetTcParseTable(), flags);
}

bool KVTx_MessageLite::CheckFieldPresence(const internal::ParseContext& ctx,
                                          const KVTx_MessageLite& msg, ParseFlags flags) {
  if ((flags & kMergePartial) != 0) return true;
  // A parse into a cleared message only needs the full check when a required field was seen
  // missing on the way.
  if ((flags & kParse) != 0 && !ctx.missing_required()) return true;
  // A merge ends up here whatever the context noted, because a required field absent from this
  // input may have been set by an earlier one.
  return msg.IsInitialized();
}

bool KVTx_MessageLite::ParseFromString(KVTx_corex::string_view data) {
  return ParseFrom<kParse>(data);
}
bool KVTx_MessageLite::ParsePartialFromString(KVTx_corex::string_view data) {
  return ParseFrom<kParsePartial>(data);
}
bool KVTx_MessageLite::MergeFromString(KVTx_corex::string_view data) {
  return ParseFrom<kMerge>(data);
}
bool KVTx_MessageLite::MergePartialFromString(KVTx_corex::string_view data) {
  return ParseFrom<kMergePartial>(data);
}
// String fields may point into data instead of owning a copy, so data has to stay alive and
// unchanged for as long as the message uses them.
bool KVTx_MessageLite::ParseFromStringWithAliasing(KVTx_corex::string_view data) {
  return ParseFrom<kParseWithAliasing>(data);
}

namespace {
// A negative size becomes a huge view, which the flat merge refuses.
KVTx_corex::string_view ArrayView(const void* data, int size) {
  // With a 64-bit size_t, -1 turns into 2^64 - 1, far above the limit. ParseFromArray(data, -1)
  // therefore clears the message and returns false without reading data.
  return KVTx_corex::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

bool KVTx_MessageLite::ParseFromArray(const void* data, int size) {
  return ParseFrom<kParse>(ArrayView(data, size));
}
bool KVTx_MessageLite::ParsePartialFromArray(const void* data, int size) {
  return ParseFrom<kParsePartial>(ArrayView(data, size));
}
bool KVTx_MessageLite::ParseFromArrayWithAliasing(const void* data, int size) {
  return ParseFrom<kParseWithAliasing>(ArrayView(data, size));
}

bool KVTx_MessageLite::ParseFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  return ParseFrom<kParse>(input);
}
bool KVTx_MessageLite::ParsePartialFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  return ParseFrom<kParsePartial>(input);
}
bool KVTx_MessageLite::ParseFromZeroCopyStreamWithAliasing(io::ZeroCopyInputStream* input) {
  return ParseFrom<kParseWithAliasing>(input);
}

// Reads exactly size bytes: a stream that ends sooner makes the parse fail, and later bytes stay
// available to the next reader.
bool KVTx_MessageLite::ParseFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input, int size) {
  return ParseFrom<kParse>(internal::BoundedZCIS{input, size});
}
bool KVTx_MessageLite::ParsePartialFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input,
                                                             int size) {
  return ParseFrom<kParsePartial>(internal::BoundedZCIS{input, size});
}
bool KVTx_MessageLite::MergeFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input, int size) {
  return ParseFrom<kMerge>(internal::BoundedZCIS{input, size});
}
bool KVTx_MessageLite::MergePartialFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input,
                                                             int size) {
  return ParseFrom<kMergePartial>(internal::BoundedZCIS{input, size});
}
bool KVTx_MessageLite::ParseFromBoundedZeroCopyStreamWithAliasing(io::ZeroCopyInputStream* input,
                                                                  int size) {
  return ParseFrom<kParseWithAliasing>(internal::BoundedZCIS{input, size});
}

bool KVTx_MessageLite::ParseFromString(const KVTx_corex::Cord& data) {
  return ParseFrom<kParse>(internal::SourceWrapper<KVTx_corex::Cord>(&data));
}
bool KVTx_MessageLite::ParsePartialFromString(const KVTx_corex::Cord& data) {
  return ParseFrom<kParsePartial>(internal::SourceWrapper<KVTx_corex::Cord>(&data));
}
bool KVTx_MessageLite::MergeFromString(const KVTx_corex::Cord& data) {
  return ParseFrom<kMerge>(internal::SourceWrapper<KVTx_corex::Cord>(&data));
}
bool KVTx_MessageLite::MergePartialFromString(const KVTx_corex::Cord& data) {
  return ParseFrom<kMergePartial>(internal::SourceWrapper<KVTx_corex::Cord>(&data));
}

bool KVTx_MessageLite::MergeFromImpl(io::CodedInputStream* input, ParseFlags flags) {
  // Lets the parse loop, which reads blocks, pull its input from the coded stream, while the
  // recursion budget and aliasing choice are taken over from that stream.
  ZeroCopyCodedInputStream zcis(input);
  const char* ptr;
  internal::ParseContext ctx(input->RecursionBudget(), input->aliasing_enabled(), &ptr, &zcis);
  // Stop exactly at the message's end: the refill looks for the terminating tag.
  ctx.set_open_groups(0);
  ctx.set_check_required((flags & kMergePartial) == 0);
  if (input->force_eager_parsing()) ctx.set_lazy_mode(1);
  ctx.set_extension_lookup(input->extension_pool(), input->extension_factory());
  ptr = internal::TcParser::ParseLoop(this, ptr, &ctx, GetTcParseTable());
  if (ptr == nullptr) return false;
  // Returns the unread bytes to the coded stream before its end state is set, so the caller
  // continues right after this message.
  ctx.BackUp(ptr);
  if (ctx.EndedAtEndOfStream()) {
    input->SetConsumed();
  } else {
    // A message may also end at a tag, as a group does. The context keeps that tag reduced by one,
    // so one is added back: the end-group tag of field 1 is (1 << 3) | 4 = 12, held as 11. A
    // position past the limit means the message was cut off.
    if (ctx.PositionBeyondLimit(ptr)) return false;
    // The caller checks which tag ended the message.
    input->SetLastTag(ctx.end_tag_minus_one() + 1);
  }
  internal::CallMessageHook(*this, HookLocation::kPostParse);
  return CheckFieldPresence(ctx, *this, flags);
}

bool KVTx_MessageLite::ParseFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergeFromImpl(input, kParse);
}
bool KVTx_MessageLite::ParsePartialFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergeFromImpl(input, kParsePartial);
}
bool KVTx_MessageLite::MergeFromCodedStream(io::CodedInputStream* input) {
  return MergeFromImpl(input, kMerge);
}
bool KVTx_MessageLite::MergePartialFromCodedStream(io::CodedInputStream* input) {
  return MergeFromImpl(input, kMergePartial);
}

bool KVTx_MessageLite::ParseFromFileDescriptor(int file_descriptor) {
  io::FileInputStream input(file_descriptor);
  // To the parser a failed read looks like the end of the input. If it happens on a field boundary
  // the parse itself succeeds, so errno is what separates a complete file from a broken read.
  return ParseFromZeroCopyStream(&input) && input.GetErrno() == 0;
}
bool KVTx_MessageLite::ParsePartialFromFileDescriptor(int file_descriptor) {
  io::FileInputStream input(file_descriptor);
  return ParsePartialFromZeroCopyStream(&input) && input.GetErrno() == 0;
}

bool KVTx_MessageLite::ParseFromIstream(std::istream* input) {
  io::IstreamInputStream zero_copy_input(input);
  // Parsing also stops when the istream fails for another reason, so success additionally requires
  // that it really reached its end.
  return ParseFromZeroCopyStream(&zero_copy_input) && input->eof();
}
bool KVTx_MessageLite::ParsePartialFromIstream(std::istream* input) {
  io::IstreamInputStream zero_copy_input(input);
  return ParsePartialFromZeroCopyStream(&zero_copy_input) && input->eof();
}

// ---------------------------------------------------------------------------------------------
// Serialise entries

namespace {

// Sizes that do not fit an int are refused.
constexpr size_t kMaxSerializedSize = INT_MAX;

// Needs room for size bytes at target, and size must come from a ByteSizeLong call just made on
// msg, since nested lengths are taken from the cached sizes. The hook runs after that call and so
// must leave the message unchanged.
void SerializeToArrayImpl(const KVTx_MessageLite& msg, uint8_t* target, int size) {
  internal::CallMessageHook(msg, HookLocation::kPreSerialize);
  io::EpsCopyOutputStream out(target, size,
                              io::CodedOutputStream::IsDefaultSerializationDeterministic());
  uint8_t* const end = msg._InternalSerialize(target, &out);
  KVTX_PROTO_DCHECK(end == target + size && !out.HadError(),
                    "ByteSizeLong and _InternalSerialize disagree");
  (void)end;
}

}  // namespace

bool KVTx_MessageLite::AppendPartialToString(std::string* output) const {
  const size_t old_size = output->size();
  const size_t byte_size = ByteSizeLong();
  if (byte_size > kMaxSerializedSize) return false;
  // The size check comes first, so a refused message leaves output untouched. The new bytes are
  // not zeroed because the serialiser overwrites them. With 3 bytes present and a 5-byte message,
  // the string grows to 8 and writing starts at offset 3; data() is taken after the resize, which
  // may move the buffer.
  KVTx_corex::strings_internal::STLStringResizeUninitializedAmortized(output, old_size + byte_size);
  SerializeToArrayImpl(*this, reinterpret_cast<uint8_t*>(output->data() + old_size),
                       static_cast<int>(byte_size));
  return true;
}
// Gives the same result as the partial form: a missing required field does not make it fail.
bool KVTx_MessageLite::AppendToString(std::string* output) const {
  return AppendPartialToString(output);
}
bool KVTx_MessageLite::SerializePartialToString(std::string* output) const {
  output->clear();
  return AppendPartialToString(output);
}
bool KVTx_MessageLite::SerializeToString(std::string* output) const {
  return SerializePartialToString(output);
}

bool KVTx_MessageLite::SerializePartialToArray(void* data, int size) const {
  const size_t byte_size = ByteSizeLong();
  // The first test keeps the cast in the second within range. A larger array is accepted, but only
  // byte_size bytes are written and the count is not returned, so the caller must know it from the
  // size.
  if (byte_size > kMaxSerializedSize || static_cast<int>(byte_size) > size) return false;
  SerializeToArrayImpl(*this, static_cast<uint8_t*>(data), static_cast<int>(byte_size));
  return true;
}
bool KVTx_MessageLite::SerializeToArray(void* data, int size) const {
  return SerializePartialToArray(data, size);
}

// A refused message gives an empty string, the same as a message with nothing set; callers that
// must tell them apart need a form returning bool.
std::string KVTx_MessageLite::SerializePartialAsString() const {
  std::string output;
  if (!AppendPartialToString(&output)) output.clear();
  return output;
}
std::string KVTx_MessageLite::SerializeAsString() const {
  return SerializePartialAsString();
}

// Requires a ByteSizeLong call on this message with no change since, and that many bytes of room
// at target. Returns the position after the last byte written.
uint8_t* KVTx_MessageLite::SerializeWithCachedSizesToArray(uint8_t* target) const {
  const int size = GetCachedSize();
  internal::CallMessageHook(*this, HookLocation::kPreSerialize);
  io::EpsCopyOutputStream out(target, size,
                              io::CodedOutputStream::IsDefaultSerializationDeterministic());
  return _InternalSerialize(target, &out);
}

bool KVTx_MessageLite::SerializePartialToCodedStream(io::CodedOutputStream* output) const {
  const size_t size = ByteSizeLong();
  if (size > kMaxSerializedSize) return false;
  const int64_t original_byte_count = output->ByteCount();
  internal::CallMessageHook(*this, HookLocation::kPreSerialize);
  // Writes straight into the stream's current buffer. The flush that follows settles what is still
  // held in the write-ahead area, so that ByteCount() below covers the whole message.
  output->SetCur(_InternalSerialize(output->Cur(), output->EpsCopy()));
  output->SetCur(output->EpsCopy()->FlushAndResetBuffer(output->Cur()));
  if (output->HadError()) return false;
  const int64_t bytes_produced_by_serialization = output->ByteCount() - original_byte_count;
  const int64_t byte_size_before_serialization = static_cast<int64_t>(size);
  // Measuring again tells the two causes apart. If the size has changed, the message was modified
  // during the write; if it is the same, the size calculation and the serialiser disagree. Either
  // case ends the process.
  if (bytes_produced_by_serialization != byte_size_before_serialization) {
    const int64_t byte_size_after_serialization = static_cast<int64_t>(ByteSizeLong());
    KVTX_PROTO_CHECK_AT(
        internal::kMessageLiteSource, 183,
        byte_size_before_serialization == byte_size_after_serialization,
        KVTx_corex::StrCat(GetTypeName(), " was modified concurrently during serialization."));
    KVTX_PROTO_CHECK_AT(internal::kMessageLiteSource, 186,
                        bytes_produced_by_serialization == byte_size_before_serialization,
                        KVTx_corex::StrCat("Byte size calculation and serialization were "
                                           "inconsistent.  This may indicate a bug in protocol "
                                           "buffers or it may be caused by concurrent "
                                           "modification of ",
                                           GetTypeName(), "."));
  }
  return true;
}
bool KVTx_MessageLite::SerializeToCodedStream(io::CodedOutputStream* output) const {
  return SerializePartialToCodedStream(output);
}

bool KVTx_MessageLite::SerializePartialToZeroCopyStream(io::ZeroCopyOutputStream* output) const {
  internal::CallMessageHook(*this, HookLocation::kPreSerialize);
  // Needed for more than the limit test: it refreshes the cached sizes that _InternalSerialize
  // writes as the lengths of nested messages. Here it runs after the hook, not before it.
  const size_t size = ByteSizeLong();
  if (size > kMaxSerializedSize) return false;
  uint8_t* target;
  io::EpsCopyOutputStream stream(
      output, io::CodedOutputStream::IsDefaultSerializationDeterministic(), &target);
  target = _InternalSerialize(target, &stream);
  // Gives the unused rest of the last block back to the output; without this, the stream would
  // count bytes that were never written.
  stream.Trim(target);
  return !stream.HadError();
}
bool KVTx_MessageLite::SerializeToZeroCopyStream(io::ZeroCopyOutputStream* output) const {
  return SerializePartialToZeroCopyStream(output);
}

bool KVTx_MessageLite::AppendPartialToString(KVTx_corex::Cord* output) const {
  const size_t size = ByteSizeLong();
  if (size > kMaxSerializedSize) return false;
  internal::CallMessageHook(*this, HookLocation::kPreSerialize);
  KVTx_corex::CordBuffer buffer;
  // An existing cord offers the spare room of its last block, or a new buffer of at least 16
  // bytes. For an empty cord, a message of up to 15 bytes fits the inline space of a default
  // CordBuffer, so no block is allocated.
  if (!output->empty()) {
    buffer = output->GetAppendBuffer(size, 16);
  } else if (size >= 16) {
    buffer = KVTx_corex::CordBuffer::CreateWithDefaultLimit(size);
  }
  const std::span<char> room = buffer.available();
  const bool deterministic = io::CodedOutputStream::IsDefaultSerializationDeterministic();
  // The whole message fits one buffer, so no stream is needed. The serialiser writes behind the
  // buffer's back, which is why its length has to be raised before it is appended.
  if (room.size() >= size) {
    io::EpsCopyOutputStream out(room.data(), static_cast<int>(size), deterministic);
    _InternalSerialize(reinterpret_cast<uint8_t*>(room.data()), &out);
    buffer.IncreaseLengthBy(size);
    output->Append(std::move(buffer));
    return true;
  }
  // Too large for one block: continue in the buffer's room, then in new cord blocks.
  const size_t old_length = output->size() + buffer.length();
  // The buffer may hold bytes taken from the cord's tail, so the old length counts both parts: a
  // cord left with 80 bytes and a buffer holding 20 make 100. The sum with size tells the stream
  // how much to expect in total.
  io::CordOutputStream stream(std::move(*output), std::move(buffer), old_length + size);
  void* data;
  int data_size;
  stream.Next(&data, &data_size);
  uint8_t* target;
  io::EpsCopyOutputStream out(data, data_size, &stream, deterministic, &target);
  target = _InternalSerialize(target, &out);
  // Trimming comes before Consume() so that the unused end of the last block does not become part
  // of the cord. output was moved from above, so it is given its content back even when the write
  // had an error.
  out.Trim(target);
  *output = stream.Consume();
  return !out.HadError();
}
bool KVTx_MessageLite::AppendToString(KVTx_corex::Cord* output) const {
  return AppendPartialToString(output);
}
bool KVTx_MessageLite::SerializePartialToString(KVTx_corex::Cord* output) const {
  output->Clear();
  return AppendPartialToString(output);
}
bool KVTx_MessageLite::SerializeToString(KVTx_corex::Cord* output) const {
  return SerializePartialToString(output);
}
KVTx_corex::Cord KVTx_MessageLite::SerializePartialAsCord() const {
  KVTx_corex::Cord output;
  if (!AppendPartialToString(&output)) output.Clear();
  return output;
}
KVTx_corex::Cord KVTx_MessageLite::SerializeAsCord() const {
  return SerializePartialAsCord();
}

bool KVTx_MessageLite::SerializePartialToFileDescriptor(int file_descriptor) const {
  io::FileOutputStream output(file_descriptor);
  // The tail of the data may still be buffered, and a write error there shows only when it is
  // flushed, so Flush() is part of the result.
  return SerializePartialToZeroCopyStream(&output) && output.Flush();
}
bool KVTx_MessageLite::SerializeToFileDescriptor(int file_descriptor) const {
  return SerializePartialToFileDescriptor(file_descriptor);
}

bool KVTx_MessageLite::SerializePartialToOstream(std::ostream* output) const {
  {
    io::OstreamOutputStream zero_copy_output(output);
    if (!SerializePartialToZeroCopyStream(&zero_copy_output)) return false;
  }
  // The last buffered bytes are written when the stream above is destroyed; a failure there
  // shows only in the ostream's state. "Partial" waives required fields, not the write.
  return output->good();
}
bool KVTx_MessageLite::SerializeToOstream(std::ostream* output) const {
  return SerializePartialToOstream(output);
}

}  // namespace KVTx_proto2
