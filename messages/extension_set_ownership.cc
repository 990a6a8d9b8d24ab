// Message extensions handed between owners: a caller's message set into the set (adopted, or
// copied onto the set's arena), and a set's message released to the caller (copied off an
// arena), singular or the last element of a repeated one, with the unsafe forms that hand the
// object itself.

#include "messages/extension_set.h"

#include "messages/arena.h"
#include "messages/check_failure.h"
#include "messages/extension_set_inl.h"
#include "messages/extension_set_internal.h"
#include "messages/message_lite.h"
#include "messages/wire_format_lite.h"

namespace KVTx_proto2 {
namespace internal {

// A null message clears the record. Otherwise the arenas decide: equal ones, or a heap message
// given to an arena set, keep the object itself, while a message from a different arena is copied
// and the original stays with its arena.
void ExtensionSet::SetAllocatedMessage(int number, uint8_t type, const FieldDescriptor* descriptor,
                                       KVTx_MessageLite* message) {
  if (message == nullptr) {
    ClearExtension(number);
    return;
  }
  Arena* const message_arena = message->GetArena();
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = false;
    ext->is_pointer = true;
    ext->is_lazy = false;
  } else if (ext->is_lazy) {
    // The holder gets the set's arena and settles ownership itself, so the steps below are
    // skipped.
    ext->lazymessage_value->SetAllocatedMessage(message, arena_);
    ext->is_cleared = false;
    return;
  } else if (arena_ == nullptr) {
    // On the heap the old message must go before its pointer is overwritten; on an arena it stays
    // until the arena goes.
    delete ext->message_value;
  }
  if (message_arena == arena_) {
    ext->message_value = message;
  } else if (message_arena == nullptr) {
    ext->message_value = message;
    // Ties the heap object to the arena, which deletes it at cleanup.
    arena_->AddCleanup(message, [](void* p) { delete static_cast<KVTx_MessageLite*>(p); });
  } else {
    ext->message_value = message->New(arena_);
    ext->message_value->CheckTypeAndMergeFrom(*message);
  }
  ext->is_cleared = false;
}

// Stores the pointer whatever arena the message is on, with no copy and no cleanup entry. The
// caller must see to it that the object lives long enough.
void ExtensionSet::UnsafeArenaSetAllocatedMessage(int number, uint8_t type,
                                                  const FieldDescriptor* descriptor,
                                                  KVTx_MessageLite* message) {
  if (message == nullptr) {
    ClearExtension(number);
    return;
  }
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = false;
    ext->is_pointer = true;
    ext->is_lazy = false;
  } else if (ext->is_lazy) {
    ext->lazymessage_value->UnsafeArenaSetAllocatedMessage(message, arena_);
    ext->is_cleared = false;
    return;
  } else if (arena_ == nullptr) {
    delete ext->message_value;
  }
  ext->message_value = message;
  ext->is_cleared = false;
}

// Gives null for an absent number. The caller deletes what comes back.
KVTx_MessageLite* ExtensionSet::ReleaseMessage(int number, const KVTx_MessageLite& prototype) {
  Extension* ext = FindOrNull(number);
  if (ext == nullptr) return nullptr;
  KVTx_MessageLite* result;
  if (ext->is_lazy) {
    result = ext->lazymessage_value->ReleaseMessage(prototype, arena_);
    // The holder has given up its message, and Erase() would not free the holder.
    if (arena_ == nullptr) delete ext->lazymessage_value;
  } else if (arena_ != nullptr) {
    // The arena keeps the original and frees it, so the caller gets a heap copy.
    result = ext->message_value->New(nullptr);
    result->CheckTypeAndMergeFrom(*ext->message_value);
  } else {
    result = ext->message_value;
  }
  // Drops the record without freeing the message that result points to.
  Erase(number);
  return result;
}

// Makes no copy, so with an arena set the result may lie on the arena and must not be deleted.
KVTx_MessageLite* ExtensionSet::UnsafeArenaReleaseMessage(int number,
                                                          const KVTx_MessageLite& prototype) {
  Extension* ext = FindOrNull(number);
  if (ext == nullptr) return nullptr;
  KVTx_MessageLite* result;
  if (ext->is_lazy) {
    result = ext->lazymessage_value->UnsafeArenaReleaseMessage(prototype, arena_);
    if (arena_ == nullptr) delete ext->lazymessage_value;
  } else {
    result = ext->message_value;
  }
  Erase(number);
  return result;
}

KVTx_MessageLite* ExtensionSet::ReleaseLast(int number) {
  Extension* ext = FindOrNull(number);
  // An absent number has no last element, so it is fatal instead of giving null.
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(720);
  }
  return ext->repeated_message_value->ReleaseLast();
}

KVTx_MessageLite* ExtensionSet::UnsafeArenaReleaseLast(int number) {
  Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(728);
  }
  return ext->repeated_message_value->UnsafeArenaReleaseLast();
}

}  // namespace internal
}  // namespace KVTx_proto2
