/*
 * Copies, hands over and writes messages through the base interface, without knowing their
 * concrete type. Copying takes two steps, New on the target arena and then CheckTypeAndMergeFrom,
 * so contents are duplicated while each object stays on its own arena or heap. Memory an arena
 * cannot reclaim by itself is tied to it through a registered cleanup. The message and extension
 * writers take the coded stream's cursor, write, and store the advanced cursor back.
 */
#include "messages/generated_message_util.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/io/coded_stream.h"
#include "messages/message_hook.h"
#include "messages/string_piece_field.h"

#include <memory>
#include <string>

namespace KVTx_proto2 {
namespace internal {

constinit std::atomic<uint8_t> init_protobuf_defaults_state{0};

// Several threads may get here having loaded 0; the function-local static lets one run the lambda
// while the others wait, so each returns with the state at 1.
void InitProtobufDefaultsSlow() {
  // Default instances and the empty string are constant data; this only records that the
  // initialisation step has happened.
  static const bool done = [] {
    init_protobuf_defaults_state.store(1, std::memory_order_release);
    return true;
  }();
  (void)done;
}

KVTx_MessageLite* GetOwnedMessageInternal(Arena* message_arena, KVTx_MessageLite* submessage,
                                          Arena* submessage_arena) {
  if (message_arena != nullptr && submessage_arena == nullptr) {
    if (submessage != nullptr) {
      message_arena->AddCleanup(submessage,
                                [](void* p) { delete static_cast<KVTx_MessageLite*>(p); });
    }
    return submessage;
  }
  // Heap to heap and arena to arena (even the same arena) also copy. submessage must not be null
  // here, since New is called through it.
  KVTx_MessageLite* const copy = submessage->New(message_arena);
  copy->CheckTypeAndMergeFrom(*submessage);
  return copy;
}

KVTx_corex::Cord* NewOneofCord(Arena* arena) {
  if (arena == nullptr) return new KVTx_corex::Cord();
  return ::new (arena->AllocateAlignedWithCleanup(
      sizeof(KVTx_corex::Cord), alignof(KVTx_corex::Cord),
      [](void* p) { static_cast<KVTx_corex::Cord*>(p)->~Cord(); })) KVTx_corex::Cord();
}

StringPieceField* NewOneofStringPiece(Arena* arena) {
  // On an arena its scratch buffer is arena memory too: nothing to destroy.
  if (arena == nullptr) return new StringPieceField();
  // Rounds the size up to a multiple of 8: 20 would become 24, and 24 stays 24.
  return ::new (arena->Allocate((sizeof(StringPieceField) + 7) & ~size_t{7}))
      StringPieceField(arena);
}

namespace {
// Never destroyed: other static objects may still read it while the process ends.
union EmptyCord {
  constexpr EmptyCord() : value() {}
  // A union does not destroy its members, so this empty body leaves the cord readable.
  ~EmptyCord() {}
  KVTx_corex::Cord value;
};
constinit EmptyCord empty_cord;
}  // namespace

const KVTx_corex::Cord& GetEmptyCord() {
  return empty_cord.value;
}

void RegisterArenaDestructor(Arena* arena, KVTx_MessageLite* msg) {
  // Destructor only, no delete: the message's storage belongs to the arena, unlike the heap
  // message adopted in GetOwnedMessageInternal.
  arena->AddCleanup(msg, [](void* p) { static_cast<KVTx_MessageLite*>(p)->~KVTx_MessageLite(); });
}

KVTx_MessageLite* DuplicateIfNonNullInternal(KVTx_MessageLite* m) {
  if (m == nullptr) return nullptr;
  KVTx_MessageLite* const copy = m->New(nullptr);
  copy->CheckTypeAndMergeFrom(*m);
  return copy;
}

void GenericSwap(KVTx_MessageLite* a, KVTx_MessageLite* b) {
  std::unique_ptr<KVTx_MessageLite> tmp(a->New(nullptr));
  tmp->CheckTypeAndMergeFrom(*a);
  // Merging adds to what the target holds, so each side is cleared first; a's old contents survive
  // only in tmp by then.
  a->Clear();
  a->CheckTypeAndMergeFrom(*b);
  b->Clear();
  b->CheckTypeAndMergeFrom(*tmp);
}

void SerializeMessageNoTable(const KVTx_MessageLite* msg, io::CodedOutputStream* output) {
  CallMessageHook(*msg, HookLocation::kPreSerialize);
  // Without SetCur the next writer would start at the old cursor and overwrite this message.
  output->SetCur(msg->_InternalSerialize(output->Cur(), output->EpsCopy()));
}

void SerializeNotImplemented(int field_number) {
  // 351 is a literal printed in the message, and the death test matches it.
  FatalLog("generated_message_util", 351,
           KVTx_corex::StrCat("Not implemented field number ", field_number));
}

template <>
bool IsNull<9>(const void* ptr) {
  return static_cast<const ArenaStringPtr*>(ptr)->Get().empty();
}
template <>
bool IsNull<12>(const void* ptr) {
  return static_cast<const ArenaStringPtr*>(ptr)->Get().empty();
}
template <>
bool IsNull<10>(const void* ptr) {
  // ptr is the address of the pointer field, so a present but empty sub-message is not null.
  return *static_cast<const KVTx_MessageLite* const*>(ptr) == nullptr;
}
template <>
bool IsNull<11>(const void* ptr) {
  return *static_cast<const KVTx_MessageLite* const*>(ptr) == nullptr;
}

void ExtensionSerializer(const KVTx_MessageLite* extendee, const uint8_t* base, uint32_t offset,
                         uint32_t start, uint32_t end, io::CodedOutputStream* output) {
  const auto& set = *reinterpret_cast<const ExtensionSet*>(base + offset);
  output->SetCur(set._InternalSerialize(extendee, static_cast<int>(start), static_cast<int>(end),
                                        output->Cur(), output->EpsCopy()));
}

void UnknownFieldSerializerLite(const uint8_t* base, uint32_t offset, uint32_t tag,
                                uint32_t has_offset, io::CodedOutputStream* output) {
  const auto& metadata = *reinterpret_cast<const InternalMetadata*>(base + offset);
  const std::string& unknown = metadata.unknown_fields<std::string>(GetEmptyStringAlreadyInited());
  output->WriteString(unknown);
}

void DestroyString(const void* s) {
  // Ends the string's lifetime but leaves the storage of the object itself to its holder.
  static_cast<const std::string*>(s)->~basic_string();
}

}  // namespace internal
}  // namespace KVTx_proto2
