#pragma once

// Runtime functions that generated message classes call besides the message base: the
// once-only initialisation of default-instance data, handing sub-messages between arenas,
// copying and swapping messages of unknown concrete type, and serialiser support.

#include "messages/message_lite.h"

#include <atomic>
#include <cstdint>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Arena;

namespace io {
class CodedOutputStream;
}  // namespace io

namespace internal {

class StringPieceField;

// 0 until default-instance data was initialised; then 1 (published with release ordering).
extern std::atomic<uint8_t> init_protobuf_defaults_state;

// Records, once, that default-instance data is initialised. Safe against concurrent callers.
void InitProtobufDefaultsSlow();
// Readers of default data call this first.
inline void InitProtobufDefaults() {
  if (KVTX_PREDICT_FALSE(init_protobuf_defaults_state.load(std::memory_order_acquire) == 0)) {
    InitProtobufDefaultsSlow();
  }
}
// Weak defaults need nothing.
inline void InitWeakDefaults() {}

// What to store in a message on `message_arena` when a caller hands over `submessage`, which
// lives on `submessage_arena`: a heap submessage given to an arena message becomes the arena's
// (deleted with it); in every other case a new copy on the message arena, the given submessage
// staying with its owner.
KVTx_MessageLite* GetOwnedMessageInternal(Arena* message_arena, KVTx_MessageLite* submessage,
                                          Arena* submessage_arena);

// A new heap message of m's type with m merged in; null for null.
KVTx_MessageLite* DuplicateIfNonNullInternal(KVTx_MessageLite* m);

// Storage of a live oneof member held by pointer: a new empty cord (on the arena with its
// destructor registered, or on the heap) and a new empty string piece that records the arena.
KVTx_corex::Cord* NewOneofCord(Arena* arena);
StringPieceField* NewOneofStringPiece(Arena* arena);
// What a cord member reads while its oneof holds another member.
const KVTx_corex::Cord& GetEmptyCord();

// For message types whose fields own heap memory even on an arena (cords, inlined strings): has
// the arena run the message's destructor.
void RegisterArenaDestructor(Arena* arena, KVTx_MessageLite* msg);

// Swaps the contents of two messages of one type through a temporary heap copy.
void GenericSwap(KVTx_MessageLite* a, KVTx_MessageLite* b);

// ----- Serialiser support.

// Calls the message hook, then writes the message at the coded stream's position.
void SerializeMessageNoTable(const KVTx_MessageLite* msg, io::CodedOutputStream* output);
// A field the serialiser cannot write; ends the process.
[[noreturn]] void SerializeNotImplemented(int field_number);
// Whether a field holds nothing to write: an empty string (types 9 and 12) or a null
// sub-message (types 10 and 11). `ptr` points at the field.
template <int type>
bool IsNull(const void* ptr);
// Writes the extensions with start <= number < end of the extension set at base + offset (the
// extendable `extendee`'s); nothing when the set is empty. Sizes must have been computed.
void ExtensionSerializer(const KVTx_MessageLite* extendee, const uint8_t* base, uint32_t offset,
                         uint32_t start, uint32_t end, io::CodedOutputStream* output);
// Writes the unknown-field bytes of the metadata at base + offset, as they are.
void UnknownFieldSerializerLite(const uint8_t* base, uint32_t offset, uint32_t tag,
                                uint32_t has_offset, io::CodedOutputStream* output);
// Destroys the std::string at `s`, freeing its heap buffer.
void DestroyString(const void* s);

}  // namespace internal
}  // namespace KVTx_proto2
